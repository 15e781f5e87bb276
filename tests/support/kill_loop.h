#pragma once
// Crash tests: work run in a forked child that is killed with SIGKILL while it works, so
// that what a crash leaves on disk can be checked.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <thread>

namespace wendle::test {

// Runs `work` (which need not return) in a child process, lets it work for `delay` counted
// from the moment the child starts it (starting a process takes milliseconds of its own),
// then kills the child with SIGKILL and reaps it. False when the child could not be started
// or ended otherwise.
inline bool run_then_kill(const std::function<void()>& work, std::chrono::microseconds delay) {
  int ready[2];
  if (::pipe(ready) != 0) return false;
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::close(ready[0]);
    const char go = 1;
    if (::write(ready[1], &go, 1) == 1) work();
    ::_exit(0);
  }
  ::close(ready[1]);
  char go = 0;
  while (::read(ready[0], &go, 1) < 0 && errno == EINTR) {}
  ::close(ready[0]);
  std::this_thread::sleep_for(delay);
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Where crash tests keep their files: a folder in memory when there is one. They kill
// processes, not the power, so flushes to the disk prove nothing there, and on a disk most
// kills would land in a flush that takes longer than the writes around it.
inline std::filesystem::path crash_test_base() {
  std::error_code ec;
  if (std::filesystem::is_directory("/dev/shm", ec)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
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
