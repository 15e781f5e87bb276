#include "main/background_flag.h"

#include <algorithm>

namespace wendle {

bool has_background_flag(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), "--background") != args.end();
}

}  // namespace wendle
