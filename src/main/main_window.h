#pragma once
// The program's one window, "main", showing the embedded page.
#include <string>
#include <vector>

#include "platform/shell/app_handle.h"
#include "platform/shell/shell.h"

namespace wendle {

// A new window is shown and focused once more this long after it was built, also when its
// page never asked to be shown.
inline constexpr int REFOCUS_DELAY_MS = 1500;

struct WindowSize {
  double width;
  double height;
};
inline constexpr WindowSize MAIN_WINDOW_SIZE{980, 700};
inline constexpr WindowSize kMainWindowMinSize{380, 560};

// The attributes the window "main" is built with: hidden, centred, "index.html".
shell::WindowSettings main_window_settings();

// Restores, shows and focuses the window "main", or builds it hidden when there is none and
// starts the thread that shows it after REFOCUS_DELAY_MS. Failures of the shell are dropped.
// From any thread.
void open_main_window(AppHandle* app);

// Body of the thread started for a newly built window.
void refocus_main_window(const shell::Window& window);

// The running instance's part of a second start: opens the window unless one argument is
// exactly "--background". The working directory is not used.
void on_second_instance(AppHandle* app, const std::vector<std::string>& args,
                        const std::string& cwd);

}  // namespace wendle
