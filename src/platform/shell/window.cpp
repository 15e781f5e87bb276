#include <cmath>
#include <string>

#include "platform/shell/app_state.h"
#include "platform/shell/asset_scheme.h"
#include "platform/shell/events.h"
#include "platform/shell/focus_time.h"
#include "platform/shell/main_thread.h"
#include "platform/shell/page_bridge.h"

namespace wendle::shell {
namespace {

int logical(double v) { return static_cast<int>(std::lround(v)); }

gboolean on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer /*data*/) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  // The bridge trusts the view's address, so the view never leaves the app's own pages, and
  // no page opens windows of its own.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri != nullptr && is_app_page(uri)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_load_changed(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer data) {
  auto* window = static_cast<WindowState*>(data);
  // A new document has none of the old one's listeners.
  if (event == WEBKIT_LOAD_COMMITTED) forget_listeners(window->app, window->label);
}

void on_destroy(GtkWidget* /*widget*/, gpointer data) {
  auto* window = static_cast<WindowState*>(data);
  AppHandle* app = window->app;
  // The view may still report its load while it goes; it must not reach the freed state.
  g_signal_handlers_disconnect_by_data(window->view, window);
  detach_page_bridge(window);
  forget_listeners(app, window->label);
  g_object_unref(window->content);
  auto it = app->windows.find(window->label);
  if (it != app->windows.end()) app->windows.erase(it);  // deletes *window
  if (app->windows.empty()) {
    if (app->on_event) app->on_event(app, RunEvent::exit_requested);
    exit(app, 0);
  }
}

void place_centred(GtkWindow* window, int width, int height) {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

bool in_table(const AssetTable& table, std::string_view path) {
  for (const EmbeddedAsset& asset : table.files)
    if (asset.path == path) return true;
  return false;
}

Result<Window> build_on_main(AppHandle* app, const WindowSettings& settings) {
  if (app->windows.contains(settings.label))
    return fail("a window labelled `" + settings.label + "` exists already");
  if (!in_table(app->config.assets, "/" + settings.page))
    return fail("no page file `" + settings.page + "` in the asset table");
  auto state = std::make_unique<WindowState>();
  state->app = app;
  state->label = settings.label;
  state->content = webkit_user_content_manager_new();
  state->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app->web_context,
                                             "user-content-manager", state->content, nullptr));
  state->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  GtkWindow* window = state->window;
  gtk_window_set_title(window, settings.title.c_str());
  gtk_window_set_default_size(window, logical(settings.width), logical(settings.height));
  // The view's own minimum becomes the window's; each side may be set alone.
  gtk_widget_set_size_request(GTK_WIDGET(state->view),
                              settings.min_width ? logical(*settings.min_width) : -1,
                              settings.min_height ? logical(*settings.min_height) : -1);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(state->view));
  gtk_widget_show(GTK_WIDGET(state->view));
  if (settings.centered) place_centred(window, logical(settings.width), logical(settings.height));

  WindowState* raw = state.get();
  app->windows.emplace(settings.label, std::move(state));
  g_signal_connect(raw->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(raw->view, "load-changed", G_CALLBACK(on_load_changed), raw);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), raw);
  attach_page_bridge(raw);
  std::string uri = std::string(kAppOrigin) + "/" + settings.page;
  webkit_web_view_load_uri(raw->view, uri.c_str());
  if (settings.visible) gtk_widget_show(GTK_WIDGET(window));
  return Window(app, settings.label);
}

// The operation on the window's GtkWindow, on the main thread.
template <typename F>
Status with_window(AppHandle* app, const std::string& label, F op) {
  return run_on_main([&]() -> Status {
    WindowState* state = window_state(app, label);
    if (state == nullptr) return fail("no window labelled `" + label + "`");
    return op(state->window);
  });
}

}  // namespace

WindowState* window_state(AppHandle* app, std::string_view label) {
  auto it = app->windows.find(label);
  return it == app->windows.end() ? nullptr : it->second.get();
}

Result<Window> build_window(AppHandle* app, WindowSettings settings) {
  return run_on_main([&] { return build_on_main(app, settings); });
}

std::optional<Window> find_window(AppHandle* app, std::string_view label) {
  return run_on_main([&]() -> std::optional<Window> {
    if (window_state(app, label) == nullptr) return std::nullopt;
    return Window(app, std::string(label));
  });
}

Status Window::unminimize() const {
  return with_window(app_, label_, [](GtkWindow* w) -> Status {
    gtk_window_deiconify(w);
    return {};
  });
}

Status Window::show() const {
  return with_window(app_, label_, [](GtkWindow* w) -> Status {
    gtk_widget_show(GTK_WIDGET(w));
    return {};
  });
}

Status Window::focus() const {
  return with_window(app_, label_, [this](GtkWindow* w) -> Status {
    if (!gtk_widget_get_visible(GTK_WIDGET(w)))
      return fail("window `" + label_ + "` is hidden and cannot take the focus");
    gtk_window_present_with_time(w, focus_time(w));
    return {};
  });
}

}  // namespace wendle::shell
