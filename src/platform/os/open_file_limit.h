#pragma once
// The process's limit of open files.
#include "platform/os/result.h"

namespace wendle {

// Raises the soft limit of open files to the hard one. Desktop sessions start programs with a
// soft limit of 1024, which a thousand slow connections to the extension server use up.
Status raise_open_file_limit();

}  // namespace wendle
