#include "main/main_window.h"

#include <chrono>
#include <thread>
#include <utility>

#include "main/app_context.h"
#include "main/background_flag.h"
#include "main/capability.h"
#include "main/fatal_stop.h"
#include "platform/os/detached_thread.h"

namespace wendle {

shell::WindowSettings main_window_settings() {
  shell::WindowSettings settings;
  settings.label = std::string(kMainWindowLabel);
  settings.page = "index.html";
  settings.title = std::string(kProductName);
  settings.width = MAIN_WINDOW_SIZE.width;
  settings.height = MAIN_WINDOW_SIZE.height;
  settings.min_width = kMainWindowMinSize.width;
  settings.min_height = kMainWindowMinSize.height;
  settings.visible = false;
  settings.centered = true;
  return settings;
}

void open_main_window(AppHandle* app) {
  if (auto existing = shell::find_window(app, kMainWindowLabel)) {
    // Each step is tried even when the one before failed.
    (void)existing->unminimize();
    (void)existing->show();
    (void)existing->focus();
    return;
  }
  auto built = shell::build_window(app, main_window_settings());
  if (!built) return;  // a later call tries again
  Status started =
      start_detached_thread([window = std::move(*built)] { refocus_main_window(window); });
  if (!started) fatal_stop(started.error());
}

void refocus_main_window(const shell::Window& window) {
  std::this_thread::sleep_for(std::chrono::milliseconds(REFOCUS_DELAY_MS));
  (void)window.show();
  (void)window.focus();
}

void on_second_instance(AppHandle* app, const std::vector<std::string>& args,
                        const std::string& /*cwd*/) {
  if (!has_background_flag(args)) open_main_window(app);
}

}  // namespace wendle
