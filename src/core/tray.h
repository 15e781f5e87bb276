#pragma once
// The tray icon's tooltip and menu, kept in step with the State.
#include <cstdint>

namespace wendle {

// Tells the page to refresh and rebuilds the tray's tooltip and menu. Does nothing while
// Core holds no application handle. The caller must not hold the state lock.
void refresh_tray();

// Tests only: how many times refresh_tray has been called, with or without a handle.
std::uint64_t tray_refreshes_for_tests();

}  // namespace wendle
