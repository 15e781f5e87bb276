#include "platform/os/executable_path.h"

#include <system_error>

namespace wendle {

Result<std::filesystem::path> executable_path() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(ec.message());
  return p;
}

}  // namespace wendle
