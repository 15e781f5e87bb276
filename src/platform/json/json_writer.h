#pragma once
// The pieces of compact JSON text, appended to a caller's buffer so that it can be reused.
#include <cstdint>
#include <string>
#include <string_view>

namespace wendle {

// Appends `s` as a JSON string: only the quotation mark, the backslash and U+0000-U+001F
// are escaped (short escapes for \b \t \n \f \r, \u00xx in lowercase hex for the rest);
// every other byte, '/', U+007F and non-ASCII included, is written as it is.
void append_json_string(std::string& out, std::string_view s);
// The number of bytes append_json_string appends for `s`.
std::size_t json_string_size(std::string_view s);

// Appends `n` in decimal.
void append_json_u64(std::string& out, std::uint64_t n);

}  // namespace wendle
