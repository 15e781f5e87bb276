#pragma once
// Safari's bookmark file ("Library/Safari/Bookmarks.plist") and the shared bookmark model:
// reading the two root folders into a Tree, and rebuilding their children from a Tree
// while reusing Safari's own entry dictionaries, so identifiers, iCloud sync data and
// keys we do not know survive a rewrite.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/safari_file.h"
#include "model/records.h"
#include "platform/os/result.h"
#include "platform/plist/plist_value.h"

namespace wendle {

inline constexpr std::string_view kSafariBar = "BookmarksBar";
inline constexpr std::string_view kSafariMenu = "BookmarksMenu";

// Helpers on one dictionary. A missing key or a value of another kind gives the empty
// result; nothing here fails. Views point into the dictionary.
std::string_view dict_string(const plist::Dict& d, std::string_view key);
bool is_leaf(const plist::Dict& d);
bool is_list(const plist::Dict& d);
std::string_view leaf_title(const plist::Dict& d);
// The dictionaries among d's Children, in order; other elements are skipped.
std::vector<const plist::Dict*> children_of(const plist::Dict& d);
const plist::Dict* child_by_title(const plist::Dict& d, std::string_view name);
plist::Dict* child_by_title(plist::Dict& d, std::string_view name);

// The Tree of the file's bytes: "BookmarksBar" becomes `bar`, "BookmarksMenu" `other`.
Result<Tree> read_safari(std::string_view bytes);
// The same of bytes already parsed.
Result<Tree> read_safari_document(const plist::Value& document);
// A leaf or a list as a Node; entries of other kinds give nothing.
std::optional<Node> entry_to_node(const plist::Dict& d);
NodeList children_to_nodes(const plist::Dict& d);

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

// Rewrites the Children of the two root folders from the tree. Only for documents whose
// bytes read_safari accepted.
void rebuild_safari(plist::Value& document, const Tree& tree);
// Moves the leaves and folders under `folder` into the indexes (folders without their
// Children), leaving emptied entries behind: only for folders whose Children are replaced next.
void index_existing(plist::Dict& folder, const std::string& path, LeafIndex& leaves,
                    FolderIndex& folders);
// The new content of one Children array: `kept` first, then one entry per node, reused
// from the indexes when one matches (a leaf by address, a folder by parent path and
// title), else new with a fresh WebBookmarkUUID.
plist::Array build_children(const NodeList& nodes, const std::string& path, plist::Array kept,
                            LeafIndex& leaves, FolderIndex& folders);

}  // namespace wendle
