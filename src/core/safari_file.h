#pragma once
// Where Safari's bookmark file lies, and whether this program may open it (reading it needs
// Full Disk Access on macOS). Here rather than beside the Safari connector so that the page's
// setup checks can ask too.
#include <filesystem>
#include <optional>

namespace wendle {

// HOME joined with "Library/Safari/Bookmarks.plist"; absent when HOME is not set or empty
// (home_dir).
std::optional<std::filesystem::path> safari_file();

// True when HOME gives a folder and Safari's file can be opened for reading (the full-disk-access
// check); nothing is read.
bool safari_readable();

}  // namespace wendle
