#include "platform/macos/macos.h"

#include <atomic>

namespace wendle::macos {

namespace {
// -1: the platform's answer; 0 / 1: set by a test.
std::atomic<int> trusted_override{-1};
}  // namespace

bool AXIsProcessTrusted() {
  int v = trusted_override.load();
  if (v >= 0) return v == 1;
  return false;
}

void set_process_trusted_for_tests(std::optional<bool> answer) {
  trusted_override.store(answer ? (*answer ? 1 : 0) : -1);
}

}  // namespace wendle::macos
