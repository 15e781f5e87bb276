// Value form of nodes: members sorted (c, t, u) where the text form writes t, u, c.
#include "model/tree_value.h"

#include <gtest/gtest.h>

#include "model/tree_json.h"
#include "platform/json/json_writer.h"
#include "support/random_tree.h"

namespace wendle {
namespace {

TEST(NodeListToValue, SortsMembersWhereTheTextFormKeepsDeclarationOrder) {
  const NodeList nodes = {
      Node{"folder", std::nullopt, NodeList{Node{"in", "a", std::nullopt}}},
      Node{"link", "http://x/", std::nullopt},
      Node{"both", "u", NodeList{}},
      Node{"empty", std::nullopt, std::nullopt},
  };
  const char* value_text =
      R"([{"c":[{"t":"in","u":"a"}],"t":"folder"},{"t":"link","u":"http://x/"},{"c":[],"t":"both","u":"u"},{"t":"empty"}])";
  EXPECT_EQ(to_json_text(node_list_to_value(nodes)), value_text);

  std::string text;
  write_node_list(nodes, text);
  EXPECT_EQ(
      text,
      R"([{"t":"folder","c":[{"t":"in","u":"a"}]},{"t":"link","u":"http://x/"},{"t":"both","u":"u","c":[]},{"t":"empty"}])");

  NodeList moved = nodes;
  EXPECT_EQ(to_json_text(node_list_to_value(std::move(moved))), value_text);
}

TEST(NodeListToValue, TreeObjectComesOutBarThenOther) {
  JsonValue tree = JsonValue::make_object();
  tree.set("other", node_list_to_value(NodeList{Node{"o", std::nullopt, std::nullopt}}));
  tree.set("bar", node_list_to_value(NodeList{}));
  EXPECT_EQ(to_json_text(tree), R"({"bar":[],"other":[{"t":"o"}]})");
}

// The reply's writer against the value form, on random trees (odd nodes such as links with
// children and folders without them included) and on texts that need every kind of escape.
// The bytes that escapes add to the texts of `nodes`.
std::size_t escape_bytes(const NodeList& nodes) {
  std::size_t n = 0;
  for (const Node& node : nodes) {
    n += json_string_size(node.t) - node.t.size() - 2;
    if (node.u) n += json_string_size(*node.u) - node.u->size() - 2;
    if (node.c) n += escape_bytes(*node.c);
  }
  return n;
}

TEST(NodeListValueText, MatchesTheValueFormAndItsSizeExactly) {
  test::RandomTrees random(11);
  std::vector<NodeList> cases = {
      {},
      {Node{std::string("q\"b\\n\n\r\t\b\f\x01\x1f\x7f\0z", 16), "\xc3\xb1/\"\"\"\"\"\"\"\"\x02",
            NodeList{}}},
  };
  for (int k = 0; k < 40; ++k) {
    Tree t = random.tree();
    cases.push_back(std::move(t.bar));
  }
  for (const NodeList& nodes : cases) {
    std::string text = "[";
    write_node_list_value_text(nodes, text);
    EXPECT_EQ(text, "[" + to_json_text(node_list_to_value(nodes)));
    EXPECT_EQ(node_list_value_text_size(nodes) + escape_bytes(nodes), text.size() - 1);
  }
  for (const std::string_view s : {std::string_view(""), std::string_view("\"\\\x1f\x00x", 5),
                                   std::string_view("12345678\t")}) {
    std::string out;
    append_json_string(out, s);
    EXPECT_EQ(json_string_size(s), out.size());
  }
}

}  // namespace
}  // namespace wendle
