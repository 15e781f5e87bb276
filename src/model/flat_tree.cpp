#include "model/flat_tree.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "platform/os/url_form.h"

namespace wendle {
namespace {

const std::vector<NodePath> NO_PATHS;
const NodeList NO_NODES;

}  // namespace

FlatTree::List& FlatTree::list_of(NodePath p) {
  if (slot(p).list == kNone) {
    slots_[p].list = static_cast<std::uint32_t>(lists_.size());
    lists_.push_back(List{});
    lists_.back().owner = p;
  }
  return lists_[slots_[p].list];
}

const std::vector<NodePath>& FlatTree::children(NodePath p) const {
  if (!has_children(p)) return NO_PATHS;
  List& list = lists_[slots_[p].list];
  settle(list);
  return list.items;
}

std::size_t FlatTree::child_count(NodePath p) const {
  return has_children(p) ? lists_[slots_[p].list].live : 0;
}

std::vector<NodePath>& FlatTree::children_to_permute(NodePath p) {
  List& list = list_of(p);
  settle(list);
  return list.items;
}

void FlatTree::set_children(NodePath p, std::vector<NodePath> paths) {
  List& list = list_of(p);
  for (NodePath x : list.items) slots_[x].state = ABSENT;
  for (NodePath x : list.pending) slots_[x].state = ABSENT;
  list.items.clear();
  list.pending.clear();
  list.source = nullptr;
  list.stale = 0;
  std::erase_if(paths, [&](NodePath x) {
    if (x >= paths_->size() || paths_->parent(x) != p || slot(x).state != ABSENT) return true;
    slots_[x].state = LISTED;
    return false;
  });
  list.items = std::move(paths);
  list.live = static_cast<std::uint32_t>(list.items.size());
}

void FlatTree::add_children_entry(NodePath p) { list_of(p); }

void FlatTree::erase_children_entry(NodePath p) {
  if (!has_children(p)) return;
  List& list = lists_[slots_[p].list];
  // Entries below stay, but no longer stand in a list.
  for (NodePath x : list.items) slots_[x].state = ABSENT;
  for (NodePath x : list.pending) slots_[x].state = ABSENT;
  list = List{};
  slots_[p].list = kNone;
}

std::vector<NodePath> FlatTree::children_keys() const {
  std::vector<NodePath> out;
  out.reserve(lists_.size());
  for (const List& list : lists_)
    if (list.owner != kNoPath) out.push_back(list.owner);
  return out;
}

void FlatTree::set_title(NodePath p, std::string_view title) {
  Slot& s = slot(p);
  titles_ += s.has_title ? 0 : 1;
  s.has_title = true;
  s.title = title;
}

void FlatTree::erase_title(NodePath p) {
  if (!has_title(p)) return;
  slots_[p].has_title = false;
  slots_[p].title = {};
  --titles_;
  if (!spellings_.empty()) spellings_.erase(p);
}

std::string_view FlatTree::address(NodePath p) const {
  if (!spellings_.empty()) {
    if (auto it = spellings_.find(p); it != spellings_.end()) return it->second;
  }
  return paths_->text(p);
}

void FlatTree::take_spelling(NodePath p, const FlatTree& from) {
  if (from.spellings_.empty()) return;
  if (auto it = from.spellings_.find(p); it != from.spellings_.end()) spellings_[p] = it->second;
}

std::vector<NodePath> FlatTree::link_paths() const {
  std::vector<NodePath> out;
  out.reserve(titles_);
  for (NodePath p = 0; p < slots_.size(); ++p)
    if (slots_[p].has_title) out.push_back(p);
  return out;
}

void FlatTree::pend(List& list, NodePath p, const FlatTree& source) {
  if (!list.pending.empty() && list.source != &source) settle(list);
  list.source = &source;
  list.pending.push_back(p);
  slot(p).state = PENDING;
  ++list.live;
}

// Placing a list's insertions in one pass. Inserted one at a time, a new entry lands right
// after the nearest earlier source sibling the list holds, else right before the nearest later
// one, else at the end. So the new entries whose nearest earlier original (an entry the list
// held before) is `a` end up right after `a`, in source order; those with no earlier original
// end up right before the first original in source order, or at the end when there is none.
void FlatTree::settle(List& list) const {
  if (list.pending.empty()) {
    if (list.stale == 0) return;
    std::erase_if(list.items, [&](NodePath x) { return slots_[x].state != LISTED; });
    list.stale = 0;
    return;
  }
  const std::vector<NodePath>& source =
      list.source == this || list.source == nullptr ? NO_PATHS : list.source->children(list.owner);
  auto state = [&](NodePath x) { return x < slots_.size() ? slots_[x].state : ABSENT; };

  std::vector<NodePath> news;
  news.reserve(list.pending.size());
  struct Block {
    std::uint32_t begin, end;
  };
  std::vector<Block> blocks;
  NodePath first = kNoPath, anchor = kNoPath;
  for (NodePath x : source) {
    State st = state(x);
    if (st == LISTED) {
      auto at = static_cast<std::uint32_t>(news.size());
      if (anchor != kNoPath) blocks[slots_[anchor].block].end = at;
      if (first == kNoPath) first = x;
      anchor = x;
      slots_[x].block = static_cast<std::uint32_t>(blocks.size());
      blocks.push_back({at, at});
    } else if (st == PENDING) {
      news.push_back(x);
      slots_[x].state = PLACED;
    }
  }
  if (anchor != kNoPath) blocks[slots_[anchor].block].end = static_cast<std::uint32_t>(news.size());
  std::size_t leading = first == kNoPath ? news.size() : (blocks.empty() ? 0 : blocks[0].begin);

  std::vector<NodePath> out;
  out.reserve(list.live);
  for (NodePath x : list.items) {
    if (slots_[x].state != LISTED) continue;
    if (x == first)
      out.insert(out.end(), news.begin(), news.begin() + static_cast<std::ptrdiff_t>(leading));
    out.push_back(x);
    if (std::uint32_t b = slots_[x].block; b != kNone) {
      out.insert(out.end(), news.begin() + blocks[b].begin, news.begin() + blocks[b].end);
      slots_[x].block = kNone;
    }
  }
  if (first == kNoPath) out.insert(out.end(), news.begin(), news.end());
  for (NodePath x : source)
    if (state(x) == LISTED) slots_[x].block = kNone;
  for (NodePath x : news) slots_[x].state = LISTED;
  // Entries the source list lacks: appended in the order they came.
  for (NodePath x : list.pending) {
    if (slots_[x].state != PENDING) continue;
    slots_[x].state = LISTED;
    out.push_back(x);
  }
  list.items = std::move(out);
  list.pending.clear();
  list.source = nullptr;
  list.stale = 0;
}

namespace {

// `like`, when given, is a flat tree over the same table, most likely of a similar tree: its
// list of the same parent is tried before the table, which turns most lookups into a walk in
// step with it.
// `shared`, when given, is the shared tree over the same table: a folder without children
// that stands where it has a link without address of the same title is that link.
struct Flattener {
  FlatTree& flat;
  PathTable& paths;
  const FlatTree* like;
  const FlatTree* shared;
  // The shared tree's links without address, by parent, in list order: the k-th has counter k.
  std::unordered_map<NodePath, std::vector<NodePath>> empty_links;

  struct Frame {
    const NodeList* nodes;
    std::size_t next;
    NodePath parent;
    std::vector<NodePath> kids;
    const std::vector<NodePath>* hint;
    std::size_t cursor;
    std::vector<NodePath> adopted;  // by node: the link a folder stands for, or kNoPath
  };

  Flattener(FlatTree& f, const FlatTree* like_tree, const FlatTree* shared_tree)
      : flat(f), paths(f.paths()), like(like_tree), shared(shared_tree) {
    if (!shared) return;
    for (NodePath l : shared->empty_links()) empty_links[paths.parent(l)].push_back(l);
  }

  Frame frame(const NodeList* nodes, NodePath parent) const {
    Frame f{nodes, 0, parent, {}, nullptr, 0, {}};
    f.kids.reserve(nodes->size());
    if (like && like->has_children(parent)) f.hint = &like->children(parent);
    if (!empty_links.empty()) adopt(f);
    return f;
  }

  // Pairs the list's folders without children with the shared links of their titles, in
  // order. The list's own links without address take the counters from 0 up, so only shared
  // links past those can be paired.
  void adopt(Frame& f) const {
    auto it = empty_links.find(f.parent);
    if (it == empty_links.end()) return;
    const std::vector<NodePath>& links = it->second;
    std::size_t own = 0;
    for (const Node& n : *f.nodes) own += n.u && n.u->empty() ? 1 : 0;
    if (own >= links.size()) return;
    std::vector<bool> used(links.size());
    for (std::size_t k = 0; k < f.nodes->size(); ++k) {
      const Node& n = (*f.nodes)[k];
      if (n.u || (n.c && !n.c->empty())) continue;
      for (std::size_t j = own; j < links.size(); ++j) {
        if (used[j] || shared->title(links[j]) != n.t) continue;
        used[j] = true;
        if (f.adopted.empty()) f.adopted.assign(f.nodes->size(), kNoPath);
        f.adopted[k] = links[j];
        break;
      }
    }
  }

  // The next entry of the similar list, or the one after it when one was dropped.
  NodePath hinted(Frame& f, std::string_view component) const {
    if (!f.hint) return kNoPath;
    std::size_t end = std::min(f.cursor + 2, f.hint->size());
    for (std::size_t j = f.cursor; j < end; ++j) {
      NodePath c = (*f.hint)[j];
      if (paths.component(c) == component) {
        f.cursor = j + 1;
        return c;
      }
    }
    return kNoPath;
  }

  NodePath lookup(Frame& f, std::string_view component) const {
    NodePath c = hinted(f, component);
    return c != kNoPath ? c : paths.child(f.parent, component);
  }
};

}  // namespace

void flatten_into(FlatTree& flat, NodePath parent, const NodeList& nodes, const FlatTree* like,
                  const FlatTree* shared) {
  Flattener run(flat, like, shared);
  std::vector<Flattener::Frame> stack;
  stack.push_back(run.frame(&nodes, parent));
  std::string component;
  std::string stored;
  while (!stack.empty()) {
    Flattener::Frame& f = stack.back();
    if (f.next == f.nodes->size()) {
      for (NodePath kid : f.kids) flat.slots_[kid].counter = 0;
      NodePath owner = f.parent;
      std::vector<NodePath> kids = std::move(f.kids);
      stack.pop_back();
      flat.set_children(owner, std::move(kids));
      continue;
    }
    if (!f.adopted.empty() && f.adopted[f.next] != kNoPath) {
      const NodePath link = f.adopted[f.next];
      flat.set_title(link, (*f.nodes)[f.next++].t);
      f.kids.push_back(link);
      continue;
    }
    const Node& node = (*f.nodes)[f.next++];
    component.clear();
    component += node.u ? 'b' : 'f';
    component += KEY_SEPARATOR;
    component += node.u ? *node.u : node.t;
    component += KEY_SEPARATOR;
    std::size_t key_size = component.size();
    component += '0';
    // A link is keyed by the stored form of its address. Bytes that stand in the similar
    // list already are such a form; others are put into it, and keep their own spelling.
    NodePath id = kNoPath;
    bool respelled = false;
    if (node.u) {
      id = run.hinted(f, component);
      if (id == kNoPath && url_compare_form(*node.u, stored)) {
        respelled = true;
        component.resize(2);
        component += stored;
        component += KEY_SEPARATOR;
        key_size = component.size();
        component += '0';
      }
    }
    if (id == kNoPath) id = run.lookup(f, component);
    std::uint32_t n = flat.slot(id).counter++;
    if (n > 0) {
      component.resize(key_size);
      component += std::to_string(n);
      id = run.lookup(f, component);
    }
    f.kids.push_back(id);
    if (node.u) {
      flat.set_title(id, node.t);
      if (respelled) flat.spellings_[id] = *node.u;
      if (node.u->empty()) flat.empty_links_.push_back(id);
    } else {
      stack.push_back(
          run.frame(node.c ? &*node.c : &NO_NODES, id));  // f is not used past this point
    }
  }
}

void flatten_list(FlatTree& flat, NodePath parent, const NodeList& nodes) {
  flatten_into(flat, parent, nodes, nullptr, nullptr);
}

FlatTree flatten(const Tree& tree, PathTable& paths, const FlatTree* like,
                 const FlatTree* shared) {
  FlatTree flat(paths);
  flat.slots_.reserve(paths.size() + link_count(tree) * 11 / 10 + 16);
  flatten_into(flat, kBarPath, tree.bar, like, shared);
  flatten_into(flat, kOtherPath, tree.other, like, shared);
  return flat;
}

NodeList unflatten_level(const FlatTree& flat, NodePath path) {
  const PathTable& paths = flat.paths();
  NodeList out;
  if (!flat.has_children(path)) return out;
  struct Frame {
    const std::vector<NodePath>* items;
    std::size_t next;
    NodeList* out;
  };
  std::vector<Frame> stack;
  const std::vector<NodePath>& top = flat.children(path);
  out.reserve(top.size());
  stack.push_back({&top, 0, &out});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.items->size()) {
      stack.pop_back();
      continue;
    }
    NodePath x = (*f.items)[f.next++];
    NodeList* dest = f.out;
    if (paths.is_link(x)) {
      Node node;
      node.t = flat.title(x);
      node.u = std::string(flat.address(x));
      dest->push_back(std::move(node));
      continue;
    }
    Node node;
    node.t = paths.text(x);
    node.c.emplace();
    dest->push_back(std::move(node));
    if (flat.has_children(x)) {
      const std::vector<NodePath>& items = flat.children(x);
      NodeList* c = &*dest->back().c;  // dest was reserved in full: it does not move
      c->reserve(items.size());
      stack.push_back({&items, 0, c});
    }
  }
  return out;
}

Tree unflatten(const FlatTree& flat) {
  return Tree{unflatten_level(flat, kBarPath), unflatten_level(flat, kOtherPath)};
}

std::unordered_set<std::string_view> tree_link_set(const FlatTree& flat) {
  const PathTable& paths = flat.paths();
  std::unordered_set<std::string_view> out;
  for (NodePath p : flat.link_paths())
    if (paths.component(p).find(KEY_SEPARATOR) != std::string_view::npos) out.insert(paths.text(p));
  return out;
}

void insert_path(FlatTree& target, NodePath path, const FlatTree& source) {
  PathTable& paths = target.paths();
  if (path >= paths.size() || paths.parent(path) == kNoPath) return;
  // Folders the target lacks come first, from the top down.
  std::vector<NodePath> chain{path};
  for (NodePath q = paths.parent(path); paths.parent(q) != kNoPath && !target.has_children(q);
       q = paths.parent(q))
    chain.push_back(q);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    NodePath p = *it;
    FlatTree::List& list = target.list_of(paths.parent(p));
    if (target.holds(p)) continue;
    target.pend(list, p, source);
    if (!paths.begins_with_b(p)) target.add_children_entry(p);
  }
}

void remove_path(FlatTree& target, NodePath path) {
  PathTable& paths = target.paths();
  if (path >= paths.size()) return;
  NodePath parent = paths.parent(path);
  if (parent != kNoPath && target.has_children(parent) && target.holds(path)) {
    FlatTree::List& list = target.lists_[target.slots_[parent].list];
    // Insertions waiting in the list are placed against it as it stands before the removal.
    // The removed entry itself stays in `items` as a stale one until the list is next read:
    // compacting it at every removal would cost the whole list each time.
    if (!list.pending.empty()) target.settle(list);
    target.slots_[path].state = FlatTree::ABSENT;
    --list.live;
    ++list.stale;
  }
  target.erase_title(path);
  target.erase_children_entry(path);
}

}  // namespace wendle
