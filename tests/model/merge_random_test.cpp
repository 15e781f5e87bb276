// The fast merge against the step-by-step reference on many random trees: base, report and
// shared tree drawn as random edits of one another.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "model/flat_tree.h"
#include "model/merge.h"
#include "platform/os/url_form.h"
#include "support/merge_reference.h"
#include "support/random_tree.h"
#include "support/tree_literal.h"

namespace wendle {
namespace {

using test::show;

// Fewer rounds under the sanitizers, where the reference is slow.
#ifdef __SANITIZE_ADDRESS__
constexpr int ROUNDS = 2500;
#else
constexpr int ROUNDS = 20000;
#endif

TEST(MergeRandom, MatchesReference) {
  test::RandomTrees gen(20261215);
  int held = 0, reordered = 0, added = 0, respelled = 0;
  std::uint64_t nodes = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    Tree base = gen.tree();
    Tree incoming = base, shared = base;
    gen.edit(incoming, 1 + static_cast<int>(gen.below(6)));
    gen.edit(shared, static_cast<int>(gen.below(6)));
    if (gen.chance(25)) {  // both sides moved things
      gen.move(incoming, 1 + static_cast<int>(gen.below(8)));
      gen.move(shared, 1 + static_cast<int>(gen.below(8)));
    }
    if (gen.chance(8)) base = Tree{};         // a browser that joins
    if (gen.chance(5)) shared = gen.tree();   // unrelated shared tree
    if (gen.chance(10)) gen.edit(base, 2);    // base drifted from both
    if (gen.chance(5)) incoming.bar.clear();  // mass deletions, held or not
    if (gen.chance(30)) {                     // a browser that stores links its own way
      Tree stored = incoming;
      gen.respell(stored);
      ASSERT_TRUE(trees_match(stored, incoming)) << show(incoming) << "\n" << show(stored);
      respelled += stored != incoming;
      incoming = std::move(stored);
    }
    if (gen.chance(10)) gen.respell(base);
    bool guard = gen.chance(70);

    MergeOutcome fast = merge(base, incoming, shared, guard);
    reference::Outcome slow = reference::merge(base, incoming, shared, guard);
    ASSERT_EQ(fast.tree, slow.tree) << "round " << round << "\nbase " << show(base) << "\nincoming "
                                    << show(incoming) << "\nshared " << show(shared) << "\nfast "
                                    << show(fast.tree) << "\nslow " << show(slow.tree);
    ASSERT_EQ(fast.held, slow.held) << "round " << round;
    if (fast.held) {
      ASSERT_EQ(fast.gone, slow.gone) << "round " << round;
      ASSERT_EQ(fast.total, slow.total) << "round " << round;
    } else {
      ASSERT_EQ(fast.added, slow.added) << "round " << round;
      ASSERT_EQ(fast.removed, slow.removed) << "round " << round;
      ASSERT_EQ(fast.renamed, slow.renamed) << "round " << round;
      ASSERT_EQ(fast.reordered, slow.reordered) << "round " << round;
      ASSERT_NE(fast.changed, trees_equal(shared, fast.tree)) << "round " << round << "\nbase " << show(base) << "\nincoming " << show(incoming) << "\nshared " << show(shared) << "\nfast " << show(fast.tree);
    }
    nodes += link_count(base) + link_count(incoming) + link_count(shared);
    held += fast.held;
    reordered += fast.reordered > 0;
    added += fast.added > 0;
  }
  std::printf("links per tree %.1f, held %d, reordered %d, added %d\n", nodes / (3.0 * ROUNDS),
              held, reordered, added);
  // The draws must reach the interesting branches.
  EXPECT_GT(held, ROUNDS / 200);
  EXPECT_GT(reordered, ROUNDS / 10);
  EXPECT_GT(added, ROUNDS / 2);
  EXPECT_GT(respelled, ROUNDS / 10);
}

// An address in the form it is compared in.
std::string stored_form(const std::string& address) {
  std::string form;
  return url_compare_form(address, form) ? form : address;
}

// The addresses of a tree's links, in that form.
void addresses(const NodeList& list, std::set<std::string>& out) {
  for (const Node& n : list) {
    if (n.u) {
      out.insert(stored_form(*n.u));
    } else if (n.c) {
      addresses(*n.c, out);
    }
  }
}

// The list as a browser stores it that refuses these addresses (in any spelling).
NodeList without(const NodeList& list, const std::set<std::string>& refused) {
  NodeList out;
  for (const Node& n : list) {
    if (n.u && refused.count(stored_form(*n.u))) continue;
    out.push_back(n);
    if (!n.u && n.c) out.back().c = without(*n.c, refused);
  }
  return out;
}

// A browser stores a link without address as a folder without children, but this generator
// does so for some of them only; beside others or beside such folders, which one is which
// cannot be told then.
bool has_link_without_address(const NodeList& list) {
  for (const Node& n : list) {
    if (n.u ? n.u->empty() : n.c && has_link_without_address(*n.c)) return true;
  }
  return false;
}

// A browser that refuses some of the addresses a write brings is in step after that write
// (after one more when its report is its base again, as a lost answer would be), and what it
// refuses takes nothing from the shared tree.
TEST(MergeRandom, ABrowserThatRefusesAddressesIsInStepAfterTheWrite) {
  test::RandomTrees gen(20261216);
  int refusing = 0, kept = 0;
  const std::vector<std::vector<std::string>> none;
  for (int round = 0; round < ROUNDS / 4; ++round) {
    Tree base = gen.tree();
    Tree shared = base;
    gen.edit(shared, 1 + static_cast<int>(gen.below(6)));
    if (gen.chance(10)) base = Tree{};
    std::set<std::string> before, after, refused;
    addresses(base.bar, before);
    addresses(base.other, before);
    addresses(shared.bar, after);
    addresses(shared.other, after);
    // Not the empty address: beside an empty folder of the same title, which the small
    // alphabet makes common, the report is read as holding that link.
    for (const std::string& a : after)
      if (!a.empty() && !before.count(a) && gen.chance(40)) refused.insert(a);
    Tree stored{without(shared.bar, refused), without(shared.other, refused)};
    if (gen.chance(30) && !has_link_without_address(shared.bar) &&
        !has_link_without_address(shared.other))
      gen.respell(stored);
    const bool same = trees_equal(stored, base);

    MergeOutcome out = merge(base, stored, shared, false, StoreLimits{&none, true, same});
    const std::string trace = "round " + std::to_string(round) + "\nbase " + show(base) +
                              "\nshared " + show(shared) + "\nstored " + show(stored);
    ASSERT_EQ(out.tree, merge(base, stored, shared, false).tree) << trace;
    if (same && out.learned) {
      const std::vector<std::vector<std::string>> taught = out.unstorable;
      out = merge(base, stored, shared, false, StoreLimits{&taught, true, true});
      ASSERT_FALSE(out.learned) << trace;
      ++kept;
    }
    ASSERT_TRUE(out.holds_storable || trees_match(stored, out.tree)) << trace;
    refusing += !out.unstorable.empty();
  }
  std::printf("refusing %d, kept %d\n", refusing, kept);
  EXPECT_GT(refusing, ROUNDS / 20);
  EXPECT_GT(kept, 0);
}

// Normal form, equality and link count of the fast flat tree against the reference.
TEST(MergeRandom, FlatTreeMatchesReference) {
  test::RandomTrees gen(7);
  for (int round = 0; round < ROUNDS / 4; ++round) {
    Tree a = gen.tree();
    Tree b = a;
    if (gen.chance(50)) gen.edit(b, 1);
    PathTable paths;
    Tree normal = unflatten(flatten(a, paths));
    ASSERT_EQ(normal, reference::unflatten(reference::flatten(a))) << show(a);
    ASSERT_EQ(link_count(a), reference::flatten(a).link_titles.size()) << show(a);
    bool equal =
        reference::unflatten(reference::flatten(a)) == reference::unflatten(reference::flatten(b));
    ASSERT_EQ(trees_equal(a, b), equal) << show(a) << "\n" << show(b);
    ASSERT_TRUE(trees_equal(a, normal));
  }
}

}  // namespace
}  // namespace wendle
