// Copying a tree over an older version of itself.
#include "model/flat_tree.h"

namespace wendle {

void node_list_assign(NodeList& dest, const NodeList& src) {
  // Growing moves the nodes already there; only the new ones start empty.
  dest.resize(src.size());
  for (std::size_t k = 0; k < src.size(); ++k) {
    Node& d = dest[k];
    const Node& s = src[k];
    d.t = s.t;
    d.u = s.u;
    if (!s.c) {
      d.c.reset();
      continue;
    }
    if (!d.c) d.c.emplace();
    node_list_assign(*d.c, *s.c);
  }
}

}  // namespace wendle
