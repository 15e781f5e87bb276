#pragma once
// Files that are replaced or created whole. The bytes go to a temporary file beside the
// target, which is flushed to the disk and renamed onto the target; then the folder is
// flushed, so that the new name survives a power cut too. A crash at any point leaves the
// target with its old content or the new, never a part of either.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/result.h"

namespace wendle {

// "NAME.tmp" beside the target "NAME".
std::filesystem::path temp_path_for(const std::filesystem::path& target);

// The content in pieces, for files too big to build in memory first; commit puts it in place.
class AtomicFileWriter {
 public:
  // Creates or truncates `temp`, which must lie in the target's folder.
  static Result<AtomicFileWriter> create(std::filesystem::path target, std::filesystem::path temp);

  AtomicFileWriter(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter& operator=(AtomicFileWriter&&) = delete;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  // Without a commit the target stays as it was; the temporary file stays where it is.
  ~AtomicFileWriter();

  // After a failure, later appends and the commit do nothing and give the first failure.
  Status append(std::string_view data);
  // Flushes the temporary file, renames it onto the target and flushes the folder. On a
  // failure the target is as it was and the temporary file stays where it is.
  Status commit();

 private:
  AtomicFileWriter(std::filesystem::path target, std::filesystem::path temp, int fd);
  void close_file();

  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
  std::optional<std::string> failed_;
};

// The whole content at once, through `temp` (see AtomicFileWriter::create).
Status write_file_atomically(const std::filesystem::path& target, std::string_view data,
                             const std::filesystem::path& temp);
// Through temp_path_for(target).
Status write_file_atomically(const std::filesystem::path& target, std::string_view data);

}  // namespace wendle
