#pragma once
#include <string_view>

namespace wendle {

// Writes the message and a line feed to standard error and ends the process at once,
// abnormally: no clean-up runs and nothing is saved.
[[noreturn]] void fatal_stop(std::string_view message);

}  // namespace wendle
