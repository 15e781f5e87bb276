#include "model/tree_value.h"

#include <utility>

namespace wendle {

JsonValue node_list_to_value(const NodeList& nodes) {
  JsonValue list = JsonValue::make_array();
  list.reserve(nodes.size());
  for (const Node& n : nodes) {
    JsonValue& obj = list.push(JsonValue::make_object());
    obj.reserve(1 + (n.u ? 1 : 0) + (n.c ? 1 : 0));
    obj.set("t", n.t);
    if (n.u) obj.set("u", *n.u);
    if (n.c) obj.set("c", node_list_to_value(*n.c));
  }
  return list;
}

JsonValue node_list_to_value(NodeList&& nodes) {
  JsonValue list = JsonValue::make_array();
  list.reserve(nodes.size());
  for (Node& n : nodes) {
    JsonValue& obj = list.push(JsonValue::make_object());
    obj.reserve(1 + (n.u ? 1 : 0) + (n.c ? 1 : 0));
    obj.set("t", std::move(n.t));
    if (n.u) obj.set("u", std::move(*n.u));
    if (n.c) obj.set("c", node_list_to_value(std::move(*n.c)));
  }
  nodes.clear();
  return list;
}

}  // namespace wendle
