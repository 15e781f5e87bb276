#pragma once
// Value form of `Node` lists, for replies: objects whose keys come out sorted (c, t, u).
#include <cstddef>
#include <string>

#include "model/records.h"
#include "platform/json/json_value.h"

namespace wendle {

JsonValue node_list_to_value(const NodeList& nodes);
// Moves the titles, addresses and children instead of copying them.
JsonValue node_list_to_value(NodeList&& nodes);

// Appends to_json_text(node_list_to_value(nodes)), written straight from the nodes: replies
// carry whole trees, and a value form of one would be a second copy of every text.
void write_node_list_value_text(const NodeList& nodes, std::string& out);
// The number of bytes write_node_list_value_text appends when no character needs an escape
// (each escape adds one to five more), found without reading the texts: a reservation for
// the reply that costs a walk over the nodes only.
std::size_t node_list_value_text_size(const NodeList& nodes);

}  // namespace wendle
