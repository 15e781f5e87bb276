#include "platform/os/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/fd_io.h"

namespace wendle {

Status append_line(const std::filesystem::path& path, std::string_view line, unsigned new_mode) {
  // Opened for reading too: the last byte tells whether the file ends in a line feed.
  const int fd = open_retrying(path.c_str(), O_RDWR | O_CREAT | O_APPEND,
                               static_cast<mode_t>(new_mode & 0777));
  if (fd < 0) return os_error("cannot open", path);
  struct stat st {};
  char last = '\n';
  if (::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) != 1)
    last = '\n';
  std::string joined;
  if (last != '\n') {
    joined.reserve(line.size() + 1);
    joined += '\n';
    joined += line;
    line = joined;
  }
  const bool ok = write_all(fd, line);
  Error e = ok ? Error{} : os_error("cannot write", path);
  ::close(fd);
  if (!ok) return e;
  return {};
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  const int fd = open_retrying(path.c_str(), O_RDONLY);
  if (fd < 0) return os_error("cannot open", path);
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      Error e = os_error("cannot read", path);
      ::close(fd);
      return e;
    }
    if (n == 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::optional<std::uint64_t> file_size_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return os_error("cannot rename", from);
  return {};
}

Status remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return os_error("cannot remove", path);
  return {};
}

Status remove_file_if_present(const std::filesystem::path& path) {
  // ENOTDIR: a folder on the way is a file, so the file is not there either.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
    return os_error("cannot remove", path);
  return {};
}

}  // namespace wendle
