#pragma once
// Character questions about UTF-8 text, answered by ICU.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace wendle {

// Decodes the code point that starts at text[pos] and moves pos past it. An ill-formed
// sequence (stray continuation byte, overlong form, surrogate, beyond U+10FFFF, cut short)
// gives -1 and moves pos by exactly one byte, so every bad byte is seen on its own.
// pos must be below text.size().
std::int32_t next_code_point(std::string_view text, std::size_t& pos);

// A letter or digit: ASCII A-Z, a-z, 0-9; above U+007F a character with the Alphabetic
// property or of the general category Nd, Nl or No. Anything else (and -1) is not.
bool is_letter_or_digit(std::int32_t code_point);

}  // namespace wendle
