#pragma once
// Giving memory that the allocator holds free back to the system.
#include <chrono>

namespace wendle {

// How long after the last ask the heap is handed back: passes in a row reuse what the one
// before freed, and ask again before this has passed.
inline constexpr std::chrono::milliseconds kHeapReleaseDelay{3000};

// Returns the free pages of every malloc arena to the system (glibc's malloc_trim; nothing
// where the C library has no such call). A large pass leaves most of its peak free but
// resident, spread over the arenas of the request threads, which reuse little of it. Takes
// time in proportion to the whole heap, not to what was freed (tens of milliseconds for
// 300 MiB): call it with no lock held.
void release_free_heap();

// Asks for one release_free_heap on a thread of its own, kHeapReleaseDelay after the last
// ask; returns at once, so that no reply waits for it.
void release_free_heap_soon();

}  // namespace wendle
