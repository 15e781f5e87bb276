#pragma once
// What tests need of Core beyond the program's own use; of src/ only src/core includes it
// (scripts/check-layers.sh): the program fills the Core once and keeps it for good.
#include <cstddef>

namespace wendle {

// Empties the process-wide slot, so that the next init_core fills it again: each test of a
// binary starts as it would in a process of its own.
void reset_core_for_tests();

// How many callers of wait_for_change are waiting. Once it counts a caller, a change made after
// that reaches it in its wait, never in the gap before.
std::size_t waiters_for_tests();

}  // namespace wendle
