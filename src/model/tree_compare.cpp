// Comparisons and counts that walk the trees directly, without building flat trees.
#include <algorithm>
#include <utility>
#include <vector>

#include "model/flat_tree.h"
#include "platform/os/url_form.h"

namespace wendle {
namespace {

const NodeList EMPTY;

const NodeList& kids(const Node& node) { return node.c ? *node.c : EMPTY; }

// Walks two lists side by side with an explicit stack, so deep trees cannot exhaust the stack.
template <typename Same>
bool lists_match(const NodeList& a, const NodeList& b, Same same, bool normal) {
  std::vector<std::pair<const NodeList*, const NodeList*>> todo{{&a, &b}};
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    if (x->size() != y->size()) return false;
    for (std::size_t k = 0; k < x->size(); ++k) {
      const Node& p = (*x)[k];
      const Node& q = (*y)[k];
      if (!same(p, q)) return false;
      if (normal ? !p.u : (p.c && q.c)) todo.emplace_back(&kids(p), &kids(q));
    }
  }
  return true;
}

}  // namespace

std::size_t node_depth(const Tree& tree) {
  std::size_t deepest = 0;
  std::vector<std::pair<const NodeList*, std::size_t>> todo{{&tree.bar, 1}, {&tree.other, 1}};
  while (!todo.empty()) {
    auto [list, depth] = todo.back();
    todo.pop_back();
    if (list->empty()) continue;
    deepest = std::max(deepest, depth);
    for (const Node& node : *list) {
      if (node.c) todo.emplace_back(&*node.c, depth + 1);
    }
  }
  return deepest;
}

std::uint64_t link_count(const Tree& tree) {
  std::uint64_t n = 0;
  std::vector<const NodeList*> todo{&tree.bar, &tree.other};
  while (!todo.empty()) {
    const NodeList* list = todo.back();
    todo.pop_back();
    for (const Node& node : *list) {
      if (node.u) {
        ++n;
      } else if (node.c) {
        todo.push_back(&*node.c);
      }
    }
  }
  return n;
}

bool trees_equal(const Tree& a, const Tree& b) {
  // In normal form a link is its title and address, a folder its title and children (a
  // missing list being empty).
  auto same = [](const Node& p, const Node& q) {
    if (p.u.has_value() != q.u.has_value() || p.t != q.t) return false;
    return !p.u || *p.u == *q.u;
  };
  return lists_match(a.bar, b.bar, same, true) && lists_match(a.other, b.other, same, true);
}

namespace {

bool same_stored_address(const std::string& x, const std::string& y) {
  if (x == y) return true;
  std::string fx, fy;
  std::string_view kx = url_compare_form(x, fx) ? std::string_view(fx) : std::string_view(x);
  std::string_view ky = url_compare_form(y, fy) ? std::string_view(fy) : std::string_view(y);
  return kx == ky;
}

}  // namespace

bool trees_match(const Tree& a, const Tree& b) {
  std::vector<std::pair<const NodeList*, const NodeList*>> todo{{&a.bar, &b.bar},
                                                                {&a.other, &b.other}};
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    if (x->size() != y->size()) return false;
    for (std::size_t k = 0; k < x->size(); ++k) {
      const Node& p = (*x)[k];
      const Node& q = (*y)[k];
      if (p.t != q.t) return false;
      if (p.u && q.u) {
        if (!same_stored_address(*p.u, *q.u)) return false;
      } else if (p.u || q.u) {
        // A link without address is what a browser stores as a folder without children.
        const Node& link = p.u ? p : q;
        const Node& folder = p.u ? q : p;
        if (!link.u->empty() || !kids(folder).empty()) return false;
      } else {
        todo.emplace_back(&kids(p), &kids(q));
      }
    }
  }
  return true;
}

bool nodes_differ(const Node& a, const Node& b) {
  auto same = [](const Node& p, const Node& q) {
    if (p.t != q.t || p.u != q.u || p.c.has_value() != q.c.has_value()) return false;
    return true;
  };
  if (!same(a, b)) return true;
  if (!a.c) return false;
  return !lists_match(*a.c, *b.c, same, false);
}

NodeList node_list_clone(const NodeList& nodes) { return nodes; }

Tree tree_clone(const Tree& tree) {
  return Tree{node_list_clone(tree.bar), node_list_clone(tree.other)};
}

}  // namespace wendle
