#pragma once
// The State a run starts from.
#include <filesystem>

#include "model/records.h"

namespace wendle {

// "state.json" of the data folder; the empty State when the file is missing, unreadable or not
// a valid State. The file is never touched here: the next save replaces it.
State load_initial_state(const std::filesystem::path& data_dir);

}  // namespace wendle
