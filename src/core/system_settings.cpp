#include <string>

#include "core/login_item.h"
#include "platform/macos/apple_events.h"
#include "platform/os/process.h"

namespace wendle {

std::int32_t automation_permission(bool ask) {
  macos::AEDesc target;
  if (macos::AECreateDesc(macos::kDescTypeBundleId, kSystemEventsBundleId.data(),
                          kSystemEventsBundleId.size(), &target) != 0) {
    return -1;
  }
  const macos::OSStatus status = macos::AEDeterminePermissionToAutomateTarget(
      &target, macos::kEventWildcard, macos::kEventWildcard, ask);
  macos::AEDisposeDesc(&target);
  return status;
}

void open_security_pane(std::string_view anchor) {
  std::string url(kSecurityPanePrefix);
  url += anchor;
  (void)run_process("open", {url});
}

}  // namespace wendle
