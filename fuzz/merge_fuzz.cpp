// The merge against the step-by-step reference on trees decoded from the input, plus: a report
// merged again over its own result changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "model/flat_tree.h"
#include "model/merge.h"
// The reference lives with the tests, which the fuzz build leaves out; take it in whole.
#include "../tests/support/merge_reference.cpp"

namespace {

using namespace wendle;

struct Decoded {
  Tree trees[3];
  bool guard = true;
};

// Each byte is one step: open or close a folder, add a link or an empty folder, switch tree
// or root, flip the guard. Few distinct texts, so paths clash often.
Decoded decode(const std::uint8_t* data, std::size_t size) {
  static const char* const titles[] = {"A", "B", "", "x\x01y"};
  static const char* const addresses[] = {"a", "b", "c", "", "\x01", "d\001e", "HTTP://A.example",
                                          "http://a.example/"};
  Decoded d;
  int tree = 0;
  bool other = false;
  std::vector<NodeList*> open{&d.trees[0].bar};
  for (std::size_t k = 0; k < size; ++k) {
    std::uint8_t b = data[k];
    NodeList& at = *open.back();
    switch (b & 7) {
      case 0:
        if (open.size() < 12) {
          at.push_back(Node{titles[(b >> 3) & 3], std::nullopt, NodeList{}});
          open.push_back(&*at.back().c);
        }
        break;
      case 1:
        if (open.size() > 1) open.pop_back();
        break;
      case 2:
      case 3:
        at.push_back(Node{titles[(b >> 3) & 3], std::string(addresses[b >> 5]), std::nullopt});
        break;
      case 4:
        at.push_back(Node{titles[(b >> 3) & 3], std::nullopt, std::nullopt});
        break;
      case 5:
        at.push_back(
            Node{"L", std::string(addresses[b >> 5]), NodeList{Node{"in", "z", std::nullopt}}});
        break;
      case 6:
        if (b & 8) {
          tree = (tree + 1) % 3;
        } else {
          other = !other;
        }
        open.assign(1, other ? &d.trees[tree].other : &d.trees[tree].bar);
        break;
      default:
        d.guard = !d.guard;
        break;
    }
  }
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  Decoded d = decode(data, size);
  const Tree& base = d.trees[0];
  const Tree& incoming = d.trees[1];
  const Tree& shared = d.trees[2];
  MergeOutcome fast = merge(base, incoming, shared, d.guard);
  reference::Outcome slow = reference::merge(base, incoming, shared, d.guard);
  if (fast.tree != slow.tree || fast.held != slow.held || fast.gone != slow.gone ||
      fast.total != slow.total || fast.added != slow.added || fast.removed != slow.removed ||
      fast.renamed != slow.renamed || fast.reordered != slow.reordered)
    std::abort();
  if (!fast.held && fast.changed == trees_equal(shared, fast.tree)) std::abort();
  if (!fast.held) {
    MergeOutcome again = merge(incoming, incoming, fast.tree, true);
    if (again.held || again.tree != fast.tree || again.added || again.removed || again.renamed ||
        again.reordered)
      std::abort();
  }
  return 0;
}
