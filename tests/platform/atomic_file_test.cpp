// The atomic file writer on real files: what it leaves on disk after each way of ending,
// and after a real crash at random points of a loop of writes.
#include "platform/os/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <optional>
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

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// A replaced file's permission bits carry over, whatever the umask, the bits a caller names
// for new files and those of a temporary file left from before; a file created for the first
// time gets the named bits less the umask.
TEST(AtomicFile, NewFileTakesTheModeOfTheFileItReplaces) {
  TempDir dir;
  const fs::path target = dir / "Bookmarks.plist";
  const fs::path temp = dir / "Bookmarks.plist.wendle";
  struct Case {
    std::optional<mode_t> old;  // none: no file yet
    std::optional<mode_t> leftover_temp;
    unsigned new_mode;
    mode_t expected;
  } cases[] = {
      {0600, std::nullopt, kDefaultNewFileMode, 0600},
      {0640, std::nullopt, kDefaultNewFileMode, 0640},
      {0604, 0666, kDefaultNewFileMode, 0604},
      {0644, std::nullopt, 0600, 0644},
      {std::nullopt, std::nullopt, kDefaultNewFileMode, 0644},
      {std::nullopt, 0666, 0600, 0600},
  };
  const mode_t umask_before = ::umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.old.value_or(0)) + " new " + std::to_string(c.new_mode));
    fs::remove(target);
    if (c.old) {
      write_file(target, "old");
      ASSERT_EQ(::chmod(target.c_str(), *c.old), 0);
    }
    if (c.leftover_temp) {
      write_file(temp, "leftover");
      ASSERT_EQ(::chmod(temp.c_str(), *c.leftover_temp), 0);
    }
    ASSERT_TRUE(write_file_atomically(target, "new", temp, c.new_mode));
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(mode_of(target), c.expected);
  }
  ::umask(umask_before);
}

// Whatever sits at the temporary name (a link to someone's file, planted before the write) is
// never written through, nor given the target's mode or owner: the write makes a file of its
// own, or fails when the name holds a folder, and the target is then a new, complete file.
TEST(AtomicFile, WhatSitsAtTheTemporaryNameIsNeverWrittenThrough) {
  enum class Planted { symlink, dangling_symlink, hard_link, empty_folder, full_folder };
  struct Case {
    const char* name;
    Planted planted;
    bool target_existed;
  } cases[] = {
      {"symlink, new target", Planted::symlink, false},
      {"symlink, replaced target", Planted::symlink, true},
      {"dangling symlink", Planted::dangling_symlink, true},
      {"hard link, new target", Planted::hard_link, false},
      {"hard link, replaced target", Planted::hard_link, true},
      {"empty folder", Planted::empty_folder, true},
      {"folder with a file", Planted::full_folder, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path victim = dir / "bashrc";
    const fs::path target = dir / "state.json";
    const fs::path temp = temp_path_for(target);
    write_file(victim, "someone's file");
    ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
    if (c.target_existed) {
      write_file(target, "old");
      ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
      // As root on another user's folder, the new file goes to that user: never the victim.
      if (::geteuid() == 0) {
        ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
      }
    }
    switch (c.planted) {
      case Planted::symlink:
        fs::create_symlink(victim, temp);
        break;
      case Planted::dangling_symlink:
        fs::create_symlink(dir / "made-through-the-link", temp);
        break;
      case Planted::hard_link:
        fs::create_hard_link(victim, temp);
        break;
      case Planted::full_folder:
        fs::create_directory(temp);
        write_file(temp / "inside", "kept");
        break;
      case Planted::empty_folder:
        fs::create_directory(temp);
        break;
    }
    struct stat victim_before {};
    ASSERT_EQ(::stat(victim.c_str(), &victim_before), 0);

    const std::string content(100'000, 'n');
    const Status written = write_file_atomically(target, content, temp, 0600);

    struct stat victim_after {};
    ASSERT_EQ(::stat(victim.c_str(), &victim_after), 0);
    EXPECT_TRUE(read_file(victim) == "someone's file");  // no dump of a victim written over
    EXPECT_EQ(victim_after.st_mode & 07777, 0644u);
    EXPECT_EQ(victim_after.st_uid, victim_before.st_uid);
    EXPECT_EQ(victim_after.st_mtim.tv_nsec, victim_before.st_mtim.tv_nsec);
    EXPECT_FALSE(fs::exists(dir / "made-through-the-link"));

    const bool folder = c.planted == Planted::empty_folder || c.planted == Planted::full_folder;
    if (folder) {
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error(), "cannot remove " + temp.string() + ": Is a directory");
      EXPECT_TRUE(fs::is_directory(temp));
      EXPECT_EQ(c.target_existed ? read_file(target) : "", c.target_existed ? "old" : "");
      EXPECT_EQ(fs::exists(target), c.target_existed);
      continue;
    }
    ASSERT_TRUE(written) << written.error();
    struct stat st {};
    ASSERT_EQ(::lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_NE(st.st_ino, victim_after.st_ino);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(read_file(target) == content);
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
  }
}

// As root on another user's file, the new file keeps that user as its owner.
TEST(AtomicFile, RootKeepsTheOwnerOfTheFileItReplaces) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  TempDir dir;
  const fs::path target = dir / "state.json";
  write_file(target, "old");
  ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  ASSERT_TRUE(write_file_atomically(target, "new"));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(read_file(target), "new");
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
  // Flushed, the file is whole on the disk under its temporary name; the commit only renames.
  ASSERT_TRUE(writer->flush());
  EXPECT_EQ(read_file(temp_path_for(target)), "one two three");
  EXPECT_FALSE(writer->append("late"));
  EXPECT_EQ(read_file(target), "old");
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

  // A write that fails (here the file-size limit; on a full disk the same) is remembered: the
  // commit renames nothing.
  write_file(target, "old");
  {
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 4096;
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    Result<AtomicFileWriter> full = AtomicFileWriter::create(target, temp_path_for(target));
    ASSERT_TRUE(full) << full.error();
    const Status appended = full->append(std::string(1 << 16, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(appended);
    EXPECT_EQ(appended.error(), "cannot write " + (dir / "t.tmp").string() + ": File too large");
    EXPECT_EQ(full->append("more").error(), appended.error());
    EXPECT_EQ(full->commit().error(), appended.error());
    EXPECT_EQ(read_file(target), "old");
  }

  // A writer given up without a commit changes nothing either; a discarded one removes its
  // temporary file.
  {
    Result<AtomicFileWriter> dropped = AtomicFileWriter::create(target, temp_path_for(target));
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(dropped->append("never committed"));
  }
  EXPECT_EQ(read_file(target), "old");
  Result<AtomicFileWriter> discarded = AtomicFileWriter::create(target, temp_path_for(target));
  ASSERT_TRUE(discarded);
  ASSERT_TRUE(discarded->append("never committed"));
  ASSERT_TRUE(discarded->flush());
  discarded->discard();
  EXPECT_FALSE(fs::exists(temp_path_for(target)));
  EXPECT_FALSE(discarded->commit());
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
