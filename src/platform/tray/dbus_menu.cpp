#include "platform/tray/dbus_menu.h"

#include <libdbusmenu-glib/client.h>

namespace wendle::tray {
namespace {

struct ItemData {
  std::string id;
  bool enabled = true;
  std::function<void(const std::string&)> on_click;
};

constexpr const char* ITEM_DATA_KEY = "wendle-item";

void free_item_data(gpointer data) { delete static_cast<ItemData*>(data); }

void on_item_activated(DbusmenuMenuitem* mi, guint /*timestamp*/, gpointer /*user_data*/) {
  auto* data = static_cast<ItemData*>(g_object_get_data(G_OBJECT(mi), ITEM_DATA_KEY));
  if (data == nullptr || !data->enabled || !data->on_click) return;
  data->on_click(data->id);
}

DbusmenuMenuitem* build_item(const MenuItem& settings,
                             const std::function<void(const std::string&)>& on_click) {
  DbusmenuMenuitem* mi = dbusmenu_menuitem_new();
  if (settings.kind == MenuItem::Kind::separator) {
    dbusmenu_menuitem_property_set(mi, DBUSMENU_MENUITEM_PROP_TYPE,
                                   DBUSMENU_CLIENT_TYPES_SEPARATOR);
    return mi;
  }
  dbusmenu_menuitem_property_set(mi, DBUSMENU_MENUITEM_PROP_LABEL, settings.text.c_str());
  dbusmenu_menuitem_property_set_bool(mi, DBUSMENU_MENUITEM_PROP_ENABLED, settings.enabled);
  if (settings.kind == MenuItem::Kind::check) {
    dbusmenu_menuitem_property_set(mi, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE,
                                   DBUSMENU_MENUITEM_TOGGLE_CHECK);
    dbusmenu_menuitem_property_set_int(mi, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                       settings.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                        : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
  }
  g_object_set_data_full(G_OBJECT(mi), ITEM_DATA_KEY,
                         new ItemData{settings.id, settings.enabled, on_click}, free_item_data);
  g_signal_connect(mi, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_item_activated),
                   nullptr);
  return mi;
}

}  // namespace

DbusmenuMenuitem* build_menu_root(const Menu& menu,
                                  const std::function<void(const std::string&)>& on_click) {
  DbusmenuMenuitem* root = dbusmenu_menuitem_new();
  for (const MenuItem& settings : menu.items) {
    DbusmenuMenuitem* mi = build_item(settings, on_click);
    dbusmenu_menuitem_child_append(root, mi);
    g_object_unref(mi);  // the root holds it now
  }
  return root;
}

}  // namespace wendle::tray
