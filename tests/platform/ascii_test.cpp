#include "platform/os/ascii.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace wendle {
namespace {

TEST(Ascii, DecimalNumbers) {
  const struct {
    const char* text;
    std::optional<std::uint64_t> value;
  } cases[] = {
      {"0", 0},
      {"+7", 7},
      {"007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"++1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1e3", std::nullopt},
      {"\xd9\xa1", std::nullopt},  // a non-ASCII digit
  };
  for (const auto& c : cases) EXPECT_EQ(parse_decimal_u64(c.text), c.value) << c.text;
}

TEST(Ascii, CaseInsensitiveOnlyForAsciiLetters) {
  EXPECT_TRUE(ascii_iequals("X-Wendle", "x-wENDLE"));
  EXPECT_FALSE(ascii_iequals("X-Wendle", "X-Wendl"));
  EXPECT_FALSE(ascii_iequals("[", "{"));  // differ by the case bit but are no letters
  EXPECT_FALSE(ascii_iequals("\xc3\x84", "\xc3\xa4"));
}

TEST(Ascii, ErrorTextNamesTheError) {
  EXPECT_EQ(error_text(ENOENT), "No such file or directory");
  EXPECT_FALSE(error_text(123456).empty());
}

}  // namespace
}  // namespace wendle
