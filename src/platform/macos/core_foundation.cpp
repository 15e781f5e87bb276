#include "platform/macos/core_foundation.h"

namespace wendle::macos {
namespace {
const char g_true = 1;
}  // namespace

const CFTypeRef CF_TRUE = &g_true;

CFDictionaryRef CFDictionaryCreate(CFTypeRef /*allocator*/, const void** keys, const void** values,
                                   CFIndex count, const void* /*key_callbacks*/,
                                   const void* /*value_callbacks*/) {
  auto* dict = new CFDictionary;
  for (CFIndex i = 0; i < count; ++i) dict->entries.emplace_back(keys[i], values[i]);
  return dict;
}

void CFRelease(CFTypeRef object) { delete static_cast<const CFDictionary*>(object); }

CFTypeRef dictionary_value(CFDictionaryRef dict, CFTypeRef key) {
  if (dict == nullptr) return nullptr;
  for (const auto& [k, v] : dict->entries) {
    if (k == key) return v;
  }
  return nullptr;
}

}  // namespace wendle::macos
