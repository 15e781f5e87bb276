#include "platform/os/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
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

std::optional<FolderLock> FolderLock::shared(const std::filesystem::path& folder,
                                             std::chrono::milliseconds wait) {
  // Polled: flock has no timed wait, and a holder (another user's, before the folder was
  // closed to them) may keep the folder as long as it likes.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    const int fd = locked_folder(folder, LOCK_SH | LOCK_NB);
    if (fd >= 0) return FolderLock(fd);
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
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

bool FolderLock::held_by_others_only(const std::filesystem::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return false;
  char id[64];
  std::snprintf(id, sizeof(id), "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  bool listed = false;
  std::string line;
  // "1: FLOCK  ADVISORY  WRITE 4242 fe:00:247066 0 EOF"; a waiter's line has "->" after the number.
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, advisory, access, pid, file;
    fields >> number >> kind >> advisory >> access >> pid >> file;
    if (kind != "FLOCK" || file != id) continue;
    listed = true;
    // The taker's pid, 0 when it is gone or out of sight; its folder in /proc shows its user.
    struct stat taker {};
    if (pid != "0" && ::stat(("/proc/" + pid).c_str(), &taker) == 0 && taker.st_uid == geteuid())
      return false;
  }
  return listed;
}

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

}  // namespace wendle
