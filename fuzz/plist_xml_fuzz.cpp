// The XML property-list reader on arbitrary bytes. What it accepts must write in the binary
// form and read back as the same document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/plist/plist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto doc = wendle::plist::read_xml_plist(bytes);
  if (!doc) return 0;
  auto written = wendle::plist::write_binary_plist(*doc);
  if (!written) std::abort();
  auto again = wendle::plist::read_binary_plist(*written);
  if (!again || !(*again == *doc)) std::abort();
  return 0;
}
