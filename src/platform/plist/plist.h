#pragma once
// Reading and writing property lists: Apple's binary form both ways, the XML form for
// reading. Readers take untrusted bytes: they never crash, refuse nesting deeper than
// kMaxDepth containers, refuse reference cycles, and refuse files whose shared references
// would expand into far more values or bytes than the file itself holds. Failures say what
// went wrong and where (an object number and byte offset, or an XML position).
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/plist/plist_value.h"
#include "platform/os/result.h"

namespace wendle::plist {

// Containers nested deeper than this are refused by the readers and by the writer.
inline constexpr std::size_t kMaxDepth = 512;

// Binary when the bytes start with "bplist00", XML otherwise.
Result<Value> read_plist(std::string_view bytes);
Result<Value> read_binary_plist(std::string_view bytes);
Result<Value> read_xml_plist(std::string_view bytes);

// The binary form ("bplist00"), dictionary keys in their order. Equal strings, numbers,
// dates and data are stored once; containers never are, so every container is read back
// as its own value.
Result<std::string> write_binary_plist(const Value& root);

}  // namespace wendle::plist
