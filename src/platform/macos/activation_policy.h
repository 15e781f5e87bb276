#pragma once
// The application's activation policy (macOS: setActivationPolicy:).

namespace wendle::macos {

// Accessory: no Dock icon and no menu bar of the program's own. Linux has no such policy, so
// this does nothing there; there is nothing to fail.
void set_activation_policy_accessory();

}  // namespace wendle::macos
