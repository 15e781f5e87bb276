#pragma once
// The form in which browsers store a web address: the URL standard's serialisation (scheme and
// host in lower case, the default port dropped, an empty path as "/", dot segments resolved,
// characters outside the standard's sets percent-encoded, international hosts as punycode).
// Only the special schemes http, https, ws, wss and ftp are rewritten; browsers keep file:,
// javascript:, about:, mailto: and other addresses as they are given.
#include <optional>
#include <string>
#include <string_view>

namespace wendle {

// The stored form of `address`; absent when it is not an absolute URL of one of those schemes
// (or not valid UTF-8), so that it compares as it stands.
std::optional<std::string> url_stored_form(std::string_view address);

// The text to compare `address` by: false when that is the address itself (already in stored
// form, or not a URL of those schemes), true with the stored form in `out` otherwise. Decides
// the common case, an address already in stored form, by one scan that builds nothing.
bool url_compare_form(std::string_view address, std::string& out);

}  // namespace wendle
