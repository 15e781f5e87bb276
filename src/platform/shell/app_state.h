#pragma once
// What the shell keeps for the application behind the opaque AppHandle. Everything here but the
// atomics and the configuration belongs to the main thread.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/folder_lock.h"
#include "platform/shell/shell.h"

namespace wendle {

struct WindowState {
  AppHandle* app = nullptr;
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
};

struct Listener {
  std::string window_label;
  std::string event;
};

struct AppHandle {
  shell::AppConfig config;
  std::vector<std::string> argv;
  shell::CommandHandler commands;
  shell::SetupHook setup;
  bool url_opener = false;
  std::optional<FolderLock> instance_lock;  // the data folder, held for the whole run

  GMainLoop* loop = nullptr;
  std::atomic<bool> quit_requested{false};
  std::atomic<int> exit_code{0};
  std::function<void(AppHandle*, shell::RunEvent)> on_event;

  GMenu* app_menu = nullptr;
  WebKitWebContext* web_context = nullptr;
  std::map<std::string, std::unique_ptr<WindowState>, std::less<>> windows;
  std::map<std::uint64_t, Listener> listeners;
  std::uint64_t next_listener_id = 1;
};

namespace shell {

// The loop of run() without ending the process: the setup hook first, then events until exit()
// or the last window's end. Gives the exit code. Tests drive the shell through it.
int run_event_loop(AppHandle* app, std::function<void(AppHandle*, RunEvent)> on_event);

// The window with this label, on the main thread; nullptr when there is none.
WindowState* window_state(AppHandle* app, std::string_view label);

}  // namespace shell
}  // namespace wendle
