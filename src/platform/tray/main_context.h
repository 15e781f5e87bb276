#pragma once
// Running work on GLib's default main context, where the tray's D-Bus objects live.
#include <functional>

namespace wendle::tray {

// Runs `fn` on the default main context and returns when it has run: at once on this thread
// when it owns the context or can take it (nobody runs the loop), else on the loop's thread.
void run_on_main_context(const std::function<void()>& fn);

// Runs `fn` on the default main context without waiting for it (possibly at once, as above).
void post_to_main_context(std::function<void()> fn);

}  // namespace wendle::tray
