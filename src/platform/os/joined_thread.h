#pragma once
// Running a body on a thread of its own with an explicit stack size and waiting for it: for work
// whose stack needs are larger than the caller's.
#include <cstddef>
#include <functional>

#include "platform/os/result.h"

namespace wendle {

// Runs `body` on a new thread with a stack of `stack_bytes` and returns when it has ended. Fails,
// with the system's description of the error, when the thread cannot be started; `body` has then
// not run.
Status run_on_thread_and_wait(const std::function<void()>& body, std::size_t stack_bytes);

}  // namespace wendle
