#pragma once
// Who the program is: its identifier (the data folder's and the login item's name) and version.
#include <string_view>

namespace wendle {

inline constexpr std::string_view APP_IDENTIFIER = "com.quorvikworks.wendle";

}  // namespace wendle
