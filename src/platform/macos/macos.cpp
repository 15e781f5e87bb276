#include "platform/macos/macos.h"

#include <atomic>

namespace wendle::macos {

namespace {
// -1: the platform's answer; 0 / 1: set by a test.
std::atomic<int> trusted_override{-1};
std::atomic<int> prompts{0};
const char g_prompt_key = 0;
}  // namespace

const CFTypeRef kAXTrustedCheckOptionPrompt = &g_prompt_key;

bool AXIsProcessTrusted() {
  int v = trusted_override.load();
  if (v >= 0) return v == 1;
  return false;
}

bool AXIsProcessTrustedWithOptions(CFDictionaryRef options) {
  // Linux has no prompt to show; the request is counted for tests.
  if (dictionary_value(options, kAXTrustedCheckOptionPrompt) == CF_TRUE) prompts.fetch_add(1);
  return AXIsProcessTrusted();
}

void set_process_trusted_for_tests(std::optional<bool> answer) {
  trusted_override.store(answer ? (*answer ? 1 : 0) : -1);
}

int trust_prompts_for_tests() { return prompts.load(); }

}  // namespace wendle::macos
