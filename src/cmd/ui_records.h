#pragma once
// The answers of the page's commands get_state and get_checks, and their compact JSON text
// with the keys in the order the page expects.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/activity_log.h"

namespace wendle {

inline constexpr std::size_t LABEL_MAX_CHARS = 40;

struct UiClient {
  std::string id;
  std::string label;
  std::string browser;
  bool enabled = true;
  std::uint64_t count = 0;
  std::uint64_t last_seen = 0;
  std::optional<std::uint64_t> last_sync;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> pending;  // gone, total
};

struct UiState {
  std::vector<UiClient> clients;
  std::uint64_t links = 0;
  bool paused = false;
  std::optional<std::uint16_t> port;
  std::vector<LogEntry> log;  // oldest first
  bool pt = false;
  bool mac = true;
  std::uint32_t macos = 0;
  bool autostart = false;
  std::string version;
};

struct Check {
  std::string id;
  bool ok = false;
  std::vector<std::string> detail;
};

std::string ui_state_json(const UiState& state);
std::string checks_json(const std::vector<Check>& checks);

}  // namespace wendle
