#pragma once
// The loopback server for browser extensions: GET /v1/hello, GET /v1/wait, POST /v1/sync.
#include <memory>

#include "platform/http/http_server.h"

namespace wendle {

// Body of the server thread: hands every request to a detached thread of its own. Returns only
// when the layer reports an error; the server (and its listener) is released then.
void serve_extensions(std::unique_ptr<HttpServer> server);

// Checks, routes and answers one request on the calling thread.
void handle_request(HttpRequest request);

}  // namespace wendle
