#pragma once
// Swapping two files' names in one step: each name then holds the other's file, and no moment
// exists at which either name is missing or a third file is lost. A replacement made this way
// keeps the file it replaced, so the caller can look at it and put it back.
#include <filesystem>

#include "platform/os/result.h"

namespace wendle {

enum class ExchangeOutcome {
  exchanged,    // done, and the folder flushed
  unsupported,  // the file system (or the kernel) cannot swap; nothing changed
  missing,      // one of the two names is not there; nothing changed
};

// Swaps `a` and `b`, which lie in one folder (Linux renameat2 with RENAME_EXCHANGE; macOS
// would use renamex_np with RENAME_SWAP). Any other failure is an error with the system's text.
Result<ExchangeOutcome> exchange_files(const std::filesystem::path& a,
                                       const std::filesystem::path& b);

}  // namespace wendle
