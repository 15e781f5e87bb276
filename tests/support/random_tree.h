#pragma once
// Random bookmark trees and random edits of them, drawn from small alphabets so that equal
// addresses, equal siblings and clashing paths are common.
#include <cstdint>
#include <random>

#include "model/records.h"

namespace wendle::test {

class RandomTrees {
 public:
  explicit RandomTrees(std::uint64_t seed) : rng_(seed) {}

  Tree tree();
  // Applies `edits` random edits: insertions, deletions, renames, changed addresses, moves,
  // reorders, copies of siblings, mass deletions.
  void edit(Tree& tree, int edits);
  // Moves `moves` random nodes (most from the biggest list) to random places in the tree.
  void move(Tree& tree, int moves);
  // Stores the tree as a browser would: other spellings of the same web addresses, and some
  // links without address as folders without children.
  void respell(Tree& tree);
  std::uint64_t below(std::uint64_t n) {
    return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng_);
  }
  bool chance(int percent) { return below(100) < static_cast<std::uint64_t>(percent); }

 private:
  Node node(int depth);
  NodeList list(int depth);
  std::string title();
  std::string address();
  void move_from(Tree& tree, NodeList& from, NodeList::iterator at);
  void respell(NodeList& list);

  std::mt19937_64 rng_;
};

}  // namespace wendle::test
