#pragma once
// The user's home folder, read by one rule for every path built on it.
#include <filesystem>
#include <optional>

namespace wendle {

// HOME as the operating system gives it (bytes, not required to be UTF-8). Absent when HOME
// is unset or empty: an empty HOME would put every path built on it under the working folder.
std::optional<std::filesystem::path> home_dir();
// The same rule over the caller's reader of the environment (tests give their own).
std::optional<std::filesystem::path> home_dir(const char* (*getenv_fn)(const char*));

}  // namespace wendle
