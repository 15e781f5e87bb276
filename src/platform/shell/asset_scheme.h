#pragma once
// Serving the asset table to the web views under the app's own scheme.
#include <string_view>

#include "platform/shell/app_state.h"

namespace wendle::shell {

inline constexpr std::string_view kAppScheme = "wendle";

// Registers the scheme with the application's web context.
void register_asset_scheme(AppHandle* app);

// True for an address of the app's own pages ("wendle://app/..."); everything else is refused
// as a navigation target and gets no answer from the bridge.
bool is_app_page(std::string_view uri);

}  // namespace wendle::shell
