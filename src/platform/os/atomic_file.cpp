#include "platform/os/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "platform/os/fd_io.h"
#include "platform/os/posix_file.h"

namespace wendle {
namespace {

// Makes the folder's entries durable, the new name among them. A failure is not reported:
// the rename has happened and every reader sees the new file, and some file systems cannot
// flush a folder at all.
void sync_folder(const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  const int fd = open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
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
      failed_(std::move(other.failed_)) {}

AtomicFileWriter::~AtomicFileWriter() { close_file(); }

void AtomicFileWriter::close_file() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<AtomicFileWriter> AtomicFileWriter::create(std::filesystem::path target,
                                                  std::filesystem::path temp) {
  const int fd = open_retrying(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) return os_error("cannot open", temp);
  return AtomicFileWriter(std::move(target), std::move(temp), fd);
}

Status AtomicFileWriter::append(std::string_view data) {
  if (failed_) return fail(*failed_);
  if (fd_ < 0) return fail("cannot write " + temp_.string() + ": already committed");
  if (!write_all(fd_, data)) {
    failed_ = os_error("cannot write", temp_).message;
    close_file();
    return fail(*failed_);
  }
  return {};
}

Status AtomicFileWriter::commit() {
  if (failed_) return fail(*failed_);
  if (fd_ < 0) return fail("cannot rename " + temp_.string() + ": already committed");
  // Flushed before the rename: otherwise a power cut could leave the new name on a file whose
  // blocks never reached the disk.
  if (::fsync(fd_) != 0) failed_ = os_error("cannot sync", temp_).message;
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && !failed_) failed_ = os_error("cannot close", temp_).message;
  if (failed_) return fail(*failed_);
  if (Status renamed = rename_file(temp_, target_); !renamed) {
    failed_ = renamed.error();
    return renamed;
  }
  sync_folder(target_);
  return {};
}

Status write_file_atomically(const std::filesystem::path& target, std::string_view data,
                             const std::filesystem::path& temp) {
  Result<AtomicFileWriter> writer = AtomicFileWriter::create(target, temp);
  if (!writer) return Error{writer.error()};
  if (Status written = writer->append(data); !written) return written;
  return writer->commit();
}

Status write_file_atomically(const std::filesystem::path& target, std::string_view data) {
  return write_file_atomically(target, data, temp_path_for(target));
}

}  // namespace wendle
