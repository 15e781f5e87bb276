#pragma once
// The parts of Core that only src/core touches.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "core/core.h"

namespace wendle {

struct Core::Internals {
  // Waiters compare rev and wake under this small lock and wait on it; notifiers take it
  // once after their change and before notifying, so a change that lands between a
  // waiter's comparison and its wait is not lost. Never held for longer than a comparison.
  std::mutex change_mutex;
  std::size_t waiters = 0;  // callers inside wait_for_change; guarded by change_mutex

  std::mutex port_mutex;              // the port lock
  std::optional<std::uint16_t> port;  // guarded by port_mutex

  // Serialises appends to and trims of the activity log, so that a trim never drops a line
  // appended while it rewrote the file.
  std::mutex log_mutex;

  std::string save_buffer;  // reused by save_state; guarded by the state lock
};

}  // namespace wendle
