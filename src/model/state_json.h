#pragma once
// "state.json": the text form of `State`, written compactly in declaration order, and its
// reader. The reader accepts 130 open arrays and objects, three more than the report
// reader, because a stored `cur` lies three levels deeper than a report's tree: every
// report the server accepts stays readable after a restart.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"
#include "platform/json/json_reader.h"
#include "platform/os/result.h"

namespace wendle {

inline constexpr std::size_t kStateMaxDepth = 130;

// Clears `out`, then writes the whole text (its capacity is kept for the next save).
void write_state(const State& state, std::string& out);
std::string write_state(const State& state);

// Appends the member "last_sync" (number, or null when absent) to the object being
// written in `out`, with a comma first unless it is the object's first member.
void write_last_sync(const std::optional<std::uint64_t>& last_sync, std::string& out);

Result<State> read_state(std::string_view bytes);

// Parts of the State reader; positioned at a value, false with r.error() on failure.
bool read_clients(JsonReader& r, std::vector<Client>& out);
// A null reads as absent.
bool read_pending(JsonReader& r, std::optional<Pending>& out);

}  // namespace wendle
