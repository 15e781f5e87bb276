#include "core/safari_file.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/os/home_dir.h"

namespace wendle {

std::optional<std::filesystem::path> safari_file() {
  const std::optional<std::filesystem::path> home = home_dir();
  if (!home) return std::nullopt;
  return *home / "Library/Safari/Bookmarks.plist";
}

bool safari_readable() {
  auto file = safari_file();
  if (!file) return false;
  int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace wendle
