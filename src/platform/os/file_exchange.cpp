#include "platform/os/file_exchange.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2 (glibc 2.28 and later)

#include <cerrno>

#include "platform/os/fd_io.h"

namespace wendle {

Result<ExchangeOutcome> exchange_files(const std::filesystem::path& a,
                                       const std::filesystem::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
    switch (errno) {
      // EINVAL: a file system without the flag (FAT, NFS); ENOSYS: a kernel or a
      // sandbox without the call; EOPNOTSUPP: some FUSE file systems.
      case EINVAL:
      case ENOSYS:
      case EOPNOTSUPP:
        return ExchangeOutcome::unsupported;
      case ENOENT:
        return ExchangeOutcome::missing;
      default:
        return os_error("cannot rename", a);
    }
  }
  // As after a rename: the swap survives a power cut only once the folder is on the disk.
  sync_folder_of(b);
  return ExchangeOutcome::exchanged;
}

}  // namespace wendle
