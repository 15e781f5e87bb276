#pragma once
// The application configuration handed to the shell: one constant record built at start-up.
#include "platform/shell/shell.h"

namespace wendle {

inline constexpr std::string_view kProductName = "Wendle";

// The content security policy of the page, without the script hash sources that the shell adds.
std::string content_security_policy();

// The whole record: identity, policy, bridge, icons, package information, the default window
// icon, the capability of the window "main" and the embedded page files.
shell::AppConfig build_app_context(shell::AssetTable assets);

}  // namespace wendle
