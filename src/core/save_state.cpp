#include <cstdio>
#include <cstdlib>

#include "core/core.h"
#include "core/core_internals.h"
#include "model/state_json.h"
#include "platform/os/atomic_file.h"
#include "platform/os/private_folder.h"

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
  // A failure is dropped: "state.json" keeps its last content, the next save writes it all.
  (void)write_file_atomically(c.data_dir / "state.json", buffer, c.data_dir / "state.json.tmp",
                              kPrivateFileMode);
}

}  // namespace wendle
