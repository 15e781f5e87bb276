#include "safari/icloud_backoff.h"

#include <algorithm>
#include <chrono>

namespace wendle {
namespace {

// A set of titles: the order of the favourites bar does not make another set.
std::vector<std::string> as_set(std::vector<std::string> titles) {
  std::sort(titles.begin(), titles.end());
  return titles;
}

}  // namespace

std::uint64_t monotonic_secs() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

std::uint64_t icloud_pause_secs(std::uint64_t failures) {
  std::uint64_t pause = kICloudFirstPauseSecs;
  for (std::uint64_t i = 1; i < failures && pause < kICloudMaxPauseSecs; ++i) pause *= 2;
  return std::min(pause, kICloudMaxPauseSecs);
}

bool icloud_push_due(ICloudBackoff& backoff, const std::vector<std::string>& pending) {
  if (backoff.failures == 0) return true;
  if (as_set(pending) != backoff.held) {
    backoff.held.clear();
    backoff.failures = 0;
    return true;
  }
  return backoff.clock() >= backoff.until;
}

void icloud_push_done(ICloudBackoff& backoff, const std::vector<std::string>& names,
                      const std::vector<std::string>& still) {
  std::vector<std::string> pushed = as_set(names);
  if (as_set(still) != pushed) {
    backoff.held.clear();
    backoff.failures = 0;
    return;
  }
  backoff.failures = backoff.held == pushed ? backoff.failures + 1 : 1;
  backoff.held = std::move(pushed);
  backoff.until = backoff.clock() + icloud_pause_secs(backoff.failures);
}

}  // namespace wendle
