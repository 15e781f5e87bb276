#pragma once
// Value form of `Node` lists, for replies: objects whose keys come out sorted (c, t, u).
#include "model/records.h"
#include "platform/json_value.h"

namespace wendle {

JsonValue node_list_to_value(const NodeList& nodes);
// Moves the titles, addresses and children instead of copying them.
JsonValue node_list_to_value(NodeList&& nodes);

}  // namespace wendle
