#include "cmd/commands.h"
#include "core/login_item.h"
#include "core/tray.h"

namespace wendle {

// "https://" alone is 8 bytes, so any text that begins with it is long enough. Other schemes
// (file:, a custom handler, "HTTPS://") never reach the default handler.
bool may_open_url(std::string_view url) { return url.starts_with("https://"); }

Status set_autostart_command(bool on) {
  Status status = set_autostart(on);
  refresh_tray();
  return status;
}

}  // namespace wendle
