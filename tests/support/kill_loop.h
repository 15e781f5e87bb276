#pragma once
// Crash tests: work run in a forked child that is killed with SIGKILL while it works, so
// that what a crash leaves on disk can be checked.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace wendle::test {

// Runs `work` (which need not return) in a child process for `delay`, then kills the child
// with SIGKILL and reaps it. False when the child could not be started or ended otherwise.
inline bool run_then_kill(const std::function<void()>& work, std::chrono::microseconds delay) {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    work();
    ::_exit(0);
  }
  std::this_thread::sleep_for(delay);
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Delays spread over [0, max) from a fixed seed, so that a failing run can be repeated.
class KillDelays {
 public:
  explicit KillDelays(std::chrono::microseconds max) : max_(max.count()) {}
  std::chrono::microseconds next() {
    seed_ = seed_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return std::chrono::microseconds((seed_ >> 33) % static_cast<std::uint64_t>(max_));
  }

 private:
  std::chrono::microseconds::rep max_;
  std::uint64_t seed_ = 0x5eed;
};

}  // namespace wendle::test
