#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <string>

#include "platform/os/ascii.h"
#include "server/extension_api.h"

namespace wendle {
namespace {

bool parses_as(int family, std::string_view text, void* address) {
  return ::inet_pton(family, std::string(text).c_str(), address) == 1;
}

}  // namespace

bool loopback_host(std::string_view host) {
  std::string_view name = host;
  std::string_view port;
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    name = host.substr(1, close - 1);
    port = host.substr(close + 1);
    in6_addr v6{};
    if (!parses_as(AF_INET6, name, &v6) || !IN6_IS_ADDR_LOOPBACK(&v6)) return false;
  } else {
    const std::size_t colon = host.find(':');
    name = host.substr(0, colon);
    port = colon == std::string_view::npos ? std::string_view() : host.substr(colon);
    in_addr v4{};
    const bool loopback_v4 =
        parses_as(AF_INET, name, &v4) && (ntohl(v4.s_addr) >> 24) == IN_LOOPBACKNET;
    if (!loopback_v4 && !ascii_iequals(name, "localhost")) return false;
  }
  if (port.empty()) return true;
  return port.front() == ':' &&
         std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool request_allowed(const std::vector<HttpHeader>& headers) {
  const HttpHeader* origin = nullptr;
  bool marked = false;
  bool foreign_host = false;
  for (const HttpHeader& h : headers) {
    if (!origin && ascii_iequals(h.name, "Origin")) origin = &h;
    if (ascii_iequals(h.name, "X-Wendle")) marked = true;
    if (ascii_iequals(h.name, "Host") && !loopback_host(h.value)) foreign_host = true;
  }
  if (!marked) return false;
  // A page on a name rebound to 127.0.0.1 is same-origin with us: it may send X-Wendle without
  // a preflight and sends no Origin on a GET. Only the name it asks for gives it away.
  if (foreign_host) return false;
  if (!origin) return true;
  for (std::string_view prefix : ALLOWED_ORIGIN_PREFIXES)
    if (std::string_view(origin->value).starts_with(prefix)) return true;
  return false;
}

}  // namespace wendle
