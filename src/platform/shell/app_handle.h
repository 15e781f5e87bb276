#pragma once
// The desktop shell's application handle. Only the shell adapter knows what it is; everybody
// else passes it around as an opaque pointer.

namespace wendle {

struct AppHandle;

}  // namespace wendle
