#pragma once
// The Safari worker: a thread that syncs Safari's bookmark file directly. Each cycle reads
// the file, reports it as the client "safari", rewrites the file when the sync pass answers
// "write" (quitting a window-less Safari first and starting it again afterwards), and then
// runs the iCloud push.
#include <cstdint>
#include <functional>
#include <optional>

#include "model/records.h"
#include "platform/os/result.h"
#include "safari/icloud_backoff.h"
#include "safari/safari_snapshot.h"

namespace wendle {

inline constexpr std::uint64_t SAFARI_ROUND_SECS = 60;
inline constexpr int SAFARI_QUIT_POLLS = 20;

// What the worker keeps across cycles. Only the worker thread touches it.
struct SafariWorker {
  // A failed rewrite is logged once, until a rewrite succeeds.
  bool error_logged = false;
  // The file changed under a rewrite: the next cycle starts at once, without the wait.
  bool next_cycle_now = false;
  // Sleeps of the quit checks and of the iCloud settle time; tests count them instead.
  std::function<void(std::uint64_t secs)> sleep;
  // When the iCloud push may try again a set of titles it could not upload.
  ICloudBackoff icloud;

  SafariWorker();
};

// One cycle, up to the wait for the next one.
void safari_cycle(SafariWorker& worker);

// Rewrites Safari's file with the merged tree; the error text when a step failed. Safari is
// quit first when it runs, and started again afterwards. When the file no longer holds the
// bytes this cycle read, nothing is replaced (no copy is kept either), Safari is started
// again when it was quit, and `next_cycle_now` is set. `file` holds the bytes this cycle read
// and their parse, which the rewrite uses up; afterwards it holds the file as the follow-up
// report read it, or nothing.
Status rewrite_safari(SafariWorker& worker, std::optional<SafariSnapshot>& file,
                      const Tree& merged);

// The thread body: cycles forever, waiting up to SAFARI_ROUND_SECS for a change between them.
[[noreturn]] void safari_sync_loop();

}  // namespace wendle
