// The State reader must never crash; a state it reads must be written and read back
// unchanged, and writing that again must give the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "model/state_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace wendle;
  const Result<State> first =
      read_state(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!first.ok()) return 0;

  const std::string text = write_state(first.value());
  const Result<State> second = read_state(text);
  if (!second.ok() || !(second.value() == first.value())) std::abort();
  if (write_state(second.value()) != text) std::abort();
  return 0;
}
