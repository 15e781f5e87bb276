#include "platform/os/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/os/fd_io.h"
#include "platform/os/posix_file.h"

namespace wendle {
namespace {

// The permission bits and owner that the new file takes over from the one it replaces;
// none when the target is not a regular file (a file created for the first time).
std::optional<struct stat> replaced_file(const std::filesystem::path& target) {
  struct stat old {};
  if (::stat(target.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return std::nullopt;
  return old;
}

// Something may come to the temporary name between the removal and the create (another
// writer of the same file, or a link planted in that moment): the pair is tried again this
// many times before the write fails.
constexpr int kCreateAttempts = 5;

// A new file at `temp` that nothing else had open or linked before: what is at the name is
// removed first (a folder is not), and the create neither follows a link nor opens a file
// that exists.
Result<int> create_new_file(const std::filesystem::path& temp, mode_t mode) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    if (Status removed = remove_file_if_present(temp); !removed) return removed.failure();
    const int fd = open_retrying(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  return os_error("cannot open", temp);
}

// Gives the new temporary file the replaced file's owner and, exactly, its permission bits,
// whatever the umask. A failure of the owner is not the writer's: as another user than the
// target's owner, the owner stays this process's (fchown fails unless root, or only the group
// moves).
void take_over(int fd, const struct stat& old) {
  struct stat now {};
  if (::fstat(fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid))
    (void)::fchown(fd, old.st_uid, old.st_gid);
  // After the owner, whose change may clear set-id bits.
  (void)::fchmod(fd, old.st_mode & 07777);
}

}  // namespace

std::filesystem::path temp_path_for(const std::filesystem::path& target) {
  std::filesystem::path temp = target;
  temp += ".tmp";
  return temp;
}

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target, std::filesystem::path temp, int fd)
    : target_(std::move(target)), temp_(std::move(temp)), fd_(fd) {}

AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      fd_(std::exchange(other.fd_, -1)),
      stage_(other.stage_),
      failed_(std::move(other.failed_)) {}

AtomicFileWriter::~AtomicFileWriter() { close_file(); }

void AtomicFileWriter::close_file() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<AtomicFileWriter> AtomicFileWriter::create(std::filesystem::path target,
                                                  std::filesystem::path temp, unsigned new_mode) {
  // Asked for before the create: the new file is created with no more permission bits than it
  // ends up with. A target replaced later, between the create and the rename, was not the one
  // the caller meant to replace either.
  const std::optional<struct stat> old = replaced_file(target);
  const mode_t mode = old ? old->st_mode & 0777 : static_cast<mode_t>(new_mode & 0777);
  Result<int> fd = create_new_file(temp, mode);
  if (!fd) return fd.failure();
  if (old) take_over(*fd, *old);
  return AtomicFileWriter(std::move(target), std::move(temp), *fd);
}

Status AtomicFileWriter::append(std::string_view data) {
  if (failed_) return fail(*failed_);
  if (stage_ != Stage::writing) {
    return fail("cannot write " + temp_.string() +
                (stage_ == Stage::committed ? ": already committed" : ": already flushed"));
  }
  if (!write_all(fd_, data)) {
    failed_ = os_error("cannot write", temp_).message;
    close_file();
    return fail(*failed_);
  }
  return {};
}

Status AtomicFileWriter::flush() {
  if (failed_) return fail(*failed_);
  if (stage_ == Stage::committed)
    return fail("cannot sync " + temp_.string() + ": already committed");
  if (stage_ == Stage::flushed) return {};
  // Flushed before the rename: otherwise a power cut could leave the new name on a file whose
  // blocks never reached the disk.
  if (::fsync(fd_) != 0) failed_ = os_error("cannot sync", temp_).message;
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && !failed_) failed_ = os_error("cannot close", temp_).message;
  if (failed_) return fail(*failed_);
  stage_ = Stage::flushed;
  return {};
}

Status AtomicFileWriter::commit() {
  if (failed_) return fail(*failed_);
  if (stage_ == Stage::committed)
    return fail("cannot rename " + temp_.string() + ": already committed");
  if (Status flushed = flush(); !flushed) return flushed;
  if (Status renamed = rename_file(temp_, target_); !renamed) {
    failed_ = renamed.error();
    return renamed;
  }
  stage_ = Stage::committed;
  sync_folder_of(target_);
  return {};
}

void AtomicFileWriter::discard() {
  // After a commit the name may already be another file's.
  if (stage_ == Stage::committed) return;
  close_file();
  failed_ = "cannot write " + temp_.string() + ": discarded";
  (void)remove_file_if_present(temp_);
}

Status write_file_atomically(const std::filesystem::path& target, std::string_view data,
                             const std::filesystem::path& temp, unsigned new_mode) {
  Result<AtomicFileWriter> writer = AtomicFileWriter::create(target, temp, new_mode);
  if (!writer) return Error{writer.error()};
  if (Status written = writer->append(data); !written) return written;
  return writer->commit();
}

Status write_file_atomically(const std::filesystem::path& target, std::string_view data) {
  return write_file_atomically(target, data, temp_path_for(target));
}

}  // namespace wendle
