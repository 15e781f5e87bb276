// Swapping two files' names on real files, and what a file system without the swap answers.
#include "platform/os/file_exchange.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "support/no_file_exchange.h"
#include "support/temp_dir.h"

namespace wendle {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

ino_t inode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(FileExchange, EachNameThenHoldsTheOthersFile) {
  TempDir dir;
  const fs::path a = dir / "Bookmarks.plist.wendle", b = dir / "Bookmarks.plist";
  write_file(a, "new");
  write_file(b, std::string(100'000, 'o'));
  fs::permissions(b, fs::perms(0600));
  const ino_t ia = inode_of(a), ib = inode_of(b);

  Result<ExchangeOutcome> r = exchange_files(a, b);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, ExchangeOutcome::exchanged);
  EXPECT_EQ(read_file(b), "new");
  EXPECT_EQ(read_file(a), std::string(100'000, 'o'));
  // The files themselves moved, with their own modes: nothing was copied.
  EXPECT_EQ(inode_of(b), ia);
  EXPECT_EQ(inode_of(a), ib);
  EXPECT_EQ(fs::status(a).permissions(), fs::perms(0600));

  ASSERT_TRUE(exchange_files(a, b));  // and back
  EXPECT_EQ(read_file(b), std::string(100'000, 'o'));
  EXPECT_EQ(read_file(a), "new");
}

TEST(FileExchange, MissingNameOrOtherFailureChangesNothing) {
  TempDir dir;
  const fs::path a = dir / "a", b = dir / "b";
  write_file(a, "A");
  Result<ExchangeOutcome> missing = exchange_files(a, b);
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_EQ(*missing, ExchangeOutcome::missing);
  EXPECT_EQ(read_file(a), "A");
  EXPECT_FALSE(fs::exists(b));

  // A name whose folder is a file: an error with the system's text.
  Result<ExchangeOutcome> failed = exchange_files(a / "x", dir / "y");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "cannot rename " + (a / "x").string() + ": Not a directory");
  EXPECT_EQ(read_file(a), "A");
}

// The answers of a file system without the swap and of a kernel without the call.
TEST(FileExchange, WithoutTheSwapNothingChanges) {
  for (unsigned err : {EINVAL, ENOSYS}) {
    SCOPED_TRACE(err);
    EXPECT_EXIT(
        {
          TempDir dir;
          write_file(dir / "a", "A");
          write_file(dir / "b", "B");
          if (!test::refuse_file_exchange(err)) std::_Exit(2);
          Result<ExchangeOutcome> r = exchange_files(dir / "a", dir / "b");
          const bool kept = read_file(dir / "a") == "A" && read_file(dir / "b") == "B";
          std::_Exit(r && *r == ExchangeOutcome::unsupported && kept ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace wendle
