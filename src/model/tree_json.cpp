#include "model/tree_json.h"

#include "model/record_reader.h"
#include "platform/json/json_writer.h"

namespace wendle {
namespace {

constexpr std::string_view kNode = "struct Node";
constexpr std::string_view kTree = "struct Tree";
constexpr std::string_view kNodeFields[] = {"t", "u", "c"};
constexpr std::string_view kTreeFields[] = {"bar", "other"};

bool read_node(JsonReader& r, Node& node) {
  std::uint32_t seen;
  const bool ok = record::read_record(r, kNode, kNodeFields, seen, [&](std::size_t i) {
    switch (i) {
      case 0:
        return r.read_string(node.t);
      case 1:
        if (r.try_null()) {
          node.u.reset();
          return true;
        }
        return r.read_string(node.u.emplace());
      default:
        if (r.try_null()) {
          node.c.reset();
          return true;
        }
        return read_node_list(r, node.c.emplace());
    }
  });
  return ok && record::require(r, kNode, kNodeFields, seen, 0b001);
}

}  // namespace

void write_node_list(const NodeList& nodes, std::string& out) {
  out.push_back('[');
  bool first = true;
  for (const Node& n : nodes) {
    out.append(first ? "{\"t\":" : ",{\"t\":");
    first = false;
    append_json_string(out, n.t);
    if (n.u) {
      out.append(",\"u\":");
      append_json_string(out, *n.u);
    }
    if (n.c) {
      out.append(",\"c\":");
      write_node_list(*n.c, out);
    }
    out.push_back('}');
  }
  out.push_back(']');
}

void write_tree(const Tree& tree, std::string& out) {
  out.append("{\"bar\":");
  write_node_list(tree.bar, out);
  out.append(",\"other\":");
  write_node_list(tree.other, out);
  out.push_back('}');
}

TreeField tree_field_from_name(std::string_view key) {
  if (key == "bar") return TreeField::bar;
  if (key == "other") return TreeField::other;
  return TreeField::skip;
}

bool read_node_list(JsonReader& r, NodeList& out) {
  out.clear();
  if (r.peek() != '[') return r.fail("invalid type: expected a sequence of struct Node");
  if (!r.begin_array()) return false;
  bool first = true;
  while (r.next_element(first)) {
    if (!read_node(r, out.emplace_back())) return false;
  }
  return !r.failed();
}

bool read_tree(JsonReader& r, Tree& out) {
  out = Tree{};
  std::uint32_t seen;
  auto lookup = [](std::string_view key) {
    const TreeField f = tree_field_from_name(key);
    return f == TreeField::skip ? -1 : static_cast<int>(f);
  };
  return record::read_record(r, kTree, kTreeFields, lookup, seen, [&](std::size_t i) {
    return read_node_list(r, i == 0 ? out.bar : out.other);
  });
}

bool read_tree_text(JsonReader& r, Tree& out) { return read_tree(r, out); }

}  // namespace wendle
