#pragma once
// Stand-ins for macOS interfaces that have no Linux counterpart. They answer what a Linux
// desktop has (no accessibility trust); tests may set another answer.
#include <optional>

#include "platform/macos/core_foundation.h"

namespace wendle::macos {

// Whether this process is trusted for accessibility (macOS: AXIsProcessTrusted).
bool AXIsProcessTrusted();

// The options key that asks macOS to show its own prompt when the process is not trusted.
extern const CFTypeRef kAXTrustedCheckOptionPrompt;

// AXIsProcessTrusted with options; kAXTrustedCheckOptionPrompt = CF_TRUE asks for the prompt.
bool AXIsProcessTrustedWithOptions(CFDictionaryRef options);

// Tests only: the answer AXIsProcessTrusted gives; nullopt restores the platform's own.
void set_process_trusted_for_tests(std::optional<bool> answer);

// Tests only: how many calls of AXIsProcessTrustedWithOptions asked for the prompt.
int trust_prompts_for_tests();

}  // namespace wendle::macos
