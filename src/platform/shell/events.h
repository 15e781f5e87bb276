#pragma once
// Listeners of application events, by window; main thread only.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/shell/app_state.h"

namespace wendle::shell {

std::uint64_t add_listener(AppHandle* app, std::string_view window_label, std::string event);
void remove_listener(AppHandle* app, std::string_view window_label, std::uint64_t id);
// A window that is gone or loads a new page keeps none.
void forget_listeners(AppHandle* app, std::string_view window_label);

}  // namespace wendle::shell
