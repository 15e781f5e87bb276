#include "platform/os/debounced_call.h"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "platform/os/detached_thread.h"

namespace wendle {

using Clock = std::chrono::steady_clock;

struct DebouncedCall::Shared {
  std::chrono::milliseconds delay;
  std::function<void()> call;
  std::mutex mutex;
  std::condition_variable changed;
  bool thread_started = false;
  bool due = false;
  bool running = false;
  bool stop = false;
  Clock::time_point at;

  void loop() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stop || due; });
      // Every request while waiting moves `at` on.
      while (!stop && Clock::now() < at) changed.wait_until(lock, at);
      if (stop) return;
      due = false;
      running = true;
      lock.unlock();
      call();
      lock.lock();
      running = false;
      changed.notify_all();
    }
  }
};

DebouncedCall::DebouncedCall(std::chrono::milliseconds delay, std::function<void()> call)
    : shared_(std::make_shared<Shared>()) {
  shared_->delay = delay;
  shared_->call = std::move(call);
}

DebouncedCall::~DebouncedCall() {
  std::unique_lock lock(shared_->mutex);
  shared_->stop = true;
  shared_->changed.notify_all();
  // The thread owns the shared part too; only the call may not outlive what it uses.
  shared_->changed.wait(lock, [&] { return !shared_->running; });
}

void DebouncedCall::request() {
  std::lock_guard lock(shared_->mutex);
  shared_->at = Clock::now() + shared_->delay;
  shared_->due = true;
  if (!shared_->thread_started) {
    shared_->thread_started =
        start_detached_thread([shared = shared_] { shared->loop(); }).ok();
  }
  shared_->changed.notify_all();
}

}  // namespace wendle
