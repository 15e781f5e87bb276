#include "main/extension_port.h"

#include <memory>
#include <utility>

#include "core/activity_log.h"
#include "core/core.h"
#include "main/fatal_stop.h"
#include "platform/http/http_server.h"
#include "platform/os/detached_thread.h"
#include "server/extension_server.h"

namespace wendle {

void start_extension_server() {
  for (std::uint16_t port : EXTENSION_PORTS) {
    auto server = HttpServer::listen(port);
    if (!server) continue;  // taken, or any other failure: the next port at once
    // std::function needs a copyable callable; the thread takes the server out of it.
    auto owned = std::make_shared<std::unique_ptr<HttpServer>>(std::move(*server));
    Status started = start_detached_thread([owned] { serve_extensions(std::move(*owned)); });
    if (!started) fatal_stop(started.error());
    set_port(port);
    return;
  }
  // Core starts with no port, and no port is what it keeps.
  append_log("could not open the local port for the browser extensions (47811-47813 in use)");
}

}  // namespace wendle
