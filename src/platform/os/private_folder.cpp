#include "platform/os/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/fd_io.h"

namespace wendle {

Status create_private_folders(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder.lexically_normal();
  if (::mkdir(path.c_str(), kPrivateFolderMode) == 0) return {};
  if (errno == ENOENT) {
    // The parents first, each as private as the folder; the root always exists, so this ends.
    const std::filesystem::path parent = path.parent_path();
    if (parent.empty() || parent == path) return os_error("cannot create", path);
    if (Status made = create_private_folders(parent); !made) return made;
    if (::mkdir(path.c_str(), kPrivateFolderMode) == 0) return {};
  }
  // Made meanwhile by someone else, or there from the start: fine when it is a folder.
  const int error = errno;
  struct stat st {};
  if (error == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  errno = error;
  return os_error("cannot create", path);
}

Status narrow_to_owner(const std::filesystem::path& folder) {
  const int fd = open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return os_error("cannot open", folder);
  struct stat st {};
  Status done;
  if (::fstat(fd, &st) != 0) {
    done = os_error("cannot read the mode of", folder);
  } else if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0 &&
             ::fchmod(fd, st.st_mode & kPrivateFolderMode) != 0) {
    done = os_error("cannot narrow the mode of", folder);
  }
  ::close(fd);
  return done;
}

}  // namespace wendle
