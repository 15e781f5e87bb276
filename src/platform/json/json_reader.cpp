#include "platform/json/json_reader.h"

#include <array>
#include <cstring>

#include "platform/os/ascii.h"
#include "platform/os/unicode_text.h"

namespace wendle {
namespace {

// Bytes that end a plain run of string content: 1 = quote, backslash or control
// character, 2 = the lead of a multi-byte UTF-8 sequence (only looked at when validating).
constexpr std::array<unsigned char, 256> make_special(bool utf8) {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['"'] = 1;
  t['\\'] = 1;
  if (utf8) {
    for (int c = 0x80; c < 0x100; ++c) t[c] = 2;
  }
  return t;
}
constexpr std::array<unsigned char, 256> kSpecialUtf8 = make_special(true);
constexpr std::array<unsigned char, 256> kSpecialRaw = make_special(false);

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Eight bytes at a time over text that needs no attention; the table decides at the
// first word that may hold a quote, a backslash, a control or a non-ASCII byte.
inline bool word_may_be_special(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  return (has_zero(w ^ (ones * '"')) | has_zero(w ^ (ones * '\\')) |
          ((w - ones * 0x20) & ~w & highs) | (w & highs)) != 0;
}

}  // namespace

const unsigned char* JsonReader::skip_plain(const unsigned char* q,
                                            const unsigned char* end) const {
  for (;;) {
    while (end - q >= 8) {
      std::uint64_t w;
      std::memcpy(&w, q, 8);
      if (word_may_be_special(w)) break;
      q += 8;
    }
    const unsigned char* const stop = end - q >= 8 ? q + 8 : end;
    while (q < stop && !special_[*q]) ++q;
    if (q < stop || q == end) return q;
  }
}

JsonReader::JsonReader(std::string_view input, Options options)
    : data_(reinterpret_cast<const unsigned char*>(input.data())),
      size_(input.size()),
      options_(options),
      special_(options.validate_utf8 ? kSpecialUtf8.data() : kSpecialRaw.data()) {}

bool JsonReader::fail(std::string_view message) {
  if (!failed_) {
    failed_ = true;
    error_ = "at byte " + std::to_string(pos_) + ": ";
    error_.append(message);
  }
  return false;
}

void JsonReader::skip_ws_slow() {
  while (pos_ < size_) {
    const unsigned char c = data_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++pos_;
  }
}

char JsonReader::peek() {
  skip_ws();
  return pos_ < size_ ? static_cast<char>(data_[pos_]) : '\0';
}

bool JsonReader::expect(char c, std::string_view what) {
  skip_ws();
  if (pos_ >= size_) return fail("unexpected end of input");
  if (data_[pos_] != static_cast<unsigned char>(c)) return fail(what);
  ++pos_;
  return true;
}

bool JsonReader::open(char c) {
  if (failed_) return false;
  skip_ws();
  if (pos_ >= size_) return fail("unexpected end of input");
  if (data_[pos_] != static_cast<unsigned char>(c)) {
    return fail(c == '{' ? "expected an object" : "expected an array");
  }
  if (depth_ >= options_.max_depth) return fail("nesting too deep");
  ++depth_;
  ++pos_;
  return true;
}

bool JsonReader::begin_object() { return open('{'); }
bool JsonReader::begin_array() { return open('['); }

bool JsonReader::next_member(bool& first, std::string_view& key) {
  if (failed_) return false;
  skip_ws();
  if (pos_ >= size_) return fail("unexpected end of input");
  if (data_[pos_] == '}') {
    ++pos_;
    --depth_;
    return false;
  }
  if (!first) {
    if (data_[pos_] != ',') return fail("expected ',' or '}'");
    ++pos_;
  }
  first = false;
  if (!read_key(key)) return false;
  return expect(':', "expected ':'");
}

bool JsonReader::next_element(bool& first) {
  if (failed_) return false;
  skip_ws();
  if (pos_ >= size_) return fail("unexpected end of input");
  if (data_[pos_] == ']') {
    // "[1,]" is caught here: after a comma an element must follow.
    ++pos_;
    --depth_;
    return false;
  }
  if (!first) {
    if (data_[pos_] != ',') return fail("expected ',' or ']'");
    ++pos_;
    skip_ws();
    if (pos_ < size_ && data_[pos_] == ']') return fail("expected a value after ','");
  }
  first = false;
  return true;
}

bool JsonReader::read_key(std::string_view& key) {
  if (!expect('"', "expected a key")) return false;
  return parse_string(key_buf_, key);
}

bool JsonReader::read_string(std::string& out) {
  if (failed_) return false;
  skip_ws();
  if (pos_ >= size_) return fail("unexpected end of input");
  if (data_[pos_] != '"') return fail("invalid type: expected a string");
  ++pos_;
  std::string_view s;
  if (!parse_string(out, s)) return false;
  if (s.data() != out.data()) out.assign(s.data(), s.size());
  return true;
}

// pos_ is just after the opening quote. When the string holds no escape, `result` views
// the input and `buf` is untouched; otherwise the decoded text goes to `buf`.
bool JsonReader::parse_string(std::string& buf, std::string_view& result) {
  const unsigned char* const begin = data_ + pos_;
  const unsigned char* const end = data_ + size_;
  const unsigned char* p = begin;  // start of the run not yet copied
  const unsigned char* q = begin;
  bool decoded = false;
  for (;;) {
    q = skip_plain(q, end);
    if (q == end) {
      pos_ = size_;
      return fail("unterminated string");
    }
    const unsigned char c = *q;
    if (c == '"') {
      if (decoded) {
        buf.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(q - p));
        result = buf;
      } else {
        result = std::string_view(reinterpret_cast<const char*>(begin),
                                  static_cast<std::size_t>(q - begin));
      }
      pos_ = static_cast<std::size_t>(q + 1 - data_);
      return true;
    }
    if (c == '\\') {
      if (!decoded) {
        buf.assign(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(q - begin));
        decoded = true;
      } else {
        buf.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(q - p));
      }
      if (!parse_escape(q, buf)) return false;
      p = q;
      continue;
    }
    if (c < 0x20) {
      pos_ = static_cast<std::size_t>(q - data_);
      return fail("control character inside a string");
    }
    char32_t cp = 0;
    const std::size_t len = decode_at(
        std::string_view(reinterpret_cast<const char*>(q), static_cast<std::size_t>(end - q)), 0,
        cp);
    if (len == 0) {
      pos_ = static_cast<std::size_t>(q - data_);
      return fail("invalid UTF-8 inside a string");
    }
    q += len;
  }
}

// q points at a backslash; on success it points past the escape, whose text is in buf.
bool JsonReader::parse_escape(const unsigned char*& q, std::string& buf) {
  const unsigned char* const end = data_ + size_;
  pos_ = static_cast<std::size_t>(q - data_);
  if (end - q < 2) return fail("unterminated string");
  switch (q[1]) {
    case '"':
      buf.push_back('"');
      break;
    case '\\':
      buf.push_back('\\');
      break;
    case '/':
      buf.push_back('/');
      break;
    case 'b':
      buf.push_back('\b');
      break;
    case 'f':
      buf.push_back('\f');
      break;
    case 'n':
      buf.push_back('\n');
      break;
    case 'r':
      buf.push_back('\r');
      break;
    case 't':
      buf.push_back('\t');
      break;
    case 'u': {
      auto hex4 = [&](const unsigned char* h, std::uint32_t& cp) {
        if (end - h < 4) return false;
        cp = 0;
        for (int i = 0; i < 4; ++i) {
          const int v = hex_digit_value(static_cast<char>(h[i]));
          if (v < 0) return false;
          cp = cp * 16 + static_cast<std::uint32_t>(v);
        }
        return true;
      };
      std::uint32_t cp;
      if (!hex4(q + 2, cp)) return fail("invalid \\u escape");
      q += 6;
      if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("unpaired surrogate in \\u escape");
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        std::uint32_t low;
        if (end - q < 2 || q[0] != '\\' || q[1] != 'u' || !hex4(q + 2, low) || low < 0xDC00 ||
            low > 0xDFFF) {
          return fail("unpaired surrogate in \\u escape");
        }
        q += 6;
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      }
      append_utf8(buf, cp);
      return true;
    }
    default:
      return fail("invalid escape");
  }
  q += 2;
  return true;
}

bool JsonReader::read_u64(std::uint64_t& out) {
  if (failed_) return false;
  skip_ws();
  if (pos_ >= size_) return fail("unexpected end of input");
  const unsigned char c = data_[pos_];
  if (c == '-') return fail("invalid value: expected an unsigned number, got a negative one");
  if (!is_digit(c)) return fail("invalid type: expected an unsigned number");
  if (c == '0' && pos_ + 1 < size_ && is_digit(data_[pos_ + 1]))
    return fail("number with a leading zero");
  std::uint64_t v = 0;
  while (pos_ < size_ && is_digit(data_[pos_])) {
    const std::uint64_t d = data_[pos_] - '0';
    if (v > (UINT64_MAX - d) / 10) return fail("number too large for 64 bits");
    v = v * 10 + d;
    ++pos_;
  }
  if (pos_ < size_ && (data_[pos_] == '.' || data_[pos_] == 'e' || data_[pos_] == 'E')) {
    return fail("invalid type: expected a whole number without fraction or exponent");
  }
  out = v;
  return true;
}

bool JsonReader::parse_literal(std::string_view word) {
  if (size_ - pos_ < word.size() ||
      std::string_view(reinterpret_cast<const char*>(data_ + pos_), word.size()) != word) {
    return fail("invalid literal");
  }
  pos_ += word.size();
  return true;
}

bool JsonReader::read_bool(bool& out) {
  if (failed_) return false;
  skip_ws();
  if (pos_ >= size_) return fail("unexpected end of input");
  if (data_[pos_] == 't') {
    out = true;
    return parse_literal("true");
  }
  if (data_[pos_] == 'f') {
    out = false;
    return parse_literal("false");
  }
  return fail("invalid type: expected a boolean");
}

bool JsonReader::try_null() {
  if (failed_) return false;
  skip_ws();
  if (size_ - pos_ >= 4 &&
      std::string_view(reinterpret_cast<const char*>(data_ + pos_), 4) == "null") {
    pos_ += 4;
    return true;
  }
  return false;
}

bool JsonReader::skip_number() {
  if (data_[pos_] == '-') ++pos_;
  if (pos_ >= size_ || !is_digit(data_[pos_])) return fail("invalid number");
  if (data_[pos_] == '0') {
    ++pos_;
  } else {
    while (pos_ < size_ && is_digit(data_[pos_])) ++pos_;
  }
  if (pos_ < size_ && data_[pos_] == '.') {
    ++pos_;
    if (pos_ >= size_ || !is_digit(data_[pos_])) return fail("invalid number");
    while (pos_ < size_ && is_digit(data_[pos_])) ++pos_;
  }
  if (pos_ < size_ && (data_[pos_] == 'e' || data_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < size_ && (data_[pos_] == '+' || data_[pos_] == '-')) ++pos_;
    if (pos_ >= size_ || !is_digit(data_[pos_])) return fail("invalid number");
    while (pos_ < size_ && is_digit(data_[pos_])) ++pos_;
  }
  return true;
}

// Iterative, so that a value nested arbitrarily deep costs one byte of heap per level
// and no stack.
// One loop over every token kind reads as the grammar it checks; split up, the rule would
// hide across helpers.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
bool JsonReader::skip_value() {
  if (failed_) return false;
  std::string& open_stack = skip_stack_;
  open_stack.clear();
  std::string_view ignored;
  for (;;) {
    // A value is expected here.
    skip_ws();
    if (pos_ >= size_) return fail("unexpected end of input");
    const unsigned char c = data_[pos_];
    bool container_opened = false;
    switch (c) {
      case '{':
      case '[':
        ++pos_;
        skip_ws();
        if (pos_ < size_ && data_[pos_] == static_cast<unsigned char>(c == '{' ? '}' : ']')) {
          ++pos_;
          break;
        }
        open_stack.push_back(static_cast<char>(c));
        if (c == '{') {
          if (!read_key(ignored) || !expect(':', "expected ':'")) return false;
        }
        container_opened = true;
        break;
      case '"':
        ++pos_;
        if (!parse_string(skip_buf_, ignored)) return false;
        break;
      case 't':
        if (!parse_literal("true")) return false;
        break;
      case 'f':
        if (!parse_literal("false")) return false;
        break;
      case 'n':
        if (!parse_literal("null")) return false;
        break;
      default:
        if (c != '-' && !is_digit(c)) return fail("expected a value");
        if (!skip_number()) return false;
        break;
    }
    if (container_opened) continue;
    // A value ended: close containers until one continues with ','.
    for (;;) {
      if (open_stack.empty()) return true;
      skip_ws();
      if (pos_ >= size_) return fail("unexpected end of input");
      const char kind = open_stack.back();
      const unsigned char d = data_[pos_];
      if (d == ',') {
        ++pos_;
        if (kind == '{' && (!read_key(ignored) || !expect(':', "expected ':'"))) return false;
        break;
      }
      if (d == static_cast<unsigned char>(kind == '{' ? '}' : ']')) {
        ++pos_;
        open_stack.pop_back();
        continue;
      }
      return fail(kind == '{' ? "expected ',' or '}'" : "expected ',' or ']'");
    }
  }
}

bool JsonReader::finish() {
  if (failed_) return false;
  skip_ws();
  if (pos_ != size_) return fail("trailing characters after the value");
  return true;
}

}  // namespace wendle
