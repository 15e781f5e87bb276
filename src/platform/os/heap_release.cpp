#include "platform/os/heap_release.h"

#include <cstdlib>  // defines __GLIBC__ on glibc

#include "platform/os/debounced_call.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace wendle {

void release_free_heap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void release_free_heap_soon() {
  // Never destroyed: request threads may still ask while the process exits.
  static DebouncedCall* const release = new DebouncedCall(kHeapReleaseDelay, release_free_heap);
  release->request();
}

}  // namespace wendle
