#pragma once
// An icon theme folder of the program's own, holding one scalable icon, for the tray's
// IconThemePath: hosts look the icon's name up there as in any icon theme base folder.
#include <string>
#include <string_view>

#include "platform/os/result.h"

namespace wendle::tray {

// Writes <folder>/hicolor/scalable/apps/<name>.svg and the <folder>/hicolor/index.theme that
// describes that subfolder, replacing what an earlier start wrote, and returns the folder.
// The folder is $XDG_RUNTIME_DIR/<name less a "-symbolic" ending>/icons: a place that only
// this user can write and that the session clears when it ends, so nothing is left in the
// user's own folders. Fails when $XDG_RUNTIME_DIR is not an absolute path to a folder of this
// user that nobody else may write, or a file cannot be written.
Result<std::string> write_icon_theme(std::string_view name, std::string_view svg);

}  // namespace wendle::tray
