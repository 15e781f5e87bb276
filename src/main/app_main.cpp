#include "main/app_main.h"

#include <filesystem>
#include <optional>
#include <utility>

#include "cmd/commands.h"
#include "main/app_context.h"
#include "main/data_dir.h"
#include "main/fatal_stop.h"
#include "main/main_window.h"
#include "main/setup.h"
#include "platform/os/joined_thread.h"
#include "platform/os/open_file_limit.h"
#include "platform/shell/ui_assets.h"

namespace wendle {

shell::AppConfig create_context(shell::AssetTable assets) {
  return build_app_context(std::move(assets));
}

void app_main(const std::vector<std::string>& argv) {
  // Each connection to the extension server holds a descriptor. When the limit stays, the
  // program runs all the same, with fewer connections at once.
  (void)raise_open_file_limit();
  shell::AppBuilder builder;
  // The guard is registered first so that the shell sets it up before the URL opener. It keeps
  // one instance per data folder; an unknown folder stops setup, so the guard goes without.
  Result<std::filesystem::path> data_folder = app_data_dir();
  builder.single_instance(on_second_instance, data_folder ? *data_folder : std::filesystem::path());
  builder.url_opener();

  std::optional<shell::AppConfig> config;
  Status ran = run_on_thread_and_wait([&config] { config = create_context(shell::ui_assets()); },
                                      kConfigThreadStackBytes);
  if (!ran) fatal_stop("unable to create thread with 8MiB stack: " + ran.error());

  builder.commands(invoke_handler);
  builder.setup([args = argv](AppHandle* app) { return setup(app, args); });

  auto app = builder.build(std::move(*config), argv);
  if (!app) fatal_stop("error while building Wendle: " + app.error());
  shell::run(*app, [](AppHandle*, shell::RunEvent) {});
}

}  // namespace wendle
