#pragma once
// The flat tree and the three-way merge written step by step, as plainly as the rules read:
// paths as lists of strings, ordered maps, linear searches. Slow on purpose; the fast merge
// in src/model is checked against it.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/records.h"

namespace wendle::reference {

using Path = std::vector<std::string>;

// A link's path holds the form in which browsers store its address (url_stored_form, or the
// address itself when it has none); `addresses` keeps each link's address as the tree spelled it.
struct Flat {
  std::map<Path, std::vector<Path>> children;
  std::map<Path, std::string> link_titles;
  std::map<Path, std::string> addresses;
};

struct Outcome {
  Tree tree;
  bool held = false;
  std::uint64_t gone = 0, total = 0, added = 0, removed = 0, renamed = 0, reordered = 0;
};

// With `shared`, a folder without children that stands where `shared` has a link without
// address of the same title is that link, as a browser stores such a link.
Flat flatten(const Tree& tree, const Flat* shared = nullptr);
Tree unflatten(const Flat& flat);
std::set<std::string> tree_link_set(const Flat& flat);
void insert_path(Flat& target, const Path& path, const Flat& source);
void remove_path(Flat& target, const Path& path);
Outcome merge(const Tree& base, const Tree& incoming, const Tree& shared, bool guard);

}  // namespace wendle::reference
