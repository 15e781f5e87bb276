#include "platform/os/unicode.h"

#include <unicode/uchar.h>

#include "platform/os/unicode_text.h"

namespace wendle {

std::int32_t next_code_point(std::string_view text, std::size_t& pos) {
  char32_t cp = 0;
  const std::size_t length = decode_at(text, pos, cp);
  if (length == 0) {
    ++pos;
    return -1;
  }
  pos += length;
  return static_cast<std::int32_t>(cp);
}

bool is_letter_or_digit(std::int32_t cp) {
  if (cp < 0) return false;
  if (cp < 0x80) {
    return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9');
  }
  const auto c = static_cast<UChar32>(cp);
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const std::int8_t type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace wendle
