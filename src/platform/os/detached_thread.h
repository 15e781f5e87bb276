#pragma once
// Starting a thread that nobody joins, with an explicit stack size, as an error value instead of
// an exception: callers decide what an unstartable thread means for them.
#include <cstddef>
#include <functional>

#include "platform/os/result.h"

namespace wendle {

inline constexpr std::size_t kDefaultThreadStackBytes = std::size_t{2} * 1024 * 1024;

// Runs `body` on a new detached thread. Fails when the system refuses the thread; `body` is
// then destroyed without running.
Status start_detached_thread(std::function<void()> body,
                             std::size_t stack_bytes = kDefaultThreadStackBytes);

}  // namespace wendle
