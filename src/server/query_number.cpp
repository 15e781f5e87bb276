#include "platform/os/ascii.h"
#include "server/extension_api.h"

namespace wendle {
namespace {

std::uint64_t parse_value(std::string_view text) { return parse_decimal_u64(text).value_or(0); }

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
