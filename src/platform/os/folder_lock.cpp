#include "platform/os/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/os/fd_io.h"

namespace wendle {
namespace {

// flock, not fcntl: its locks belong to the open file, so two threads of one process exclude
// each other as two processes do.
// Keeps errno of the failed call.
int locked_folder(const std::filesystem::path& folder, int operation) {
  const int fd = open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return -1;
  int rc;
  do {
    rc = ::flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

std::optional<FolderLock> FolderLock::shared(const std::filesystem::path& folder) {
  const int fd = locked_folder(folder, LOCK_SH);
  if (fd < 0) return std::nullopt;
  return FolderLock(fd);
}

std::optional<FolderLock> FolderLock::try_alone(const std::filesystem::path& folder) {
  const int fd = locked_folder(folder, LOCK_EX | LOCK_NB);
  if (fd < 0) return std::nullopt;
  return FolderLock(fd);
}

Result<std::optional<FolderLock>> FolderLock::try_alone_or_held(
    const std::filesystem::path& folder) {
  errno = 0;
  const int fd = locked_folder(folder, LOCK_EX | LOCK_NB);
  if (fd >= 0) return std::optional<FolderLock>(FolderLock(fd));
  if (errno == EWOULDBLOCK) return std::optional<FolderLock>();
  return fail("cannot lock " + folder.string() + ": " + std::strerror(errno));
}

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

}  // namespace wendle
