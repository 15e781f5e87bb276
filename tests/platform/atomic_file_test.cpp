// The atomic file writer on real files: what it leaves on disk after each way of ending,
// and after a real crash at random points of a loop of writes.
#include "platform/os/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <iostream>
#include <string>

#include "support/kill_loop.h"
#include "support/temp_dir.h"

namespace wendle {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

TEST(AtomicFile, WritesTheWholeContentUnderTheTargetsName) {
  TempDir dir;
  const fs::path target = dir / "state.json";
  struct Case {
    const char* name;
    bool existed;
    std::string content;
    fs::path temp;
  } cases[] = {
      {"new file", false, "first", dir / "state.json.tmp"},
      {"replaced", true, std::string(300'000, 'x'), dir / "state.json.tmp"},
      {"emptied", true, "", dir / "state.json.tmp"},
      {"temporary name of the caller's", true, "other", dir / "Bookmarks.plist.wendle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.existed) write_file(target, "old content");
    ASSERT_TRUE(write_file_atomically(target, c.content, c.temp));
    EXPECT_EQ(read_file(target), c.content);
    EXPECT_FALSE(fs::exists(c.temp));
    fs::remove(target);
  }
  ASSERT_TRUE(write_file_atomically(target, "beside"));
  EXPECT_EQ(temp_path_for(target), dir / "state.json.tmp");
  EXPECT_EQ(read_file(target), "beside");
}

TEST(AtomicFile, NewFilesTakeTheUmask) {
  TempDir dir;
  const mode_t old = ::umask(027);
  const Status written = write_file_atomically(dir / "f", "x");
  ::umask(old);
  ASSERT_TRUE(written);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(AtomicFile, PiecesReachTheTargetOnlyAtTheCommit) {
  TempDir dir;
  const fs::path target = dir / "b.html";
  write_file(target, "old");
  Result<AtomicFileWriter> writer = AtomicFileWriter::create(target, temp_path_for(target));
  ASSERT_TRUE(writer) << writer.error();
  for (const char* piece : {"one ", "two ", "three"}) {
    ASSERT_TRUE(writer->append(piece));
    EXPECT_EQ(read_file(target), "old");
  }
  ASSERT_TRUE(writer->commit());
  EXPECT_EQ(read_file(target), "one two three");
  EXPECT_FALSE(fs::exists(temp_path_for(target)));
  EXPECT_FALSE(writer->commit());
}

// Every failure leaves the target as it was; the temporary file stays where it is.
TEST(AtomicFile, FailuresLeaveTheTargetAsItWas) {
  TempDir dir;
  const fs::path target = dir / "t";

  const Status no_folder = write_file_atomically(dir / "missing" / "t", "x");
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error(),
            "cannot open " + (dir / "missing" / "t.tmp").string() + ": No such file or directory");

  // The target is a folder: the rename fails and the written temporary file stays.
  fs::create_directories(target / "x");
  const Status onto_folder = write_file_atomically(target, "new");
  ASSERT_FALSE(onto_folder);
  EXPECT_NE(onto_folder.error().find("cannot rename " + (dir / "t.tmp").string() + ": "),
            std::string::npos)
      << onto_folder.error();
  EXPECT_TRUE(fs::is_directory(target / "x"));
  EXPECT_EQ(read_file(dir / "t.tmp"), "new");
  fs::remove_all(target);

  // A write that fails (the disk is full) is remembered: the commit renames nothing.
  write_file(target, "old");
  Result<AtomicFileWriter> full = AtomicFileWriter::create(target, "/dev/full");
  ASSERT_TRUE(full) << full.error();
  const Status appended = full->append(std::string(1 << 16, 'x'));
  ASSERT_FALSE(appended);
  EXPECT_EQ(appended.error(), "cannot write /dev/full: No space left on device");
  EXPECT_EQ(full->append("more").error(), appended.error());
  EXPECT_EQ(full->commit().error(), appended.error());
  EXPECT_EQ(read_file(target), "old");

  // A writer given up without a commit changes nothing either.
  {
    Result<AtomicFileWriter> dropped = AtomicFileWriter::create(target, temp_path_for(target));
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(dropped->append("never committed"));
  }
  EXPECT_EQ(read_file(target), "old");
}

// Version n of the file: its number, then a body whose length and bytes follow from n, so
// that any cut or mix of two versions shows.
std::string version(std::uint64_t n) {
  std::string text = "v" + std::to_string(n) + ":";
  text.append((n * 7919) % 400'000, static_cast<char>('a' + n % 26));
  return text + ":end";
}

std::uint64_t version_number(const std::string& text) {
  return text.size() > 1 && text[0] == 'v' ? std::stoull(text.substr(1)) : 0;
}

// A child writes versions 1, 2, 3... of one file, whole or in pieces, and is killed at a
// random point; the file must then hold one complete version, never an older one than
// after the previous kill.
TEST(AtomicFile, ACrashAtAnyPointLeavesTheOldOrTheNewFileWhole) {
  for (const bool pieces : {false, true}) {
    SCOPED_TRACE(pieces ? "in pieces" : "whole");
    TempDir dir(test::crash_test_base());
    const fs::path target = dir / "data";
    write_file(target, version(0));
    std::uint64_t last = 0;
    int temps_left = 0;
    test::KillDelays delays(std::chrono::milliseconds(20));
    for (int kill = 0; kill < 100; ++kill) {
      const std::uint64_t from = last + 1;
      ASSERT_TRUE(test::run_then_kill(
          [&] {
            for (std::uint64_t n = from;; ++n) {
              const std::string text = version(n);
              if (!pieces) {
                (void)write_file_atomically(target, text);
                continue;
              }
              Result<AtomicFileWriter> w = AtomicFileWriter::create(target, temp_path_for(target));
              for (std::size_t at = 0; w && at < text.size(); at += 4096)
                (void)w->append(std::string_view(text).substr(at, 4096));
              if (w) (void)w->commit();
            }
          },
          delays.next()));
      const std::string now = read_file(target);
      const std::uint64_t n = version_number(now);
      ASSERT_EQ(now, version(n)) << "after kill " << kill;
      ASSERT_GE(n, last) << "after kill " << kill;
      last = n;
      temps_left += fs::exists(temp_path_for(target)) ? 1 : 0;
    }
    EXPECT_GT(last, 0u) << "no write was ever completed";
    std::cout << "100 kills; versions written: " << last
              << "; kills that left a temporary file: " << temps_left << "\n";
  }
}

}  // namespace
}  // namespace wendle
