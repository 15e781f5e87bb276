#pragma once
// Pieces shared by the file adapters of this folder, over POSIX file descriptors.
#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "platform/os/result.h"

namespace wendle {

// open(2) with close-on-exec, tried again when a signal interrupts it. New files get `mode`
// less the process's umask.
int open_retrying(const char* path, int flags, mode_t mode = 0666);

// Writes everything, going on after short writes and interrupts.
bool write_all(int fd, std::string_view data);

// Makes the entries of the folder that holds `file` durable, a new name among them. A failure
// is not reported: the change has happened and every reader sees it, and some file systems
// cannot flush a folder at all.
void sync_folder_of(const std::filesystem::path& file);

// "{what} {path}: {the text of errno}", for the call that just failed.
Error os_error(const char* what, const std::filesystem::path& path);

}  // namespace wendle
