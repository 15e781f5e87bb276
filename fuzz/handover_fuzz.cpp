// The single-instance hand-over decoder on arbitrary bytes: whatever it makes of a message
// must encode and decode again to the same working directory and arguments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/shell/handover.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view message(reinterpret_cast<const char*>(data), size);
  wendle::shell::Handover h = wendle::shell::decode_handover(message);
  if (h.args.empty()) std::abort();
  wendle::shell::Handover again =
      wendle::shell::decode_handover(wendle::shell::encode_handover(h.cwd, h.args));
  if (again.cwd != h.cwd || again.args != h.args) std::abort();
  return 0;
}
