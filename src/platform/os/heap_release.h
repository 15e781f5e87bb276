#pragma once
// Giving memory that the allocator holds free back to the system.
namespace wendle {

// Returns the free pages of every malloc arena to the system (glibc's malloc_trim; nothing
// where the C library has no such call). A large pass leaves most of its peak free but
// resident, spread over the arenas of the request threads, which reuse little of it. Takes
// time in proportion to the heap (tens of milliseconds for 300 MiB): call it with no lock held.
void release_free_heap();

}  // namespace wendle
