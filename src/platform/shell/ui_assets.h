#pragma once
// The page files of ui/, packed at build time by tools/pack_assets into a generated source that
// the program links (CMake target wendle_ui_assets).
#include "platform/shell/shell.h"

namespace wendle::shell {

AssetTable ui_assets();

}  // namespace wendle::shell
