#pragma once
// Which local user owns the other end of a loopback TCP connection, or a listener on a loopback
// port. Any local user can connect to 127.0.0.1; only the kernel knows who did. On Linux it
// answers through sock_diag (netlink), with /proc/net/tcp as the slow way when that fails; a
// macOS build would ask its own kernel behind the same calls.
#include <sys/types.h>

#include <cstdint>
#include <optional>

#include "platform/os/result.h"

namespace wendle {

// The user of the process that holds the client end of the accepted TCP connection `fd`. Fails
// when that end cannot be found, or no process holds it any more (it was closed).
Result<uid_t> connection_owner_uid(int fd);

// The user of the socket listening on TCP `port` that a connection to 127.0.0.1 would reach (a
// listener on 127.0.0.1, on any address, or on the IPv6 one that takes IPv4 too); none when
// nothing listens there.
Result<std::optional<uid_t>> loopback_listener_uid(std::uint16_t port);

}  // namespace wendle
