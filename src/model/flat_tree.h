#pragma once
// The flat, path-keyed view of a bookmark tree, its normal form and the tree comparisons.
#include <cstdint>

#include "model/records.h"

namespace wendle {

// Number of links reachable from the two roots through folders. Links below a link are not
// counted; links that share an address all count.
std::uint64_t link_count(const Tree& tree);

// Equal after both trees are put into normal form.
bool trees_equal(const Tree& a, const Tree& b);

// True when the two nodes differ as they stand (no normal form): title, presence and text of
// `u`, presence of `c`, and the children pairwise.
bool nodes_differ(const Node& a, const Node& b);

NodeList node_list_clone(const NodeList& nodes);

}  // namespace wendle
