#include "merge_reference.h"

#include <algorithm>

#include "platform/os/url_form.h"

namespace wendle::reference {
namespace {

constexpr char SEP = '\x01';

// The text of a component: between its first and its last separator (after the first when
// there is only one), so texts holding the separator byte survive.
std::string component_text(const std::string& c) {
  auto first = c.find(SEP);
  if (first == std::string::npos) return "";
  auto last = c.rfind(SEP);
  if (last == first) return c.substr(first + 1);
  return c.substr(first + 1, last - first - 1);
}

std::string component_kind(const std::string& c) { return c.substr(0, c.find(SEP)); }

// The links without address that `shared` holds in `parent`, in order (the k-th has counter k),
// paired with the folders without children of `nodes` of the same titles. The list's own links
// without address take the counters from 0 up, so only shared links past those are paired.
std::map<std::size_t, Path> adopted_links(const Flat* shared, const Path& parent,
                                          const NodeList& nodes) {
  std::map<std::size_t, Path> out;
  if (!shared) return out;
  auto list = shared->children.find(parent);
  if (list == shared->children.end()) return out;
  std::vector<Path> links;
  for (const Path& p : list->second)
    if (component_kind(p.back()) == "b" && component_text(p.back()).empty()) links.push_back(p);
  std::size_t own = 0;
  for (const Node& n : nodes) own += n.u && n.u->empty() ? 1 : 0;
  std::set<std::size_t> used;
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    const Node& n = nodes[k];
    if (n.u || (n.c && !n.c->empty())) continue;
    for (std::size_t j = own; j < links.size(); ++j) {
      if (used.count(j) || shared->link_titles.at(links[j]) != n.t) continue;
      used.insert(j);
      out[k] = links[j];
      break;
    }
  }
  return out;
}

void flatten_list(Flat& flat, const Path& parent, const NodeList& nodes, const Flat* shared) {
  std::map<std::string, std::uint64_t> counters;
  std::vector<Path> kids;
  const std::map<std::size_t, Path> adopted = adopted_links(shared, parent, nodes);
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    const Node& node = nodes[k];
    if (auto a = adopted.find(k); a != adopted.end()) {
      kids.push_back(a->second);
      flat.link_titles[a->second] = node.t;
      flat.addresses[a->second] = "";
      continue;
    }
    std::string key = node.u ? std::string("b") + SEP + url_stored_form(*node.u).value_or(*node.u)
                             : std::string("f") + SEP + node.t;
    std::uint64_t n = counters[key]++;
    Path child = parent;
    child.push_back(key + SEP + std::to_string(n));
    kids.push_back(child);
    if (!node.u) {
      flatten_list(flat, child, node.c ? *node.c : NodeList{}, shared);
    } else {
      flat.link_titles[child] = node.t;
      flat.addresses[child] = *node.u;
    }
  }
  flat.children[parent] = std::move(kids);
}

NodeList unflatten_level(const Flat& flat, const Path& path) {
  NodeList out;
  auto it = flat.children.find(path);
  if (it == flat.children.end()) return out;
  for (const Path& child : it->second) {
    const std::string& last = child.back();
    Node node;
    if (component_kind(last) == "b") {
      auto t = flat.link_titles.find(child);
      node.t = t == flat.link_titles.end() ? "" : t->second;
      auto a = flat.addresses.find(child);
      node.u = a == flat.addresses.end() ? component_text(last) : a->second;
    } else {
      node.t = component_text(last);
      node.c = unflatten_level(flat, child);
    }
    out.push_back(std::move(node));
  }
  return out;
}

Path parent_of(const Path& p) { return Path(p.begin(), p.end() - 1); }

bool contains(const std::vector<Path>& list, const Path& p) {
  return std::find(list.begin(), list.end(), p) != list.end();
}

}  // namespace

Flat flatten(const Tree& tree, const Flat* shared) {
  Flat flat;
  flatten_list(flat, {"bar"}, tree.bar, shared);
  flatten_list(flat, {"other"}, tree.other, shared);
  return flat;
}

Tree unflatten(const Flat& flat) {
  return Tree{unflatten_level(flat, {"bar"}), unflatten_level(flat, {"other"})};
}

std::set<std::string> tree_link_set(const Flat& flat) {
  std::set<std::string> out;
  for (const auto& [path, title] : flat.link_titles) {
    const std::string& last = path.back();
    if (last.find(SEP) != std::string::npos) out.insert(component_text(last));
  }
  return out;
}

void insert_path(Flat& target, const Path& path, const Flat& source) {
  Path parent = parent_of(path);
  if (!target.children.count(parent)) insert_path(target, parent, source);
  static const std::vector<Path> none;
  auto found = source.children.find(parent);
  const std::vector<Path>& s = found == source.children.end() ? none : found->second;
  std::vector<Path>& l = target.children[parent];
  if (contains(l, path)) return;
  std::ptrdiff_t t = std::find(s.begin(), s.end(), path) - s.begin();
  bool placed = false;
  for (std::ptrdiff_t k = t - 1; k >= 0 && !placed; --k) {
    auto at = std::find(l.begin(), l.end(), s[k]);
    if (at != l.end()) {
      l.insert(at + 1, path);
      placed = true;
    }
  }
  for (std::ptrdiff_t k = t + 1; k < static_cast<std::ptrdiff_t>(s.size()) && !placed; ++k) {
    auto at = std::find(l.begin(), l.end(), s[k]);
    if (at != l.end()) {
      l.insert(at, path);
      placed = true;
    }
  }
  if (!placed) l.push_back(path);
  if (path.back().empty() || path.back()[0] != 'b') target.children.try_emplace(path);
}

void remove_path(Flat& target, const Path& path) {
  Path parent = parent_of(path);
  if (auto it = target.children.find(parent); it != target.children.end()) {
    auto& l = it->second;
    l.erase(std::remove(l.begin(), l.end(), path), l.end());
  }
  target.link_titles.erase(path);
  target.addresses.erase(path);
  target.children.erase(path);
}

Outcome merge(const Tree& base, const Tree& incoming, const Tree& shared, bool guard) {
  Flat g = flatten(shared), b = flatten(base, &g), i = flatten(incoming, &g);
  Outcome out;

  auto ub = tree_link_set(b), ui = tree_link_set(i);
  std::uint64_t total = ub.size(), gone = 0;
  for (const auto& a : ub) gone += ui.count(a) ? 0 : 1;
  if (guard && 2 * gone >= total && gone >= 5) {
    out.tree = shared;
    out.held = true;
    out.gone = gone;
    out.total = total;
    return out;
  }

  for (const auto& [p, title] : b.link_titles) {
    if (i.link_titles.count(p)) continue;
    if (g.link_titles.count(p)) ++out.removed;
    remove_path(g, p);
  }

  std::vector<Path> f;
  for (const auto& [p, list] : b.children)
    if (!i.children.count(p)) f.push_back(p);
  std::stable_sort(f.begin(), f.end(),
                   [](const Path& x, const Path& y) { return x.size() > y.size(); });
  for (const Path& p : f) {
    auto it = g.children.find(p);
    if (it != g.children.end() && it->second.empty()) {
      remove_path(g, p);
      ++out.removed;
    }
  }

  std::vector<Path> a;
  for (const auto& [p, list] : i.children)
    if (!b.children.count(p)) a.push_back(p);
  std::stable_sort(a.begin(), a.end(),
                   [](const Path& x, const Path& y) { return x.size() < y.size(); });
  for (const Path& p : a) {
    if (!g.children.count(p)) {
      insert_path(g, p, i);
      ++out.added;
    }
  }

  for (const auto& [p, t] : i.link_titles) {
    auto bt = b.link_titles.find(p);
    if (bt != b.link_titles.end()) {
      if (bt->second == t) continue;
      ++out.renamed;
    } else if (!g.link_titles.count(p)) {
      ++out.added;
    }
    if (!g.link_titles.count(p)) g.addresses[p] = i.addresses[p];
    insert_path(g, p, i);
    g.link_titles[p] = t;
  }

  for (const auto& entry : i.children) {
    const Path& p = entry.first;
    const std::vector<Path>& il = entry.second;
    auto bit = b.children.find(p);
    if (bit == b.children.end()) continue;
    const auto& bl = bit->second;
    std::vector<Path> cb, ci;
    for (const Path& x : bl)
      if (contains(il, x)) cb.push_back(x);
    for (const Path& x : il)
      if (contains(bl, x)) ci.push_back(x);
    if (cb == ci) continue;
    auto git = g.children.find(p);
    if (git == g.children.end()) continue;
    auto key = [&](const Path& x) { return std::find(il.begin(), il.end(), x) - il.begin(); };
    std::stable_sort(git->second.begin(), git->second.end(),
                     [&](const Path& x, const Path& y) { return key(x) < key(y); });
    ++out.reordered;
  }

  out.tree = unflatten(g);
  return out;
}

}  // namespace wendle::reference
