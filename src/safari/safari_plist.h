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

// Rewrites the Children of the two root folders from the tree. Only for documents whose
// bytes read_safari accepted.
void rebuild_safari(plist::Value& document, const Tree& tree);
}  // namespace wendle
