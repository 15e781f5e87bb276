#pragma once
// Files that are replaced or created whole. The bytes go to a temporary file beside the
// target, which is flushed to the disk and renamed onto the target; then the folder is
// flushed, so that the new name survives a power cut too. A crash at any point leaves the
// target with its old content or the new, never a part of either.
//
// A replaced file's permission bits and owner carry over to the new one, so that a rewrite
// never widens who may read it; a file created for the first time gets the bits the caller
// names, 0666 unless it names others, less the umask.
//
// The temporary file is always a new file of the writer's own: whatever sits at its name (a
// link someone planted, a file a crash left) is removed, never opened or written through.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/result.h"

namespace wendle {

// The bits of a file created for the first time, before the umask, unless the caller names
// others.
inline constexpr unsigned kDefaultNewFileMode = 0666;

// "NAME.tmp" beside the target "NAME".
std::filesystem::path temp_path_for(const std::filesystem::path& target);

// The content in pieces, for files too big to build in memory first; commit puts it in place.
class AtomicFileWriter {
 public:
  // Removes what is at `temp`, which must lie in the target's folder, and creates it anew
  // (exclusively, never through a link), tried again a few times when something else comes
  // to the name in between; a folder at the name is not removed and fails the write. The new
  // file gets the permission bits of the target when it is a regular file, else `new_mode`
  // less the umask. It also takes the target's owner and group when this process may give
  // them (as root on another user's file); a failure there is not one of the writer's. Both
  // happen before any byte is written, so the content is never readable by more than the
  // target was.
  static Result<AtomicFileWriter> create(std::filesystem::path target, std::filesystem::path temp,
                                         unsigned new_mode = kDefaultNewFileMode);

  AtomicFileWriter(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter& operator=(AtomicFileWriter&&) = delete;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  // Without a commit the target stays as it was; the temporary file stays where it is.
  ~AtomicFileWriter();

  // After a failure, later appends and the commit do nothing and give the first failure.
  Status append(std::string_view data);
  // Flushes the temporary file to the disk and closes it, so that a commit then only renames;
  // no appends after it. The commit flushes by itself when this was not called.
  Status flush();
  // Flushes the temporary file, renames it onto the target and flushes the folder. On a
  // failure the target is as it was and the temporary file stays where it is.
  Status commit();
  // Gives up before a commit: closes and removes the temporary file; the target stays as it
  // was, and later appends and commits fail. Does nothing after a successful commit.
  void discard();

 private:
  AtomicFileWriter(std::filesystem::path target, std::filesystem::path temp, int fd);
  void close_file();

  enum class Stage { writing, flushed, committed };

  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
  Stage stage_ = Stage::writing;
  std::optional<std::string> failed_;
};

// The whole content at once, through `temp` (see AtomicFileWriter::create).
Status write_file_atomically(const std::filesystem::path& target, std::string_view data,
                             const std::filesystem::path& temp,
                             unsigned new_mode = kDefaultNewFileMode);
// Through temp_path_for(target).
Status write_file_atomically(const std::filesystem::path& target, std::string_view data);

}  // namespace wendle
