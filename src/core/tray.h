#pragma once
// The tray icon's tooltip and menu, kept in step with the State.

namespace wendle {

// Tells the page to refresh and rebuilds the tray's tooltip and menu. Does nothing while
// Core holds no application handle. The caller must not hold the state lock.
void refresh_tray();

}  // namespace wendle
