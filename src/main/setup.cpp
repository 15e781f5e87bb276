#include "main/setup.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "core/activity_log.h"
#include "core/core.h"
#include "core/login_item.h"
#include "core/tray.h"
#include "core/tray_icon.h"
#include "main/background_flag.h"
#include "main/data_dir.h"
#include "main/extension_port.h"
#include "main/fatal_stop.h"
#include "main/initial_state.h"
#include "main/main_window.h"
#include "main/ui_language.h"
#include "platform/macos/activation_policy.h"
#include "platform/os/atomic_file.h"
#include "platform/os/detached_thread.h"
#include "platform/os/posix_file.h"
#include "platform/shell/shell.h"
#include "safari/safari_worker.h"

namespace wendle {

Status setup(AppHandle* app, const std::vector<std::string>& args) {
  macos::set_activation_policy_accessory();
  // Before Core has the handle: from then on any sync pass may refresh the tray.
  set_tray_shell(TrayShell{
      .emit = [](AppHandle* a, std::string_view event,
                 std::string payload) { shell::emit(a, event, std::move(payload)); },
      .exit = [](AppHandle* a, int code) { shell::exit(a, code); },
      .open_main_window = open_main_window,
  });

  auto data_dir = app_data_dir();
  if (!data_dir) return data_dir.failure();
  // Remains of a write that a crash cut short ("state.json" and "wendle.log" are the committed
  // files), which nothing else removes until that file is next written the same way; gone
  // before this run writes anything.
  for (const char* committed : {"wendle.log", "state.json"})
    (void)remove_file_if_present(temp_path_for(*data_dir / committed));

  const bool pt = detect_portuguese();

  prepare_data_dir(*data_dir);

  init_core(*data_dir, load_initial_state(*data_dir), pt);
  set_app_handle(app);

  // Asked before the server and the Safari worker exist: either may append a log line at once,
  // which would make a real first start look like a later one.
  const bool first_start = !file_size_of(log_path()).has_value();

  start_extension_server();
  if (Status safari = start_detached_thread([] { safari_sync_loop(); }); !safari)
    fatal_stop(safari.error());

  if (first_start) {
    append_log("Wendle started for the first time");
    (void)set_autostart(true);
  }

  if (Status tray = create_tray(app); !tray) return tray;
  refresh_tray();
  start_tray_refresh_thread();

  if (!has_background_flag(args) || first_start) open_main_window(app);
  return {};
}

}  // namespace wendle
