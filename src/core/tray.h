#pragma once
// The tray icon "main": its tooltip and menu kept in step with the State, and its clicks.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/shell/app_handle.h"
#include "platform/tray/tray.h"

namespace wendle {

inline constexpr std::string_view kTrayId = "main";
inline constexpr std::size_t TOOLTIP_MAX_CHARS = 127;
inline constexpr unsigned TRAY_REFRESH_SECS = 30;

// Emits the page event "state", then rebuilds the tray's tooltip and whole menu from the
// State. Does nothing while Core holds no application handle. The caller must not hold the
// state lock: it is taken only while the texts are computed, never across a tray call.
void refresh_tray();

// Forever: sleep TRAY_REFRESH_SECS, then refresh_tray. The body of a detached thread.
[[noreturn]] void tray_refresh_loop();

// The tray icon's event callback: every event is ignored (a click opens the menu).
void on_tray_icon_event(AppHandle* app, const tray::IconEvent& event);

// The tray menu's event callback: runs on_tray_menu_event on a detached thread of its own and
// returns at once.
void on_menu_event(AppHandle* app, const std::string& item_id);

// Runs one click: "sync", "pause", "open", "autostart", "quit"; any other id does nothing.
void on_tray_menu_event(AppHandle* app, const std::string& item_id);

// The desktop shell's operations that the tray uses, handed in by the setup step: core links the
// tray and svg adapters but not the shell. shell::emit, shell::exit and the window opener; any
// left unset does nothing.
struct TrayShell {
  std::function<void(AppHandle* app, std::string_view event, std::string payload_json)> emit;
  std::function<void(AppHandle* app, int code)> exit;
  std::function<void(AppHandle* app)> open_main_window;
};
void set_tray_shell(TrayShell shell);

// Tests only: how many times refresh_tray has been called, with or without a handle.
std::uint64_t tray_refreshes_for_tests();

}  // namespace wendle
