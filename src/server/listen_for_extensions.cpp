#include "server/extension_api.h"
#include "server/extension_server.h"

namespace wendle {

Result<std::unique_ptr<HttpServer>> listen_for_extensions(std::uint16_t port, HttpLimits limits) {
  return HttpServer::listen(
      port, limits,
      HttpAdmission{.own_user_only = true, .refusal = error_response(403, "forbidden")});
}

}  // namespace wendle
