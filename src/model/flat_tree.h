#pragma once
// The flat, path-keyed view of a bookmark tree: each root and folder maps to the ordered list
// of its children's paths (`children`), each link to its title (`link_titles`). The merge
// works on these maps; `unflatten` turns the result back into a tree in normal form (links
// without `c`, folders always with `c`).
#include <algorithm>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/path_table.h"
#include "model/records.h"

namespace wendle {

// Number of links reachable from the two roots through folders. Links below a link are not
// counted; links that share an address all count.
std::uint64_t link_count(const Tree& tree);

// Equal after both trees are put into normal form.
bool trees_equal(const Tree& a, const Tree& b);

// Equal as a browser stores them: trees_equal, but with addresses compared by their stored
// form (url_compare_form), and a link without address equal to a folder without children of
// the same title, which is how a browser keeps such a link.
bool trees_match(const Tree& a, const Tree& b);

// True when the two nodes differ as they stand (no normal form): title, presence and text of
// `u`, presence of `c`, and the children pairwise.
bool nodes_differ(const Node& a, const Node& b);

NodeList node_list_clone(const NodeList& nodes);
// A deep copy of both lists.
Tree tree_clone(const Tree& tree);
// Makes `dest` equal to `src`, reusing the nodes, texts and lists `dest` already holds: a tree
// copied over a similar one allocates little, and what it replaces is not freed node by node.
void node_list_assign(NodeList& dest, const NodeList& src);

// How deep nodes nest through every `c` (links' included); a top-level node is at depth 1,
// an empty tree has depth 0.
std::size_t node_depth(const Tree& tree);

// The two maps over paths of one PathTable. Titles are views: the trees flattened into it and
// the texts given to set_title must outlive it, and so must the PathTable.
//
// Every path stands in at most one list, the list of its own parent, and at most once there;
// that is what flatten builds and what insert_path and remove_path keep.
class FlatTree {
 public:
  explicit FlatTree(PathTable& paths) : paths_(&paths) {}

  PathTable& paths() const { return *paths_; }

  // `children`
  bool has_children(NodePath p) const { return p < slots_.size() && slots_[p].list != kNone; }
  // The list of p (empty when p has no entry); valid until the flat tree next changes.
  const std::vector<NodePath>& children(NodePath p) const;
  // Entries in p's list, without putting it in order.
  std::size_t child_count(NodePath p) const;
  // Gives p the list `list` (replacing any it had); `list` names direct children of p, once each.
  void set_children(NodePath p, std::vector<NodePath> list);
  // Gives p an empty list unless it has one.
  void add_children_entry(NodePath p);
  void erase_children_entry(NodePath p);
  // Every key of `children`.
  std::vector<NodePath> children_keys() const;
  // p stands in the list of its parent.
  bool holds(NodePath p) const { return p < slots_.size() && slots_[p].state != ABSENT; }

  // `link_titles`
  bool has_title(NodePath p) const { return p < slots_.size() && slots_[p].has_title; }
  // The title of p (empty when it has none).
  std::string_view title(NodePath p) const {
    return has_title(p) ? slots_[p].title : std::string_view{};
  }
  void set_title(NodePath p, std::string_view title);
  template <typename T>
  requires std::same_as<T, std::string>
  void set_title(NodePath p, T&& title) = delete;  // a temporary string would dangle
  void erase_title(NodePath p);
  // Every key of `link_titles`.
  std::vector<NodePath> link_paths() const;

  // p's list, for a permutation in place (the caller keeps the same entries).
  std::vector<NodePath>& children_to_permute(NodePath p);

  // The address of link p as the tree spelled it. A link's path holds the stored form of its
  // address (url_compare_form); the tree's own bytes, where they differ, are kept beside it.
  std::string_view address(NodePath p) const;
  // Link p takes the spelling it has in `from` (none: the text of its path).
  void take_spelling(NodePath p, const FlatTree& from);
  // The links flattened with an empty address, in tree order.
  const std::vector<NodePath>& empty_links() const { return empty_links_; }

 private:
  friend void insert_path(FlatTree& target, NodePath path, const FlatTree& source);
  friend void remove_path(FlatTree& target, NodePath path);

  static constexpr std::uint32_t kNone = 0xffffffffu;
  enum State : std::uint8_t { ABSENT, LISTED, PENDING, PLACED };

  struct Slot {
    std::string_view title;
    std::uint32_t list = kNone;   // index in lists_ when the path has a `children` entry
    std::uint32_t counter = 0;    // flattening: occurrences of this key so far
    std::uint32_t block = kNone;  // settling: block of new entries that follow this one
    State state = ABSENT;
    bool has_title = false;
  };

  // Insertions are not placed one by one: a list collects them (all from one source list)
  // and places them together the next time it is read or changed otherwise. The result is
  // the one the insertions would give one at a time, in any order.
  struct List {
    NodePath owner = kNoPath;
    std::vector<NodePath> items;    // entries not LISTED are stale and skipped
    std::vector<NodePath> pending;  // inserted, not placed yet
    const FlatTree* source = nullptr;
    std::uint32_t live = 0;   // entries LISTED or PENDING
    std::uint32_t stale = 0;  // items no longer LISTED
  };

  Slot& slot(NodePath p) {
    if (p >= slots_.size()) slots_.resize(std::max<std::size_t>(p + 1, paths_->size()));
    return slots_[p];
  }
  List& list_of(NodePath p);  // p's list, created empty when missing
  void settle(List& list) const;
  void pend(List& list, NodePath p, const FlatTree& source);

  PathTable* paths_;
  mutable std::vector<Slot> slots_;
  mutable std::vector<List> lists_;
  std::uint32_t titles_ = 0;
  std::unordered_map<NodePath, std::string_view> spellings_;  // links spelled otherwise
  std::vector<NodePath> empty_links_;  // as flattened: links with an empty address

  friend FlatTree flatten(const Tree& tree, PathTable& paths, const FlatTree* like,
                          const FlatTree* shared);
  friend void flatten_into(FlatTree& flat, NodePath parent, const NodeList& nodes,
                           const FlatTree* like, const FlatTree* shared);
};

// A new flat tree of `tree`, its paths interned in `paths`. Its titles are views into `tree`,
// so a temporary tree is refused. `like`, a flat tree over the same table of a tree that is
// probably similar, only makes the lookups faster. With `shared` (the shared tree, flattened
// over the same table), a folder without children that stands where `shared` has a link without
// address of the same title is flattened as that link: a browser stores such a link as a folder.
FlatTree flatten(const Tree& tree, PathTable& paths, const FlatTree* like = nullptr,
                 const FlatTree* shared = nullptr);
FlatTree flatten(Tree&& tree, PathTable& paths, const FlatTree* like = nullptr,
                 const FlatTree* shared = nullptr) = delete;
// Adds the entry of `parent` and everything below it, for the nodes `nodes`.
void flatten_list(FlatTree& flat, NodePath parent, const NodeList& nodes);
// The tree in normal form that the lists reachable from the two roots describe.
Tree unflatten(const FlatTree& flat);
// The nodes under `path` (none when it has no entry).
NodeList unflatten_level(const FlatTree& flat, NodePath path);
// The addresses of the link paths of `flat`: views into its PathTable.
std::unordered_set<std::string_view> tree_link_set(const FlatTree& flat);
// Places `path` into `target` beside the siblings it has in `source`, creating missing folders
// above it first, each at its own place. `path` stands in the source's list of its parent.
// The places are worked out when the target's list is next read, so `source` must stay alive
// and unchanged until then.
void insert_path(FlatTree& target, NodePath path, const FlatTree& source);
// Takes `path` out of its parent's list and drops its own entries (not those below it).
void remove_path(FlatTree& target, NodePath path);

}  // namespace wendle
