#pragma once
// Bookmark trees written as short text, so merge cases read as input and output side by side.
//   title@address           a link        title@address[...]  a link that also carries `c`
//   title[a, b, ...]        a folder      title?              a folder without `c`
// Items are separated by commas; blanks around them are dropped. Any other byte is text.
#include <ostream>
#include <string>
#include <string_view>

#include "model/records.h"

namespace wendle::test {

NodeList nodes(std::string_view text);
Tree tree(std::string_view bar, std::string_view other = "");
std::string show(const NodeList& list);
std::string show(const Tree& tree);

}  // namespace wendle::test

namespace wendle {
// Failure messages show trees as literals.
inline void PrintTo(const Tree& tree, std::ostream* os) { *os << test::show(tree); }
inline void PrintTo(const Node& node, std::ostream* os) { *os << test::show(NodeList{node}); }
}  // namespace wendle
