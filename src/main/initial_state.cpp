#include "main/initial_state.h"

#include "model/state_json.h"
#include "platform/os/posix_file.h"

namespace wendle {

State load_initial_state(const std::filesystem::path& data_dir) {
  auto bytes = read_whole_file(data_dir / "state.json");
  if (!bytes) return State{};
  auto state = read_state(*bytes);
  if (!state) return State{};
  return std::move(*state);
}

}  // namespace wendle
