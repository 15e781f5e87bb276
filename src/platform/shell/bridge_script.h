#pragma once
// The script the shell puts into its pages at document start, before the page's own scripts.
#include <string>
#include <string_view>

namespace wendle::shell {

// The name of the script message handler the bridge posts to.
inline constexpr std::string_view kBridgeHandler = "wendle";

// Defines window.__WENDLE__ (see shell.h); with_opener adds the URL opener's group, whose
// built-ins the capability list decides like any other.
std::string bridge_script(bool with_opener);

// A script that hands one event to the page's listeners with these ids.
std::string event_delivery_script(std::string_view ids_json, std::string_view event,
                                  std::string_view payload_json);

}  // namespace wendle::shell
