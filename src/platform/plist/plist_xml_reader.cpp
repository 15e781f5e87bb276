// Reader of the XML property-list form, parsed by pugixml and mapped onto the same tree
// as the binary form. pugixml expands no external or custom entities, so a document
// cannot pull in files or blow up through entity definitions.
#include <pugixml.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/os/unicode_text.h"
#include "platform/plist/plist.h"

namespace wendle::plist {

namespace {

// Seconds between 1970-01-01 and 2001-01-01, the epoch of property-list dates.
constexpr std::int64_t kEpoch2001 = 978307200;

std::string where(const pugi::xml_node& n) {
  return " at byte " + std::to_string(n.offset_debug());
}

std::string text_of(const pugi::xml_node& n) {
  std::string s;
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) s += c.value();
  }
  return s;
}

// pugixml passes stray bytes through and writes references to surrogates as they are; such
// text is not well-formed XML, and the binary form could not carry it unchanged.
Status read_text(const pugi::xml_node& n, std::string& out) {
  out = text_of(n);
  if (!is_valid_utf8(out)) return fail("plist xml: text that is not UTF-8" + where(n));
  return {};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal, or hexadecimal after "0x", with an optional sign; the full signed 128-bit range.
bool parse_integer(std::string_view s, Integer& out) {
  while (!s.empty() &&
         (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  unsigned base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return false;
  std::uint64_t hi = 0, lo = 0;  // magnitude, 128 bits
  for (char c : s) {
    unsigned d;
    if (is_digit(c))
      d = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    // (hi, lo) = (hi, lo) * base + d, refusing anything past 2^127.
    std::uint64_t lo_lo = (lo & 0xFFFFFFFF) * base + d;
    std::uint64_t lo_hi = (lo >> 32) * base + (lo_lo >> 32);
    std::uint64_t carry = lo_hi >> 32;
    if (hi > (~0ULL - carry) / base) return false;
    hi = hi * base + carry;
    lo = (lo_hi << 32) | (lo_lo & 0xFFFFFFFF);
    if (hi > (1ULL << 63)) return false;
  }
  if (hi == (1ULL << 63) && (lo != 0 || !neg)) return false;
  if (neg) {
    lo = ~lo + 1;
    hi = ~hi + (lo == 0 ? 1 : 0);
  }
  out.hi = static_cast<std::int64_t>(hi);
  out.lo = lo;
  return true;
}

// "YYYY[-MM[-DD[THH[:MM[:SS]]]]]Z", as written by every property-list writer.
bool parse_date(std::string_view s, double& out) {
  int parts[6] = {0, 1, 1, 0, 0, 0};
  std::size_t widths[6] = {4, 2, 2, 2, 2, 2};
  const char seps[6] = {0, '-', '-', 'T', ':', ':'};
  std::size_t i = 0;
  int k = 0;
  for (; k < 6; ++k) {
    if (k > 0) {
      if (i >= s.size() || s[i] != seps[k]) break;
      ++i;
    }
    int v = 0;
    for (std::size_t w = 0; w < widths[k]; ++w, ++i) {
      if (i >= s.size() || !is_digit(s[i])) return false;
      v = v * 10 + (s[i] - '0');
    }
    parts[k] = v;
  }
  if (k == 0 || i + 1 != s.size() || s[i] != 'Z') return false;
  int y = parts[0], m = parts[1], d = parts[2];
  if (m < 1 || m > 12 || d < 1 || d > 31 || parts[3] > 23 || parts[4] > 59 || parts[5] > 60)
    return false;
  // Days from 1970-01-01 to the civil date (proleptic Gregorian).
  y -= m <= 2;
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t yoe = y - era * 400;
  std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  std::int64_t days = era * 146097 + doe - 719468;
  std::int64_t secs =
      days * 86400 + std::int64_t{parts[3]} * 3600 + std::int64_t{parts[4]} * 60 + parts[5];
  out = static_cast<double>(secs - kEpoch2001);
  return true;
}

bool parse_base64(std::string_view s, std::string& out) {
  std::uint32_t acc = 0;
  int bits = 0;
  bool padding = false;
  for (char c : s) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (is_digit(c))
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else if (c == '=') {
      padding = true;
      continue;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
      continue;
    else
      return false;
    if (padding) return false;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return bits < 6;
}

Status read_value(const pugi::xml_node& n, std::size_t depth, Value& out);

Status read_children(const pugi::xml_node& n, std::size_t depth, Value& out) {
  if (depth > kMaxDepth)
    return fail("plist xml: nesting deeper than " + std::to_string(kMaxDepth) + " levels" +
                where(n));
  std::string_view name = n.name();
  if (name == "array") {
    Array a;
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      a.emplace_back();
      if (auto st = read_value(c, depth + 1, a.back()); !st) return st;
    }
    out = Value(std::move(a));
    return {};
  }
  Dict d;
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (std::string_view(c.name()) != "key")
      return fail("plist xml: <" + std::string(c.name()) + "> where a <key> belongs" + where(c));
    pugi::xml_node v = c.next_sibling();
    while (v && v.type() != pugi::node_element) v = v.next_sibling();
    if (!v) return fail("plist xml: key without a value" + where(c));
    std::string key;
    if (auto st = read_text(c, key); !st) return st;
    Value value;
    if (auto st = read_value(v, depth + 1, value); !st) return st;
    d.insert(std::move(key), std::move(value));
    c = v;
  }
  out = Value(std::move(d));
  return {};
}

Status read_value(const pugi::xml_node& n, std::size_t depth, Value& out) {
  std::string_view name = n.name();
  if (name == "dict" || name == "array") return read_children(n, depth, out);
  if (name == "string") {
    std::string s;
    if (auto st = read_text(n, s); !st) return st;
    out = Value(std::move(s));
  } else if (name == "true" || name == "false") {
    out = Value(name == "true");
  } else if (name == "integer") {
    Integer i;
    if (!parse_integer(text_of(n), i)) return fail("plist xml: bad integer" + where(n));
    out = Value(i);
  } else if (name == "real") {
    std::string t = text_of(n);
    char* end = nullptr;
    double d = std::strtod(t.c_str(), &end);
    if (t.empty() || end != t.c_str() + t.size()) return fail("plist xml: bad real" + where(n));
    out = Value(Real{d});
  } else if (name == "date") {
    double d;
    if (!parse_date(text_of(n), d)) return fail("plist xml: bad date" + where(n));
    out = Value(Date{d});
  } else if (name == "data") {
    std::string bytes;
    if (!parse_base64(text_of(n), bytes)) return fail("plist xml: bad base64 data" + where(n));
    out = Value(Data{std::move(bytes)});
  } else {
    return fail("plist xml: unknown element <" + std::string(name) + ">" + where(n));
  }
  return {};
}

}  // namespace

Result<Value> read_xml_plist(std::string_view bytes) {
  pugi::xml_document doc;
  pugi::xml_parse_result parsed =
      doc.load_buffer(bytes.data(), bytes.size(),
                      pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_auto);
  if (!parsed)
    return fail(std::string("plist xml: ") + parsed.description() + " at byte " +
                std::to_string(parsed.offset));
  pugi::xml_node top = doc.document_element();
  if (!top) return fail("plist xml: no root element");
  if (std::string_view(top.name()) == "plist") {
    pugi::xml_node inner = top.first_child();
    while (inner && inner.type() != pugi::node_element) inner = inner.next_sibling();
    if (!inner) return fail("plist xml: empty <plist>" + where(top));
    top = inner;
  }
  Value root;
  if (auto st = read_value(top, 1, root); !st) return st.failure();
  return root;
}

}  // namespace wendle::plist
