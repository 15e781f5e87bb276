#pragma once
// The sync pass: one browser's report merged into the shared tree under the state lock.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"
#include "platform/json/json_value.h"

namespace wendle {

enum class PassStatus { paused, off, confirm, ok, write };

// The status as the wire and the page spell it.
std::string_view status_text(PassStatus status);

// What the browser is told. tree (the merged tree it must take over) is present only with
// write; rev is the State's rev when the pass ended.
struct SyncOutcome {
  std::optional<Tree> tree;
  PassStatus status = PassStatus::ok;
  std::uint64_t rev = 0;
};

// Finds or adds the client, merges or holds its report, saves "state.json"; then writes the
// backup, the log lines, wakes waiters when rev changed and refreshes the tray; after a report
// of more than a MiB of text, hands the memory the pass freed back to the system. The caller
// must not hold the state lock.
SyncOutcome sync_report(Report report);

// The browser text for the first client of that browser, else "{browser} {n + 1}" where n
// counts the clients with that browser text. Labels need not be unique.
std::string unique_label(const std::vector<Client>& clients, std::string_view browser);

// {"rev": ..., "status": ..., "tree": {"bar": [...], "other": [...]}} with tree only when
// present.
JsonValue sync_outcome_to_json(const SyncOutcome& outcome);
// The same, moving the tree's texts into the value instead of copying them.
JsonValue sync_outcome_to_json(SyncOutcome&& outcome);

// Appends the reply's text: to_json_text of sync_outcome_to_json(outcome) with the member
// "wake" added, written straight from the outcome's tree after one reservation of its size.
void write_sync_reply(const SyncOutcome& outcome, std::uint64_t wake, std::string& out);

}  // namespace wendle
