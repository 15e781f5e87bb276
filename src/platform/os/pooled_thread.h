#pragma once
// Short-lived threads on reused stacks. Starting a thread is cheap; mapping a fresh stack for
// it, faulting it in and unmapping it afterwards (with the TLB shootdowns an unmapping sends
// to every core) is what makes one thread per request expensive. These threads run on stacks
// of kPooledStackBytes (with a guard page below) kept in a small process-wide pool; a stack
// goes back to the pool once its thread has ended, and the pool unmaps what it cannot keep.
//
// Nobody waits for such a thread. Once its body has returned, the next start (or, when none
// comes, a reaper thread of the pool within a tenth of a second) joins it, only to take its
// stack back.
#include <cstddef>
#include <functional>

#include "platform/os/result.h"

namespace wendle {

inline constexpr std::size_t kPooledStackBytes = std::size_t{2} * 1024 * 1024;
// Stacks the pool keeps for reuse; more may be out at once.
inline constexpr std::size_t kPooledStacksKept = 64;

// Runs `body` on a new thread with a pooled stack. Fails when the system refuses the stack or
// the thread; `body` is then destroyed without running.
Status start_pooled_thread(std::function<void()> body);

// Stacks mapped by the pool right now: kept for reuse plus in use (for tests).
std::size_t pooled_stacks_mapped();

}  // namespace wendle
