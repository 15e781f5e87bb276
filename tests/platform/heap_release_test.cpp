// Freed memory in the middle of an arena stays resident until it is handed back.
#include "platform/os/heap_release.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace wendle {
namespace {

long rss_anon_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("RssAnon:", 0) == 0) return std::strtol(line.c_str() + 8, nullptr, 10);
  return -1;
}

bool sanitized() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

// 64 MiB in 1 KiB pieces on a thread of its own (so in an arena other than the main one), then
// every piece freed but one in 256: the pins keep the arena from shrinking by itself.
std::vector<void*> fragment_another_arena() {
  constexpr std::size_t kPieces = 64 * 1024, kPiece = 1024, kPinEvery = 256;
  std::vector<void*> pins;
  std::thread([&] {
    std::vector<void*> all(kPieces);
    for (void*& p : all) {
      p = std::malloc(kPiece);
      std::memset(p, 1, kPiece);
    }
    for (std::size_t i = 0; i < kPieces; ++i) {
      if (i % kPinEvery == 0) {
        pins.push_back(all[i]);
      } else {
        std::free(all[i]);
      }
    }
  }).join();
  return pins;
}

TEST(HeapRelease, GivesBackFreedPagesOfAnotherThreadsArena) {
  if (sanitized()) GTEST_SKIP() << "the sanitizer's allocator keeps its own heap";
  const std::vector<void*> pins = fragment_another_arena();
  const long before = rss_anon_kib();
  release_free_heap();
  const long after = rss_anon_kib();
  for (void* p : pins) std::free(p);
  EXPECT_LT(after, before - 32 * 1024)
      << "RssAnon " << before << " kB before, " << after << " kB after";
}

// Asked for, the release comes by itself a little later; the asker goes on at once.
TEST(HeapRelease, SoonGivesThemBackAfterTheDelay) {
  if (sanitized()) GTEST_SKIP() << "the sanitizer's allocator keeps its own heap";
  const std::vector<void*> pins = fragment_another_arena();
  const long before = rss_anon_kib();
  release_free_heap_soon();
  release_free_heap_soon();
  EXPECT_GT(rss_anon_kib(), before - 32 * 1024) << "released before the delay";
  const auto end = std::chrono::steady_clock::now() + kHeapReleaseDelay + std::chrono::seconds(10);
  long after = before;
  while (std::chrono::steady_clock::now() < end && after >= before - 32 * 1024) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    after = rss_anon_kib();
  }
  for (void* p : pins) std::free(p);
  EXPECT_LT(after, before - 32 * 1024)
      << "RssAnon " << before << " kB before, " << after << " kB after";
}

}  // namespace
}  // namespace wendle
