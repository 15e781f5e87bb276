#include "platform/tray/status_notifier_item.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "platform/tray/dark_style.h"
#include "platform/tray/dbus_menu.h"
#include "platform/tray/icon_theme_folder.h"
#include "platform/tray/main_context.h"

namespace wendle::tray {
namespace {

constexpr const char* ITEM_PATH = "/StatusNotifierItem";
constexpr const char* ITEM_INTERFACE = "org.kde.StatusNotifierItem";
constexpr const char* MENU_PATH = "/MenuBar";
constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";
constexpr unsigned kFirstRetryMs = 100;
constexpr unsigned kLastRetryMs = 10'000;

constexpr const char* INTROSPECTION = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
 </interface>
</node>)xml";

GDBusInterfaceInfo* interface_info() {
  // Parsed once and kept for the life of the process.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(INTROSPECTION, nullptr);
  return g_dbus_node_info_lookup_interface(node, ITEM_INTERFACE);
}

Error gerror_fail(const std::string& what, GError* error) {
  std::string message = what + ": " + (error ? error->message : "unknown error");
  if (error) g_error_free(error);
  return fail(message);
}

// The picture as the protocol wants it: one (width, height, ARGB bytes in network order);
// `white` keeps each pixel's alpha and makes every visible one white.
GVariant* pixmaps(const std::optional<Icon>& icon, bool white) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  if (icon && icon->width > 0 && icon->rgba.size() == std::size_t{icon->width} * icon->height * 4) {
    std::vector<std::uint8_t> argb(icon->rgba.size());
    for (std::size_t i = 0; i < argb.size(); i += 4) {
      const std::uint8_t alpha = icon->rgba[i + 3];
      const bool whiten = white && alpha != 0;
      argb[i] = alpha;
      argb[i + 1] = whiten ? 255 : icon->rgba[i];
      argb[i + 2] = whiten ? 255 : icon->rgba[i + 1];
      argb[i + 3] = whiten ? 255 : icon->rgba[i + 2];
    }
    GVariant* bytes =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), sizeof(guint8));
    g_variant_builder_add(&list, "(ii@ay)", static_cast<gint32>(icon->width),
                          static_cast<gint32>(icon->height), bytes);
  }
  return g_variant_builder_end(&list);
}

GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

bool is_not_ready(const GError* error) {
  // A watcher may own its name before its object is exported.
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE);
}

}  // namespace

Result<StatusNotifierItem*> StatusNotifierItem::create(AppHandle* app, TraySettings settings) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return gerror_fail("tray: session bus", error);
  // Owned for the life of the process, like the bus connection.
  auto* item = new StatusNotifierItem(app, std::move(settings));
  if (Status exported = item->export_on(bus); !exported) {
    // Kept, not freed: a call that reached the bus before the object was withdrawn may still
    // be dispatched to it.
    return Error{exported.error()};
  }
  return item;
}

Status StatusNotifierItem::export_on(GDBusConnection* bus) {
  static std::atomic<unsigned> counter{0};
  bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
              std::to_string(counter.fetch_add(1) + 1);

  static const GDBusInterfaceVTable vtable = {handle_method, handle_get, nullptr, {}};
  GError* error = nullptr;
  const guint registration = g_dbus_connection_register_object(bus, ITEM_PATH, interface_info(),
                                                               &vtable, this, nullptr, &error);
  if (registration == 0) return gerror_fail("tray: export " + std::string(ITEM_PATH), error);

  constexpr guint32 kDoNotQueue = 4;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", bus_name_.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  guint32 answer = 0;
  if (reply != nullptr) {
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
  }
  constexpr guint32 kPrimaryOwner = 1;
  if (answer != kPrimaryOwner) {
    g_dbus_connection_unregister_object(bus, registration);
    if (reply == nullptr) return gerror_fail("tray: own " + bus_name_, error);
    return fail("tray: the name " + bus_name_ + " is taken");
  }

  bus_ = bus;
  menu_server_ = dbusmenu_server_new(MENU_PATH);
  set_menu_root(settings_.menu);
  offer_symbolic_icon();
  // Before the watcher hears of the item, so that a host's first look finds the right colour
  // as far as GTK's theme tells it; the portal's answer may follow with NewIcon.
  follow_dark_style(bus_, [this](bool dark) { set_dark(dark); });
  watch_watcher();
  return {};
}

void StatusNotifierItem::offer_symbolic_icon() {
  if (settings_.symbolic_icon_name.empty() || settings_.symbolic_icon_svg.empty()) return;
  // Without the folder, hosts get the picture only.
  Result<std::string> folder =
      write_icon_theme(settings_.symbolic_icon_name, settings_.symbolic_icon_svg);
  if (folder.ok()) icon_theme_path_ = std::move(folder).value();
}

void StatusNotifierItem::set_dark(bool dark) {
  if (dark == dark_) return;
  dark_ = dark;
  if (settings_.icon_is_template)
    g_dbus_connection_emit_signal(bus_, nullptr, ITEM_PATH, ITEM_INTERFACE, "NewIcon", nullptr,
                                  nullptr);
}

void StatusNotifierItem::want_tooltip(std::string text) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    wanted_tooltip_ = std::move(text);
  }
  schedule_flush();
}

void StatusNotifierItem::want_menu(Menu menu) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    wanted_menu_ = std::move(menu);
  }
  schedule_flush();
}

void StatusNotifierItem::schedule_flush() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (flush_queued_) return;
    flush_queued_ = true;
  }
  // Every flush carries the latest wishes, so the order in which flushes run never matters.
  post_to_main_context([this] { flush(); });
}

void StatusNotifierItem::flush() {
  std::optional<std::string> tooltip;
  std::optional<Menu> menu;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    flush_queued_ = false;
    tooltip.swap(wanted_tooltip_);
    menu.swap(wanted_menu_);
  }
  if (tooltip && *tooltip != settings_.tooltip) {
    settings_.tooltip = std::move(*tooltip);
    g_dbus_connection_emit_signal(bus_, nullptr, ITEM_PATH, ITEM_INTERFACE, "NewToolTip", nullptr,
                                  nullptr);
  }
  if (menu) {
    settings_.menu = std::move(*menu);
    set_menu_root(settings_.menu);
  }
}

void StatusNotifierItem::set_menu_root(const Menu& menu) {
  DbusmenuMenuitem* root = build_menu_root(menu, [this](const std::string& item_id) {
    if (settings_.on_menu_event) settings_.on_menu_event(app_, item_id);
  });
  dbusmenu_server_set_root(menu_server_, root);  // takes its own reference
  g_object_unref(root);
}

GVariant* StatusNotifierItem::property(const char* name) {
  const std::string_view n = name;
  if (n == "Category") return g_variant_new_string("ApplicationStatus");
  if (n == "Id") return g_variant_new_string(settings_.id.c_str());
  if (n == "Title") return g_variant_new_string(settings_.title ? settings_.title->c_str() : "");
  if (n == "Status") return g_variant_new_string("Active");
  if (n == "WindowId") return g_variant_new_int32(0);
  if (n == "IconPixmap") return pixmaps(settings_.icon, dark_ && settings_.icon_is_template);
  if (n == "IconName")
    return g_variant_new_string(icon_theme_path_.empty() ? ""
                                                         : settings_.symbolic_icon_name.c_str());
  if (n == "IconThemePath") return g_variant_new_string(icon_theme_path_.c_str());
  if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap") return no_pixmaps();
  if (n == "ToolTip")
    return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), settings_.tooltip.c_str(), "");
  if (n == "ItemIsMenu") return g_variant_new_boolean(settings_.menu_on_left_click);
  if (n == "Menu") return g_variant_new_object_path(MENU_PATH);
  return g_variant_new_string("");  // the overlay and attention names: none
}

void StatusNotifierItem::method_call(const char* method, GVariant* args) {
  IconEvent event;
  const std::string_view m = method;
  if (m == "Scroll") {
    const char* orientation = nullptr;
    g_variant_get(args, "(i&s)", &event.delta, &orientation);
    event.kind = IconEvent::Kind::scroll;
    event.orientation = orientation;
  } else {
    g_variant_get(args, "(ii)", &event.x, &event.y);
    event.kind = m == "Activate"            ? IconEvent::Kind::activate
                 : m == "SecondaryActivate" ? IconEvent::Kind::secondary_activate
                                            : IconEvent::Kind::context_menu;
  }
  if (settings_.on_icon_event) settings_.on_icon_event(app_, event);
}

void StatusNotifierItem::handle_method(GDBusConnection*, const char*, const char*, const char*,
                                       const char* method, GVariant* args,
                                       GDBusMethodInvocation* inv, gpointer self) {
  static_cast<StatusNotifierItem*>(self)->method_call(method, args);
  g_dbus_method_invocation_return_value(inv, nullptr);
}

GVariant* StatusNotifierItem::handle_get(GDBusConnection*, const char*, const char*, const char*,
                                         const char* name, GError**, gpointer self) {
  return static_cast<StatusNotifierItem*>(self)->property(name);
}

void StatusNotifierItem::watch_watcher() {
  g_bus_watch_name_on_connection(bus_, WATCHER_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                 on_watcher_appeared, on_watcher_vanished, this, nullptr);
}

void StatusNotifierItem::on_watcher_appeared(GDBusConnection*, const char*, const char*,
                                             gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  item->watcher_present_ = true;
  ++item->generation_;
  item->retry_delay_ms_ = kFirstRetryMs;
  item->register_with_watcher();
}

void StatusNotifierItem::on_watcher_vanished(GDBusConnection*, const char*, gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  item->watcher_present_ = false;
  ++item->generation_;
  if (item->retry_source_ != 0) {
    g_source_remove(item->retry_source_);
    item->retry_source_ = 0;
  }
}

void StatusNotifierItem::register_with_watcher() {
  struct Pending {
    StatusNotifierItem* item;
    unsigned generation;
  };
  g_dbus_connection_call(
      bus_, WATCHER_NAME, WATCHER_PATH, WATCHER_NAME, "RegisterStatusNotifierItem",
      g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject*, GAsyncResult* res, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        pending->item->on_register_reply(res, pending->generation);
      },
      new Pending{this, generation_});
}

void StatusNotifierItem::on_register_reply(GAsyncResult* res, unsigned generation) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(bus_, res, &error);
  if (reply != nullptr) {
    g_variant_unref(reply);
    return;
  }
  const bool retry = is_not_ready(error);
  g_error_free(error);
  // A reply to an attempt made for a watcher that has gone since is of no interest.
  if (!retry || generation != generation_ || !watcher_present_ || retry_source_ != 0) return;
  retry_source_ = g_timeout_add(retry_delay_ms_, on_retry, this);
  retry_delay_ms_ = std::min(retry_delay_ms_ * 2, kLastRetryMs);
}

gboolean StatusNotifierItem::on_retry(gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  item->retry_source_ = 0;
  if (item->watcher_present_) item->register_with_watcher();
  return G_SOURCE_REMOVE;
}

}  // namespace wendle::tray
