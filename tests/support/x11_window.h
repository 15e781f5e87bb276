#pragma once
// Talking to windows on the test's X server as a user's window manager would, and reading what
// they show of themselves through the command-line X tools.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace wendle::test {

// Asks the window to close, as a title bar's close button does (WM_DELETE_WINDOW).
bool request_close(unsigned long window);

// Standard output of an X tool (xdotool, xprop) run with these arguments; empty on failure.
std::string x_tool(const std::string& program, const std::vector<std::string>& args);

// The id of the one visible window titled exactly `title`, waiting up to `wait` for it.
std::optional<unsigned long> visible_window(const std::string& title,
                                            std::chrono::milliseconds wait);

}  // namespace wendle::test
