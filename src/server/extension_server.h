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

// The extension server's listener on 127.0.0.1:port (0: any free port). Only the user the
// program runs as is served: a connection from any other local user's process is answered 403
// {"error":"forbidden"} before its request is read, so that an extension looking for its own
// instance goes on to the next port.
Result<std::unique_ptr<HttpServer>> listen_for_extensions(std::uint16_t port,
                                                          HttpLimits limits = {});

// Body of the server thread: hands every request to a thread of its own on a pooled stack
// (platform/os/pooled_thread.h), which nobody joins. Returns only when the layer reports an
// error; the server (and its listener) is released then.
void serve_extensions(std::unique_ptr<HttpServer> server, ExtensionServerSettings settings = {});

// Checks, routes and answers one request on the calling thread.
void handle_request(HttpRequest request, const ExtensionServerSettings& settings = {});

}  // namespace wendle
