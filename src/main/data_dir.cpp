#include "main/data_dir.h"

#include <cstdlib>

#include "core/app_identity.h"
#include "platform/os/home_dir.h"
#include "platform/os/private_folder.h"

namespace wendle {

Result<std::filesystem::path> user_data_root(const char* (*getenv_fn)(const char*)) {
  // An empty or relative XDG_DATA_HOME counts as unset (as the XDG rules say): a relative data
  // folder would land wherever the program was started.
  if (const char* xdg = getenv_fn("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/')
    return std::filesystem::path(xdg);
  if (std::optional<std::filesystem::path> home = home_dir(getenv_fn))
    return *home / ".local" / "share";
  return fail("the per-user data folder is unknown: neither XDG_DATA_HOME nor HOME is set");
}

Result<std::filesystem::path> app_data_dir() {
  auto root = user_data_root([](const char* name) -> const char* { return std::getenv(name); });
  if (!root) return root.failure();
  return *root / kAppIdentifier;
}

void prepare_data_dir(const std::filesystem::path& data_dir) {
  (void)create_private_folders(data_dir);
  (void)narrow_to_owner(data_dir);
  (void)create_private_folders(data_dir / "backups");
}

}  // namespace wendle
