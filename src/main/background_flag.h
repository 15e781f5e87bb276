#pragma once
#include <string>
#include <vector>

namespace wendle {

// True when one argument is exactly "--background": same bytes, same length, same case.
bool has_background_flag(const std::vector<std::string>& args);

}  // namespace wendle
