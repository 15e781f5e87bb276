#include "platform/os/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/os/fd_io.h"

namespace wendle {
namespace {

// flock, not fcntl: its locks belong to the open file, so two threads of one process exclude
// each other as two processes do.
int locked_folder(const std::filesystem::path& folder, int operation) {
  const int fd = open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return -1;
  int rc;
  do {
    rc = ::flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd);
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

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

}  // namespace wendle
