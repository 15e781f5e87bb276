#include "platform/shell/main_thread.h"

#include <glib.h>

#include <atomic>
#include <memory>
#include <thread>

namespace wendle::shell {
namespace {

std::atomic<std::thread::id> main_thread_id{};

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy_fn(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool on_main_thread() { return main_thread_id.load() == std::this_thread::get_id(); }

void post_to_main(std::function<void()> fn, int priority) {
  // g_main_context_invoke could run fn right here when no loop runs yet; an idle source never does.
  auto owned = std::make_unique<std::function<void()>>(std::move(fn));
  g_idle_add_full(priority, run_once, owned.release(), destroy_fn);
}

}  // namespace wendle::shell
