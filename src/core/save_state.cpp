#include <cstdio>
#include <cstdlib>

#include "core/core.h"
#include "core/core_internals.h"
#include "model/state_json.h"
#include "platform/os/posix_file.h"

namespace wendle {

void save_state(const LockedState& held) {
  Core& c = core();
  if (!held.owns_lock()) {
    std::fputs("save_state without the state lock\n", stderr);
    std::abort();
  }
  std::string& buffer = c.internals->save_buffer;
  buffer.clear();
  write_state(*held, buffer);
  const std::filesystem::path tmp = c.data_dir / "state.json.tmp";
  // The temporary file reaches the disk before the rename, so a crash leaves either the
  // previous "state.json" or the new one, never a short or empty file.
  if (!write_whole_file(tmp, buffer, /*sync=*/true)) return;
  (void)rename_file(tmp, c.data_dir / "state.json");
}

}  // namespace wendle
