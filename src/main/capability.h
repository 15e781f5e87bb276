#pragma once
// The shell's built-in commands that the page of the window "main" may call.
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/shell.h"

namespace wendle {

inline constexpr std::string_view kMainWindowLabel = "main";

// The shell's default set of built-ins plus showing and focusing the window: 94 names, all for
// the label "main". The program's own commands need no entry.
shell::Capability main_window_capability();

}  // namespace wendle
