#pragma once
// Whole-file reads, appends, renames and removals over POSIX calls, with the failures as
// values. New files get the mode 0666 (or the one the caller names) less the process's umask.
// Files replaced or created whole go through atomic_file.h.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/result.h"

namespace wendle {

// Appends one line (text ending in a line feed) with one write call on a file opened for
// appending (created when missing, with `new_mode` less the umask). When the file does not end
// in a line feed, as after a crash in the middle of an append, a line feed goes first: the cut
// line stays alone and this one stays whole.
Status append_line(const std::filesystem::path& path, std::string_view line,
                   unsigned new_mode = 0666);

Result<std::string> read_whole_file(const std::filesystem::path& path);

// Size in bytes; absent when the file's metadata cannot be read.
std::optional<std::uint64_t> file_size_of(const std::filesystem::path& path);

// Moves from onto to, replacing to.
Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a file (never a folder).
Status remove_file(const std::filesystem::path& path);
// Removes a file; a file that is not there (no such entry, or a folder on the way is a file)
// counts as removed.
Status remove_file_if_present(const std::filesystem::path& path);

}  // namespace wendle
