// Where the tray reads GTK's theme name from, and which source wins.
#include "platform/tray/dark_style.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/temp_dir.h"

namespace wendle::tray {
namespace {

// settings.ini alone is the tray tests' case (TrayDarkTest); GSettings' backend is chosen once
// per process, so here it is the key file one from the start, which reads
// $XDG_CONFIG_HOME/glib-2.0/settings/keyfile when it starts.
TEST(GtkThemeName, EnvironmentBeatsTheUsersGSettingsWhichBeatsSettingsIni) {
  test::TempDir config;
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  setenv("GSETTINGS_BACKEND", "keyfile", 1);
  unsetenv("GTK_THEME");
  std::filesystem::create_directories(config / "gtk-3.0");
  test::write_file(config / "gtk-3.0" / "settings.ini", "[Settings]\ngtk-theme-name=FromIni\n");
  std::filesystem::create_directories(config / "glib-2.0" / "settings");
  test::write_file(config / "glib-2.0" / "settings" / "keyfile",
                   "[org/gnome/desktop/interface]\ngtk-theme='Yaru-dark'\n");
  EXPECT_EQ(gtk_theme_name(), "Yaru-dark");

  setenv("GTK_THEME", "Adwaita:dark", 1);
  EXPECT_EQ(gtk_theme_name(), "Adwaita:dark");
  unsetenv("GTK_THEME");
}

}  // namespace
}  // namespace wendle::tray
