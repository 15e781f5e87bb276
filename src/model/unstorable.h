#pragma once
// What one client has shown it cannot store: entries of a tree it was told to write that its
// next report left out. They are known by path, the merge's identity, until the client reports
// them after all or they leave the shared tree.
#include <string>
#include <vector>

#include "model/flat_tree.h"

namespace wendle {

// Entries of `written` (the tree the client was told to write) that neither `base` (its report
// before that write) nor `report` (its report since) holds. Of a subtree left out whole, only
// its top is named: an entry counts only where `report` has its parent. None unless the report
// shows the write arrived: it holds an entry that only the write gave it, or all of `written`
// but those entries; or `kept` (it is its base again, which may be a lost answer: the caller
// writes once more before it trusts this).
std::vector<NodePath> left_out_of_write(const FlatTree& written, const FlatTree& base,
                                        const FlatTree& report, bool kept);

// The entries the client cannot store after this report: `known` (as path components) and
// `learned`, less those `report` holds and those the merged shared tree `merged` no longer
// holds, each once. `learned_any` tells whether one of `learned` was not known before.
std::vector<NodePath> still_unstorable(const std::vector<std::vector<std::string>>& known,
                                       const std::vector<NodePath>& learned,
                                       const FlatTree& report, const FlatTree& merged,
                                       bool& learned_any);

// `report` holds what `merged` holds but for `left_out` (with everything below them): the same
// paths in the same order in every list, and the same link titles.
bool holds_all_but(const FlatTree& report, const FlatTree& merged,
                   const std::vector<NodePath>& left_out);

}  // namespace wendle
