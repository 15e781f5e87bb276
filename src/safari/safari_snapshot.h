#pragma once
// Safari's file as the worker last read it in one cycle. A cycle reads the file at several
// steps, each seeing it as it is at that moment; a read whose bytes equal the last ones keeps
// their parse, so a file that did not change is parsed once per cycle.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/plist/plist_value.h"

namespace wendle {

struct SafariSnapshot {
  std::string bytes;
  plist::Value document;  // what `bytes` parse into
};

// Reads the file now and parses it unless its bytes equal those of `last`. Then `last` holds
// the file as read now, or nothing when it cannot be read or parsed; the result points to
// its document, or is nullptr then.
const plist::Value* read_snapshot(const std::filesystem::path& file,
                                  std::optional<SafariSnapshot>& last);

}  // namespace wendle
