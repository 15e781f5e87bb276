#include "core/tray.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "core/core.h"
#include "core/login_item.h"
#include "core/tray_view.h"
#include "platform/os/detached_thread.h"

namespace wendle {
namespace {

std::atomic<std::uint64_t> g_refreshes{0};

struct ShellSlot {
  std::mutex mutex;
  TrayShell shell;
};

ShellSlot& shell_slot() {
  static auto* slot = new ShellSlot;  // used by detached threads up to the end of the process
  return *slot;
}

TrayShell current_shell() {
  ShellSlot& slot = shell_slot();
  std::lock_guard<std::mutex> guard(slot.mutex);
  return slot.shell;
}

}  // namespace

void set_tray_shell(TrayShell shell) {
  ShellSlot& slot = shell_slot();
  std::lock_guard<std::mutex> guard(slot.mutex);
  slot.shell = std::move(shell);
}

void refresh_tray() {
  g_refreshes.fetch_add(1, std::memory_order_relaxed);
  AppHandle* app = app_handle();
  if (app == nullptr) return;
  const TrayShell shell = current_shell();
  if (shell.emit) shell.emit(app, "state", "null");
  std::optional<tray::TrayIcon> icon = tray::find_tray(app, kTrayId);
  if (!icon) return;

  const bool pt = core().pt;
  TrayView view;
  {
    LockedState state = lock_state();
    view = tray_view(*state, pt, autostart_enabled(), now_secs());
  }
  // Failures are dropped: the next refresh tries again.
  (void)icon->set_tooltip(tray_tooltip(view.status));
  (void)icon->set_menu(tray_menu(view, pt));
}

std::uint64_t tray_refreshes_for_tests() { return g_refreshes.load(std::memory_order_relaxed); }

void tray_refresh_loop() {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(TRAY_REFRESH_SECS));
    refresh_tray();
  }
}

void on_tray_icon_event(AppHandle* /*app*/, const tray::IconEvent& /*event*/) {}

void on_menu_event(AppHandle* app, const std::string& item_id) {
  // A click whose thread cannot start is lost, like a click the host never delivered.
  (void)start_detached_thread([app, id = item_id] { on_tray_menu_event(app, id); });
}

void on_tray_menu_event(AppHandle* app, const std::string& item_id) {
  if (item_id == "sync") {
    sync_now();
  } else if (item_id == "pause") {
    // Read and flipped under one hold of the lock: two quick clicks make two changes.
    (void)toggle_paused();
  } else if (item_id == "open") {
    if (const TrayShell shell = current_shell(); shell.open_main_window)
      shell.open_main_window(app);
  } else if (item_id == "autostart") {
    // A failure shows in the refreshed menu: the check mark follows the login item's file.
    (void)toggle_autostart();
    refresh_tray();
  } else if (item_id == "quit") {
    if (const TrayShell shell = current_shell(); shell.exit) shell.exit(app, 0);
  }
}

}  // namespace wendle
