#pragma once
// The activity log "wendle.log" in the data folder: one line per event, "{secs}\t{message}\n".
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace wendle {

inline constexpr std::uint64_t LOG_TRIM_BYTES = 2'000'000;
inline constexpr std::size_t LOG_ENTRIES_SHOWN = 300;

struct LogEntry {
  std::uint64_t secs = 0;
  std::string text;
  friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

// The activity log's file in the data folder.
std::filesystem::path log_path();

// Appends one line stamped with now_secs; LFs in the message become spaces. When the file
// is larger than LOG_TRIM_BYTES it is first cut to the text after the first LF at or after
// its middle, written through a temporary file and a rename. A line that a crash cut short
// stays alone: the append then starts with an LF. Every failure is dropped. Needs no lock of
// Core; may be called with the state lock held or not.
void append_log(std::string_view message);

// The entries of every line that holds a TAB, in file order.
std::vector<LogEntry> read_log(std::string_view text);

}  // namespace wendle
