#include "core/tray.h"

#include <atomic>

#include "core/core.h"

namespace wendle {
namespace {
std::atomic<std::uint64_t> g_refreshes{0};
}  // namespace

void refresh_tray() {
  g_refreshes.fetch_add(1, std::memory_order_relaxed);
  if (app_handle() == nullptr) return;
  // The page event, the status texts and the menu arrive with the desktop shell adapter;
  // until then there is nothing to refresh.
}

std::uint64_t tray_refreshes_for_tests() { return g_refreshes.load(std::memory_order_relaxed); }

}  // namespace wendle
