#pragma once
// The per-user application-data folder and the program's data folder inside it.
#include <filesystem>
#include <string_view>

#include "platform/os/result.h"

namespace wendle {

// Where per-user application data lives on this platform: $XDG_DATA_HOME when it is an
// absolute path, else $HOME/.local/share (macOS: ~/Library/Application Support). Fails when neither
// variable gives a folder. `getenv_fn` reads the environment (tests give their own).
Result<std::filesystem::path> user_data_root(const char* (*getenv_fn)(const char*));

// The root joined with the application identifier. Nothing is created here.
Result<std::filesystem::path> app_data_dir();

// Makes the data folder and its "backups" folder, with whatever parents are missing, for this
// user alone; a data folder that an earlier version left open to others is closed to them.
// Folders above that exist already keep their mode. Failures are dropped.
void prepare_data_dir(const std::filesystem::path& data_dir);

}  // namespace wendle
