// A call that runs once after a burst of requests, on a thread of its own.
#include "platform/os/debounced_call.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace wendle {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Waits until `done` holds, at most `limit`.
template <typename F>
bool eventually(F done, std::chrono::milliseconds limit = 10s) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(DebouncedCall, BurstRunsOnceAfterItsLastRequest) {
  constexpr auto kDelay = 200ms;
  std::mutex m;
  std::vector<Clock::time_point> runs;
  DebouncedCall call(kDelay, [&] {
    std::lock_guard lock(m);
    runs.push_back(Clock::now());
  });
  std::vector<Clock::time_point> asked;
  for (int i = 0; i < 20; ++i) {
    asked.push_back(Clock::now());
    call.request();
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(m);
    return !runs.empty();
  }));
  std::this_thread::sleep_for(3 * kDelay);
  std::lock_guard lock(m);
  // A busy machine may stretch a gap between two requests past the delay; each such gap may
  // run the call once more, nothing else may.
  std::size_t long_gaps = 0;
  for (std::size_t i = 1; i < asked.size(); ++i) long_gaps += asked[i] - asked[i - 1] >= kDelay;
  EXPECT_LE(runs.size(), 1 + long_gaps);
  EXPECT_GE(runs.back() - asked.back(), kDelay);
}

TEST(DebouncedCall, RequestNeverWaitsForTheCallAndARequestDuringItRunsItAgain) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> started{0}, finished{0};
  DebouncedCall call(10ms, [&] {
    ++started;
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return release; });
    ++finished;
  });
  call.request();
  ASSERT_TRUE(eventually([&] { return started == 1; }));
  // The call is held up; a request still returns (else this test would hang).
  call.request();
  EXPECT_EQ(finished, 0);
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  EXPECT_TRUE(eventually([&] { return finished == 2; }));
  EXPECT_EQ(started, 2);
}

}  // namespace
}  // namespace wendle
