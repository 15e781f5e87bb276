#pragma once
// The loopback server for browser extensions: GET /v1/hello, GET /v1/wait, POST /v1/sync.
#include <cstdint>
#include <memory>

#include "platform/http/http_server.h"
#include "server/extension_api.h"

namespace wendle {

// What a caller may set; the defaults are the protocol's. Tests shorten the clocks they
// would otherwise wait for.
struct ExtensionServerSettings {
  std::uint64_t wait_limit_secs = WAIT_LIMIT_SECS;  // the longest a /v1/wait is held
};

// Body of the server thread: hands every request to a thread of its own on a pooled stack
// (platform/os/pooled_thread.h), which nobody joins. Returns only when the layer reports an
// error; the server (and its listener) is released then.
void serve_extensions(std::unique_ptr<HttpServer> server, ExtensionServerSettings settings = {});

// Checks, routes and answers one request on the calling thread.
void handle_request(HttpRequest request, const ExtensionServerSettings& settings = {});

}  // namespace wendle
