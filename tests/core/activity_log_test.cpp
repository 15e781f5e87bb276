// The activity log on disk: line format, file mode, trims at the size limit, parsing, and
// appends from many threads racing with trims.
#include "core/activity_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/core.h"
#include "support/temp_dir.h"

namespace wendle {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

class ActivityLog : public ::testing::Test {
 protected:
  void SetUp() override { init_core(dir_.path(), State{}, false); }
  std::filesystem::path log() const { return dir_ / "wendle.log"; }
  TempDir dir_;
};

TEST_F(ActivityLog, AppendsOneStampedLineWithLineBreaksBlanked) {
  const std::uint64_t before = now_secs();
  append_log("a\nb\nc\r\td");
  append_log("second");
  const std::uint64_t after = now_secs();

  const std::vector<LogEntry> entries = read_log(read_file(log()));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].text, "a b c\r\td");
  EXPECT_EQ(entries[1].text, "second");
  EXPECT_GE(entries[0].secs, before);
  EXPECT_LE(entries[1].secs, after);
  EXPECT_EQ(read_file(log()), std::to_string(entries[0].secs) + "\ta b c\r\td\n" +
                                  std::to_string(entries[1].secs) + "\tsecond\n");
}

TEST_F(ActivityLog, NewFileTakesTheUmask) {
  const mode_t old = ::umask(027);
  append_log("x");
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(log().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ActivityLog, MissingDataFolderIsDropped) {
  std::filesystem::remove_all(dir_.path());
  append_log("nowhere");
  EXPECT_FALSE(std::filesystem::exists(log()));
}

// Content of `size` bytes: 'a' everywhere except LFs at the given positions.
std::string filler(std::size_t size, std::vector<std::size_t> lf_at) {
  std::string s(size, 'a');
  for (const std::size_t i : lf_at) s[i] = '\n';
  return s;
}

TEST_F(ActivityLog, TrimsOnlyAboveTheLimitToTheTextAfterTheMiddleLineBreak) {
  struct Case {
    const char* name;
    std::string before;
    std::string kept;  // what stays in front of the new line
  };
  const std::size_t half = 1'000'000;
  const std::string at_limit = filler(2'000'000, {10, 1'500'000});
  const std::string over = filler(2'000'001, {10, half - 1, half + 7});
  const std::string no_lf_late = filler(2'000'001, {10, half - 1});
  const std::string lf_in_middle = filler(2'000'002, {10, half + 1});  // middle = 1,000,001
  const std::string not_utf8 = std::string(2'000'001, '\xff');
  const std::vector<Case> cases = {
      {"exactly at the limit: untouched", at_limit, at_limit},
      {"one byte over: after the first LF at or after the middle", over, over.substr(half + 8)},
      {"no LF at or after the middle: emptied", no_lf_late, ""},
      {"the middle byte is an LF: kept text starts right after it", lf_in_middle,
       lf_in_middle.substr(half + 2)},
      {"not UTF-8: untouched", not_utf8, not_utf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(log(), c.before);
    append_log("new");
    const std::string after = read_file(log());
    ASSERT_GE(after.size(), c.kept.size());
    EXPECT_TRUE(after.compare(0, c.kept.size(), c.kept) == 0);
    const std::string tail = after.substr(c.kept.size());
    EXPECT_EQ(tail, std::to_string(read_log(tail).at(0).secs) + "\tnew\n");
  }
}

TEST(ReadLog, ParsesTimesAndTextsLineByLine) {
  struct Case {
    std::string text;
    std::vector<LogEntry> entries;
  };
  const std::vector<Case> cases = {
      {"abc\tx\n", {{0, "x"}}},
      {"+5\tx\n", {{5, "x"}}},
      {"\tstarts with a tab\n", {{0, "starts with a tab"}}},
      {"5\n", {}},
      {"5\t\n", {{5, ""}}},
      {"7\ta\tb\n", {{7, "a\tb"}}},
      {"1\tcr lf\r\n2\tlf\n3\tno lf at the end",
       {{1, "cr lf"}, {2, "lf"}, {3, "no lf at the end"}}},
      {"4\tcr without lf\r", {{4, "cr without lf\r"}}},
      {"\n\n9\tafter blank lines\n\n", {{9, "after blank lines"}}},
      {"18446744073709551615\tmax\n", {{18446744073709551615ULL, "max"}}},
      {"18446744073709551616\tover\n", {{0, "over"}}},
      {"-5\tx\n+\ty\n-\tz\n++1\tw\n 1\tv\n", {{0, "x"}, {0, "y"}, {0, "z"}, {0, "w"}, {0, "v"}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_log(c.text), c.entries);
  }
}

// Eight threads append numbered lines big enough to force a trim every few dozen appends.
// A trim cuts only the oldest part of the file, so for each thread the numbers that remain
// must be one unbroken run; a line dropped by a trim that raced with an append breaks it.
TEST_F(ActivityLog, ConcurrentAppendsAndTrimsLoseNoLine) {
  constexpr int kThreads = 8, kLines = 150;
  const std::string pad(20'000, 'p');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < kLines; ++n)
        append_log(std::to_string(t) + " " + std::to_string(n) + " " + pad);
    });
  }
  for (auto& th : threads) th.join();

  std::map<int, std::vector<int>> seen;
  for (const LogEntry& e : read_log(read_file(log()))) {
    int t = -1, n = -1;
    ASSERT_EQ(std::sscanf(e.text.c_str(), "%d %d", &t, &n), 2);
    ASSERT_EQ(e.text.size(), std::to_string(t).size() + std::to_string(n).size() + 2 + pad.size());
    seen[t].push_back(n);
  }
  ASSERT_FALSE(seen.empty());
  for (const auto& [t, numbers] : seen) {
    for (std::size_t i = 1; i < numbers.size(); ++i) {
      EXPECT_EQ(numbers[i], numbers[i - 1] + 1) << "thread " << t;
    }
  }
}

}  // namespace
}  // namespace wendle
