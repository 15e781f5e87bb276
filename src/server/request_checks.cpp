#include "server/extension_api.h"

namespace wendle {
namespace {

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

}  // namespace

bool request_allowed(const std::vector<HttpHeader>& headers) {
  const HttpHeader* origin = nullptr;
  bool marked = false;
  for (const HttpHeader& h : headers) {
    if (!origin && same_name(h.name, "Origin")) origin = &h;
    if (same_name(h.name, "X-Wendle")) marked = true;
  }
  if (!marked) return false;
  if (!origin) return true;
  for (std::string_view prefix : ALLOWED_ORIGIN_PREFIXES)
    if (std::string_view(origin->value).starts_with(prefix)) return true;
  return false;
}

}  // namespace wendle
