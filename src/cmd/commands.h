#pragma once
// The commands the page invokes over the shell's bridge. invoke_handler reads a call's
// arguments and answers it; the functions below are the commands' bodies, each giving the
// answer as compact JSON text (or, where a command can be refused, the refusal's text).
// All run on the main thread, one at a time, without the state lock held.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/result.h"
#include "platform/shell/shell.h"

namespace wendle {

inline constexpr std::string_view kNullAnswer = "null";

// The shell's command handler: false when the name is none of the page's commands.
bool invoke_handler(AppHandle* app, shell::CommandCall& call);

// The UiState of the moment.
std::string get_state();
// The five setup checks; runs "open -g -b com.apple.systemevents" on the way.
std::string get_checks();
// The action of one setup check; the extension page's address for "extension", else null.
std::string open_check(std::string_view id);

// Client-list edits: each saves, releases the state lock, notifies waiters and refreshes the
// tray, also when no client has the id.
void forget(std::string_view id);
void rename(std::string_view id, std::string_view label);
void resolve(std::string_view id, bool apply);
Status set_enabled(std::string_view id, bool on);

// The login item, then a tray refresh; refused with the login item's error text.
Status set_autostart_command(bool on);

// Only addresses that begin with "https://" may be opened.
bool may_open_url(std::string_view url);

// The macOS major version from "sw_vers -productVersion", computed once per run; 0 when it
// cannot be determined.
std::uint32_t macos_major_version();
// The major version in one output of "sw_vers -productVersion"; 0 when there is none.
std::uint32_t parse_macos_major(std::string_view output);

}  // namespace wendle
