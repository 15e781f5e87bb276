#pragma once
// A Menu record as a libdbusmenu-glib item tree. Main context only.
#include <functional>
#include <string>

#include <libdbusmenu-glib/menuitem.h>

#include "platform/tray/tray.h"

namespace wendle::tray {

// A new root holding the menu's items. `on_click` gets the id of an enabled item that was
// clicked; clicks on disabled items and separators are dropped (dbusmenu reports them too).
DbusmenuMenuitem* build_menu_root(const Menu& menu,
                                  const std::function<void(const std::string&)>& on_click);

}  // namespace wendle::tray
