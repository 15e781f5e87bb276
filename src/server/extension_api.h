#pragma once
// The wire protocol of the extension server: its limits, the request checks that come before
// any routing, and the pieces every reply is built from.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_version.h"
#include "platform/http/http_server.h"
#include "platform/json/json_value.h"

namespace wendle {

// At most this many bytes of a /v1/sync body are read.
inline constexpr std::size_t MAX_REPORT_BYTES = 33554432;
// The longest a /v1/wait request is held.
inline constexpr std::uint64_t WAIT_LIMIT_SECS = 20;
// A report's `id` is 1 to this many bytes long.
inline constexpr std::size_t MAX_CLIENT_ID_LEN = 99;
// An Origin header, when sent, must begin with one of these: only browser extensions may
// talk to us, never a web page that the browser happens to show.
inline constexpr std::array<std::string_view, 4> ALLOWED_ORIGIN_PREFIXES = {
    "chrome-extension://", "moz-extension://", "extension://", "safari-web-extension://"};

// True when the request carries an `X-Wendle` header (any value), every Host header it sends
// names the loopback (loopback_host), and it has either no Origin header or a first Origin
// header that begins with an allowed prefix. Header names are compared with ASCII letters
// folded; Origin values byte by byte. A web page of another origin cannot send `X-Wendle`
// without a preflight, which this check refuses.
bool request_allowed(const std::vector<HttpHeader>& headers);

// True for a Host value that names the loopback with any port or none: "localhost" (any case),
// an IPv4 address of 127.0.0.0/8, or [::1] in brackets.
bool loopback_host(std::string_view host);

// The value of the first `name=` piece of an undecoded query: decimal digits with an optional
// leading "+"; 0 when the piece is missing, empty, malformed or beyond 64 bits.
std::uint64_t query_number(std::string_view query, std::string_view name);

// A response with this status and body, the content type "application/json" and `X-Wendle-App`.
HttpResponse json_response(std::string body, std::uint16_t status);

// The error answer: a json_response whose body is {"error":text}.
HttpResponse error_response(std::uint16_t status, std::string_view text);

// The writable member `wake` of a reply value; a null value becomes an object first.
JsonValue& json_wake_slot(JsonValue& value);

}  // namespace wendle
