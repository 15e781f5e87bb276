#pragma once
// The status-bar (tray) icon with its menu. The Linux implementation exports a
// StatusNotifierItem on the session bus with GDBus and its menu with libdbusmenu-glib.
//
// Threads: the tray's D-Bus objects live on GLib's default main context; whoever runs that
// context (the shell's event loop) dispatches their calls and the callbacks below. Menus are
// plain records and may be built on any thread; build_tray, find_tray, set_tooltip and
// set_menu may be called from any thread. Never call them from the context's own thread while
// it is blocked waiting for another thread that calls them.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/result.h"
#include "platform/shell/app_handle.h"

namespace wendle::tray {

struct MenuItem {
  enum class Kind { item, check, separator };
  Kind kind = Kind::item;
  std::string id;  // handed to on_menu_event on a click; several items may share one
  std::string text;
  bool enabled = true;
  bool checked = false;  // check items only
  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

struct Menu {
  std::vector<MenuItem> items;
  friend bool operator==(const Menu&, const Menu&) = default;
};

MenuItem item(std::string id, std::string text, bool enabled);
MenuItem check_item(std::string id, std::string text, bool enabled, bool checked);
MenuItem separator();

// Straight (not premultiplied) RGBA bytes, rows from top to bottom.
struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// What the user did to the icon itself (not to its menu).
struct IconEvent {
  enum class Kind { activate, secondary_activate, context_menu, scroll };
  Kind kind = Kind::activate;
  std::int32_t x = 0, y = 0;  // screen position given by the host
  std::int32_t delta = 0;     // scroll only
  std::string orientation;    // scroll only: "vertical" or "horizontal"
};

using IconEventHandler = std::function<void(AppHandle* app, const IconEvent& event)>;
using MenuEventHandler = std::function<void(AppHandle* app, const std::string& item_id)>;

struct TraySettings {
  std::string id;
  std::string tooltip;
  std::optional<std::string> title;
  Menu menu;
  bool menu_on_left_click = true;
  std::optional<Icon> icon;
  // A monochrome picture that the desktop may recolour to suit the panel. Drawn on Linux as
  // given when the desktop prefers a light style or says nothing, in white (alpha kept) when
  // it prefers a dark one.
  bool icon_is_template = false;
  // The same drawing as a symbolic icon (filled shapes in one colour) and the name it goes
  // by, which ends in "-symbolic". The tray writes it into an icon theme folder of its own and
  // offers it by name beside the picture, so that hosts which draw named icons recolour it in
  // the panel's own foreground colour. Empty: the picture only.
  std::string symbolic_icon_name;
  std::string symbolic_icon_svg;
  IconEventHandler on_icon_event;
  // Called for clicks on enabled items only, on the main context's thread.
  MenuEventHandler on_menu_event;
};

// A tray icon by id; it lives until the process ends.
class TrayIcon {
 public:
  TrayIcon(AppHandle* app, std::string id) : app_(app), id_(std::move(id)) {}
  const std::string& id() const { return id_; }
  // Both replace what the icon shows. The change reaches the bus from the main context;
  // the call returns at once.
  Status set_tooltip(std::string text) const;
  Status set_menu(Menu menu) const;

 private:
  AppHandle* app_;
  std::string id_;
};

// Exports the icon on the session bus and registers it with the StatusNotifierWatcher, now
// and whenever a watcher appears again. Refused when the session bus cannot be reached or the
// program has an icon already (the protocol's object paths allow one per bus connection).
Result<TrayIcon> build_tray(AppHandle* app, TraySettings settings);
std::optional<TrayIcon> find_tray(AppHandle* app, std::string_view id);

}  // namespace wendle::tray
