#pragma once
// The ties to macOS: the per-user login item that opens the program at login with
// "--background", the question whether it may send Apple events to System Events, and the
// privacy panes of System Settings. None of these takes a lock of Core, so they may be called
// with the state lock held or not.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/result.h"

namespace wendle {

inline constexpr std::string_view kSystemEventsBundleId = "com.apple.systemevents";
inline constexpr std::string_view kSecurityPanePrefix =
    "x-apple.systempreferences:com.apple.preference.security?";

// HOME joined with "Library/LaunchAgents/com.quorvikworks.wendle.plist"; absent when HOME is
// not set or empty (home_dir). HOME is taken as raw bytes.
std::optional<std::filesystem::path> launch_agent_path();

// Writes (on) or removes (off) the login item. Fails with "no HOME" or the system's text.
// Turning it off when there is no file succeeds.
Status set_autostart(bool on);

// set_autostart with the opposite of autostart_enabled, one change of the login item at a
// time, so that two quick toggles make two changes.
Status toggle_autostart();

// Whether the login item's file exists (its status can be read, following symbolic links).
bool autostart_enabled();

// The first of the executable and its ancestors whose last component ends in ".app"
// (case-sensitive); the executable itself when none does.
std::filesystem::path app_bundle_path(const std::filesystem::path& executable);

// The login item's seven lines for an application path (as text, not yet escaped).
std::string launch_agent_plist(std::string_view app_path);

// 0 when the program may send Apple events to System Events; with ask, macOS may ask the user
// first (and the call waits for the answer). -1 when the question cannot be put.
std::int32_t automation_permission(bool ask);

// Opens one privacy pane of System Settings ("Privacy_AllFiles", "Privacy_Automation",
// "Privacy_Accessibility") through "open" and waits for it; failures are ignored.
void open_security_pane(std::string_view anchor);

}  // namespace wendle
