#pragma once
// Small UTF-8 helpers shared by the readers of external text (property lists, the output
// of child processes).
#include <cstddef>
#include <string>
#include <string_view>

namespace wendle {

// Length of the well-formed UTF-8 sequence that starts at s[i] (i < s.size()), or 0 when the
// bytes there are not one; `cp` receives the code point. Overlong forms, surrogates and
// values past U+10FFFF are not well-formed.
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& cp);

// Appends the UTF-8 form of a code point; surrogates and values past U+10FFFF become U+FFFD.
void append_utf8(std::string& out, char32_t cp);

// The bytes decoded as UTF-8, every maximal invalid subsequence replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The text without the code points of the Unicode White_Space property at either end.
std::string_view trim_white_space(std::string_view utf8);

// The first max_chars code points of valid UTF-8 text (all of it when shorter).
std::string_view utf8_prefix(std::string_view utf8, std::size_t max_chars);

}  // namespace wendle
