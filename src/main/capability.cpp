#include "main/capability.h"

#include <array>

namespace wendle {
namespace {

// By group: application facts 8, events 4, images 5, menus 22, paths 8, resources 1, tray 12,
// web views 4, window queries 28 plus show and focus.
constexpr std::array<std::string_view, 94> kAllowed = {
    // Application facts
    "app.name", "app.version", "app.identifier", "app.shell_version", "app.bundle_type",
    "app.supports_multiple_windows", "app.register_listener", "app.remove_listener",
    // Events
    "event.listen", "event.unlisten", "event.emit", "event.emit_to",
    // Images
    "image.new", "image.from_bytes", "image.from_path", "image.rgba", "image.size",
    // Menus
    "menu.new", "menu.create_default", "menu.append", "menu.prepend", "menu.insert", "menu.remove",
    "menu.remove_at", "menu.items", "menu.get", "menu.popup", "menu.set_as_app_menu",
    "menu.set_as_window_menu", "menu.set_as_help_menu", "menu.set_as_windows_menu", "menu.text",
    "menu.set_text", "menu.is_enabled", "menu.set_enabled", "menu.is_checked", "menu.set_checked",
    "menu.set_accelerator", "menu.set_icon",
    // Paths
    "path.resolve", "path.resolve_directory", "path.normalize", "path.join", "path.dirname",
    "path.extname", "path.basename", "path.is_absolute",
    // Resources
    "resources.close",
    // Tray
    "tray.new", "tray.get_by_id", "tray.remove_by_id", "tray.set_icon", "tray.set_icon_as_template",
    "tray.set_icon_with_template", "tray.set_menu", "tray.set_menu_on_left_click",
    "tray.set_temp_dir", "tray.set_title", "tray.set_tooltip", "tray.set_visible",
    // Web views
    "webview.list", "webview.position", "webview.size", "webview.toggle_devtools",
    // Windows: the default read-only queries and toggling maximize
    "window.list", "window.scale_factor", "window.inner_position", "window.outer_position",
    "window.inner_size", "window.outer_size", "window.is_fullscreen", "window.is_minimized",
    "window.is_maximized", "window.is_focused", "window.is_decorated", "window.is_resizable",
    "window.is_maximizable", "window.is_minimizable", "window.is_closable", "window.is_visible",
    "window.is_enabled", "window.is_always_on_top", "window.title", "window.current_monitor",
    "window.primary_monitor", "window.monitor_from_point", "window.available_monitors",
    "window.cursor_position", "window.theme", "window.activity_name", "window.scene_identifier",
    "window.toggle_maximize",
    // Windows: the two added to the default set
    "window.show", "window.focus"};

constexpr bool all_named() {
  for (std::string_view name : kAllowed)
    if (name.empty()) return false;
  return true;
}
static_assert(all_named(), "every slot of the table holds a name");

}  // namespace

shell::Capability main_window_capability() {
  shell::Capability cap;
  cap.window_label = std::string(kMainWindowLabel);
  cap.allowed.assign(kAllowed.begin(), kAllowed.end());
  return cap;
}

}  // namespace wendle
