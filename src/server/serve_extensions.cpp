#include "platform/os/pooled_thread.h"
#include "server/extension_server.h"

namespace wendle {

void serve_extensions(std::unique_ptr<HttpServer> server, ExtensionServerSettings settings) {
  for (;;) {
    auto request = server->next();
    if (!request) return;
    auto owned = std::make_shared<HttpRequest>(std::move(*request));
    // Every request gets a thread of its own, on a 2 MiB stack the pool hands out again.
    // When no thread can be started the request is dropped, which closes its connection
    // without an answer; the next request may find the system less busy.
    (void)start_pooled_thread([owned, settings] { handle_request(std::move(*owned), settings); });
  }
}

}  // namespace wendle
