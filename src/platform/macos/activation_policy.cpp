#include "platform/macos/activation_policy.h"

namespace wendle::macos {

void set_activation_policy_accessory() {}

}  // namespace wendle::macos
