#pragma once
// The desktop application shell: event loop, windows with the embedded page, the page bridge,
// the single-instance guard and the URL opener. The program talks to the toolkit only through
// this header; the Linux implementation is GTK 3 + WebKitGTK.
//
// Threads: build and run on the main thread. Every other operation may be called from any
// thread; window operations are carried out on the main thread and wait for it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json/json_value.h"
#include "platform/os/result.h"
#include "platform/shell/app_handle.h"

namespace wendle::shell {

// One page file, stored Brotli-compressed in the program.
struct EmbeddedAsset {
  std::string_view path;  // begins with "/"
  std::span<const unsigned char> brotli;
};

struct AssetTable {
  std::span<const EmbeddedAsset> files;
  // CSP hash sources ('sha256-…') added to script-src of every HTML page served.
  std::vector<std::string> script_hashes;
  // Per HTML page: hash sources of its inline scripts.
  std::vector<std::pair<std::string, std::vector<std::string>>> inline_script_hashes;
};

struct PackageInfo {
  std::string name;
  unsigned major = 0, minor = 0, patch = 0;
  std::string authors;
  std::string description;
  std::string short_name;
};

// The built-in bridge commands that the page of one window label may call, by name without
// the "builtin:" prefix. The program's own commands need no entry.
struct Capability {
  std::string window_label;
  std::vector<std::string> allowed;
};

// Everything the program hands the shell when the application is built.
struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string csp;  // the page's content security policy, without the script hash sources
  bool global_bridge = true;
  std::vector<std::string> bundle_icons;
  std::string minimum_macos;
  PackageInfo package;
  // Default window icon: straight (not premultiplied) RGBA bytes, row by row.
  std::uint32_t icon_width = 0, icon_height = 0;
  std::span<const unsigned char> icon_rgba;
  std::vector<Capability> capabilities;
  AssetTable assets;
};

// The shell's sources for its command channel, for default-src of the policy. Empty here: the
// page reaches the program through a script message handler, which no fetch directive governs.
// Join it after 'self' only when it is not empty.
std::string_view ipc_csp_sources();

// Pages are served from this origin; the window's page "index.html" is "wendle://app/index.html".
inline constexpr std::string_view kAppOrigin = "wendle://app";

// The bridge. Before the page's own scripts, the shell defines one frozen global object:
//   window.__WENDLE__.invoke(name, args)        -> Promise of the command's parsed JSON answer,
//                                                  rejected with an Error carrying the error text
//   window.__WENDLE__.event.listen(name, fn)    -> Promise of a numeric listener id; fn receives
//                                                  {event: name, payload}
//   window.__WENDLE__.event.unlisten(id)        -> Promise
//   window.__WENDLE__.window.show() / .focus()  -> Promise (the page's own window)
//   window.__WENDLE__.opener.open_url(url) / .open_path(path) / .reveal_item(path)
//                                                  (only with the URL opener registered)
// Built-in commands travel as "builtin:" + their name and are allowed only when the name is on
// the window's capability list (see Capability). The built-ins this shell carries out:
inline constexpr std::string_view kBuiltinPrefix = "builtin:";
inline constexpr std::string_view kBuiltinEventListen = "event.listen";      // {event: string}
inline constexpr std::string_view kBuiltinEventUnlisten = "event.unlisten";  // {id: number}
inline constexpr std::string_view kBuiltinWindowShow = "window.show";
inline constexpr std::string_view kBuiltinWindowFocus = "window.focus";
// Every other listed name ("group.operation", e.g. "window.is_visible") is refused with
// "built-in command `{name}` is not supported by this shell"; an unlisted one with
// "built-in command `{name}` is not allowed in window `{label}`".

// One call of a program command from the page. Answer or refuse exactly once, from any thread;
// a call dropped without either is refused with the shell's own error.
class CommandCall {
 public:
  struct Reply;
  CommandCall(std::string name, JsonValue args, std::shared_ptr<Reply> reply);

  const std::string& name() const { return name_; }
  const JsonValue& args() const { return args_; }

  // Argument readers: on a missing or mistyped argument they refuse the call with the shell's
  // message ("invalid args `{key}` for command `{name}`: missing string", "...: expected
  // boolean, found string") and give nullopt; the command must then stop without doing anything.
  std::optional<std::string> string_arg(std::string_view key);
  std::optional<bool> bool_arg(std::string_view key);
  std::optional<std::uint64_t> u64_arg(std::string_view key);

  void answer(std::string json_text);  // compact JSON text of the answer
  void refuse(std::string error);

 private:
  std::string name_;
  JsonValue args_;
  std::shared_ptr<Reply> reply_;
};

// Runs a program command on the main thread; false when the name is none of the program's (the
// shell then refuses it with "unknown command `{name}`"). Commands are refused before they reach
// the handler when their args are not a JSON object.
using CommandHandler = std::function<bool(AppHandle* app, CommandCall& call)>;
using SecondStartHandler =
    std::function<void(AppHandle* app, std::vector<std::string> args, std::string cwd)>;
using SetupHook = std::function<Status(AppHandle* app)>;

class AppBuilder {
 public:
  // The single-instance guard; a second start hands over its working directory and arguments
  // while the application is built, and ends there with exit code 0. With a data folder, only
  // one instance runs on it, whatever another user puts at the socket path.
  AppBuilder& single_instance(SecondStartHandler on_second_start,
                              std::filesystem::path data_folder = {});
  AppBuilder& url_opener();
  AppBuilder& commands(CommandHandler handler);
  AppBuilder& setup(SetupHook hook);
  // Needs the process's arguments (argv[0] first) for the hand-over. When another start of the
  // same user runs already, this hands over and ends the process with exit code 0 at once; it
  // fails when one holds the data folder but takes no hand-over.
  Result<AppHandle*> build(AppConfig config, std::vector<std::string> argv);

 private:
  std::optional<SecondStartHandler> on_second_start_;
  std::filesystem::path data_folder_;
  bool url_opener_ = false;
  CommandHandler commands_;
  SetupHook setup_;
};

enum class RunEvent { ready, exit_requested, exit };

// Runs the event loop on the main thread; the setup hook runs once when the loop is ready,
// before any other event. Ends the process with the loop's exit code; a failing setup hook
// stops it with "Failed to setup app: {}".
[[noreturn]] void run(AppHandle* app, std::function<void(AppHandle*, RunEvent)> on_event);

// Ends the event loop with this code; from any thread. The last window destroyed ends it with 0.
void exit(AppHandle* app, int code);

// The configuration the application was built from; read-only after the build.
const AppConfig& app_config(const AppHandle* app);

struct WindowSettings {
  std::string label;
  std::string page;  // path in the asset table without the leading "/", e.g. "index.html"
  std::string title;
  double width = 800, height = 600;  // inner size, logical pixels
  std::optional<double> min_width, min_height;
  bool visible = true;
  bool centered = false;
};

// A window by label; operations on a window that is gone fail. focus() raises and focuses a
// shown window and fails for a hidden one.
class Window {
 public:
  Window(AppHandle* app, std::string label) : app_(app), label_(std::move(label)) {}
  const std::string& label() const { return label_; }
  Status unminimize() const;
  Status show() const;
  Status focus() const;

 private:
  AppHandle* app_;
  std::string label_;
};

// Refused when a window with this label exists. Returns once the window exists or failed.
Result<Window> build_window(AppHandle* app, WindowSettings settings);
std::optional<Window> find_window(AppHandle* app, std::string_view label);

// Emits an application event to the listeners of every page; the payload is JSON text. From any
// thread; it returns at once.
void emit(AppHandle* app, std::string_view event, std::string payload_json);

// Opens an address (anything with a scheme, e.g. "https://...") or a local path (a folder or a
// file, absolute or relative) with the system's default handler.
Status open_with_default_handler(std::string_view url_or_path);

}  // namespace wendle::shell
