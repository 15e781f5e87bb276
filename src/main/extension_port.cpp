#include "main/extension_port.h"

#include <unistd.h>

#include <memory>
#include <string>
#include <utility>

#include "core/activity_log.h"
#include "core/core.h"
#include "main/fatal_stop.h"
#include "platform/http/http_server.h"
#include "platform/http/socket_owner.h"
#include "platform/os/detached_thread.h"
#include "server/extension_server.h"

namespace wendle {
namespace {

// An extension takes the first port that answers like Wendle: another user's program there
// would be sent this user's bookmarks.
void note_other_users_listener(std::uint16_t port) {
  auto owner = loopback_listener_uid(port);
  if (owner && *owner && **owner != ::geteuid())
    append_log("Port " + std::to_string(port) +
               " is held by another user; a browser extension may reach that program instead");
}

}  // namespace

void start_extension_server() {
  for (std::uint16_t port : EXTENSION_PORTS) {
    auto server = listen_for_extensions(port);
    if (!server) {  // taken, or any other failure: the next port at once
      note_other_users_listener(port);
      continue;
    }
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
