#pragma once
// The single-instance guard on a local stream socket. The path lies in a folder every local user
// may write to, so the guard trusts only its own user: the listening socket is reachable by its
// owner alone, a hand-over is taken only from a peer of the same uid, a start hands over only to
// a listener of its own uid, and a path that is not our own socket is never followed, connected
// to or removed; such a start goes on without the guard.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/shell/handover.h"

namespace wendle::shell {

struct HandoverLimits {
  std::size_t max_bytes = std::size_t{1} << 20;   // a longer message is dropped
  std::chrono::milliseconds read_deadline{2000};  // for the whole message
  std::size_t max_pending = 64;                   // connections being read at once
};

enum class ClaimOutcome {
  handed_over,  // a running instance of this user took the message: end this start with 0
  listening,    // this start is the running instance now
  unguarded,    // neither: go on as a normal start without the guard
};

struct Claim {
  ClaimOutcome outcome = ClaimOutcome::unguarded;
  std::string why;  // for unguarded: what stopped the guard
};

// Hands `message` to the instance listening on `path`, or listens there itself. While listening,
// a thread accepts connections for the rest of the process and each hand-over is read on a
// thread of its own, which then calls on_handover.
Claim claim_single_instance(const std::string& path, std::string_view message,
                            std::function<void(Handover)> on_handover, HandoverLimits limits = {});

}  // namespace wendle::shell
