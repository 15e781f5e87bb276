#include "core/core.h"
#include "model/state_json.h"
#include "platform/os/posix_file.h"

namespace wendle {

void save_state() {
  Core& c = core();
  c.save_buffer.clear();
  write_state(c.state, c.save_buffer);
  const std::filesystem::path tmp = c.data_dir / "state.json.tmp";
  // The temporary file reaches the disk before the rename, so a crash leaves either the
  // previous "state.json" or the new one, never a short or empty file.
  if (!write_whole_file(tmp, c.save_buffer, /*sync=*/true)) return;
  (void)rename_file(tmp, c.data_dir / "state.json");
}

}  // namespace wendle
