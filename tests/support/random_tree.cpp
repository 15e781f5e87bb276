#include "support/random_tree.h"

#include <algorithm>
#include <vector>

namespace wendle::test {
namespace {

void collect(NodeList& list, std::vector<NodeList*>& out) {
  out.push_back(&list);
  for (Node& n : list)
    if (!n.u && n.c) collect(*n.c, out);
}

}  // namespace

std::string RandomTrees::title() {
  static const char* const titles[] = {"A", "B", "C", "D", "Ñandú", "", "x\x01y", "E"};
  return titles[below(8)];
}

// Spellings of one web address that browsers store alike, the stored form first.
const char* const kSpellings[][3] = {
    {"http://example.org/", "HTTP://Example.ORG", "http://example.org:80"},
    {"https://xn--mnchen-3ya.example/", "https://m\xc3\xbcnchen.example", "HTTPS://M\xc3\x9cNCHEN.example:443/"},
    {"http://a.example/a%20b", "http://a.example/a b", "http://a.example/x/../a b"},
    {"http://[::1]/", "http://[0:0::1]:80", "HTTP://[::1]"},
};

std::string RandomTrees::address() {
  static const char* const addresses[] = {"a", "b", "c", "d",     "e",
                                          "f", "g", "",  "h\x01", "\x01i\x01j"};
  if (chance(15)) return "u" + std::to_string(below(1000));
  if (chance(10)) return kSpellings[below(std::size(kSpellings))][below(3)];
  return addresses[below(10)];
}

void RandomTrees::respell(NodeList& list) {
  for (Node& n : list) {
    if (!n.u) {
      if (n.c) respell(*n.c);
      continue;
    }
    if (n.u->empty()) {
      if (chance(60)) {  // kept as a folder without children
        n.u.reset();
        n.c = NodeList{};
      }
      continue;
    }
    for (const auto& group : kSpellings) {
      if (std::find(std::begin(group), std::end(group), *n.u) != std::end(group) && chance(60))
        n.u = group[below(3)];
    }
  }
}

void RandomTrees::respell(Tree& tree) {
  respell(tree.bar);
  respell(tree.other);
}

Node RandomTrees::node(int depth) {
  Node n;
  n.t = title();
  int folder = depth < 2 ? 30 : depth < 4 ? 18 : 8;
  int kind = static_cast<int>(below(100));
  if (kind >= folder) {
    n.u = address();
    if (chance(3)) n.c = list(depth + 1);
  } else if (kind >= 3) {
    n.c = list(depth + 1);
  }
  return n;
}

NodeList RandomTrees::list(int depth) {
  std::uint64_t size = depth < 2 && chance(3) ? 20 + below(60) : below(depth < 1 ? 8 : 5);
  NodeList out;
  for (std::uint64_t k = 0; k < size; ++k) out.push_back(node(depth));
  return out;
}

Tree RandomTrees::tree() {
  if (chance(5)) return {};
  Tree t{list(0), list(0)};
  if (chance(10)) {
    // One deep chain of folders.
    NodeList* at = &t.bar;
    for (int d = 0; d < 12; ++d) {
      at->push_back(Node{"deep", std::nullopt, NodeList{}});
      at = &*at->back().c;
    }
    at->push_back(Node{"bottom", "a", std::nullopt});
  }
  return t;
}

void RandomTrees::move_from(Tree& tree, NodeList& from, NodeList::iterator at) {
  Node moved = std::move(*at);
  from.erase(at);
  std::vector<NodeList*> targets;
  collect(tree.bar, targets);
  collect(tree.other, targets);
  NodeList& to = *targets[below(targets.size())];
  to.insert(to.begin() + static_cast<std::ptrdiff_t>(below(to.size() + 1)), std::move(moved));
}

void RandomTrees::move(Tree& tree, int moves) {
  for (int m = 0; m < moves; ++m) {
    std::vector<NodeList*> lists;
    collect(tree.bar, lists);
    collect(tree.other, lists);
    // Most moves leave the biggest list, the way bookmarks leave a big folder.
    NodeList* from = lists[below(lists.size())];
    if (chance(60))
      for (NodeList* l : lists)
        if (l->size() > from->size()) from = l;
    if (from->empty()) continue;
    move_from(tree, *from, from->begin() + static_cast<std::ptrdiff_t>(below(from->size())));
  }
}

void RandomTrees::edit(Tree& tree, int edits) {
  for (int e = 0; e < edits; ++e) {
    std::vector<NodeList*> lists;
    collect(tree.bar, lists);
    collect(tree.other, lists);
    NodeList& l = *lists[below(lists.size())];
    int op = static_cast<int>(below(10));
    if (l.empty() || op == 0) {
      l.insert(l.begin() + static_cast<std::ptrdiff_t>(below(l.size() + 1)), node(3));
      continue;
    }
    auto at = l.begin() + static_cast<std::ptrdiff_t>(below(l.size()));
    switch (op) {
      case 1:
        l.erase(at);
        break;
      case 2:
        at->t = title();
        break;
      case 3:
        if (at->u)
          at->u = address();
        else
          at->t = title();
        break;
      case 4:
        move_from(tree, l, at);
        break;
      case 5:
        std::shuffle(l.begin(), l.end(), rng_);
        break;
      case 6:
        std::rotate(l.begin(), at, l.end());
        break;
      case 7:
        l.insert(l.begin() + static_cast<std::ptrdiff_t>(below(l.size() + 1)), Node(*at));
        break;
      case 8:  // mass deletion
        if (chance(30)) l.erase(l.begin() + static_cast<std::ptrdiff_t>(below(l.size())), l.end());
        break;
      default:
        std::swap(*at, l[below(l.size())]);
        break;
    }
  }
}

}  // namespace wendle::test
