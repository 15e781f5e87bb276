#pragma once
// Carrying work over to the thread that runs the GTK main loop.
#include <functional>
#include <future>
#include <utility>

namespace wendle::shell {

// Records the calling thread as the main thread; called once by the build.
void mark_main_thread();
bool on_main_thread();

// Queues fn on the main loop (g_idle_add_full: it never runs on the calling thread) and
// returns at once.
void post_to_main(std::function<void()> fn, int priority = 0);

// Runs fn on the main thread and waits for its result: at once when called there.
template <typename F>
auto run_on_main(F fn) -> decltype(fn()) {
  using T = decltype(fn());
  if (on_main_thread()) return fn();
  std::promise<T> done;
  auto result = done.get_future();
  post_to_main([&done, &fn] {
    if constexpr (std::is_void_v<T>) {
      fn();
      done.set_value();
    } else {
      done.set_value(fn());
    }
  });
  return result.get();
}

}  // namespace wendle::shell
