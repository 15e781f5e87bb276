#include "core/login_item.h"

#include <mutex>
#include <system_error>

#include "core/app_identity.h"
#include "platform/os/atomic_file.h"
#include "platform/os/executable_path.h"
#include "platform/os/home_dir.h"
#include "platform/os/posix_file.h"
#include "platform/os/unicode_text.h"

namespace wendle {
namespace {

bool names_app_bundle(const std::filesystem::path& p) {
  const std::string name = p.filename().string();
  const std::size_t dot = name.rfind('.');
  return dot != std::string::npos && name.compare(dot + 1, std::string::npos, "app") == 0;
}

// Only "&" and "<" can end the string element early or start markup inside it.
std::string escape_xml_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    if (ch == '&') {
      out += "&amp;";
    } else if (ch == '<') {
      out += "&lt;";
    } else {
      out += ch;
    }
  }
  return out;
}

// Held across reading and changing the login item, so that changes do not interleave.
std::mutex& login_item_mutex() {
  static auto* mutex = new std::mutex;  // used by detached click threads up to the end
  return *mutex;
}

Status write_login_item(bool on) {
  const std::optional<std::filesystem::path> path = launch_agent_path();
  if (!path) return fail("no HOME");
  if (!on) {
    return remove_file_if_present(*path);
  }
  Result<std::filesystem::path> exe = executable_path();
  if (!exe) return fail("cannot find the program's own path: " + exe.error());
  const std::string app = utf8_lossy(app_bundle_path(*exe).string());
  std::error_code ec;
  // New folders get 0777 before the umask, which is what create_directories does.
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return fail("cannot create " + path->parent_path().string() + ": " + ec.message());
  return write_file_atomically(*path, launch_agent_plist(app));
}

}  // namespace

std::optional<std::filesystem::path> launch_agent_path() {
  const std::optional<std::filesystem::path> home = home_dir();
  if (!home) return std::nullopt;
  std::string name = "Library/LaunchAgents/";
  name += kAppIdentifier;
  name += ".plist";
  return *home / name;
}

std::filesystem::path app_bundle_path(const std::filesystem::path& executable) {
  for (std::filesystem::path p = executable; p.has_filename(); p = p.parent_path()) {
    if (names_app_bundle(p)) return p;
  }
  return executable;
}

std::string launch_agent_plist(std::string_view app_path) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\"><dict>\n"
      "<key>Label</key><string>";
  text += kAppIdentifier;
  text +=
      "</string>\n"
      "<key>ProgramArguments</key><array><string>/usr/bin/open</string><string>-g</string>"
      "<string>-a</string><string>";
  text += escape_xml_text(app_path);
  text +=
      "</string><string>--args</string><string>--background</string></array>\n"
      "<key>RunAtLoad</key><true/>\n"
      "</dict></plist>\n";
  return text;
}

Status set_autostart(bool on) {
  std::lock_guard<std::mutex> guard(login_item_mutex());
  return write_login_item(on);
}

Status toggle_autostart() {
  std::lock_guard<std::mutex> guard(login_item_mutex());
  return write_login_item(!autostart_enabled());
}

bool autostart_enabled() {
  const std::optional<std::filesystem::path> path = launch_agent_path();
  return path && file_size_of(*path).has_value();
}

}  // namespace wendle
