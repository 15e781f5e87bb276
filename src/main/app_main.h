#pragma once
// The program's entry.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/shell/shell.h"

namespace wendle {

// The configuration thread's stack: the record is one large structure, built off the main
// thread's stack.
inline constexpr std::size_t kConfigThreadStackBytes = std::size_t{8} * 1024 * 1024;

// Builds the application and runs its event loop; `argv` are the process's arguments, the
// program's path first. Never returns: the process ends in the event loop or by a fatal stop.
[[noreturn]] void app_main(const std::vector<std::string>& argv);

// The configuration record for the given page files (run on the configuration thread).
shell::AppConfig create_context(shell::AssetTable assets);

}  // namespace wendle
