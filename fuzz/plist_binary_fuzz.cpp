// The binary property-list reader on arbitrary bytes. What it accepts must write back and
// read again as the same document, and the Safari mapping must cope with whatever it reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/plist/plist.h"
#include "safari/safari_plist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto doc = wendle::plist::read_binary_plist(bytes);
  if (!doc) return 0;
  auto written = wendle::plist::write_binary_plist(*doc);
  if (!written) std::abort();
  auto again = wendle::plist::read_binary_plist(*written);
  if (!again || !(*again == *doc)) std::abort();
  if (auto tree = wendle::read_safari(bytes)) {
    wendle::rebuild_safari(*doc, *tree);
    if (!wendle::plist::write_binary_plist(*doc)) std::abort();
  }
  return 0;
}
