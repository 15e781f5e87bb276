#include "cmd/commands.h"
#include "cmd/ui_records.h"
#include "core/core.h"
#include "core/login_item.h"
#include "core/safari_file.h"
#include "platform/macos/macos.h"
#include "platform/os/process.h"

namespace wendle {

std::string get_checks() {
  std::vector<std::string> labels;
  {
    LockedState state = lock_state();
    labels.reserve(state->clients.size());
    for (const Client& c : state->clients) labels.push_back(c.label);
  }
  std::vector<Check> checks;
  checks.reserve(5);
  const bool extension_ok = labels.size() >= 2;  // Safari alone needs no extension
  checks.push_back({"extension", extension_ok, std::move(labels)});
  checks.push_back({"startup", autostart_enabled(), {}});
  checks.push_back({"disk", safari_readable(), {}});
  checks.push_back({"accessibility", macos::AXIsProcessTrusted(), {}});
  // System Events must run before macOS answers whether it may be automated.
  (void)run_process("open", {"-g", "-b", std::string(kSystemEventsBundleId)});
  checks.push_back({"automation", automation_permission(false) == 0, {}});
  return checks_json(checks);
}

}  // namespace wendle
