#include "platform/os/joined_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <thread>

namespace wendle {
namespace {

TEST(JoinedThread, RunsOnAThreadWithTheGivenStackAndWaits) {
  constexpr std::size_t kStack = std::size_t{8} * 1024 * 1024;
  std::size_t seen = 0;
  std::thread::id ran_on;
  Status ran = run_on_thread_and_wait(
      [&] {
        ran_on = std::this_thread::get_id();
        pthread_attr_t attr;
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
        ASSERT_EQ(pthread_attr_getstacksize(&attr, &seen), 0);
        pthread_attr_destroy(&attr);
      },
      kStack);
  ASSERT_TRUE(ran.ok());
  EXPECT_NE(ran_on, std::this_thread::get_id());
  EXPECT_GE(seen, kStack);
}

TEST(JoinedThread, RefusedStackIsAnErrorAndTheBodyDoesNotRun) {
  bool ran_body = false;
  // Smaller than PTHREAD_STACK_MIN: the system refuses it.
  Status ran = run_on_thread_and_wait([&] { ran_body = true; }, 1);
  EXPECT_FALSE(ran.ok());
  EXPECT_FALSE(ran.error().empty());
  EXPECT_FALSE(ran_body);
}

}  // namespace
}  // namespace wendle
