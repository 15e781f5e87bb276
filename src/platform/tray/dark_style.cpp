#include "platform/tray/dark_style.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/os/home_dir.h"

namespace wendle::tray {
namespace {

constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* SETTINGS_INTERFACE = "org.freedesktop.portal.Settings";
constexpr const char* APPEARANCE = "org.freedesktop.appearance";
constexpr const char* COLOR_SCHEME = "color-scheme";
constexpr int kPortalTimeoutMs = 10'000;

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::string from_gsettings() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return {};
  GSettingsSchema* schema =
      g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
  if (schema == nullptr) return {};
  std::string out;
  if (g_settings_schema_has_key(schema, "gtk-theme")) {
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    // Only a value the user chose: the schema's default says nothing about this desktop.
    if (GVariant* value = g_settings_get_user_value(settings, "gtk-theme")) {
      if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
        out = g_variant_get_string(value, nullptr);
      g_variant_unref(value);
    }
    g_object_unref(settings);
  }
  g_settings_schema_unref(schema);
  return out;
}

std::string from_settings_ini() {
  std::filesystem::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else if (std::optional<std::filesystem::path> home = home_dir()) {
    config = *home / ".config";
  } else {
    return {};
  }
  const std::string file = (config / "gtk-3.0" / "settings.ini").string();
  GKeyFile* keys = g_key_file_new();
  std::string out;
  if (g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
    if (gchar* name = g_key_file_get_string(keys, "Settings", "gtk-theme-name", nullptr)) {
      out = name;
      g_free(name);
    }
  }
  g_key_file_free(keys);
  return out;
}

// The portal's answer, however deeply wrapped: Read (version 1) puts the value in a second
// variant.
std::optional<std::uint32_t> scheme_value(GVariant* value) {
  GVariant* v = g_variant_ref(value);
  while (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  std::optional<std::uint32_t> out;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) out = g_variant_get_uint32(v);
  g_variant_unref(v);
  return out;
}

struct Follower {
  GDBusConnection* bus;
  std::function<void(bool)> changed;
  std::string gtk_theme;
  ColorScheme portal = ColorScheme::no_preference;
  bool dark = false;
  bool asking_read_one = true;

  void settle() {
    const bool now = prefers_dark(portal, gtk_theme);
    if (now == dark) return;
    dark = now;
    changed(dark);
  }

  void take(GVariant* value) {
    if (std::optional<std::uint32_t> v = scheme_value(value)) {
      portal = color_scheme_of(*v);
      settle();
    }
  }

  void ask(const char* method) {
    g_dbus_connection_call(
        bus, PORTAL_NAME, PORTAL_PATH, SETTINGS_INTERFACE, method,
        g_variant_new("(ss)", APPEARANCE, COLOR_SCHEME), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, kPortalTimeoutMs, nullptr,
        [](GObject*, GAsyncResult* res, gpointer self) {
          auto* f = static_cast<Follower*>(self);
          GError* error = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(f->bus, res, &error);
          if (reply == nullptr) {
            // A portal older than ReadOne has only Read.
            const bool older = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
            g_error_free(error);
            if (older && f->asking_read_one) {
              f->asking_read_one = false;
              f->ask("Read");
            }
            return;
          }
          GVariant* value = g_variant_get_child_value(reply, 0);
          f->take(value);
          g_variant_unref(value);
          g_variant_unref(reply);
        },
        this);
  }
};

}  // namespace

ColorScheme color_scheme_of(std::uint32_t value) {
  if (value == 1) return ColorScheme::dark;
  if (value == 2) return ColorScheme::light;
  return ColorScheme::no_preference;
}

std::string gtk_theme_name() {
  if (const char* env = std::getenv("GTK_THEME"); env != nullptr && env[0] != '\0') return env;
  if (std::string name = from_gsettings(); !name.empty()) return name;
  return from_settings_ini();
}

bool is_dark_theme_name(std::string_view name) {
  return ends_with(name, "-dark") || ends_with(name, ":dark");
}

bool prefers_dark(ColorScheme portal, std::string_view gtk_theme) {
  if (portal != ColorScheme::no_preference) return portal == ColorScheme::dark;
  return is_dark_theme_name(gtk_theme);
}

void follow_dark_style(GDBusConnection* bus, std::function<void(bool dark)> changed) {
  auto* f = new Follower{bus, std::move(changed), gtk_theme_name()};  // lives for the process
  f->dark = prefers_dark(f->portal, f->gtk_theme);
  f->changed(f->dark);
  g_dbus_connection_signal_subscribe(
      bus, nullptr, SETTINGS_INTERFACE, "SettingChanged", PORTAL_PATH, APPEARANCE,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* args,
         gpointer self) {
        if (!g_variant_is_of_type(args, G_VARIANT_TYPE("(ssv)"))) return;
        const char* key = nullptr;
        GVariant* value = nullptr;
        g_variant_get(args, "(&s&sv)", nullptr, &key, &value);
        if (std::string_view(key) == COLOR_SCHEME) static_cast<Follower*>(self)->take(value);
        g_variant_unref(value);
      },
      f, nullptr);
  f->ask("ReadOne");
}

}  // namespace wendle::tray
