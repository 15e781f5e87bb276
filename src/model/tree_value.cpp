#include "model/tree_value.h"

#include <utility>

#include "platform/json/json_writer.h"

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

// Members in the value form's order: c, t, u.
void write_node_list_value_text(const NodeList& nodes, std::string& out) {
  out.push_back('[');
  bool first = true;
  for (const Node& n : nodes) {
    out.append(first ? "{" : ",{");
    first = false;
    if (n.c) {
      out.append("\"c\":");
      write_node_list_value_text(*n.c, out);
      out.push_back(',');
    }
    out.append("\"t\":");
    append_json_string(out, n.t);
    if (n.u) {
      out.append(",\"u\":");
      append_json_string(out, *n.u);
    }
    out.push_back('}');
  }
  out.push_back(']');
}

std::size_t node_list_value_text_size(const NodeList& nodes) {
  std::size_t n = 2 + (nodes.empty() ? 0 : nodes.size() - 1);  // brackets, commas
  for (const Node& node : nodes) {
    n += 2 + 4 + 2 + node.t.size();  // braces, "t":, quotes
    if (node.c) n += 4 + node_list_value_text_size(*node.c) + 1;
    if (node.u) n += 5 + 2 + node.u->size();
  }
  return n;
}

}  // namespace wendle
