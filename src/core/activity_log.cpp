#include "core/activity_log.h"

#include <mutex>

#include "core/core.h"
#include "core/core_internals.h"
#include "platform/os/ascii.h"
#include "platform/os/atomic_file.h"
#include "platform/os/posix_file.h"
#include "platform/os/private_folder.h"
#include "platform/os/unicode_text.h"

namespace wendle {
namespace {

void trim_if_large(const std::filesystem::path& path) {
  const std::optional<std::uint64_t> size = file_size_of(path);
  if (!size || *size <= LOG_TRIM_BYTES) return;
  Result<std::string> text = read_whole_file(path);
  if (!text || !is_valid_utf8(*text)) return;
  const std::size_t cut = text->find('\n', text->size() / 2);
  const std::string_view kept =
      cut == std::string::npos ? std::string_view() : std::string_view(*text).substr(cut + 1);
  // Through a temporary file and a rename: a crash during the rewrite must not leave the
  // log empty or cut. A failure is dropped; the log then stays untrimmed.
  (void)write_file_atomically(path, kept, temp_path_for(path), kPrivateFileMode);
}

// "+"? digits, at most 2^64 - 1; anything else reads as 0.
std::uint64_t parse_secs(std::string_view s) { return parse_decimal_u64(s).value_or(0); }

}  // namespace

std::filesystem::path log_path() { return core().data_dir / "wendle.log"; }

void append_log(std::string_view message) {
  Core& c = core();
  const std::filesystem::path path = log_path();

  std::string line = std::to_string(now_secs());
  line.reserve(line.size() + message.size() + 2);
  line += '\t';
  for (const char ch : message) line += ch == '\n' ? ' ' : ch;
  line += '\n';

  std::lock_guard<std::mutex> guard(c.internals->log_mutex);
  trim_if_large(path);
  (void)append_line(path, line, kPrivateFileMode);
}

std::vector<LogEntry> read_log(std::string_view text) {
  std::vector<LogEntry> out;
  std::string_view line;
  while (take_line(text, line)) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    out.push_back(LogEntry{parse_secs(line.substr(0, tab)), std::string(line.substr(tab + 1))});
  }
  return out;
}

}  // namespace wendle
