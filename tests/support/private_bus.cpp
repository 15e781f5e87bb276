#include "support/private_bus.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "support/loopback_client.h"

namespace wendle::test {
namespace {

constexpr const char* WATCHER = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_XML = R"xml(<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
 </interface>
</node>)xml";

constexpr const char* PORTAL_XML = R"xml(<node>
 <interface name="org.freedesktop.portal.Settings">
  <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
 </interface>
</node>)xml";

GDBusInterfaceInfo* portal_interface() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(PORTAL_XML, nullptr);
  return node->interfaces[0];
}

GDBusConnection* own_connection() {
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      std::getenv("DBUS_SESSION_BUS_ADDRESS"),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (c == nullptr) throw std::runtime_error("no bus");
  return c;
}

GDBusInterfaceInfo* watcher_interface() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(WATCHER_XML, nullptr);
  return node->interfaces[0];
}

std::vector<void*>& kept_alive() {
  static auto* kept = new std::vector<void*>;
  return *kept;
}

bool request_name(GDBusConnection* c, const char* name) {
  GVariant* r = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "RequestName",
                                            g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"),
                                            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (r == nullptr) return false;
  guint32 answer = 0;
  g_variant_get(r, "(u)", &answer);
  g_variant_unref(r);
  return answer == 1;
}

}  // namespace

PrivateBus::PrivateBus() {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    // The daemon ends with the test process, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
           "--print-address=1", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') address_ += c;
  close(fds[0]);
  if (address_.empty()) throw std::runtime_error("dbus-daemon gave no address");
  setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

MainLoopThread::MainLoopThread() : loop_(g_main_loop_new(nullptr, FALSE)) {
  thread_ = std::thread([this] { g_main_loop_run(loop_); });
  eventually([this] { return g_main_loop_is_running(loop_) != 0; });
}

MainLoopThread::~MainLoopThread() {
  g_main_loop_quit(loop_);
  thread_.join();
  g_main_loop_unref(loop_);
}

TestWatcher::TestWatcher(bool export_object) : seen_(new Seen) {
  kept_alive().push_back(seen_);
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  connection_ = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (connection_ == nullptr) throw std::runtime_error("watcher: no bus");
  g_dbus_connection_signal_subscribe(
      connection_, nullptr, "org.kde.StatusNotifierItem", "NewToolTip", nullptr, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
         gpointer data) {
        auto* seen = static_cast<Seen*>(data);
        std::lock_guard<std::mutex> guard(seen->mutex);
        ++seen->new_tooltips;
      },
      seen_, nullptr);
  g_dbus_connection_signal_subscribe(
      connection_, nullptr, "org.kde.StatusNotifierItem", "NewIcon", nullptr, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
         gpointer data) {
        auto* seen = static_cast<Seen*>(data);
        std::lock_guard<std::mutex> guard(seen->mutex);
        ++seen->new_icons;
      },
      seen_, nullptr);
  if (export_object) export_now();
  if (!request_name(connection_, WATCHER)) throw std::runtime_error("watcher: name taken");
}

void TestWatcher::export_now() {
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* args,
         GDBusMethodInvocation* inv, gpointer data) {
        const char* service = nullptr;
        g_variant_get(args, "(&s)", &service);
        auto* seen = static_cast<Seen*>(data);
        {
          std::lock_guard<std::mutex> guard(seen->mutex);
          seen->registered.emplace_back(service);
        }
        g_dbus_method_invocation_return_value(inv, nullptr);
      },
      nullptr,
      nullptr,
      {}};
  if (g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher", watcher_interface(),
                                        &vtable, seen_, nullptr, nullptr) == 0)
    throw std::runtime_error("watcher: cannot export");
}

void TestWatcher::vanish() {
  if (connection_ == nullptr) return;
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
  connection_ = nullptr;
}

TestWatcher::~TestWatcher() { vanish(); }

std::vector<std::string> TestWatcher::registrations() const {
  std::lock_guard<std::mutex> guard(seen_->mutex);
  return seen_->registered;
}

std::optional<std::string> TestWatcher::wait_for_registration(std::size_t count) const {
  if (!eventually([&] { return registrations().size() >= count; })) return std::nullopt;
  return registrations().back();
}

int TestWatcher::new_tooltip_signals() const {
  std::lock_guard<std::mutex> guard(seen_->mutex);
  return seen_->new_tooltips;
}

int TestWatcher::new_icon_signals() const {
  std::lock_guard<std::mutex> guard(seen_->mutex);
  return seen_->new_icons;
}

GVariant* TestWatcher::item_property(const std::string& name) const {
  std::vector<std::string> regs = registrations();
  if (regs.empty() || connection_ == nullptr) return nullptr;
  GVariant* r = g_dbus_connection_call_sync(
      connection_, regs.back().c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
      "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", name.c_str()),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (r == nullptr) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(r, "(v)", &value);
  g_variant_unref(r);
  return value;
}

std::string TestWatcher::tooltip_title() const {
  GVariant* v = item_property("ToolTip");
  if (v == nullptr) return "<none>";
  const char* title = nullptr;
  g_variant_get_child(v, 2, "&s", &title);
  std::string out = title;
  g_variant_unref(v);
  return out;
}

std::vector<std::uint8_t> TestWatcher::icon_argb(std::int32_t* width, std::int32_t* height) const {
  std::vector<std::uint8_t> out;
  *width = *height = 0;
  GVariant* v = item_property("IconPixmap");
  if (v == nullptr) return out;
  if (g_variant_n_children(v) > 0) {
    GVariant* first = g_variant_get_child_value(v, 0);
    GVariant* bytes = nullptr;
    g_variant_get(first, "(ii@ay)", width, height, &bytes);
    gsize n = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &n, 1));
    out.assign(data, data + n);
    g_variant_unref(bytes);
    g_variant_unref(first);
  }
  g_variant_unref(v);
  return out;
}

namespace {

LayoutItem layout_item(GVariant* node) {
  LayoutItem item;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  g_variant_get(node, "(i@a{sv}@av)", &item.id, &props, &children);
  const char* s = nullptr;
  if (g_variant_lookup(props, "type", "&s", &s)) item.type = s;
  if (g_variant_lookup(props, "label", "&s", &s)) item.label = s;
  gboolean enabled = TRUE;
  if (g_variant_lookup(props, "enabled", "b", &enabled)) item.enabled = enabled != 0;
  if (g_variant_lookup(props, "toggle-type", "&s", &s)) item.toggle_type = s;
  g_variant_lookup(props, "toggle-state", "i", &item.toggle_state);
  g_variant_unref(props);
  g_variant_unref(children);
  return item;
}

}  // namespace

std::vector<LayoutItem> TestWatcher::menu_layout() const {
  std::vector<LayoutItem> out;
  std::vector<std::string> regs = registrations();
  GVariant* path = item_property("Menu");
  if (path == nullptr || regs.empty()) return out;
  GVariant* r = g_dbus_connection_call_sync(
      connection_, regs.back().c_str(), g_variant_get_string(path, nullptr),
      "com.canonical.dbusmenu", "GetLayout",
      g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  g_variant_unref(path);
  if (r == nullptr) return out;
  GVariant* root = g_variant_get_child_value(r, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* node = g_variant_get_variant(boxed);
    out.push_back(layout_item(node));
    g_variant_unref(node);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(r);
  return out;
}

bool TestWatcher::click(std::int32_t item_id) const {
  std::vector<std::string> regs = registrations();
  GVariant* path = item_property("Menu");
  if (path == nullptr || regs.empty()) return false;
  GVariant* r = g_dbus_connection_call_sync(
      connection_, regs.back().c_str(), g_variant_get_string(path, nullptr),
      "com.canonical.dbusmenu", "Event",
      g_variant_new("(isvu)", item_id, "clicked", g_variant_new_int32(0), 0u), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  g_variant_unref(path);
  if (r == nullptr) return false;
  g_variant_unref(r);
  return true;
}

bool TestWatcher::call_item(const char* method, GVariant* args) const {
  std::vector<std::string> regs = registrations();
  if (regs.empty()) return false;
  GVariant* r = g_dbus_connection_call_sync(connection_, regs.back().c_str(), "/StatusNotifierItem",
                                            "org.kde.StatusNotifierItem", method, args, nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (r == nullptr) return false;
  g_variant_unref(r);
  return true;
}

TestPortal::TestPortal(std::uint32_t color_scheme, bool has_read_one) : value_(new Value) {
  kept_alive().push_back(value_);
  value_->color_scheme = color_scheme;
  value_->has_read_one = has_read_one;
  connection_ = own_connection();
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const char*, const char*, const char*, const char* method,
         GVariant* args, GDBusMethodInvocation* inv, gpointer data) {
        auto* value = static_cast<Value*>(data);
        std::lock_guard<std::mutex> guard(value->mutex);
        ++value->calls;
        const std::string_view m = method;
        if (m == "ReadOne" && !value->has_read_one) {
          g_dbus_method_invocation_return_dbus_error(
              inv, "org.freedesktop.DBus.Error.UnknownMethod", "no ReadOne here");
          return;
        }
        const char* space = nullptr;
        const char* key = nullptr;
        g_variant_get(args, "(&s&s)", &space, &key);
        if (std::string_view(space) != "org.freedesktop.appearance" ||
            std::string_view(key) != "color-scheme") {
          g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.portal.Error.NotFound",
                                                     "no such setting");
          return;
        }
        GVariant* scheme = g_variant_new_uint32(value->color_scheme);
        // Read wraps the value in one variant more.
        if (m == "Read") scheme = g_variant_new_variant(scheme);
        g_dbus_method_invocation_return_value(inv, g_variant_new("(v)", scheme));
      },
      nullptr,
      nullptr,
      {}};
  if (g_dbus_connection_register_object(connection_, "/org/freedesktop/portal/desktop",
                                        portal_interface(), &vtable, value_, nullptr, nullptr) == 0)
    throw std::runtime_error("portal: cannot export");
  if (!request_name(connection_, "org.freedesktop.portal.Desktop"))
    throw std::runtime_error("portal: name taken");
}

TestPortal::~TestPortal() {
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
}

int TestPortal::calls() const {
  std::lock_guard<std::mutex> guard(value_->mutex);
  return value_->calls;
}

void TestPortal::change(std::uint32_t color_scheme) {
  {
    std::lock_guard<std::mutex> guard(value_->mutex);
    value_->color_scheme = color_scheme;
  }
  g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/portal/desktop",
                                "org.freedesktop.portal.Settings", "SettingChanged",
                                g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                              g_variant_new_uint32(color_scheme)),
                                nullptr);
  g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
}

std::optional<LayoutItem> find_item(const std::vector<LayoutItem>& layout,
                                    const std::string& label) {
  for (const LayoutItem& item : layout)
    if (item.label == label) return item;
  return std::nullopt;
}

}  // namespace wendle::test
