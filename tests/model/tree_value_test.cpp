// Value form of nodes: members sorted (c, t, u) where the text form writes t, u, c.
#include "model/tree_value.h"

#include <gtest/gtest.h>

#include "model/tree_json.h"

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
  EXPECT_EQ(text,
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

}  // namespace
}  // namespace wendle
