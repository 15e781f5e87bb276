// The state store: the once-only slot, the fatal stop before init, and waiting for changes
// with real threads.
#include "core/core.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "core/activity_log.h"
#include "core/core_for_tests.h"
#include "core/tray.h"
#include "support/temp_dir.h"

namespace wendle {
namespace {

using Clock = std::chrono::steady_clock;
using test::TempDir;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A waiter on its own thread, so the test can check whether it is still blocked.
std::future<RevWake> start_waiter(std::uint64_t rev0, std::uint64_t wake0, std::uint64_t limit) {
  return std::async(std::launch::async, [=] { return wait_for_change(rev0, wake0, limit); });
}

// Returns once `n` callers are inside their wait, so that what the test does next reaches them
// there rather than before they compare.
void await_waiters(std::size_t n) {
  while (waiters_for_tests() < n) std::this_thread::yield();
}

bool finishes_within(std::future<RevWake>& f, std::chrono::milliseconds ms) {
  return f.wait_for(ms) == std::future_status::ready;
}

TEST(CoreDeathTest, EveryUseBeforeInitStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(lock_state(), "core::init first");
  EXPECT_DEATH(sync_now(), "core::init first");
  EXPECT_DEATH(wait_for_change(0, 0, 0), "core::init first");
  EXPECT_DEATH(set_paused(true), "core::init first");
  EXPECT_DEATH(backups_dir(), "core::init first");
  EXPECT_DEATH(append_log("x"), "core::init first");
  EXPECT_DEATH(refresh_tray(), "core::init first");
}

TEST(Core, SecondInitAndSecondHandleChangeNothing) {
  TempDir first, second;
  State s1;
  s1.rev = 5;
  s1.paused = true;
  init_core(first.path(), s1, true);
  State s2;
  s2.rev = 9;
  init_core(second.path(), s2, false);

  EXPECT_EQ(core().data_dir, first.path());
  EXPECT_TRUE(core().pt);
  EXPECT_EQ(*lock_state(), s1);
  EXPECT_EQ(backups_dir(), first.path() / "backups");

  EXPECT_EQ(app_handle(), nullptr);
  refresh_tray();  // no handle yet: nothing to do, and no stop
  int a = 0, b = 0;
  set_app_handle(reinterpret_cast<AppHandle*>(&a));
  set_app_handle(reinterpret_cast<AppHandle*>(&b));
  EXPECT_EQ(app_handle(), reinterpret_cast<AppHandle*>(&a));

  EXPECT_FALSE(port().has_value());
  set_port(47812);
  EXPECT_EQ(port(), std::optional<std::uint16_t>(47812));
}

TEST(WaitForChange, ReturnsAtOnceWhenAValueDiffersOrNoTimeIsLeft) {
  TempDir dir;
  State s;
  s.rev = 3;
  init_core(dir.path(), s, false);
  sync_now();  // wake 1, with nobody waiting

  const auto start = Clock::now();
  EXPECT_EQ(wait_for_change(2, 1, 30), (RevWake{3, 1}));  // rev differs
  EXPECT_EQ(wait_for_change(3, 0, 30), (RevWake{3, 1}));  // the earlier sync_now is noticed
  EXPECT_EQ(wait_for_change(3, 1, 0), (RevWake{3, 1}));   // limit 0
  EXPECT_LT(seconds_since(start), 1.0);
}

TEST(WaitForChange, WaitsOutItsLimitWhenNothingChanges) {
  TempDir dir;
  init_core(dir.path(), State{}, false);
  auto waiter = start_waiter(0, 0, 1);
  await_waiters(1);
  notify_changed();  // a notification that changes neither value keeps it waiting
  const auto start = Clock::now();
  EXPECT_FALSE(finishes_within(waiter, std::chrono::milliseconds(500)));
  EXPECT_EQ(waiter.get(), (RevWake{0, 0}));
  EXPECT_GT(seconds_since(start), 0.5);
}

TEST(WaitForChange, PausingEndsNoWaitAndResumingEndsAll) {
  TempDir dir;
  init_core(dir.path(), State{}, false);
  std::vector<std::future<RevWake>> waiters;
  for (int i = 0; i < 4; ++i) waiters.push_back(start_waiter(0, 0, 60));
  await_waiters(4);

  set_paused(true);
  for (auto& w : waiters) EXPECT_FALSE(finishes_within(w, std::chrono::milliseconds(200)));

  set_paused(false);
  for (auto& w : waiters) {
    ASSERT_TRUE(finishes_within(w, std::chrono::seconds(5)));
    EXPECT_EQ(w.get(), (RevWake{0, 1}));
  }
  EXPECT_FALSE(lock_state()->paused);
}

TEST(WaitForChange, RevRaisedUnderTheLockWakesTheWaiter) {
  TempDir dir;
  init_core(dir.path(), State{}, false);
  auto waiter = start_waiter(0, 0, 60);
  await_waiters(1);
  {
    LockedState state = lock_state();
    state->rev = 1;
  }
  notify_changed();
  ASSERT_TRUE(finishes_within(waiter, std::chrono::seconds(5)));
  EXPECT_EQ(waiter.get(), (RevWake{1, 0}));
}

// Waiters do not take the state lock: a sync_now ends a wait while a pass holds it, and the
// wait answers the revision as it stood when the lock was last released.
TEST(WaitForChange, ASyncNowEndsAWaitWhileTheStateLockIsHeld) {
  TempDir dir;
  init_core(dir.path(), State{}, false);
  auto waiter = start_waiter(0, 0, 60);
  await_waiters(1);
  LockedState held = lock_state();
  held->rev = 7;
  sync_now();
  ASSERT_TRUE(finishes_within(waiter, std::chrono::seconds(5)));
  EXPECT_EQ(waiter.get(), (RevWake{0, 1}));
  held.unlock();
  EXPECT_EQ(wait_for_change(0, 1, 0), (RevWake{7, 1}));
}

// A sync_now racing with a waiter's comparison must still end that wait at once. The main
// thread fires sync_now a varying few hundred nanoseconds after the waiter starts its call,
// so that it often lands right between the comparison and the wait; with that window open,
// some of these waits would sit out their whole limit.
TEST(WaitForChange, NoSyncNowIsLostWhenItRacesTheWaiter) {
  TempDir dir;
  init_core(dir.path(), State{}, false);
  std::uint32_t seed = 12345;
  for (int i = 0; i < 3000; ++i) {
    const std::uint64_t w = read_wake();
    std::atomic<bool> calling{false};
    auto waiter = std::async(std::launch::async, [&] {
      calling.store(true);
      return wait_for_change(0, w, 3);
    });
    while (!calling.load()) {}
    seed = seed * 1664525u + 1013904223u;
    std::atomic<std::uint32_t> spin{(seed >> 16) % 600};
    while (spin.fetch_sub(1) > 0) {}
    sync_now();
    ASSERT_TRUE(finishes_within(waiter, std::chrono::milliseconds(1500))) << "lost at round " << i;
    EXPECT_EQ(waiter.get().wake, w + 1);
  }
}

}  // namespace
}  // namespace wendle
