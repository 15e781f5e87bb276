#pragma once
// Work that may wait and need not be done once per request: the call runs on a thread of its
// own once `delay` has passed without a new request, so a burst of requests runs it once,
// after the last, and no requester ever waits for it.
#include <chrono>
#include <functional>
#include <memory>

namespace wendle {

class DebouncedCall {
 public:
  DebouncedCall(std::chrono::milliseconds delay, std::function<void()> call);
  // A call that is running ends first; one that is only due does not run.
  ~DebouncedCall();
  DebouncedCall(const DebouncedCall&) = delete;
  DebouncedCall& operator=(const DebouncedCall&) = delete;

  // The call is due `delay` from now (later than it was, when it was due already). A request
  // made while the call runs makes it due once more. Returns at once. When the thread cannot
  // be started, nothing runs and the next request tries again.
  void request();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace wendle
