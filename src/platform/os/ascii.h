#pragma once
// Small text rules shared by the readers of numbers, header names, lines and system errors.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wendle {

// An optional "+" then one or more ASCII digits, at most 2^64 - 1; anything else, overflow
// included, gives nullopt.
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text);

// Moves the first line of `text` into `line` and drops it from `text`; false when `text` is
// empty. Lines end at a line feed; a carriage return right before it is dropped, and a last
// line without one is a line too.
bool take_line(std::string_view& text, std::string_view& line);

// The value of one hexadecimal digit, either case; -1 for any other byte. Inline: the JSON
// reader's escapes use it.
inline int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Equal when compared without regard to ASCII letter case.
bool ascii_iequals(std::string_view a, std::string_view b);

// The system's text for an errno value; safe to call from any thread (strerror is not).
std::string error_text(int err);

}  // namespace wendle
