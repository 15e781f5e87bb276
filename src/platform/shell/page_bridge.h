#pragma once
// The page bridge of one window: the user script, the script message handler with its replies,
// the capability check of built-ins and the built-ins this shell carries out.
#include "platform/shell/app_state.h"

namespace wendle::shell {

// Adds the bridge script (when the configuration asks for it) and the message handler to the
// window's content manager. Call before the page loads.
void attach_page_bridge(WindowState* window);
// Stops answering the window's page; its pending calls are refused.
void detach_page_bridge(WindowState* window);

// Whether the built-in `name` is on the capability list of `label`.
bool builtin_allowed(const AppConfig& config, std::string_view label, std::string_view name);

}  // namespace wendle::shell
