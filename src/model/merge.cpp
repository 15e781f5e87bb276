#include "model/merge.h"

#include <algorithm>

#include "model/flat_tree.h"
#include "model/text_set.h"
#include "model/unstorable.h"

namespace wendle {
namespace {

std::size_t node_count(const NodeList& list) {
  std::size_t n = 0;
  std::vector<const NodeList*> todo{&list};
  while (!todo.empty()) {
    const NodeList* l = todo.back();
    todo.pop_back();
    n += l->size();
    for (const Node& node : *l)
      if (!node.u && node.c) todo.push_back(&*node.c);
  }
  return n;
}

struct Guard {
  bool held = false;
  std::uint64_t gone = 0, total = 0;
};

// Distinct addresses of the base that the report lacks, against all distinct addresses of the
// base. Only links whose path the report lacks can carry a vanished address, so those few
// addresses are looked for in the report; and the base's distinct addresses are counted only
// as far as the hold needs: past 2 x gone the report is applied whatever the total.
Guard check_guard(const FlatTree& b, const FlatTree& i, const PathTable& paths) {
  auto address = [&](NodePath p, std::string_view& out) {
    if (paths.component(p).find(KEY_SEPARATOR) == std::string_view::npos) return false;
    out = paths.text(p);
    return true;
  };
  const std::vector<NodePath> base_links = b.link_paths();
  TextSet maybe_gone;
  for (NodePath p : base_links) {
    std::string_view a;
    if (!i.has_title(p) && address(p, a)) maybe_gone.insert(a);
  }
  Guard g;
  if (maybe_gone.size() < HOLD_MIN_GONE) return g;
  std::vector<bool> kept(maybe_gone.capacity());
  std::size_t still_there = 0;
  for (NodePath p : i.link_paths()) {
    std::string_view a;
    if (!address(p, a)) continue;
    const std::size_t at = maybe_gone.find(a);
    if (at == TextSet::kNotFound || kept[at]) continue;
    kept[at] = true;
    ++still_there;
  }
  g.gone = maybe_gone.size() - still_there;
  if (g.gone < HOLD_MIN_GONE) return g;
  TextSet all(std::min<std::size_t>(base_links.size(), 2 * g.gone + 1));
  for (NodePath p : base_links) {
    std::string_view a;
    if (address(p, a) && all.insert(a) && all.size() > 2 * g.gone) return g;  // not held
  }
  g.total = all.size();
  g.held = true;
  return g;
}

// Links of the base that the report dropped. True when that changed G.
bool remove_dropped_links(const FlatTree& b, const FlatTree& i, FlatTree& g,
                          std::uint64_t& removed) {
  bool changed = false;
  for (NodePath p : b.link_paths()) {
    if (i.has_title(p)) continue;
    if (g.has_title(p)) {
      ++removed;
      changed = true;
    }
    remove_path(g, p);
  }
  return changed;
}

// Folders of the base that the report dropped, once empty in the shared tree; deepest first,
// so a folder whose subfolders all went is empty in time.
bool remove_emptied_folders(const FlatTree& b, const FlatTree& i, FlatTree& g,
                            std::uint64_t& removed) {
  std::vector<NodePath> dropped;
  for (NodePath p : b.children_keys())
    if (!i.has_children(p)) dropped.push_back(p);
  sort_paths_longest_first(dropped, g.paths());
  bool changed = false;
  for (NodePath p : dropped) {
    if (g.has_children(p) && g.child_count(p) == 0) {
      remove_path(g, p);
      ++removed;
      changed = true;
    }
  }
  return changed;
}

// Folders new in the report, parents before children.
bool add_new_folders(const FlatTree& b, const FlatTree& i, FlatTree& g, std::uint64_t& added) {
  std::vector<NodePath> fresh;
  for (NodePath p : i.children_keys())
    if (!b.has_children(p)) fresh.push_back(p);
  sort_paths_shortest_first(fresh, g.paths());
  bool changed = false;
  for (NodePath p : fresh) {
    if (!g.has_children(p)) {
      insert_path(g, p, i);
      ++added;
      changed = true;
    }
  }
  return changed;
}

// Links new or renamed in the report. Each link touches only its own path and the places of
// insertions do not depend on their order, so any order of visit gives the result of the
// ascending one.
bool carry_links(const FlatTree& b, const FlatTree& i, FlatTree& g, std::uint64_t& added,
                 std::uint64_t& renamed) {
  bool changed = false;
  for (NodePath p : i.link_paths()) {
    std::string_view t = i.title(p);
    if (b.has_title(p)) {
      if (b.title(p) == t) continue;
      ++renamed;
    } else if (!g.has_title(p)) {
      ++added;
    }
    if (!g.holds(p) || !g.has_title(p) || g.title(p) != t) changed = true;
    // A link the shared tree has keeps its address as spelled there.
    if (!g.has_title(p)) g.take_spelling(p, i);
    insert_path(g, p, i);
    g.set_title(p, t);
  }
  return changed;
}

// The common children of one parent in B's order and in I's order are the same sequence.
bool same_relative_order(const FlatTree& b, const FlatTree& i, NodePath parent) {
  const auto& bl = b.children(parent);
  const auto& il = i.children(parent);
  auto x = bl.begin(), y = il.begin();
  while (true) {
    while (x != bl.end() && !i.holds(*x)) ++x;
    while (y != il.end() && !b.holds(*y)) ++y;
    if (x == bl.end() || y == il.end()) return x == bl.end() && y == il.end();
    if (*x != *y) return false;
    ++x;
    ++y;
  }
}

// Parents whose common children changed order follow the report's order; counts them in
// `reordered`. True when that moved anything in G.
bool reorder_parents(const FlatTree& b, const FlatTree& i, FlatTree& g, std::uint64_t& reordered) {
  std::vector<std::uint32_t> position(g.paths().size(), kNoPosition);
  const std::vector<NodePath> parents = i.children_keys();
  for (NodePath p : parents) {
    const auto& list = i.children(p);
    for (std::uint32_t k = 0; k < list.size(); ++k) position[list[k]] = k;
  }
  auto key = [&](NodePath x) { return x < position.size() ? position[x] : kNoPosition; };
  bool moved = false;
  for (NodePath p : parents) {
    if (!b.has_children(p) || same_relative_order(b, i, p) || !g.has_children(p)) continue;
    std::vector<NodePath>& list = g.children_to_permute(p);
    // Already in order, the stable sort moves nothing.
    if (!std::is_sorted(list.begin(), list.end(),
                        [&](NodePath x, NodePath y) { return key(x) < key(y); }))
      moved = true;
    sort_by_reference_order(list, position);
    ++reordered;
  }
  return moved;
}

}  // namespace

void sort_paths_longest_first(std::vector<NodePath>& paths, const PathTable& table) {
  std::stable_sort(paths.begin(), paths.end(),
                   [&](NodePath a, NodePath b) { return table.depth(a) > table.depth(b); });
}

void sort_paths_shortest_first(std::vector<NodePath>& paths, const PathTable& table) {
  std::stable_sort(paths.begin(), paths.end(),
                   [&](NodePath a, NodePath b) { return table.depth(a) < table.depth(b); });
}

void sort_by_reference_order(std::vector<NodePath>& list,
                             const std::vector<std::uint32_t>& position) {
  auto key = [&](NodePath p) { return p < position.size() ? position[p] : kNoPosition; };
  // Positions in one reference list are distinct, so placing each entry at its position and
  // appending the rest in their order is the stable sort, in linear time.
  std::uint32_t top = 0;
  for (NodePath p : list)
    if (key(p) != kNoPosition) top = std::max(top, key(p) + 1);
  std::vector<NodePath> placed(top, kNoPath);
  std::vector<NodePath> rest;
  for (NodePath p : list) {
    std::uint32_t k = key(p);
    if (k == kNoPosition) {
      rest.push_back(p);
    } else if (placed[k] == kNoPath) {
      placed[k] = p;
    } else {  // equal keys after all: sort the plain way
      std::stable_sort(list.begin(), list.end(),
                       [&](NodePath a, NodePath b) { return key(a) < key(b); });
      return;
    }
  }
  std::size_t at = 0;
  for (NodePath p : placed)
    if (p != kNoPath) list[at++] = p;
  for (NodePath p : rest) list[at++] = p;
}

MergeOutcome merge(const Tree& base, const Tree& incoming, const Tree& shared, bool guard,
                   StoreLimits limits) {
  MergeOutcome out;
  PathTable paths;
  paths.reserve(node_count(incoming.bar) + node_count(incoming.other) + 64);
  // The shared tree first: the others read links without address that a browser stored as
  // folders against it.
  FlatTree g = flatten(shared, paths);
  const FlatTree b = flatten(base, paths, &g, &g);
  const FlatTree i = flatten(incoming, paths, &b, &g);

  if (guard) {
    const Guard hold = check_guard(b, i, paths);
    if (hold.held) {
      out.tree = tree_clone(shared);
      out.held = true;
      out.gone = hold.gone;
      out.total = hold.total;
      return out;
    }
  }

  // Read from the shared tree as it was written, before the steps below change it.
  const std::vector<NodePath> left_out =
      limits.after_write ? left_out_of_write(g, b, i, limits.kept) : std::vector<NodePath>{};

  // Paths are identities, and no step undoes what an earlier one did (removals take paths the
  // report lacks, insertions paths it has), so G ends up unlike the shared tree exactly when
  // some step changed it.
  bool changed = remove_dropped_links(b, i, g, out.removed);
  changed = remove_emptied_folders(b, i, g, out.removed) || changed;
  changed = add_new_folders(b, i, g, out.added) || changed;
  changed = carry_links(b, i, g, out.added, out.renamed) || changed;
  changed = reorder_parents(b, i, g, out.reordered) || changed;

  out.tree = unflatten(g);
  out.changed = changed;
  if (!left_out.empty() || (limits.known && !limits.known->empty())) {
    const std::vector<std::vector<std::string>> none;
    const std::vector<NodePath> unstorable =
        still_unstorable(limits.known ? *limits.known : none, left_out, i, g, out.learned);
    out.holds_storable = !unstorable.empty() && holds_all_but(i, g, unstorable);
    out.unstorable.reserve(unstorable.size());
    for (NodePath p : unstorable) out.unstorable.push_back(paths.components(p));
  }
  return out;
}

}  // namespace wendle
