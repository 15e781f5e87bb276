// The default application menu the shell holds: the product's submenu, then File, Edit, View,
// Window and Help.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/shell/app_menu.h"

namespace wendle {
namespace {

std::string label_of(GMenuModel* menu, int i) {
  char* label = nullptr;
  if (!g_menu_model_get_item_attribute(menu, i, G_MENU_ATTRIBUTE_LABEL, "s", &label)) return {};
  std::string text = label;
  g_free(label);
  return text;
}

// Labels and actions of a submenu's items, through its sections.
std::vector<std::string> items_of(GMenuModel* submenu) {
  std::vector<std::string> items;
  for (int s = 0; s < g_menu_model_get_n_items(submenu); ++s) {
    GMenuModel* section = g_menu_model_get_item_link(submenu, s, G_MENU_LINK_SECTION);
    for (int i = 0; i < g_menu_model_get_n_items(section); ++i) {
      char* action = nullptr;
      g_menu_model_get_item_attribute(section, i, G_MENU_ATTRIBUTE_ACTION, "s", &action);
      items.push_back(label_of(section, i) + "=" + (action ? action : ""));
      g_free(action);
    }
    g_object_unref(section);
  }
  return items;
}

TEST(ShellAppMenu, ProductSubmenuThenTheStandardOnes) {
  GMenuModel* bar = G_MENU_MODEL(shell::build_default_app_menu("Wendle"));
  std::vector<std::string> labels;
  for (int i = 0; i < g_menu_model_get_n_items(bar); ++i) labels.push_back(label_of(bar, i));
  EXPECT_EQ(labels, (std::vector<std::string>{"Wendle", "File", "Edit", "View", "Window", "Help"}));
  GMenuModel* app = g_menu_model_get_item_link(bar, 0, G_MENU_LINK_SUBMENU);
  EXPECT_EQ(items_of(app),
            (std::vector<std::string>{"About Wendle=app.about", "Hide Wendle=app.hide",
                                      "Quit Wendle=app.quit"}));
  GMenuModel* edit = g_menu_model_get_item_link(bar, 2, G_MENU_LINK_SUBMENU);
  EXPECT_EQ(items_of(edit).size(), 6U);
  g_object_unref(edit);
  g_object_unref(app);
  g_object_unref(bar);
}

}  // namespace
}  // namespace wendle
