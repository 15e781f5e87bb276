#pragma once
// Folders and files of this user alone: the data folder holds every bookmark of every browser
// and every client id, so nothing the program makes there is open to other local users.
#include <filesystem>

#include "platform/os/result.h"

namespace wendle {

inline constexpr unsigned kPrivateFolderMode = 0700;
inline constexpr unsigned kPrivateFileMode = 0600;

// Creates `folder` and each of its missing parents with kPrivateFolderMode (less the umask);
// folders that exist already keep their mode.
Status create_private_folders(const std::filesystem::path& folder);

// Takes every access of group and others away from `folder` when it is this user's; the
// owner's own bits stay. A folder of another user is left as it is.
Status narrow_to_owner(const std::filesystem::path& folder);

}  // namespace wendle
