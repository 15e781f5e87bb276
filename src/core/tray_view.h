#pragma once
// What the tray shows for a State: the status line, one row per client, the tooltip and the
// menu. Pure functions; refresh_tray feeds them under the state lock.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"
#include "platform/tray/tray.h"

namespace wendle {

struct TrayView {
  std::string status;
  std::vector<std::string> rows;  // one per client, in list order
  bool paused = false;
  bool autostart = false;  // the login item exists
  friend bool operator==(const TrayView&, const TrayView&) = default;
};

TrayView tray_view(const State& state, bool pt, bool autostart, std::uint64_t now);

// "Wendle · {status}", cut to its first TOOLTIP_MAX_CHARS characters.
std::string tray_tooltip(std::string_view status);

// The whole menu: status, rows, separator, sync, pause, open, autostart, separator, quit.
tray::Menu tray_menu(const TrayView& view, bool pt);

}  // namespace wendle
