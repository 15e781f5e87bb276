#pragma once
// The single-instance guard on a local stream socket. The agreed path lies in a folder every
// local user may write to, so the guard trusts only its own user: a listening socket is reachable
// by its owner alone, a hand-over is taken only from a peer of the same uid, a start hands over
// only to a listener of its own uid, and a path that is not our own socket is never followed,
// connected to or removed. When another user holds the agreed path, the instance listens in a
// folder of this user alone instead. Who runs is decided by the data folder, which the instance
// holds locked for as long as it runs, so that no second instance comes up on it whatever sits
// at any path.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/folder_lock.h"
#include "platform/shell/handover.h"

namespace wendle::shell {

struct HandoverLimits {
  std::size_t max_bytes = std::size_t{1} << 20;   // a longer message is dropped
  std::chrono::milliseconds read_deadline{2000};  // for the whole message
  std::size_t max_pending = 64;                   // connections being read at once
  // A start that finds the folder held keeps trying to hand over to its holder this long.
  std::chrono::milliseconds hand_over_wait{5000};
};

struct GuardPlaces {
  std::string socket_path;                 // the agreed path, always the first choice
  std::vector<std::string> private_paths;  // for when it cannot be ours, in this order
  std::filesystem::path folder;            // one instance on it at a time; empty for no lock
};

enum class ClaimOutcome {
  handed_over,     // a running instance of this user took the message: end this start with 0
  listening,       // this start is the running instance now, reachable at Claim::at
  unguarded,       // this start runs, but no place could be ours: nobody can hand over to it
  held_elsewhere,  // a running instance holds the folder and took no hand-over: do not run
};

struct Claim {
  ClaimOutcome outcome = ClaimOutcome::unguarded;
  std::string at;                  // listening: the socket path
  std::optional<FolderLock> lock;  // the folder, held alone: keep it for as long as this runs
  std::string why;                 // what kept the guard from the places it passed over
};

// Hands `message` to the instance listening at one of the places, or becomes the instance.
// While listening, a thread accepts connections for the rest of the process and each hand-over
// is read on a thread of its own, which then calls on_handover.
Claim claim_single_instance(const GuardPlaces& places, std::string_view message,
                            std::function<void(Handover)> on_handover, HandoverLimits limits = {});

}  // namespace wendle::shell
