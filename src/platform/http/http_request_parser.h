#pragma once
// Beast's request parser, recording the request as sent. Beast's own request_parser regroups
// duplicate fields; this one keeps the field list in arrival order, duplicates and case
// included, and hands body bytes to a caller-owned sink that stops at a byte limit.
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/http/http_server.h"
#include "platform/os/ascii.h"

namespace wendle::http_detail {

class RequestParser : public boost::beast::http::basic_parser<true> {
 public:
  using error_code = boost::beast::error_code;
  using string_view = boost::beast::string_view;

  std::string method;
  std::string target;
  int version = 11;
  std::vector<HttpHeader> headers;

  // Where body bytes go while a body is being read; at most `sink_limit` bytes in total.
  std::string* sink = nullptr;
  std::size_t sink_limit = 0;
  bool sink_full = false;  // the parser offered bytes past the limit and was stopped

 private:
  void on_request_impl(boost::beast::http::verb, string_view method_text, string_view target_text,
                       int http_version, error_code&) override {
    method.assign(method_text.data(), method_text.size());
    target.assign(target_text.data(), target_text.size());
    version = http_version;
  }
  void on_response_impl(int, string_view, int, error_code&) override {}
  void on_field_impl(boost::beast::http::field, string_view name, string_view value,
                     error_code&) override {
    headers.push_back(
        {std::string(name.data(), name.size()), std::string(value.data(), value.size())});
  }
  void on_header_impl(error_code& ec) override {
    // Beast lets a request through whose transfer coding does not end in chunked, or that has
    // a Content-Length beside it; both leave the body's end in doubt (request smuggling).
    bool coded = false, sized = false;
    for (const HttpHeader& h : headers) {
      coded = coded || ascii_iequals(h.name, "transfer-encoding");
      sized = sized || ascii_iequals(h.name, "content-length");
    }
    if (coded && (sized || !chunked())) ec = boost::beast::http::error::bad_transfer_encoding;
  }
  // A body of more than this gets room for the whole cap at once, one block that the
  // allocator maps for it alone and gives back to the system when it is freed. A buffer that
  // doubled its way up would leave its smaller copies with the allocator, which keeps them.
  static constexpr std::size_t kWholeCapPast = std::size_t{64} * 1024;

  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) override {
    if (!sink) return;
    if (length && *length <= kWholeCapPast)
      sink->reserve(static_cast<std::size_t>(*length));
    else if (length)
      sink->reserve(sink_limit);
  }
  std::size_t on_body_impl(string_view body, error_code& ec) override { return take(body, ec); }
  void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code& ec) override {
    return take(body, ec);
  }
  void on_finish_impl(error_code&) override {}

  std::size_t take(string_view body, error_code& ec) {
    std::size_t room = sink ? sink_limit - sink->size() : 0;
    std::size_t n = std::min(room, body.size());
    if (sink && sink->size() + n > sink->capacity() && sink->size() + n > kWholeCapPast)
      sink->reserve(sink_limit);
    if (n) sink->append(body.data(), n);
    if (n < body.size()) {
      // Beast's eager loop would offer the same bytes again forever: stop it with an error
      // that the reader recognises by `sink_full`.
      sink_full = true;
      ec = boost::beast::http::error::body_limit;
    }
    return n;
  }
};

}  // namespace wendle::http_detail
