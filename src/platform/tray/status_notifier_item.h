#pragma once
// One tray icon exported as org.kde.StatusNotifierItem on the session bus, with its menu
// served by a DbusmenuServer, and its registration with the StatusNotifierWatcher.
#include <mutex>
#include <optional>
#include <string>

#include <gio/gio.h>
#include <libdbusmenu-glib/server.h>

#include "platform/tray/tray.h"

namespace wendle::tray {

class StatusNotifierItem {
 public:
  // Main context only. Never destroyed: the bus keeps calling into it until the process ends.
  static Result<StatusNotifierItem*> create(AppHandle* app, TraySettings settings);

  const std::string& id() const { return settings_.id; }

  // Any thread: recorded now, carried to the bus on the main context.
  void want_tooltip(std::string text);
  void want_menu(Menu menu);

 private:
  StatusNotifierItem(AppHandle* app, TraySettings settings)
      : app_(app), settings_(std::move(settings)) {}
  Status export_on(GDBusConnection* bus);
  void schedule_flush();
  void flush();
  void set_menu_root(const Menu& menu);
  void offer_symbolic_icon();
  void set_dark(bool dark);

  GVariant* property(const char* name);
  void method_call(const char* method, GVariant* args);

  void watch_watcher();
  void register_with_watcher();
  void on_register_reply(GAsyncResult* res, unsigned generation);

  static void handle_method(GDBusConnection*, const char*, const char*, const char*,
                            const char* method, GVariant* args, GDBusMethodInvocation* inv,
                            gpointer self);
  static GVariant* handle_get(GDBusConnection*, const char*, const char*, const char*,
                              const char* name, GError** error, gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const char*, gpointer self);
  static gboolean on_retry(gpointer self);

  AppHandle* app_;
  TraySettings settings_;  // tooltip and menu as last carried to the bus; main context only

  std::mutex mutex_;  // guards the three below
  std::optional<std::string> wanted_tooltip_;
  std::optional<Menu> wanted_menu_;
  bool flush_queued_ = false;

  // Main context only.
  GDBusConnection* bus_ = nullptr;
  std::string bus_name_;
  DbusmenuServer* menu_server_ = nullptr;
  std::string icon_theme_path_;  // empty when the symbolic icon could not be written
  bool dark_ = false;            // the desktop prefers a dark style
  bool watcher_present_ = false;
  unsigned generation_ = 0;  // raised whenever the watcher comes or goes
  guint retry_source_ = 0;
  unsigned retry_delay_ms_ = 0;
};

}  // namespace wendle::tray
