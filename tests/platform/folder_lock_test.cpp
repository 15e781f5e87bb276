// The folder lock between writers, who share it, and a sweeper, who holds it alone, within
// one process: each lock opens the folder anew.
#include "platform/os/folder_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/temp_dir.h"

namespace wendle {
namespace {

using namespace std::chrono_literals;

TEST(FolderLock, WritersShareItAndASweeperHasItOnlyAlone) {
  test::TempDir dir;
  {
    auto a = FolderLock::shared(dir.path());
    auto b = FolderLock::shared(dir.path());
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(FolderLock::try_alone(dir.path()));
  }
  auto alone = FolderLock::try_alone(dir.path());
  ASSERT_TRUE(alone);
  EXPECT_FALSE(FolderLock::try_alone(dir.path()));

  // A writer waits until the sweeper is done.
  std::atomic<bool> got{false};
  std::thread writer([&] {
    auto w = FolderLock::shared(dir.path());
    got = w.has_value();
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(got);
  alone.reset();
  writer.join();
  EXPECT_TRUE(got);

  EXPECT_FALSE(FolderLock::shared(dir / "missing"));
  EXPECT_FALSE(FolderLock::try_alone(dir / "missing"));
}

TEST(FolderLock, TakingItAloneTellsAHeldFolderFromOneThatCannotBeLocked) {
  test::TempDir dir;
  auto first = FolderLock::try_alone_or_held(dir.path());
  ASSERT_TRUE(first && first->has_value());
  auto second = FolderLock::try_alone_or_held(dir.path());
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(second->has_value());
  EXPECT_FALSE(FolderLock::try_alone_or_held(dir / "missing"));
  first->reset();
  auto third = FolderLock::try_alone_or_held(dir.path());
  EXPECT_TRUE(third && third->has_value());
}

}  // namespace
}  // namespace wendle
