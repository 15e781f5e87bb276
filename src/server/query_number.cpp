#include "server/extension_api.h"

#include <limits>

namespace wendle {
namespace {

std::uint64_t parse_value(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t value = 0;
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    unsigned digit = static_cast<unsigned>(c - '0');
    if (value > (max - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::uint64_t query_number(std::string_view query, std::string_view name) {
  for (;;) {
    std::size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    if (piece.size() > name.size() && piece.starts_with(name) && piece[name.size()] == '=')
      return parse_value(piece.substr(name.size() + 1));
    if (amp == std::string_view::npos) return 0;
    query.remove_prefix(amp + 1);
  }
}

}  // namespace wendle
