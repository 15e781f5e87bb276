#pragma once
// The default application menu: a submenu named after the product, then File, Edit, View,
// Window and Help with the usual items. The application holds it as its menu model; no window
// shows a menu bar.
#include <gio/gio.h>

#include <string_view>

namespace wendle::shell {

// A new menu model (the caller owns the reference). Items name actions of the "app" group
// (about, hide, quit) and of the "win" group (close, undo, redo, cut, copy, paste, select-all,
// fullscreen, minimize, maximize).
GMenu* build_default_app_menu(std::string_view product_name);

}  // namespace wendle::shell
