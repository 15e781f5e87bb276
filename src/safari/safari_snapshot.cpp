#include "safari/safari_snapshot.h"

#include <utility>

#include "platform/os/posix_file.h"
#include "platform/plist/plist.h"

namespace wendle {

const plist::Value* read_snapshot(const std::filesystem::path& file,
                                  std::optional<SafariSnapshot>& last) {
  Result<std::string> bytes = read_whole_file(file);
  if (!bytes) {
    last.reset();
    return nullptr;
  }
  if (last && last->bytes == *bytes) return &last->document;
  Result<plist::Value> document = plist::read_plist(*bytes);
  if (!document) {
    last.reset();
    return nullptr;
  }
  last = SafariSnapshot{std::move(*bytes), std::move(*document)};
  return &last->document;
}

}  // namespace wendle
