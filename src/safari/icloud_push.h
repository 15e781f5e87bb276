#pragma once
// Making Safari upload favourites-bar items that this program added: Safari sends to
// iCloud only what changes in its own window, so a GUI script copies, pastes and deletes
// each such item in Edit Bookmarks while the user is idle.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/plist/plist_value.h"
#include "safari/safari_snapshot.h"

namespace wendle {

inline constexpr std::uint64_t ICLOUD_IDLE_NS = 300'000'000'000;
inline constexpr std::uint64_t ICLOUD_SETTLE_SECS = 10;
inline constexpr std::size_t ICLOUD_OUTPUT_CHARS = 200;

struct SafariWorker;

// Titles of the top-level favourites-bar leaves and folders not yet uploaded; empty when
// the bytes are not a Safari document.
std::vector<std::string> icloud_pending(std::string_view bytes);
// The same of bytes already parsed.
std::vector<std::string> icloud_pending_document(const plist::Value& document);

// The entry has Sync with Data, and so has every leaf and folder below it.
bool icloud_uploaded(const plist::Dict& entry);

// The AppleScript "icloud_push.applescript"; the titles arrive as its run handler's arguments.
std::string_view icloud_push_script();

// The push after a cycle's sync pass: runs the script when items are pending (and are not a
// set held back by worker.icloud), the process is trusted for accessibility and the user has
// been idle for ICLOUD_IDLE_NS, then logs what the file says afterwards. `file` is the
// cycle's last read of Safari's file; the push reads it again before and after the script
// (see read_snapshot).
void icloud_push(SafariWorker& worker, std::optional<SafariSnapshot>& file);

// The idle time from the output of "ioreg -c IOHIDSystem"; absent when there is none or
// it is not a number.
std::optional<std::uint64_t> hid_idle_ns(std::string_view ioreg_output);

}  // namespace wendle
