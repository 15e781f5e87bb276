// The activity log on disk: line format, file mode, trims at the size limit, parsing,
// appends from many threads racing with trims, and what a crash leaves.
#include "core/activity_log.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/core.h"
#include "support/kill_loop.h"
#include "support/planted.h"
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

TEST_F(ActivityLog, ALineCutByACrashStaysAloneAndTheNextOneIsWhole) {
  write_file(log(), "1\tcomplete\n2\tcut sh");
  append_log("next");
  const std::string after = read_file(log());
  const std::vector<LogEntry> entries = read_log(after);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1], (LogEntry{2, "cut sh"}));
  EXPECT_EQ(after, "1\tcomplete\n2\tcut sh\n" + std::to_string(entries[2].secs) + "\tnext\n");
}

// The log names every browser and every change: only this user may read it.
TEST_F(ActivityLog, NewFileIsReadableByThisUserAlone) {
  for (const mode_t mask : {022, 027}) {
    std::filesystem::remove(log());
    const mode_t old = ::umask(mask);
    append_log("x");
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(log().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "umask " << mask;
  }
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
    // The fillers end without an LF, so the new line starts with one of its own.
    const std::string front = c.kept.empty() ? c.kept : c.kept + "\n";
    ASSERT_GE(after.size(), front.size());
    EXPECT_TRUE(after.compare(0, front.size(), front) == 0);
    const std::string tail = after.substr(front.size());
    EXPECT_EQ(tail, std::to_string(read_log(tail).at(0).secs) + "\tnew\n");
  }
}

// The trim writes the kept half under "wendle.log.tmp": a link planted there is removed, never
// written through; a folder there fails the trim, and the line is appended all the same.
TEST_F(ActivityLog, TrimDoesNotFollowALinkAtTheTemporaryName) {
  const std::filesystem::path temp = dir_ / "wendle.log.tmp";
  const std::string big = filler(2'000'001, {10, 1'000'100});
  for (const test::Planted kind : test::kPlantedKinds) {
    SCOPED_TRACE(test::planted_name(kind));
    std::filesystem::remove_all(temp);
    test::plant(kind, dir_ / "bashrc", temp);
    write_file(log(), big);
    append_log("new");
    EXPECT_TRUE(test::victim_untouched(dir_ / "bashrc"));
    const std::string after = read_file(log());
    const bool trimmed = kind != test::Planted::folder;
    EXPECT_TRUE(after.starts_with(trimmed ? big.substr(1'000'101) + "\n" : big + "\n"))
        << after.size();
    EXPECT_TRUE(after.ends_with("\tnew\n"));
    EXPECT_EQ(std::filesystem::is_directory(temp), !trimmed);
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

// The text of entry n: "e{n}:{len}:", len times "x", then "$". A line cut short or two
// lines glued together never reads as a whole entry.
std::string entry_text(std::uint64_t n) {
  const std::size_t len = 30'000 + (n * 7919) % 40'000;
  return "e" + std::to_string(n) + ":" + std::to_string(len) + ":" + std::string(len, 'x') + "$";
}

enum class LineKind { whole, torn, bad };

// A log line (without its LF) of an entry_text message; torn when it is a shorter, non-empty
// start of one.
LineKind kind_of(std::string_view line) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
    return line.substr(from, i - from);
  };
  auto expect = [&](char c) { return i < line.size() && line[i++] == c; };
  auto end = [&] { return i == line.size(); };
  if (digits().empty()) return LineKind::bad;
  if (end()) return LineKind::torn;
  if (!expect('\t')) return LineKind::bad;
  if (end()) return LineKind::torn;
  if (!expect('e') || digits().empty()) return LineKind::bad;
  if (end()) return LineKind::torn;
  if (!expect(':')) return LineKind::bad;
  const std::string_view len_text = digits();
  if (len_text.empty()) return LineKind::bad;
  if (end()) return LineKind::torn;
  if (!expect(':')) return LineKind::bad;
  // Compared in one go, not a character at a time: lines are tens of kilobytes long.
  static const std::string xs(100'000, 'x');
  const std::size_t len = std::stoul(std::string(len_text));
  const std::size_t n = std::min(len, line.size() - i);
  if (len > xs.size() || line.substr(i, n) != std::string_view(xs).substr(0, n))
    return LineKind::bad;
  i += n;
  if (end()) return LineKind::torn;
  if (!expect('$')) return LineKind::bad;
  return end() ? LineKind::whole : LineKind::bad;
}

// The n of a whole line's entry_text.
std::uint64_t entry_number(std::string_view line) {
  return std::stoull(std::string(line.substr(line.find("\te") + 2)));
}

// A child appends big entries to a log kept near the trim limit, so that it trims every
// couple of dozen appends, and is killed at a random point, 200 times. After each kill the
// log must not be empty, every line must be whole or a line cut by a kill, the newest whole
// line must be the last append that returned (a trim must not lose it), and the next append
// must stand whole on a line of its own after what the kill left.
TEST(ActivityLogCrash, NeverEmptiesOrCutsTheLogAndTheNextLineIsWhole) {
  TempDir dir(test::crash_test_base());
  init_core(dir.path(), State{}, false);
  const std::filesystem::path log = dir / "wendle.log";
  std::string start;
  std::uint64_t newest = 0;
  for (; start.size() < 1'950'000; ++newest) start += "1\t" + entry_text(newest) + "\n";
  --newest;
  write_file(log, start);

  // The child tells the number of each entry whose append returned through shared memory.
  void* shared = ::mmap(nullptr, sizeof(std::atomic<std::uint64_t>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* appended = new (shared) std::atomic<std::uint64_t>(0);

  constexpr int kKills = 200;
  std::uint64_t next = 1'000'000;
  int in_trim = 0, torn_at_end = 0;
  test::KillDelays delays(std::chrono::milliseconds(30));
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("after kill " + std::to_string(kill));
    const std::uint64_t from = next;
    appended->store(0);
    ASSERT_TRUE(test::run_then_kill(
        [&] {
          for (std::uint64_t n = from;; ++n) {
            append_log(entry_text(n));
            appended->store(n);
          }
        },
        delays.next()));
    next += 1'000'000;

    const std::string left = read_file(log);
    ASSERT_FALSE(left.empty());
    in_trim += std::filesystem::exists(dir / "wendle.log.tmp") ? 1 : 0;
    std::size_t at = 0;
    std::uint64_t newest_left = 0;
    for (std::size_t lf; (lf = left.find('\n', at)) != std::string::npos; at = lf + 1) {
      const std::string_view line = std::string_view(left).substr(at, lf - at);
      const LineKind kind = kind_of(line);
      ASSERT_NE(kind, LineKind::bad) << "line at byte " << at;
      if (kind == LineKind::whole) newest_left = entry_number(line);
    }
    if (at < left.size()) {
      ASSERT_EQ(kind_of(std::string_view(left).substr(at)), LineKind::torn);
      ++torn_at_end;
    }
    // The kill may fall between an append's return and the child's note of it.
    const std::uint64_t done = appended->load();
    if (done == 0) {
      EXPECT_TRUE(newest_left == newest || newest_left == from) << newest_left;
    } else {
      EXPECT_TRUE(newest_left == done || newest_left == done + 1) << newest_left << " " << done;
    }

    newest = next++;
    const std::string probe = entry_text(newest);
    append_log(probe);
    const std::string after = read_file(log);
    ASSERT_TRUE(after.ends_with("\t" + probe + "\n"));
    const std::size_t probe_at = after.rfind('\n', after.size() - 2) + 1;
    EXPECT_EQ(kind_of(std::string_view(after).substr(probe_at, after.size() - 1 - probe_at)),
              LineKind::whole);
    // What the kill left stays in front of it, a cut line ended by an LF of its own.
    std::string tail = left.substr(left.size() - std::min<std::size_t>(left.size(), 1000));
    if (tail.back() != '\n') tail += '\n';
    EXPECT_TRUE(std::string_view(after).substr(0, probe_at).ends_with(tail));
  }
  ::munmap(shared, sizeof(std::atomic<std::uint64_t>));
  std::cout << kKills << " kills; in the middle of a trim: " << in_trim
            << "; that left a cut last line: " << torn_at_end << "\n";
}

}  // namespace
}  // namespace wendle
