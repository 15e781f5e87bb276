#pragma once
// The path of the running program's own executable.
#include <filesystem>

#include "platform/os/result.h"

namespace wendle {

// Absolute, with symbolic links resolved; fails with the system's text.
Result<std::filesystem::path> executable_path();

}  // namespace wendle
