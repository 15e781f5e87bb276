#include "safari/safari_swap.h"

#include <optional>
#include <string>
#include <utility>

#include "platform/os/file_exchange.h"
#include "platform/os/posix_file.h"

namespace wendle {
namespace {

// Each swap back can only bring out a save newer than the one it puts in; a new one every few
// microseconds is no program's doing, and the file then holds one of them anyway.
constexpr int kMostSwapsBack = 8;

std::optional<std::string> bytes_of(const std::filesystem::path& file) {
  Result<std::string> bytes = read_whole_file(file);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

Result<SwapOutcome> swap_into_place(const std::filesystem::path& file,
                                    const std::filesystem::path& temp, std::string_view read,
                                    std::string_view ours) {
  Result<ExchangeOutcome> swapped = exchange_files(temp, file);
  if (!swapped) return swapped.failure();
  if (*swapped != ExchangeOutcome::exchanged) return SwapOutcome::cannot;
  // Unread, it is taken for another program's save.
  std::optional<std::string> came_out = bytes_of(temp);
  if (came_out && *came_out == read) {
    (void)remove_file_if_present(temp);
    return SwapOutcome::replaced;
  }

  // A save landed before the swap: it goes back, and what the swap back brings out should be
  // what went in. Otherwise that is a save newer still, which goes in in its turn.
  std::optional<std::string> put_in{std::string(ours)};
  for (int i = 0; i < kMostSwapsBack && put_in; ++i) {
    swapped = exchange_files(temp, file);
    if (!swapped) return swapped.failure();
    if (*swapped != ExchangeOutcome::exchanged) break;
    std::optional<std::string> back = bytes_of(temp);
    if (back && *back == *put_in) {
      // Only the program's own file goes; an older save, replaced by a newer one as it would
      // have been without this program, stays under the temporary name.
      if (i == 0) (void)remove_file_if_present(temp);
      break;
    }
    if (!back) break;  // what it is cannot be told: it stays
    put_in = std::move(came_out);
    came_out = std::move(back);
  }
  return SwapOutcome::changed;
}

}  // namespace wendle
