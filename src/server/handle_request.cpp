#include <string_view>

#include "server/endpoints.h"
#include "server/extension_api.h"
#include "server/extension_server.h"

namespace wendle {
namespace {

HttpResponse answer(HttpRequest& request, const ExtensionServerSettings& settings) {
  // The checks come before routing, so a refused request learns nothing about our paths.
  if (!request_allowed(request.headers())) return error_response(403, "forbidden");
  std::string_view target = request.target();
  std::size_t mark = target.find('?');
  std::string_view path = target.substr(0, mark);
  std::string_view query =
      mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
  const std::string& method = request.method();
  if (method == "GET" && path == "/v1/wait") return answer_wait(query, settings.wait_limit_secs);
  if (method == "GET" && path == "/v1/hello") return answer_hello();
  if (method == "POST" && path == "/v1/sync") {
    if (auto reply = answer_sync(request)) return std::move(*reply);
    return error_response(400, "bad report");
  }
  return error_response(404, "not found");
}

}  // namespace

void handle_request(HttpRequest request, const ExtensionServerSettings& settings) {
  HttpResponse response = answer(request, settings);
  // A client that has gone away is no concern of ours.
  (void)request.respond(std::move(response));
}

}  // namespace wendle
