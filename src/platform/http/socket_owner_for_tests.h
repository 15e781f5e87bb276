#pragma once
// The two ways socket_owner.h asks the kernel, one at a time, so that tests hold each to the
// same answers.
#include <sys/types.h>

#include <cstdint>
#include <optional>

#include "platform/os/result.h"

namespace wendle::http_detail {

enum class OwnerSource { sock_diag, proc_net };

Result<uid_t> connection_owner_uid_via(OwnerSource source, int fd);
Result<std::optional<uid_t>> loopback_listener_uid_via(OwnerSource source, std::uint16_t port);

}  // namespace wendle::http_detail
