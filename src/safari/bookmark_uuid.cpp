#include "safari/bookmark_uuid.h"

#include <time.h>
#include <unistd.h>

#include <atomic>

namespace wendle {

namespace {
__extension__ typedef unsigned __int128 u128;

// The one process-wide counter; each identifier takes the next value.
std::atomic<std::uint64_t> uuid_counter{0};
}  // namespace

std::string bookmark_uuid_text(std::uint64_t hi, std::uint64_t lo) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) out.push_back('-');
    std::uint64_t word = i < 16 ? hi : lo;
    int shift = 4 * (15 - (i % 16));
    out.push_back(digits[(word >> shift) & 0xF]);
  }
  return out;
}

std::string new_bookmark_uuid() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  u128 n = 0;
  if (ts.tv_sec >= 0)
    n = static_cast<u128>(ts.tv_sec) * 1000000000u + static_cast<u128>(ts.tv_nsec);
  std::uint64_t k = uuid_counter.fetch_add(1);
  u128 v = n ^ (static_cast<u128>(k) * 0x9e3779b97f4a7c15ULL) ^
           (static_cast<u128>(static_cast<std::uint32_t>(getpid())) << 64);
  return bookmark_uuid_text(static_cast<std::uint64_t>(v >> 64), static_cast<std::uint64_t>(v));
}

}  // namespace wendle
