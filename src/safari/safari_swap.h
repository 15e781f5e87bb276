#pragma once
// Putting the rewritten Safari file in place without losing a save that another program (Safari
// as it quits, the iCloud agent while Safari is closed) made after the cycle read the file. A
// check followed by a rename leaves a gap between the two in which such a save is replaced;
// swapping the two files in one step keeps whatever the swap replaced, to look at and put back.
#include <filesystem>
#include <string_view>

#include "platform/os/result.h"

namespace wendle {

enum class SwapOutcome {
  replaced,  // the file holds the new bytes; what it held was the bytes read, and is gone
  changed,   // the file held a save of another program, which it holds again; nothing replaced
  cannot,    // the file system cannot swap, or a name is missing: nothing changed
};

// `temp`, beside `file`, holds `ours`, flushed to the disk; `file` held `read` when the cycle
// read it. Swaps the two. When what came out is not `read`, it goes back at once, and so does a
// still later save that the swap back brings out: the file ends with the latest save, and a file
// of another program is never removed. The error is the system's text of a swap that failed;
// the temporary file then stays where it is.
Result<SwapOutcome> swap_into_place(const std::filesystem::path& file,
                                    const std::filesystem::path& temp, std::string_view read,
                                    std::string_view ours);

}  // namespace wendle
