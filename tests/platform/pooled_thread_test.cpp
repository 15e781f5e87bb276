// Threads on pooled stacks: each runs on a 2 MiB stack of its own, stacks come back to the pool
// and are used again, what the pool cannot keep is unmapped, and the guard page stops an
// overflow.
#include "platform/os/pooled_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <set>
#include <vector>

#include "support/loopback_client.h"

namespace wendle {
namespace {

using namespace std::chrono_literals;

std::uintptr_t stack_here() {
  volatile char here = 0;
  return reinterpret_cast<std::uintptr_t>(&here);
}

TEST(PooledThread, StacksComeBackAndAreUsedAgain) {
  std::set<std::uintptr_t> stacks;  // by the 2 MiB block a local variable lies in
  for (int k = 0; k < 200; ++k) {
    std::promise<std::uintptr_t> ran;
    ASSERT_TRUE(start_pooled_thread([&] { ran.set_value(stack_here()); }));
    stacks.insert(ran.get_future().get() / kPooledStackBytes);
  }
  EXPECT_LE(stacks.size(), kPooledStacksKept);
  EXPECT_TRUE(test::eventually([] { return pooled_stacks_mapped() <= kPooledStacksKept; }));
}

TEST(PooledThread, ABurstGetsAStackEachAndGivesBackWhatThePoolCannotKeep) {
  const std::size_t threads_before = test::thread_count();
  const std::size_t burst = kPooledStacksKept + 50;
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t running = 0;
  bool go = false;
  std::set<std::uintptr_t> stacks;
  for (std::size_t k = 0; k < burst; ++k) {
    ASSERT_TRUE(start_pooled_thread([&] {
      std::unique_lock lock(mutex);
      stacks.insert(stack_here() / kPooledStackBytes);
      ++running;
      changed.notify_all();
      changed.wait(lock, [&] { return go; });
      --running;
      changed.notify_all();
    }));
  }
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return running == burst; }));
    EXPECT_EQ(stacks.size(), burst);  // no two threads share a stack
    EXPECT_GE(pooled_stacks_mapped(), burst);
    go = true;
  }
  changed.notify_all();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return running == 0; }));
  }
  EXPECT_TRUE(test::eventually([] { return pooled_stacks_mapped() == kPooledStacksKept; }))
      << pooled_stacks_mapped();
  // Every thread has ended; only the pool's reaper stays (started by the first thread).
  EXPECT_TRUE(test::eventually([&] { return test::thread_count() <= threads_before + 1; }));
}

TEST(PooledThread, TheStackHoldsAMebibyte) {
  std::promise<int> ran;
  ASSERT_TRUE(start_pooled_thread([&] {
    volatile char big[1 << 20];
    for (std::size_t k = 0; k < sizeof big; k += 4096) big[k] = 1;
    ran.set_value(big[0] + big[sizeof big - 4096]);
  }));
  EXPECT_EQ(ran.get_future().get(), 2);
}

int deeper(int n) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(n);
  return n == 0 ? frame[0] : deeper(n - 1) + frame[0];
}

TEST(PooledThreadDeathTest, AnOverflowHitsTheGuardPage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::promise<int> ran;
        (void)start_pooled_thread([&] { ran.set_value(deeper(1000)); });  // 4 MB of frames
        (void)ran.get_future().get();
      },
      "");
}

}  // namespace
}  // namespace wendle
