#include "platform/json/json_writer.h"

#include <array>
#include <charconv>
#include <cstring>

namespace wendle {
namespace {

constexpr std::array<bool, 256> make_needs_escape() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}
constexpr std::array<bool, 256> kNeedsEscape = make_needs_escape();

// Whether any of eight bytes may need an escape (never wrong when it says no).
inline bool word_may_need_escape(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  return (has_zero(w ^ (ones * '"')) | has_zero(w ^ (ones * '\\')) |
          ((w - ones * 0x20) & ~w & highs)) != 0;
}

// The first byte at or after p that needs an escape, or end. Eight bytes at a time where
// none can need one.
const char* next_to_escape(const char* p, const char* const end) {
  while (p != end) {
    if (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      if (!word_may_need_escape(w)) {
        p += 8;
        continue;
      }
    }
    if (kNeedsEscape[static_cast<unsigned char>(*p)]) return p;
    ++p;
  }
  return end;
}

// The short escapes; every other control character takes the six-byte \u00xx form.
char short_escape(unsigned char c) {
  switch (c) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '\b':
      return 'b';
    case '\t':
      return 't';
    case '\n':
      return 'n';
    case '\f':
      return 'f';
    case '\r':
      return 'r';
    default:
      return 0;
  }
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
  out.push_back('"');
  const char* p = s.data();
  const char* const end = p + s.size();
  for (;;) {
    const char* q = next_to_escape(p, end);
    out.append(p, static_cast<std::size_t>(q - p));
    if (q == end) break;
    const unsigned char c = static_cast<unsigned char>(*q);
    if (const char e = short_escape(c)) {
      const char esc[2] = {'\\', e};
      out.append(esc, sizeof esc);
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(esc, sizeof esc);
    }
    p = q + 1;
  }
  out.push_back('"');
}

std::size_t json_string_size(std::string_view s) {
  std::size_t n = s.size() + 2;
  const char* const end = s.data() + s.size();
  for (const char* q = next_to_escape(s.data(), end); q != end; q = next_to_escape(q + 1, end)) {
    n += short_escape(static_cast<unsigned char>(*q)) ? 1 : 5;
  }
  return n;
}

void append_json_u64(std::string& out, std::uint64_t n) {
  char buf[20];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

}  // namespace wendle
