#pragma once
// The setup step: run once by the shell on the main thread when the event loop is ready.
#include <string>
#include <vector>

#include "platform/os/result.h"
#include "platform/shell/app_handle.h"

namespace wendle {

// Prepares everything the running program needs and starts its worker threads; `args` are
// the process's command-line arguments, its own path first. Fails only when the data folder
// is unknown (before anything is written) or the tray icon cannot be built.
Status setup(AppHandle* app, const std::vector<std::string>& args);

}  // namespace wendle
