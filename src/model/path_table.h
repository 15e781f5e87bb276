#pragma once
// Node paths, interned. A path is its root ("bar" or "other") followed by one component per
// level: kind ("f" folder, "b" link), KEY_SEPARATOR, the folder's title or the link's
// address, KEY_SEPARATOR, and the count of earlier siblings with the same kind and text.
// Every (parent, component) pair gets one integer id in a PathTable, so the flat trees of one
// merge compare and look up paths as integers.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace wendle {

inline constexpr char KEY_SEPARATOR = '\x01';

// A path, as its id in the PathTable that interned it.
using NodePath = std::uint32_t;

inline constexpr NodePath kBarPath = 0;
inline constexpr NodePath kOtherPath = 1;
inline constexpr NodePath kNoPath = 0xffffffffu;

class PathTable {
 public:
  PathTable();
  PathTable(const PathTable&) = delete;
  PathTable& operator=(const PathTable&) = delete;

  // Room for about `paths` paths without growing.
  void reserve(std::size_t paths);

  // The path `parent` followed by `component`, interned.
  NodePath child(NodePath parent, std::string_view component);
  // Like child(), but kNoPath when that path was never interned.
  NodePath find(NodePath parent, std::string_view component) const;
  // The path with these components ("bar" or "other" first); kNoPath for any other first one.
  NodePath intern(const std::vector<std::string>& components);

  std::size_t size() const { return entries_.size(); }
  NodePath parent(NodePath p) const { return entries_[p].parent; }
  // Number of components; 1 for a root.
  std::uint32_t depth(NodePath p) const { return entries_[p].depth; }
  std::string_view component(NodePath p) const { return {entries_[p].data, entries_[p].size}; }
  // The component's text: between its first and its last separator (everything after the
  // separator when it has only one, empty when it has none). Texts that hold the separator
  // byte themselves thus come back whole.
  std::string_view text(NodePath p) const {
    return component(p).substr(entries_[p].text_at, entries_[p].text_size);
  }
  // The kind is exactly "b".
  bool is_link(NodePath p) const { return entries_[p].link; }
  // The component begins with the letter b.
  bool begins_with_b(NodePath p) const {
    return entries_[p].size > 0 && entries_[p].data[0] == 'b';
  }
  std::vector<std::string> components(NodePath p) const;
  // Ascending path order: by components, each compared byte by byte, a proper prefix first.
  bool less(NodePath a, NodePath b) const;

 private:
  struct Entry {
    const char* data;
    std::uint32_t size;
    NodePath parent;
    std::uint32_t depth;
    std::uint32_t text_at;
    std::uint32_t text_size;
    bool link;
    std::uint64_t hash;
  };

  static std::uint64_t hash_of(NodePath parent, std::string_view component);
  std::size_t slot_of(NodePath parent, std::string_view component, std::uint64_t hash) const;
  void grow();
  const char* store(std::string_view text);

  std::vector<Entry> entries_;
  struct Slot {
    NodePath id = kNoPath;  // kNoPath marks a free slot
    std::uint32_t tag = 0;  // high half of the entry's hash
  };
  std::vector<Slot> slots_;  // open addressing, linear probing
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t block_size_ = 0;
  std::size_t block_left_ = 0;
  char* block_at_ = nullptr;
};

}  // namespace wendle
