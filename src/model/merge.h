#pragma once
// The three-way merge of one browser's report into the shared tree, with the mass-deletion
// guard in front of it.
#include <cstdint>
#include <string>
#include <vector>

#include "model/path_table.h"
#include "model/records.h"

namespace wendle {

// The least number of vanished link addresses that can hold a report.
inline constexpr std::uint64_t HOLD_MIN_GONE = 5;

struct MergeOutcome {
  Tree tree;          // held: a copy of the shared tree; else the new shared tree, in normal form
  bool held = false;  // the guard held the report
  std::uint64_t gone = 0, total = 0;  // the guard's counts, set when held
  std::uint64_t added = 0, removed = 0, renamed = 0, reordered = 0;  // set when not held
  // Not held: `tree` differs from the shared tree in normal form (what trees_equal of the two
  // would say, found from the edits the merge made).
  bool changed = false;
  // Not held: the entries the client cannot store after this report (StoreLimits), as path
  // components; `learned` when this report taught one it was not known for.
  std::vector<std::vector<std::string>> unstorable;
  bool learned = false;
  // Not held, and `unstorable` not empty: `incoming` holds `tree` but for those entries, all
  // that the client can hold. (With none left out, whether it holds `tree` is trees_match's.)
  bool holds_storable = false;
};

// What the client is known to leave out of a tree it is told to write.
struct StoreLimits {
  const std::vector<std::vector<std::string>>* known = nullptr;  // learned so far
  // `base` is its report before it was told to write `shared` as it stands: the entries of
  // `shared` that neither `base` nor `incoming` holds are learned (left_out_of_write).
  bool after_write = false;
  bool kept = false;  // after_write, and `incoming` equals `base`
};

// Carries into `shared` what changed between `base` (the client's last applied report) and
// `incoming` (its new report). `shared` (the State's `g`) is read in place and never changed; the
// caller stores the result. With `guard`, a report that makes at least HOLD_MIN_GONE and at least
// half of the base's distinct link addresses vanish is held instead.
MergeOutcome merge(const Tree& base, const Tree& incoming, const Tree& shared, bool guard,
                   StoreLimits limits = {});

// The merge's stable sorts. Folder paths by depth, deepest first or shallowest first:
void sort_paths_longest_first(std::vector<NodePath>& paths, const PathTable& table);
void sort_paths_shortest_first(std::vector<NodePath>& paths, const PathTable& table);
// A child list by the position of each entry in a reference list (`position` by path id;
// kNoPosition or out of range where the reference lacks the entry, which then goes last).
inline constexpr std::uint32_t kNoPosition = 0xffffffffu;
void sort_by_reference_order(std::vector<NodePath>& list,
                             const std::vector<std::uint32_t>& position);

}  // namespace wendle
