#pragma once
// The macOS programs the Safari worker talks to, run as child processes.
#include <string>
#include <vector>

#include "platform/os/result.h"

namespace wendle {

// "osascript -e <script> <arguments...>": the script's standard output followed by its
// standard error, decoded as UTF-8 and trimmed; a success exactly when it exited with 0.
// The arguments reach the script's run handler as they are, never as script text.
Result<std::string> run_osascript(const std::string& script,
                                  const std::vector<std::string>& arguments);

// "pgrep -x Safari" started and exited with 0.
bool safari_running();

}  // namespace wendle
