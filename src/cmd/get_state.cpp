#include "cmd/commands.h"
#include "cmd/ui_records.h"
#include "core/app_version.h"
#include "core/core.h"
#include "core/login_item.h"
#include "model/flat_tree.h"
#include "platform/os/posix_file.h"
#include "platform/os/unicode_text.h"

namespace wendle {
namespace {

UiClient ui_client(const Client& c) {
  UiClient u;
  u.id = c.id;
  u.label = c.label;
  u.browser = c.browser;
  u.enabled = c.enabled;
  u.count = c.count;
  u.last_seen = c.last_seen;
  u.last_sync = c.last_sync;
  if (c.pending) u.pending = std::make_pair(c.pending->gone, c.pending->total);
  return u;
}

// The last LOG_ENTRIES_SHOWN entries of "wendle.log"; none when it is missing or not UTF-8.
std::vector<LogEntry> last_log_entries() {
  Result<std::string> text = read_whole_file(log_path());
  if (!text || !is_valid_utf8(*text)) return {};
  std::vector<LogEntry> entries = read_log(*text);
  if (entries.size() > LOG_ENTRIES_SHOWN)
    entries.erase(entries.begin(), entries.end() - LOG_ENTRIES_SHOWN);
  return entries;
}

}  // namespace

std::string get_state() {
  UiState ui;
  // The file reads and the first run of "sw_vers" happen outside the state lock, so a slow
  // disk or tool never stalls a sync pass; none of them reads the State.
  ui.macos = macos_major_version();
  ui.autostart = autostart_enabled();
  ui.log = last_log_entries();
  ui.pt = core().pt;
  ui.version = std::string(kAppVersion);
  {
    LockedState state = lock_state();
    ui.clients.reserve(state->clients.size());
    for (const Client& c : state->clients) ui.clients.push_back(ui_client(c));
    ui.links = state->g ? link_count(*state->g) : 0;
    ui.paused = state->paused;
    ui.port = port();  // the port lock, taken after the state lock
  }
  return ui_state_json(ui);
}

}  // namespace wendle
