#include "platform/shell/app_menu.h"

#include <string>

namespace wendle::shell {
namespace {

struct Item {
  const char* label;
  const char* action;
};

GMenu* section(std::initializer_list<Item> items) {
  GMenu* menu = g_menu_new();
  for (const Item& item : items) g_menu_append(menu, item.label, item.action);
  return menu;
}

void add_submenu(GMenu* bar, const char* label, std::initializer_list<GMenu*> sections) {
  GMenu* sub = g_menu_new();
  for (GMenu* s : sections) {
    g_menu_append_section(sub, nullptr, G_MENU_MODEL(s));
    g_object_unref(s);
  }
  g_menu_append_submenu(bar, label, G_MENU_MODEL(sub));
  g_object_unref(sub);
}

}  // namespace

GMenu* build_default_app_menu(std::string_view product_name) {
  std::string name(product_name);
  std::string about = "About " + name, hide = "Hide " + name, quit = "Quit " + name;
  GMenu* bar = g_menu_new();
  add_submenu(bar, name.c_str(),
              {section({{about.c_str(), "app.about"}}), section({{hide.c_str(), "app.hide"}}),
               section({{quit.c_str(), "app.quit"}})});
  add_submenu(bar, "File", {section({{"Close Window", "win.close"}})});
  add_submenu(bar, "Edit",
              {section({{"Undo", "win.undo"}, {"Redo", "win.redo"}}),
               section({{"Cut", "win.cut"},
                        {"Copy", "win.copy"},
                        {"Paste", "win.paste"},
                        {"Select All", "win.select-all"}})});
  add_submenu(bar, "View", {section({{"Enter Full Screen", "win.fullscreen"}})});
  add_submenu(bar, "Window",
              {section({{"Minimize", "win.minimize"}, {"Zoom", "win.maximize"}}),
               section({{"Close Window", "win.close"}})});
  add_submenu(bar, "Help", {});
  return bar;
}

}  // namespace wendle::shell
