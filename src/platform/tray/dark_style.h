#pragma once
// Whether the desktop prefers a dark style, as far as a program without a toolkit of its own
// on the session bus can tell: the settings portal's colour scheme first, GTK's theme name
// when the portal states no preference or is not there.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <gio/gio.h>

namespace wendle::tray {

enum class ColorScheme { no_preference, dark, light };

// org.freedesktop.appearance color-scheme: 1 prefers dark, 2 light, anything else none.
ColorScheme color_scheme_of(std::uint32_t value);

// GTK's theme as the user set it: $GTK_THEME, else the user's org.gnome.desktop.interface
// gtk-theme (when that schema is installed), else gtk-theme-name in the [Settings] of
// $XDG_CONFIG_HOME/gtk-3.0/settings.ini (~/.config without it). Empty when none says.
std::string gtk_theme_name();

// "Adwaita-dark", or the variant form of $GTK_THEME "Adwaita:dark".
bool is_dark_theme_name(std::string_view name);

bool prefers_dark(ColorScheme portal, std::string_view gtk_theme);

// Tells `changed` at once what GTK's theme says, then asks the portal and follows its
// SettingChanged signal, telling `changed` again whenever the verdict turns. Main context
// only; `changed` runs there. Lives until the process ends.
void follow_dark_style(GDBusConnection* bus, std::function<void(bool dark)> changed);

}  // namespace wendle::tray
