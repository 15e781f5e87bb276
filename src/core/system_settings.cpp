#include <string>

#include "core/login_item.h"
#include "platform/macos/apple_events.h"
#include "platform/os/process.h"

namespace wendle {

std::int32_t automation_permission(bool ask) {
  macos::AEDesc target;
  if (macos::AECreateDesc(macos::DESC_TYPE_BUNDLE_ID, SYSTEM_EVENTS_BUNDLE_ID.data(),
                          SYSTEM_EVENTS_BUNDLE_ID.size(), &target) != 0) {
    return -1;
  }
  const macos::OSStatus status = macos::AEDeterminePermissionToAutomateTarget(
      &target, macos::EVENT_WILDCARD, macos::EVENT_WILDCARD, ask);
  macos::AEDisposeDesc(&target);
  return status;
}

void open_security_pane(std::string_view anchor) {
  std::string url(SECURITY_PANE_PREFIX);
  url += anchor;
  (void)run_process("open", {url});
}

}  // namespace wendle
