#include "safari/safari_plist.h"

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/flat_tree.h"
#include "model/report_json.h"
#include "platform/os/unicode_text.h"
#include "platform/plist/plist.h"
#include "safari/bookmark_uuid.h"

namespace wendle {

// Existing entries waiting to be reused, in document order.
class DictQueue {
 public:
  void push(plist::Dict d) { items_.push_back(std::move(d)); }
  bool empty() const { return head_ == items_.size(); }
  plist::Dict take() { return std::move(items_[head_++]); }

 private:
  std::vector<plist::Dict> items_;
  std::size_t head_ = 0;
};

struct PathTitleHash {
  std::size_t operator()(const std::pair<std::string, std::string>& k) const {
    std::size_t a = std::hash<std::string>{}(k.first), b = std::hash<std::string>{}(k.second);
    return a ^ (b + 0x9E3779B97F4A7C15ULL + (a << 6) + (a >> 2));
  }
};

// Leaves by address; folders by (parent path, title), queued without their Children.
using LeafIndex = std::unordered_map<std::string, DictQueue>;
using FolderIndex =
    std::unordered_map<std::pair<std::string, std::string>, DictQueue, PathTitleHash>;

// Moves the leaves and folders under `folder` into the indexes (folders without their
// Children), leaving emptied entries behind: only for folders whose Children are replaced next.
void index_existing(plist::Dict& folder, const std::string& path, LeafIndex& leaves,
                    FolderIndex& folders);
// The new content of one Children array: `kept` first, then one entry per node, reused
// from the indexes when one matches (a leaf by address, a folder by parent path and
// title), else new with a fresh WebBookmarkUUID.
plist::Array build_children(const NodeList& nodes, const std::string& path, plist::Array kept,
                            LeafIndex& leaves, FolderIndex& folders);

namespace {

constexpr std::string_view kType = "WebBookmarkType";
constexpr std::string_view kLeaf = "WebBookmarkTypeLeaf";
constexpr std::string_view kList = "WebBookmarkTypeList";

const plist::Array* children_array(const plist::Dict& d) {
  const plist::Value* v = d.find("Children");
  return v ? v->as_array() : nullptr;
}

plist::Dict new_entry(std::string_view type, std::string_view key, const std::string& text) {
  plist::Dict d;
  d.insert(std::string(kType), plist::Value(std::string(type)));
  d.insert(std::string(key), plist::Value(text));
  d.insert("WebBookmarkUUID", plist::Value(new_bookmark_uuid()));
  return d;
}

}  // namespace

std::string_view dict_string(const plist::Dict& d, std::string_view key) {
  const plist::Value* v = d.find(key);
  const std::string* s = v ? v->as_string() : nullptr;
  return s ? std::string_view(*s) : std::string_view();
}

bool is_leaf(const plist::Dict& d) { return dict_string(d, kType) == kLeaf; }
bool is_list(const plist::Dict& d) { return dict_string(d, kType) == kList; }

std::string_view leaf_title(const plist::Dict& d) {
  const plist::Value* v = d.find("URIDictionary");
  const plist::Dict* ud = v ? v->as_dict() : nullptr;
  return ud ? dict_string(*ud, "title") : std::string_view();
}

std::vector<const plist::Dict*> children_of(const plist::Dict& d) {
  std::vector<const plist::Dict*> out;
  if (const plist::Array* a = children_array(d)) {
    out.reserve(a->size());
    for (const plist::Value& v : *a) {
      if (const plist::Dict* c = v.as_dict()) out.push_back(c);
    }
  }
  return out;
}

const plist::Dict* child_by_title(const plist::Dict& d, std::string_view name) {
  if (const plist::Array* a = children_array(d)) {
    for (const plist::Value& v : *a) {
      const plist::Dict* c = v.as_dict();
      if (c && dict_string(*c, "Title") == name) return c;
    }
  }
  return nullptr;
}

plist::Dict* child_by_title(plist::Dict& d, std::string_view name) {
  return const_cast<plist::Dict*>(child_by_title(static_cast<const plist::Dict&>(d), name));
}

std::optional<Node> entry_to_node(const plist::Dict& d) {
  std::string_view type = dict_string(d, kType);
  if (type == kLeaf) {
    Node n;
    n.t = std::string(trim_white_space(leaf_title(d)));
    n.u = std::string(dict_string(d, "URLString"));
    return n;
  }
  if (type == kList) {
    Node n;
    n.t = std::string(dict_string(d, "Title"));
    n.c = children_to_nodes(d);
    return n;
  }
  return std::nullopt;
}

NodeList children_to_nodes(const plist::Dict& d) {
  NodeList out;
  for (const plist::Dict* c : children_of(d)) {
    if (auto n = entry_to_node(*c)) out.push_back(std::move(*n));
  }
  return out;
}

Result<Tree> read_safari(std::string_view bytes) {
  auto doc = plist::read_plist(bytes);
  if (!doc) return doc.failure();
  return read_safari_document(*doc);
}

Result<Tree> read_safari_document(const plist::Value& document) {
  const plist::Dict* root = document.as_dict();
  if (!root) return fail("not a dictionary");
  const plist::Dict* bar = child_by_title(*root, kSafariBar);
  if (!bar) return fail("no BookmarksBar");
  const plist::Dict* menu = child_by_title(*root, kSafariMenu);
  if (!menu) return fail("no BookmarksMenu");
  Tree tree;
  tree.bar = children_to_nodes(*bar);
  tree.other = children_to_nodes(*menu);
  // A tree deeper than any browser may report could be saved but not read back at the next
  // start, which would lose the whole state.
  if (node_depth(tree) > kMaxNodeDepth) return fail("folders nest too deep");
  return tree;
}

void index_existing(plist::Dict& folder, const std::string& path, LeafIndex& leaves,
                    FolderIndex& folders) {
  plist::Value* kids = folder.find("Children");
  plist::Array* entries = kids ? kids->as_array() : nullptr;
  if (!entries) return;
  for (plist::Value& v : *entries) {
    plist::Dict* e = v.as_dict();
    if (!e) continue;
    if (is_leaf(*e)) {
      std::string url(dict_string(*e, "URLString"));
      leaves[url].push(std::move(*e));
    } else if (is_list(*e)) {
      // The entries inside go first; their queues are keyed by a longer path, so the order
      // within every queue is still the document's.
      std::string title(dict_string(*e, "Title"));
      std::string sub = path;
      sub += '/';
      sub += title;
      index_existing(*e, sub, leaves, folders);
      e->remove("Children");
      folders[{path, title}].push(std::move(*e));
    }
  }
}

plist::Array build_children(const NodeList& nodes, const std::string& path, plist::Array kept,
                            LeafIndex& leaves, FolderIndex& folders) {
  plist::Array out = std::move(kept);
  out.reserve(out.size() + nodes.size());
  for (const Node& node : nodes) {
    plist::Dict d;
    if (!node.u) {
      auto q = folders.find({path, node.t});
      if (q != folders.end() && !q->second.empty()) {
        d = q->second.take();
      } else {
        d = new_entry(kList, "Title", node.t);
      }
      static const NodeList none;
      plist::Array children =
          build_children(node.c ? *node.c : none, path + "/" + node.t, {}, leaves, folders);
      d.insert("Children", plist::Value(std::move(children)));
    } else {
      auto q = leaves.find(*node.u);
      if (q != leaves.end() && !q->second.empty()) {
        d = q->second.take();
      } else {
        d = new_entry(kLeaf, "URLString", *node.u);
      }
      plist::Dict ud;
      if (plist::Value* v = d.find("URIDictionary"); v && v->as_dict())
        ud = std::move(*v->as_dict());
      ud.insert("title", plist::Value(node.t));
      d.insert("URIDictionary", plist::Value(std::move(ud)));
    }
    out.push_back(plist::Value(std::move(d)));
  }
  return out;
}

void rebuild_safari(plist::Value& document, const Tree& tree) {
  plist::Dict* root = document.as_dict();
  if (!root) return;
  const std::pair<std::string_view, const NodeList*> roots[] = {{kSafariBar, &tree.bar},
                                                                {kSafariMenu, &tree.other}};
  // Entries of other kinds directly in a root folder stay, first, in their order.
  plist::Array kept[2];
  for (int k = 0; k < 2; ++k) {
    if (const plist::Dict* q =
            child_by_title(static_cast<const plist::Dict&>(*root), roots[k].first)) {
      for (const plist::Dict* c : children_of(*q)) {
        if (!is_leaf(*c) && !is_list(*c)) kept[k].push_back(plist::Value(*c));
      }
    }
  }
  LeafIndex leaves;
  FolderIndex folders;
  for (const auto& [name, nodes] : roots) {
    if (plist::Dict* f = child_by_title(*root, name))
      index_existing(*f, std::string(name), leaves, folders);
  }
  for (int k = 0; k < 2; ++k) {
    auto [name, nodes] = roots[k];
    plist::Dict* q = child_by_title(*root, name);
    if (!q) continue;
    q->insert("Children", plist::Value(build_children(*nodes, std::string(name), std::move(kept[k]),
                                                      leaves, folders)));
  }
}

}  // namespace wendle
