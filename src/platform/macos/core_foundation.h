#pragma once
// Stand-ins for the few Core Foundation calls the program makes: building the one-entry
// options dictionary for the accessibility trust question, and releasing it.
#include <cstdint>
#include <utility>
#include <vector>

namespace wendle::macos {

using CFTypeRef = const void*;
using CFIndex = std::intptr_t;

struct CFDictionary {
  std::vector<std::pair<CFTypeRef, CFTypeRef>> entries;
};
using CFDictionaryRef = const CFDictionary*;

// The boolean value true, as a dictionary value.
extern const CFTypeRef CF_TRUE;

// A new dictionary of `count` key/value pairs, owned by the caller until CFRelease. The
// allocator and the callbacks are accepted for the call's shape and ignored.
CFDictionaryRef CFDictionaryCreate(CFTypeRef allocator, const void** keys, const void** values,
                                   CFIndex count, const void* key_callbacks,
                                   const void* value_callbacks);

// Releases an object made by a Create call; the stand-in only makes dictionaries.
void CFRelease(CFTypeRef object);

// The value stored under `key`, or nullptr.
CFTypeRef dictionary_value(CFDictionaryRef dict, CFTypeRef key);

}  // namespace wendle::macos
