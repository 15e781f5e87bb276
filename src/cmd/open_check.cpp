#include "cmd/commands.h"
#include "core/login_item.h"
#include "core/tray.h"
#include "platform/json/json_writer.h"
#include "platform/macos/core_foundation.h"
#include "platform/macos/macos.h"
#include "platform/os/process.h"

#ifndef WENDLE_EXTENSION_PAGE_URL
#error "the build sets WENDLE_EXTENSION_PAGE_URL"
#endif

namespace wendle {
namespace {

constexpr std::string_view kLoginItemsSettings =
    "x-apple.systempreferences:com.apple.LoginItems-Settings.extension";

void open_startup() {
  if (!set_autostart(true)) (void)run_process("open", {std::string(kLoginItemsSettings)});
  refresh_tray();
}

void open_automation() {
  (void)run_process("open", {"-g", "-b", std::string(kSystemEventsBundleId)});
  if (automation_permission(true) != 0) open_security_pane("Privacy_Automation");
}

void open_accessibility() {
  const void* keys[] = {macos::kAXTrustedCheckOptionPrompt};
  const void* values[] = {macos::CF_TRUE};
  macos::CFDictionaryRef options =
      macos::CFDictionaryCreate(nullptr, keys, values, 1, nullptr, nullptr);
  (void)macos::AXIsProcessTrustedWithOptions(options);
  macos::CFRelease(options);
  open_security_pane("Privacy_Accessibility");
}

}  // namespace

std::string open_check(std::string_view id) {
  if (id == "disk") {
    open_security_pane("Privacy_AllFiles");
  } else if (id == "startup") {
    open_startup();
  } else if (id == "extension") {
    std::string out;
    append_json_string(out, WENDLE_EXTENSION_PAGE_URL);
    return out;
  } else if (id == "automation") {
    open_automation();
  } else if (id == "accessibility") {
    open_accessibility();
  }
  return std::string(kNullAnswer);
}

}  // namespace wendle
