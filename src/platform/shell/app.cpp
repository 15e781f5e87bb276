#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/shell/app_menu.h"
#include "platform/shell/app_state.h"
#include "platform/shell/asset_scheme.h"
#include "platform/shell/handover.h"
#include "platform/shell/main_thread.h"
#include "platform/shell/single_instance.h"

namespace wendle::shell {
namespace {

void set_default_icon(const AppConfig& config) {
  std::size_t size = std::size_t{config.icon_width} * config.icon_height * 4;
  if (size == 0 || config.icon_rgba.size() != size) return;
  GBytes* bytes = g_bytes_new(config.icon_rgba.data(), size);
  GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(
      bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(config.icon_width),
      static_cast<int>(config.icon_height), static_cast<int>(config.icon_width * 4));
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);
  g_bytes_unref(bytes);
}

gboolean run_setup(gpointer data) {
  auto* app = static_cast<AppHandle*>(data);
  if (app->on_event) app->on_event(app, RunEvent::ready);
  if (app->setup) {
    Status done = app->setup(app);
    if (!done) {
      std::fprintf(stderr, "Failed to setup app: %s\n", done.error().c_str());
      std::abort();
    }
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

std::string_view ipc_csp_sources() { return {}; }

AppBuilder& AppBuilder::single_instance(SecondStartHandler on_second_start,
                                        std::filesystem::path data_folder) {
  on_second_start_ = std::move(on_second_start);
  data_folder_ = std::move(data_folder);
  return *this;
}

AppBuilder& AppBuilder::url_opener() {
  url_opener_ = true;
  return *this;
}

AppBuilder& AppBuilder::commands(CommandHandler handler) {
  commands_ = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Result<AppHandle*> AppBuilder::build(AppConfig config, std::vector<std::string> argv) {
  mark_main_thread();
  // Never freed: the handle lives as long as the process, and the guard's thread holds it.
  auto* app = new AppHandle();
  app->config = std::move(config);
  app->argv = std::move(argv);
  app->commands = commands_;
  app->setup = setup_;
  app->url_opener = url_opener_;
  app->loop = g_main_loop_new(nullptr, FALSE);
  app->app_menu = build_default_app_menu(app->config.product_name);

  if (on_second_start_) {
    SecondStartHandler on_second_start = *on_second_start_;
    GuardPlaces places{
        single_instance_socket_path(app->config.identifier),
        private_socket_paths(app->config.identifier, std::getenv("XDG_RUNTIME_DIR"), data_folder_),
        data_folder_};
    Claim claim = claim_single_instance(places, encode_handover(current_directory(), app->argv),
                                        [app, on_second_start](Handover h) {
                                          on_second_start(app, std::move(h.args), std::move(h.cwd));
                                        });
    if (claim.outcome == ClaimOutcome::handed_over) {
      std::fflush(nullptr);
      _exit(0);
    }
    if (claim.outcome == ClaimOutcome::held_elsewhere)
      return fail("another instance holds " + data_folder_.string() + " and took no hand-over" +
                  (claim.why.empty() ? "" : ": " + claim.why));
    if (claim.lock) app->instance_lock.emplace(std::move(*claim.lock));
  }

  // The display is opened after the guard, so that a second start hands over even without one.
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  if (!app->config.product_name.empty()) g_set_application_name(app->config.product_name.c_str());
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  app->web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(app->web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_asset_scheme(app);
  set_default_icon(app->config);
  return app;
}

int run_event_loop(AppHandle* app, std::function<void(AppHandle*, RunEvent)> on_event) {
  app->on_event = std::move(on_event);
  // Ahead of every other source: nothing is handled before the setup hook returns.
  g_idle_add_full(G_PRIORITY_HIGH, run_setup, app, nullptr);
  g_main_loop_run(app->loop);
  if (app->on_event) app->on_event(app, RunEvent::exit);
  return app->exit_code.load();
}

void run(AppHandle* app, std::function<void(AppHandle*, RunEvent)> on_event) {
  int code = run_event_loop(app, std::move(on_event));
  // Worker threads go on until the end; static destructors must not run under them.
  std::fflush(nullptr);
  _exit(code);
}

void exit(AppHandle* app, int code) {
  bool expected = false;
  if (app->quit_requested.compare_exchange_strong(expected, true)) app->exit_code = code;
  // Through the loop: a quit before the loop runs would otherwise be lost.
  post_to_main([app] { g_main_loop_quit(app->loop); }, G_PRIORITY_HIGH);
}

const AppConfig& app_config(const AppHandle* app) { return app->config; }

}  // namespace wendle::shell
