#pragma once
// A private D-Bus session for one test process, the default GLib main loop running on a
// thread of its own, and the test acting as the desktop's StatusNotifierWatcher: it takes the
// registrations of tray items and reads and clicks them as a tray host does.
#include <gio/gio.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace wendle::test {

// Starts dbus-daemon (ended with this process) and points DBUS_SESSION_BUS_ADDRESS at it.
class PrivateBus {
 public:
  PrivateBus();
  const std::string& address() const { return address_; }

 private:
  std::string address_;
};

// g_main_loop_run on the default main context, on its own thread, while this lives.
class MainLoopThread {
 public:
  MainLoopThread();
  ~MainLoopThread();
  MainLoopThread(const MainLoopThread&) = delete;
  MainLoopThread& operator=(const MainLoopThread&) = delete;

 private:
  GMainLoop* loop_;
  std::thread thread_;
};

// One entry of a dbusmenu layout, with the properties a host reads.
struct LayoutItem {
  std::int32_t id = 0;
  std::string type;  // "" for a standard item, "separator"
  std::string label;
  bool enabled = true;
  std::string toggle_type;  // "" or "checkmark"
  std::int32_t toggle_state = -1;
  friend bool operator==(const LayoutItem&, const LayoutItem&) = default;
};

class TestWatcher {
 public:
  // Owns org.kde.StatusNotifierWatcher on a connection of its own. With export_object false
  // the name is owned but the watcher object is missing until export_now().
  explicit TestWatcher(bool export_object = true);
  ~TestWatcher();
  TestWatcher(const TestWatcher&) = delete;
  TestWatcher& operator=(const TestWatcher&) = delete;

  void export_now();
  // The watcher leaves the bus (its connection closes).
  void vanish();

  std::vector<std::string> registrations() const;
  // Waits until at least `count` registrations arrived; the last one's service name.
  std::optional<std::string> wait_for_registration(std::size_t count = 1) const;

  // Read from the registered item (the last registration), as a host does.
  GVariant* item_property(const std::string& name) const;  // caller unrefs; null on failure
  std::string tooltip_title() const;
  std::vector<std::uint8_t> icon_argb(std::int32_t* width, std::int32_t* height) const;
  std::vector<LayoutItem> menu_layout() const;
  // com.canonical.dbusmenu.Event(id, "clicked", ...); false when the item refused it.
  bool click(std::int32_t item_id) const;
  bool call_item(const char* method, GVariant* args) const;

  // How many NewToolTip and NewIcon signals arrived.
  int new_tooltip_signals() const;
  int new_icon_signals() const;

 private:
  // What the bus callbacks write; kept alive to the end of the process, since a callback may
  // still be queued on the loop when the watcher goes.
  struct Seen {
    std::mutex mutex;
    std::vector<std::string> registered;
    int new_tooltips = 0;
    int new_icons = 0;
  };
  GDBusConnection* connection_ = nullptr;
  Seen* seen_;
};

// The desktop's settings portal, reduced to org.freedesktop.appearance color-scheme: owns
// org.freedesktop.portal.Desktop on a connection of its own and answers Read, and ReadOne
// unless it plays a portal older than that method.
class TestPortal {
 public:
  explicit TestPortal(std::uint32_t color_scheme, bool has_read_one = true);
  ~TestPortal();
  TestPortal(const TestPortal&) = delete;
  TestPortal& operator=(const TestPortal&) = delete;

  // A new value, announced with SettingChanged.
  void change(std::uint32_t color_scheme);
  // How many Read and ReadOne calls it answered, with a value or an error.
  int calls() const;

 private:
  struct Value {
    std::mutex mutex;
    std::uint32_t color_scheme = 0;
    bool has_read_one = true;
    int calls = 0;
  };
  GDBusConnection* connection_ = nullptr;
  Value* value_;  // kept alive to the end of the process, like the watcher's
};

// The label of the first layout item with this text, or nullopt.
std::optional<LayoutItem> find_item(const std::vector<LayoutItem>& layout,
                                    const std::string& label);

}  // namespace wendle::test
