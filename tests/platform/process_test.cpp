// The child-process runner with real programs, and the UTF-8 helpers used on their output.
#include <gtest/gtest.h>

#include "platform/os/process.h"
#include "platform/os/unicode_text.h"

namespace wendle {
namespace {

TEST(Process, CapturesBothStreamsAndTheExitCode) {
  auto r = run_process("sh", {"-c", "printf out; printf err >&2; exit 3"});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->out, "out");
  EXPECT_EQ(r->err, "err");
  ASSERT_TRUE(r->exit_code);
  EXPECT_EQ(*r->exit_code, 3);
  EXPECT_FALSE(r->succeeded());
}

TEST(Process, ArgumentsReachTheProgramAsTheyAre) {
  // No shell between us and the program: quotes, blanks and $ stay literal.
  auto r = run_process("printf", {"%s|", "a b", "'c'", "$HOME", "", "--x"});
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->succeeded());
  EXPECT_EQ(r->out, "a b|'c'|$HOME||--x|");
}

TEST(Process, LargeOutputOnBothStreamsDoesNotBlock) {
  auto r =
      run_process("sh", {"-c", "head -c 3000000 /dev/zero; head -c 3000000 /dev/zero >&2; cat"});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->out.size(), 3000000u);
  EXPECT_EQ(r->err.size(), 3000000u);  // and cat saw an empty standard input
  EXPECT_TRUE(r->succeeded());
}

TEST(Process, MissingProgramAndDeathBySignal) {
  auto missing = run_process("wendle-no-such-program", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");

  auto killed = run_process("sh", {"-c", "kill -9 $$"});
  ASSERT_TRUE(killed) << killed.error();
  EXPECT_FALSE(killed->exit_code);
  EXPECT_FALSE(killed->succeeded());
}

TEST(UnicodeText, TrimLossyDecodeAndPrefix) {
  struct {
    const char* in;
    const char* trimmed;
  } trims[] = {
      {"  News \n", "News"},
      {"\xe3\x80\x80\xc2\xa0x y\xe2\x80\xa8\xc2\x85", "x y"},  // ideographic space, NBSP, LS, NEL
      {"\xe2\x80\x8bx", "\xe2\x80\x8bx"},  // zero-width space is not White_Space
      {" \t\r\n", ""},
      {"a\xff ", "a\xff"},
  };
  for (const auto& t : trims) EXPECT_EQ(trim_white_space(t.in), t.trimmed) << t.in;

  EXPECT_EQ(utf8_lossy("ok \xc3\xa9"), "ok \xc3\xa9");
  EXPECT_EQ(utf8_lossy("a\xff"
                       "b"),
            "a\xef\xbf\xbd"
            "b");
  EXPECT_EQ(utf8_lossy("\xe2\x82"), "\xef\xbf\xbd");  // one maximal subpart, one U+FFFD
  EXPECT_EQ(utf8_lossy("\xed\xa0\x80"),
            "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");              // surrogate: three
  EXPECT_EQ(utf8_lossy("\xc0\xaf"), "\xef\xbf\xbd\xef\xbf\xbd");  // overlong

  EXPECT_EQ(utf8_prefix("\xc3\xa9\xc3\xa9\xc3\xa9", 2), "\xc3\xa9\xc3\xa9");
  EXPECT_EQ(utf8_prefix("abc", 5), "abc");
}

}  // namespace
}  // namespace wendle
