// The folder lock between writers, who share it, and a sweeper, who holds it alone, within
// one process: each lock opens the folder anew.
#include "platform/os/folder_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "support/temp_dir.h"

namespace wendle {
namespace {

using namespace std::chrono_literals;

TEST(FolderLock, WritersShareItAndASweeperHasItOnlyAlone) {
  test::TempDir dir;
  {
    auto a = FolderLock::shared(dir.path(), 0ms);
    auto b = FolderLock::shared(dir.path(), 0ms);
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(FolderLock::try_alone(dir.path()));
  }
  auto alone = FolderLock::try_alone(dir.path());
  ASSERT_TRUE(alone);
  EXPECT_FALSE(FolderLock::try_alone(dir.path()));

  // A writer waits until the sweeper is done, but no longer than it was told: a holder may keep
  // the folder as long as it likes.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(FolderLock::shared(dir.path(), 300ms));
  EXPECT_GE(std::chrono::steady_clock::now() - before, 300ms);
  std::atomic<bool> got{false};
  std::thread writer([&] {
    auto w = FolderLock::shared(dir.path(), 30s);
    got = w.has_value();
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(got);
  alone.reset();
  writer.join();
  EXPECT_TRUE(got);

  EXPECT_FALSE(FolderLock::shared(dir / "missing", 30s));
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

// A lock of `nobody` on the folder, held until the value is destroyed; with `taker_ends`, the
// process that took it ends and a child of it holds on.
class ForeignLock {
 public:
  ForeignLock(const std::filesystem::path& folder, bool taker_ends) {
    passwd* nobody = getpwnam("nobody");
    int ready[2];
    if (nobody == nullptr || pipe(ready) != 0 || pipe(hold_) != 0) return;
    pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      close(hold_[1]);
      int fd = -1;
      if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0 ||
          (fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY)) < 0 || flock(fd, LOCK_EX) != 0)
        _exit(1);
      if (taker_ends && fork() != 0) _exit(0);
      (void)!write(ready[1], "r", 1);
      char c;
      (void)!read(hold_[0], &c, 1);  // until the test lets go
      _exit(0);
    }
    close(ready[1]);
    close(hold_[0]);
    int status = 0;
    if (taker_ends) waitpid(pid, &status, 0);
    char c;
    held_ = read(ready[0], &c, 1) == 1;
    close(ready[0]);
    if (!taker_ends) child_ = pid;
  }
  ForeignLock(const ForeignLock&) = delete;
  ForeignLock& operator=(const ForeignLock&) = delete;
  ~ForeignLock() {
    close(hold_[1]);
    if (child_ > 0) waitpid(child_, nullptr, 0);
  }
  bool held() const { return held_; }

 private:
  int hold_[2] = {-1, -1};
  pid_t child_ = -1;
  bool held_ = false;
};

TEST(FolderLock, HeldByOthersOnlyWhenNoHolderCanBeOneOfOurs) {
  test::TempDir dir;
  EXPECT_FALSE(FolderLock::held_by_others_only(dir.path())) << "nobody holds it";
  {
    auto ours = FolderLock::try_alone(dir.path());
    ASSERT_TRUE(ours);
    EXPECT_FALSE(FolderLock::held_by_others_only(dir.path()));
  }
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  for (bool taker_ends : {false, true}) {
    ForeignLock foreign(dir.path(), taker_ends);
    ASSERT_TRUE(foreign.held());
    EXPECT_TRUE(FolderLock::held_by_others_only(dir.path())) << "taker ends: " << taker_ends;
    EXPECT_FALSE(FolderLock::try_alone(dir.path()));
  }
}

}  // namespace
}  // namespace wendle
