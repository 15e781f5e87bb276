#include "platform/os/home_dir.h"

#include <cstdlib>

namespace wendle {

std::optional<std::filesystem::path> home_dir() {
  return home_dir([](const char* name) -> const char* { return std::getenv(name); });
}

std::optional<std::filesystem::path> home_dir(const char* (*getenv_fn)(const char*)) {
  const char* home = getenv_fn("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  return std::filesystem::path(home);
}

}  // namespace wendle
