#pragma once
// When the iCloud push tries again a set of titles it could not upload. A Mac that does not
// sync Safari's bookmarks with iCloud never uploads them, and the push would otherwise reopen
// Safari and rearrange the favourites bar at every idle cycle. Kept in memory only: a restart
// tries at once again.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace wendle {

// The pause after the first push of one set that uploaded nothing; it doubles with each
// further such push, up to kICloudMaxPauseSecs.
inline constexpr std::uint64_t kICloudFirstPauseSecs = 3600;
inline constexpr std::uint64_t kICloudMaxPauseSecs = 86400;

// Seconds on a monotonic clock, so that setting the wall clock neither ends nor stretches a
// pause.
std::uint64_t monotonic_secs();

struct ICloudBackoff {
  std::vector<std::string> held;  // the set (sorted) whose last push uploaded nothing
  std::uint64_t failures = 0;     // pushes of `held` in a row that uploaded nothing
  std::uint64_t until = 0;        // `held` is not pushed before this time
  std::function<std::uint64_t()> clock = monotonic_secs;  // tests move their own
};

// The pause after `failures` pushes in a row of one set that uploaded nothing (at least 1).
std::uint64_t icloud_pause_secs(std::uint64_t failures);

// Whether a push of `pending` may run now: not while it is the held set and its pause lasts.
// Any other set, the empty one included, forgets the held one.
bool icloud_push_due(ICloudBackoff& backoff, const std::vector<std::string>& pending);

// Notes a push of `names` after which `still` is pending: when nothing was uploaded and
// nothing else changed, the set is held for the next pause; otherwise nothing is held.
void icloud_push_done(ICloudBackoff& backoff, const std::vector<std::string>& names,
                      const std::vector<std::string>& still);

}  // namespace wendle
