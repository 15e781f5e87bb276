#include "model/path_table.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace wendle {
namespace {

constexpr std::size_t kFirstBlock = 4096;
constexpr std::size_t kLastBlock = 1 << 20;

std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return x;
}

}  // namespace

PathTable::PathTable() {
  slots_.assign(64, Slot{});
  child(kNoPath, "bar");
  child(kNoPath, "other");
}

void PathTable::reserve(std::size_t paths) {
  entries_.reserve(paths);
  std::size_t want = slots_.size();
  while (want < paths * 2) want *= 2;
  while (slots_.size() < want) grow();
}

std::uint64_t PathTable::hash_of(NodePath parent, std::string_view component) {
  return mix(std::hash<std::string_view>{}(component) ^
             (std::uint64_t{parent} * 0x9e3779b97f4a7c15ULL));
}

std::size_t PathTable::slot_of(NodePath parent, std::string_view component,
                               std::uint64_t hash) const {
  std::size_t mask = slots_.size() - 1;
  auto tag = static_cast<std::uint32_t>(hash >> 32);
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    Slot s = slots_[at];
    if (s.id == kNoPath) return at;
    if (s.tag != tag) continue;  // spares a visit to the entry
    const Entry& e = entries_[s.id];
    if (e.hash == hash && e.parent == parent && e.size == component.size() &&
        std::memcmp(e.data, component.data(), component.size()) == 0)
      return at;
  }
}

void PathTable::grow() {
  std::vector<Slot> bigger(slots_.size() * 2);
  std::size_t mask = bigger.size() - 1;
  for (NodePath id = 0; id < entries_.size(); ++id) {
    std::size_t at = entries_[id].hash & mask;
    while (bigger[at].id != kNoPath) at = (at + 1) & mask;
    bigger[at] = Slot{id, static_cast<std::uint32_t>(entries_[id].hash >> 32)};
  }
  slots_ = std::move(bigger);
}

const char* PathTable::store(std::string_view text) {
  if (text.empty()) return "";
  if (text.size() > kLastBlock / 4) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
    std::memcpy(blocks_.back().get(), text.data(), text.size());
    return blocks_.back().get();
  }
  if (block_left_ < text.size()) {
    // Blocks grow with the table, so small merges stay small.
    block_size_ = std::max(text.size(),
                           std::min(kLastBlock, block_size_ == 0 ? kFirstBlock : block_size_ * 2));
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(block_size_));
    block_at_ = blocks_.back().get();
    block_left_ = block_size_;
  }
  char* at = block_at_;
  std::memcpy(at, text.data(), text.size());
  block_at_ += text.size();
  block_left_ -= text.size();
  return at;
}

NodePath PathTable::child(NodePath parent, std::string_view component) {
  std::uint64_t hash = hash_of(parent, component);
  std::size_t at = slot_of(parent, component, hash);
  if (slots_[at].id != kNoPath) return slots_[at].id;

  Entry e{};
  e.data = store(component);
  e.size = static_cast<std::uint32_t>(component.size());
  e.parent = parent;
  e.depth = parent == kNoPath ? 1 : entries_[parent].depth + 1;
  e.hash = hash;
  std::size_t first = component.find(KEY_SEPARATOR);
  if (first != std::string_view::npos) {
    std::size_t last = component.rfind(KEY_SEPARATOR);
    std::size_t end = last == first ? component.size() : last;
    e.text_at = static_cast<std::uint32_t>(first + 1);
    e.text_size = static_cast<std::uint32_t>(end - first - 1);
  }
  e.link = component.substr(0, first) == "b";
  NodePath id = static_cast<NodePath>(entries_.size());
  entries_.push_back(e);
  slots_[at] = Slot{id, static_cast<std::uint32_t>(hash >> 32)};
  if (entries_.size() * 2 > slots_.size()) grow();
  return id;
}

NodePath PathTable::find(NodePath parent, std::string_view component) const {
  return slots_[slot_of(parent, component, hash_of(parent, component))].id;
}

NodePath PathTable::intern(const std::vector<std::string>& components) {
  if (components.empty()) return kNoPath;
  NodePath p = components[0] == "bar" ? kBarPath : components[0] == "other" ? kOtherPath : kNoPath;
  for (std::size_t k = 1; k < components.size() && p != kNoPath; ++k) p = child(p, components[k]);
  return p;
}

std::vector<std::string> PathTable::components(NodePath p) const {
  std::vector<std::string> out;
  for (; p != kNoPath; p = parent(p)) out.emplace_back(component(p));
  std::reverse(out.begin(), out.end());
  return out;
}

bool PathTable::less(NodePath a, NodePath b) const {
  if (a == b) return false;
  // Bring both to the same depth, then climb to the components below the common ancestor.
  NodePath x = a, y = b;
  while (depth(x) > depth(y)) x = parent(x);
  while (depth(y) > depth(x)) y = parent(y);
  if (x == y) return depth(a) < depth(b);  // one is a prefix of the other
  while (parent(x) != parent(y)) {
    x = parent(x);
    y = parent(y);
  }
  return component(x) < component(y);
}

}  // namespace wendle
