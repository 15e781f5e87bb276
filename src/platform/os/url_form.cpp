#include "platform/os/url_form.h"

#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/os/ascii.h"
#include "platform/os/unicode_text.h"

namespace wendle {
namespace {

struct Scheme {
  std::string_view name;
  std::string_view default_port;
};

constexpr std::array<Scheme, 5> kSchemes{{
    {"http", "80"}, {"https", "443"}, {"ws", "80"}, {"wss", "443"}, {"ftp", "21"}}};

// Percent-encode sets, as bits per ASCII byte; bytes above 0x7E are always encoded.
enum : std::uint8_t { kFragment = 1, kQuery = 2, kSpecialQuery = 4, kPath = 8, kUserinfo = 16 };

constexpr std::array<std::uint8_t, 128> make_sets() {
  std::array<std::uint8_t, 128> t{};
  auto add = [&](std::string_view chars, std::uint8_t sets) {
    for (char c : chars) t[static_cast<unsigned char>(c)] |= sets;
  };
  constexpr std::uint8_t all = kFragment | kQuery | kSpecialQuery | kPath | kUserinfo;
  for (int c = 0; c < 0x20; ++c) t[c] = all;
  t[0x7f] = all;
  add(" \"<>", all);
  add("`", kFragment | kPath | kUserinfo);
  add("#", kQuery | kSpecialQuery | kPath | kUserinfo);
  add("'", kSpecialQuery);
  add("?{}", kPath | kUserinfo);
  add("/:;=@[\\]^|", kUserinfo);
  return t;
}
constexpr std::array<std::uint8_t, 128> kSets = make_sets();

bool in_set(unsigned char c, std::uint8_t set) { return c > 0x7e || (kSets[c] & set) != 0; }

void encode_into(std::string& out, std::string_view text, std::uint8_t set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (in_set(c, set)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_digit_value(s[i + 1]) >= 0 &&
        hex_digit_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit_value(s[i + 1]) * 16 + hex_digit_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// One IPv4 part: decimal, 0x hex or 0-led octal; -1 when it is none of them.
std::int64_t ipv4_number(std::string_view s) {
  if (s.empty()) return -1;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  std::int64_t n = 0;
  for (char c : s) {
    int d = hex_digit_value(c);
    if (d < 0 || d >= radix) return -1;
    n = n * radix + d;
    if (n > 0xffffffffLL) n = 0x100000000LL;  // too large either way; keeps it bounded
  }
  return n;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (true) {
    std::size_t dot = s.find('.', at);
    parts.push_back(s.substr(at, dot == std::string_view::npos ? dot : dot - at));
    if (dot == std::string_view::npos) break;
    at = dot + 1;
  }
  return parts;
}

bool ends_in_number(std::string_view host) {
  std::vector<std::string_view> parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return ipv4_number(last) >= 0;
}

std::optional<std::string> ipv4_form(std::string_view host) {
  std::vector<std::string_view> parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::int64_t> numbers;
  for (std::string_view p : parts) {
    std::int64_t n = ipv4_number(p);
    if (n < 0) return std::nullopt;
    numbers.push_back(n);
  }
  for (std::size_t k = 0; k + 1 < numbers.size(); ++k)
    if (numbers[k] > 255) return std::nullopt;
  const std::int64_t limit = std::int64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t ip = static_cast<std::uint64_t>(numbers.back());
  for (std::size_t k = 0; k + 1 < numbers.size(); ++k)
    ip += static_cast<std::uint64_t>(numbers[k]) << (8 * (3 - k));
  return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 255) + "." +
         std::to_string((ip >> 8) & 255) + "." + std::to_string(ip & 255);
}

using Ipv6 = std::array<std::uint16_t, 8>;

// The dotted IPv4 tail of an IPv6 address, from `i` to the end, into pieces[index] and the
// piece after it.
bool ipv4_tail(std::string_view s, std::size_t i, Ipv6& pieces, int& index) {
  if (index > 6) return false;
  int seen = 0;
  while (i < s.size()) {
    if (seen > 0) {
      if (s[i] != '.' || seen >= 4) return false;
      ++i;
    }
    if (i >= s.size() || !is_digit(s[i])) return false;
    int part = -1;
    for (; i < s.size() && is_digit(s[i]); ++i) {
      if (part == 0) return false;  // no leading zeros
      part = (part < 0 ? 0 : part * 10) + (s[i] - '0');
      if (part > 255) return false;
    }
    pieces[index] = static_cast<std::uint16_t>(pieces[index] * 0x100 + part);
    ++seen;
    if (seen == 2 || seen == 4) ++index;
  }
  return seen == 4;
}

// The IPv6 parser of the URL standard.
std::optional<Ipv6> parse_ipv6(std::string_view s) {
  Ipv6 pieces{};
  int index = 0;
  int compress = -1;
  std::size_t i = 0;
  if (s.starts_with(':')) {
    if (!s.starts_with("::")) return std::nullopt;
    i = 2;
    compress = ++index;
  }
  while (i < s.size()) {
    if (index == 8) return std::nullopt;
    if (s[i] == ':') {
      if (compress != -1) return std::nullopt;
      ++i;
      compress = ++index;
      continue;
    }
    int value = 0, length = 0;
    for (; length < 4 && i < s.size() && hex_digit_value(s[i]) >= 0; ++i, ++length)
      value = value * 16 + hex_digit_value(s[i]);
    if (i < s.size() && s[i] == '.') {
      if (length == 0 || !ipv4_tail(s, i - static_cast<std::size_t>(length), pieces, index))
        return std::nullopt;
      break;
    }
    if (i < s.size()) {
      if (s[i] != ':' || ++i == s.size()) return std::nullopt;
    }
    pieces[index++] = static_cast<std::uint16_t>(value);
  }
  if (compress != -1) {
    for (int swaps = index - compress, k = 7; k != 0 && swaps > 0; --k, --swaps)
      std::swap(pieces[k], pieces[compress + swaps - 1]);
  } else if (index != 8) {
    return std::nullopt;
  }
  return pieces;
}

// Lower-case hex pieces; the first longest run of two or more zero pieces becomes "::".
std::string ipv6_text(const Ipv6& pieces) {
  int best = -1, best_len = 1;
  for (int k = 0; k < 8;) {
    int len = 0;
    while (k + len < 8 && pieces[k + len] == 0) ++len;
    if (len > best_len) {
      best = k;
      best_len = len;
    }
    k += len > 0 ? len : 1;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (int k = 0; k < 8; ++k) {
    if (k == best) {
      out += k == 0 ? "::" : ":";
      k += best_len - 1;
      continue;
    }
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int d = (pieces[k] >> shift) & 15;
      if (leading && d == 0 && shift > 0) continue;
      leading = false;
      out += kHex[d];
    }
    if (k != 7) out += ':';
  }
  out += ']';
  return out;
}

std::optional<std::string> ipv6_form(std::string_view s) {
  std::optional<Ipv6> pieces = parse_ipv6(s);
  if (!pieces) return std::nullopt;
  return ipv6_text(*pieces);
}

bool plain_ascii_host(std::string_view host) {
  for (std::size_t k = 0; k < host.size(); ++k) {
    auto c = static_cast<unsigned char>(host[k]);
    if (c > 0x7e) return false;
    if ((k == 0 || host[k - 1] == '.') && host.size() - k >= 4 && lower(host[k]) == 'x' &&
        lower(host[k + 1]) == 'n' && host[k + 2] == '-' && host[k + 3] == '-')
      return false;  // punycode labels are checked by the IDNA step
  }
  return true;
}

// UTS 46 ToASCII with the URL standard's options: no hyphen or length checks, bidi and
// joiner rules on, nontransitional.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  if (plain_ascii_host(domain)) {
    std::string out = domain;
    for (char& c : out) c = lower(c);
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  static UIDNA* const idna = uidna_openUTS46(
      UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
          UIDNA_NONTRANSITIONAL_TO_UNICODE,
      &status);
  if (U_FAILURE(status) || idna == nullptr) return std::nullopt;
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  status = U_ZERO_ERROR;
  int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                     out.data(), static_cast<int32_t>(out.size()), &info, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(n), '\0');
    status = U_ZERO_ERROR;
    info = UIDNA_INFO_INITIALIZER;
    n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               n, &info, &status);
  }
  if (U_FAILURE(status)) return std::nullopt;
  constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                     UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                     UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if ((info.errors & ~kIgnored) != 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<std::string> host_form(std::string_view host) {
  if (host.empty()) return std::nullopt;
  if (host.front() == '[') {
    if (host.back() != ']') return std::nullopt;
    return ipv6_form(host.substr(1, host.size() - 2));
  }
  std::string domain = percent_decode(host);
  if (!is_valid_utf8(domain)) return std::nullopt;
  std::optional<std::string> ascii = domain_to_ascii(domain);
  if (!ascii || ascii->empty()) return std::nullopt;
  for (char ch : *ascii) {
    auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7f ||
        std::string_view("#%/:<>?@[\\]^|").find(ch) != std::string_view::npos)
      return std::nullopt;
  }
  if (ends_in_number(*ascii)) return ipv4_form(*ascii);
  return ascii;
}

bool is_slash(char c) { return c == '/' || c == '\\'; }

bool equals_lower(std::string_view s, std::string_view lower_text) {
  if (s.size() != lower_text.size()) return false;
  for (std::size_t k = 0; k < s.size(); ++k)
    if (lower(s[k]) != lower_text[k]) return false;
  return true;
}
bool single_dot(std::string_view s) { return s == "." || equals_lower(s, "%2e"); }
bool double_dot(std::string_view s) {
  return s == ".." || equals_lower(s, ".%2e") || equals_lower(s, "%2e.") ||
         equals_lower(s, "%2e%2e");
}

// The path of a special URL: segments split at "/" or "\", dot segments resolved.
void path_into(std::string& out, std::string_view path) {
  if (!path.empty() && is_slash(path.front())) path.remove_prefix(1);
  std::vector<std::string> segments;
  std::size_t at = 0;
  while (true) {
    std::size_t end = at;
    while (end < path.size() && !is_slash(path[end])) ++end;
    std::string_view segment = path.substr(at, end - at);
    const bool last = end == path.size();
    if (double_dot(segment)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      std::string encoded;
      encode_into(encoded, segment, kPath);
      segments.push_back(std::move(encoded));
    }
    if (last) break;
    at = end + 1;
  }
  for (const std::string& s : segments) {
    out += '/';
    out += s;
  }
}

const Scheme* special_scheme(std::string_view name) {
  for (const Scheme& s : kSchemes)
    if (equals_lower(name, s.name)) return &s;
  return nullptr;
}

// Bytes that stand for themselves anywhere after the host: printable ASCII outside every encode
// set used there, and not a byte with a meaning of its own in the parse.
constexpr std::array<bool, 256> make_plain() {
  std::array<bool, 256> t{};
  for (int c = 0x21; c < 0x7f; ++c) t[c] = (kSets[c] & (kPath | kSpecialQuery | kFragment)) == 0;
  for (char c : std::string_view("/?#\\.%")) t[static_cast<unsigned char>(c)] = false;
  return t;
}
constexpr std::array<bool, 256> kPlain = make_plain();

// True when the address has the shape that is certainly its own stored form: a lower-case
// special scheme, "//", a lower-case ASCII host without port, punycode or final number, and a
// path, query and fragment that need no encoding and hold no dot segment or backslash. One
// pass over the bytes; anything else is left to the full parse.
bool plainly_stored(std::string_view s) {
  std::size_t i = 0;
  if (s.starts_with("https://")) {
    i = 8;
  } else if (s.starts_with("http://")) {
    i = 7;
  } else {
    std::size_t colon = s.find(':');
    if (colon == std::string_view::npos) return false;
    const Scheme* scheme = special_scheme(s.substr(0, colon));
    if (scheme == nullptr || s.substr(0, colon) != scheme->name || s.substr(colon + 1, 2) != "//")
      return false;
    i = colon + 3;
  }
  const std::size_t host_at = i;
  std::size_t label_at = i;
  for (; i < s.size() && s[i] != '/'; ++i) {
    const char c = s[i];
    // Punycode labels are checked by the IDNA step.
    const bool punycode = i == label_at && s.substr(i, 4) == "xn--";
    if (c == '.') {
      label_at = i + 1;
    } else if (punycode || !((c >= 'a' && c <= 'z') || is_digit(c) || c == '-')) {
      return false;
    }
  }
  // No host, no path, a trailing dot, or a last label that may be an IPv4 number.
  if (i == host_at || i == s.size() || label_at == i || is_digit(s[label_at])) return false;
  std::uint8_t set = kPath;
  for (; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (kPlain[c]) continue;
    if (c == '/' || c == '.' || c == '%') {
      // Dot segments, also written with %2e, are resolved by the full parse.
      if (set == kPath && c == '/' && i + 1 < s.size() && (s[i + 1] == '.' || s[i + 1] == '%'))
        return false;
    } else if (c == '?' && set == kPath) {
      set = kSpecialQuery;
    } else if (c == '#' && set != kFragment) {
      set = kFragment;
    } else if (c > 0x7e || c < 0x21 || c == '\\' || in_set(c, set)) {
      return false;
    }
  }
  return true;
}

}  // namespace

namespace {

// Leading and trailing C0 controls and spaces go, and so do tabs and newlines anywhere.
std::string cleaned(std::string_view address) {
  while (!address.empty() && static_cast<unsigned char>(address.front()) <= 0x20)
    address.remove_prefix(1);
  while (!address.empty() && static_cast<unsigned char>(address.back()) <= 0x20)
    address.remove_suffix(1);
  std::string s;
  s.reserve(address.size());
  for (char c : address)
    if (c != '\t' && c != '\n' && c != '\r') s += c;
  return s;
}

// The special scheme the address starts with, and the text after its colon.
const Scheme* scheme_of(std::string_view s, std::string_view& rest) {
  if (s.empty() || !is_alpha(s[0])) return nullptr;
  std::size_t colon = 1;
  while (colon < s.size() && (is_alpha(s[colon]) || is_digit(s[colon]) || s[colon] == '+' ||
                              s[colon] == '-' || s[colon] == '.'))
    ++colon;
  if (colon == s.size() || s[colon] != ':') return nullptr;
  rest = s.substr(colon + 1);
  return special_scheme(s.substr(0, colon));
}

// Everything before the last "@" of the authority, encoded; false when no host follows it.
bool userinfo_into(std::string& out, std::string_view& authority) {
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return true;
  const std::string_view userinfo = authority.substr(0, at);
  authority.remove_prefix(at + 1);
  if (authority.empty()) return false;
  const std::size_t sep = userinfo.find(':');
  std::string user, password;
  encode_into(user, userinfo.substr(0, sep), kUserinfo);
  if (sep != std::string_view::npos) encode_into(password, userinfo.substr(sep + 1), kUserinfo);
  if (user.empty() && password.empty()) return true;
  out += user;
  if (!password.empty()) out += ':' + password;
  out += '@';
  return true;
}

// Host and port; false when either is invalid.
bool host_port_into(std::string& out, std::string_view authority, const Scheme& scheme) {
  bool in_brackets = false;
  std::size_t port_at = std::string_view::npos;
  for (std::size_t k = 0; k < authority.size() && port_at == std::string_view::npos; ++k) {
    if (authority[k] == '[') in_brackets = true;
    if (authority[k] == ']') in_brackets = false;
    if (authority[k] == ':' && !in_brackets) port_at = k;
  }
  std::optional<std::string> host = host_form(authority.substr(0, port_at));
  if (!host) return false;
  out += *host;
  if (port_at == std::string_view::npos) return true;
  std::string_view port = authority.substr(port_at + 1);
  if (port.find_first_not_of("0123456789") != std::string_view::npos) return false;
  while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
  if (port.size() > 5 || (!port.empty() && std::stoul(std::string(port)) > 65535)) return false;
  if (!port.empty() && port != scheme.default_port) {
    out += ':';
    out += port;
  }
  return true;
}

// Path, query and fragment.
void after_host_into(std::string& out, std::string_view rest) {
  std::size_t query_at = rest.find('?');
  const std::size_t fragment_at = rest.find('#');
  if (query_at != std::string_view::npos && fragment_at != std::string_view::npos &&
      query_at > fragment_at)
    query_at = std::string_view::npos;
  path_into(out, rest.substr(0, std::min(query_at, fragment_at)));
  if (query_at != std::string_view::npos) {
    out += '?';
    const std::size_t end =
        fragment_at == std::string_view::npos ? std::string_view::npos : fragment_at - query_at - 1;
    encode_into(out, rest.substr(query_at + 1, end), kSpecialQuery);
  }
  if (fragment_at != std::string_view::npos) {
    out += '#';
    encode_into(out, rest.substr(fragment_at + 1), kFragment);
  }
}

}  // namespace

std::optional<std::string> url_stored_form(std::string_view address) {
  if (!is_valid_utf8(address)) return std::nullopt;
  const std::string s = cleaned(address);
  std::string_view rest;
  const Scheme* scheme = scheme_of(s, rest);
  if (scheme == nullptr) return std::nullopt;
  while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
  std::size_t authority_end = 0;
  while (authority_end < rest.size() && !is_slash(rest[authority_end]) &&
         rest[authority_end] != '?' && rest[authority_end] != '#')
    ++authority_end;
  std::string_view authority = rest.substr(0, authority_end);
  rest.remove_prefix(authority_end);

  std::string out(scheme->name);
  out += "://";
  if (!userinfo_into(out, authority) || !host_port_into(out, authority, *scheme))
    return std::nullopt;
  after_host_into(out, rest);
  return out;
}

bool url_compare_form(std::string_view address, std::string& out) {
  if (plainly_stored(address)) return false;
  std::optional<std::string> stored = url_stored_form(address);
  if (!stored || *stored == address) return false;
  out = std::move(*stored);
  return true;
}

}  // namespace wendle
