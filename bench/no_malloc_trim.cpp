// malloc_trim that does nothing, for LD_PRELOAD: the same build with the heap release stubbed
// out, as the yardstick of bench/trim_side_by_side.sh.
#include <cstddef>

extern "C" int malloc_trim(std::size_t /*pad*/) { return 0; }
