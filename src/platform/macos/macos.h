#pragma once
// Stand-ins for macOS interfaces that have no Linux counterpart. They answer what a Linux
// desktop has (no accessibility trust); tests may set another answer.
#include <optional>

namespace wendle::macos {

// Whether this process is trusted for accessibility (macOS: AXIsProcessTrusted).
bool AXIsProcessTrusted();

// Tests only: the answer AXIsProcessTrusted gives; nullopt restores the platform's own.
void set_process_trusted_for_tests(std::optional<bool> answer);

}  // namespace wendle::macos
