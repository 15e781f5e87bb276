#include "platform/os/ascii.h"
#include "server/extension_api.h"

namespace wendle {
bool request_allowed(const std::vector<HttpHeader>& headers) {
  const HttpHeader* origin = nullptr;
  bool marked = false;
  for (const HttpHeader& h : headers) {
    if (!origin && ascii_iequals(h.name, "Origin")) origin = &h;
    if (ascii_iequals(h.name, "X-Wendle")) marked = true;
  }
  if (!marked) return false;
  if (!origin) return true;
  for (std::string_view prefix : ALLOWED_ORIGIN_PREFIXES)
    if (std::string_view(origin->value).starts_with(prefix)) return true;
  return false;
}

}  // namespace wendle
