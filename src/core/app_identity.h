#pragma once
// Who the program is: its identifier, which names the data folder and the login item.
#include <string_view>

namespace wendle {

inline constexpr std::string_view kAppIdentifier = "com.quorvikworks.wendle";

}  // namespace wendle
