#pragma once
// Text form of `Tree` and `Node`: written in declaration order (t, u, c; bar, other) and
// read by the shared record rules. The readers take a JsonReader positioned at the value;
// on false, the reader's error() says why.
#include <string>
#include <string_view>

#include "model/records.h"
#include "platform/json/json_reader.h"

namespace wendle {

// Appends {"bar":[...],"other":[...]}; both lists are always written.
void write_tree(const Tree& tree, std::string& out);
// Appends the array of Node objects, recursively; `u` and `c` only when present.
void write_node_list(const NodeList& nodes, std::string& out);

enum class TreeField { bar, other, skip };
TreeField tree_field_from_name(std::string_view key);

// Readers used for "state.json" (its reader validates UTF-8 and allows the deeper nesting
// of stored trees).
bool read_tree(JsonReader& r, Tree& out);
bool read_node_list(JsonReader& r, NodeList& out);
// Readers used for a request body; the rules are the same.
bool read_tree_text(JsonReader& r, Tree& out);

}  // namespace wendle
