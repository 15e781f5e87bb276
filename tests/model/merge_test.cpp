// The merge's rules, case by case: base, report and shared tree in, merged tree and counts out.
// Every case also runs through the step-by-step reference, so the table checks both.
#include <gtest/gtest.h>

#include <algorithm>

#include "model/merge.h"
#include "support/merge_reference.h"
#include "support/tree_literal.h"

namespace wendle {
namespace {

using test::show;
using test::tree;

struct Counts {
  std::uint64_t added = 0, removed = 0, renamed = 0, reordered = 0;
};

struct Case {
  const char* name;
  Tree base, incoming, shared;
  bool guard;
  Tree expected;  // the shared tree itself when held
  Counts counts;
  bool held = false;
  std::uint64_t gone = 0, total = 0;
};

const Tree TEN = tree("1@a, 2@b, 3@c, 4@d, 5@e, 6@f, 7@g, 8@h, 9@i, 10@j");
const Tree TEN_ODD = tree("X?, 1@a[Y@y], 2@b, 3@c, 4@d, 5@e, 6@f, 7@g, 8@h, 9@i, 10@j");
const Tree FIVE_LEFT = tree("6@f, 7@g, 8@h, 9@i, 10@j");
const Tree ELEVEN = tree("1@a, 2@b, 3@c, 4@d, 5@e, 6@f, 7@g, 8@h, 9@i, 10@j, 11@k");

std::vector<Case> cases() {
  return {
      {"guard holds 5 of 10 and returns the shared tree as stored",
       TEN,
       FIVE_LEFT,
       TEN_ODD,
       true,
       TEN_ODD,
       {},
       true,
       5,
       10},
      {"guard applies 5 of 11",
       ELEVEN,
       tree("6@f, 7@g, 8@h, 9@i, 10@j, 11@k"),
       ELEVEN,
       true,
       tree("6@f, 7@g, 8@h, 9@i, 10@j, 11@k"),
       {0, 5, 0, 0}},
      {"guard applies 4 of 4",
       tree("1@a, 2@b, F[3@c, 4@d]"),
       tree("F[]"),
       tree("1@a, 2@b, F[3@c, 4@d]"),
       true,
       tree("F[]"),
       {0, 4, 0, 0}},
      {"guard off applies everything", TEN, tree(""), TEN, false, tree(""), {0, 10, 0, 0}},
      {"empty base never holds",
       tree(""),
       tree("A@a"),
       tree("B@b"),
       true,
       tree("B@b, A@a"),
       {1, 0, 0, 0}},
      {"ten links with one address count once",
       tree("1@a, 2@a, 3@a, 4@a, 5@a, 6@a, 7@a, 8@a, 9@a, 10@a"),
       tree(""),
       tree("1@a, 2@a, 3@a, 4@a, 5@a, 6@a, 7@a, 8@a, 9@a, 10@a"),
       true,
       tree(""),
       {0, 10, 0, 0}},
      {"moved link is a removal and an addition",
       tree("F[A@a], G[]"),
       tree("F[], G[A@a]"),
       tree("F[A@a], G[]"),
       true,
       tree("F[], G[A@a]"),
       {1, 1, 0, 0}},
      {"joining browser adds what the shared tree lacks",
       tree(""),
       tree("F[A@a, B@b], C@c"),
       tree("F[old@a], D@d"),
       false,
       tree("F[A@a, B@b], C@c, D@d"),
       {2, 0, 0, 0}},
      {"link another browser deleted stays deleted",
       tree("A@a, B@b"),
       tree("A@a, B@b"),
       tree("B@b"),
       true,
       tree("B@b"),
       {}},
      {"renamed link the shared tree lost comes back",
       tree("F[A@a]"),
       tree("F[A2@a]"),
       tree(""),
       true,
       tree("F[A2@a]"),
       {0, 0, 1, 0}},
      {"rename the shared tree already has still counts",
       tree("A@a"),
       tree("A2@a"),
       tree("A2@a"),
       true,
       tree("A2@a"),
       {0, 0, 1, 0}},
      {"deleting what the shared tree lost counts nothing",
       tree("A@a, B@b"),
       tree("B@b"),
       tree("B@b"),
       true,
       tree("B@b"),
       {}},
      {"deleted folder keeps another browser's link",
       tree("F[A@a]"),
       tree(""),
       tree("F[A@a, X@x]"),
       true,
       tree("F[X@x]"),
       {0, 1, 0, 0}},
      {"folder rename is four removals and four additions",
       tree("F[A@a, S[B@b]]"),
       tree("G[A@a, S[B@b]]"),
       tree("F[A@a, S[B@b]]"),
       true,
       tree("G[A@a, S[B@b]]"),
       {4, 4, 0, 0}},
      {"reorder follows the report, extras go last",
       tree("F[x@x, y@y, z@z]"),
       tree("F[z@z, x@x, y@y]"),
       tree("F[x@x, y@y, w@w, z@z]"),
       true,
       tree("F[z@z, x@x, y@y, w@w]"),
       {0, 0, 0, 1}},
      {"insertion is no reorder",
       tree("x@x, y@y"),
       tree("x@x, n@n, y@y"),
       tree("x@x, y@y"),
       true,
       tree("x@x, n@n, y@y"),
       {1, 0, 0, 0}},
      {"reorder of a folder the shared tree lost",
       tree("F[a@a, b@b]"),
       tree("F[b@b, a@a]"),
       tree(""),
       true,
       tree(""),
       {}},
      {"reorder counts with one entry left in the shared list",
       tree("F[a@a, b@b]"),
       tree("F[b@b, a@a]"),
       tree("F[a@a]"),
       true,
       tree("F[a@a]"),
       {0, 0, 0, 1}},
      {"swapped duplicates keep their paths and swap titles",
       tree("A@x, B@x"),
       tree("B@x, A@x"),
       tree("A@x, B@x"),
       true,
       tree("B@x, A@x"),
       {0, 0, 2, 0}},
      {"nested emptied folders go deepest first",
       tree("F[S[A@a]], K@k"),
       tree("K@k"),
       tree("F[S[A@a]], K@k"),
       true,
       tree("K@k"),
       {0, 3, 0, 0}},
      {"missing folders are created at their place",
       tree("A@a, F[B@b]"),
       tree("A@a, F[B@b, N[M[C@c]]], Z@z"),
       tree("Q@q, A@a"),
       true,
       tree("Q@q, A@a, F[N[M[C@c]]], Z@z"),
       {4, 0, 0, 0}},
      {"the other root is merged too",
       tree("", "A@a"),
       tree("", "A@a, B@b"),
       tree("X@x", "A@a"),
       true,
       tree("X@x", "A@a, B@b"),
       {1, 0, 0, 0}},
      {"result is in normal form",
       tree(""),
       tree("L@l[in@i], E?"),
       tree(""),
       true,
       tree("L@l, E[]"),
       {2, 0, 0, 0}},
      {"separator bytes in texts pass through",
       tree(""),
       tree("T\x01t@a\x01"
            "b\x01, F\x01x\x01[B@\x01]"),
       tree(""),
       true,
       tree("T\x01t@a\x01"
            "b\x01, F\x01x\x01[B@\x01]"),
       {3, 0, 0, 0}},
  };
}

void expect_outcome(const Case& c, const Tree& tree, bool held, std::uint64_t gone,
                    std::uint64_t total, Counts counts) {
  EXPECT_EQ(tree, c.expected) << "got " << show(tree) << "\nwant " << show(c.expected);
  EXPECT_EQ(held, c.held);
  if (c.held) {
    EXPECT_EQ(gone, c.gone);
    EXPECT_EQ(total, c.total);
  } else {
    EXPECT_EQ(counts.added, c.counts.added);
    EXPECT_EQ(counts.removed, c.counts.removed);
    EXPECT_EQ(counts.renamed, c.counts.renamed);
    EXPECT_EQ(counts.reordered, c.counts.reordered);
  }
}

TEST(Merge, Cases) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    Tree shared_before = c.shared;
    MergeOutcome out = merge(c.base, c.incoming, c.shared, c.guard);
    EXPECT_EQ(c.shared, shared_before);
    expect_outcome(c, out.tree, out.held, out.gone, out.total,
                   {out.added, out.removed, out.renamed, out.reordered});
  }
}

TEST(MergeReference, Cases) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    reference::Outcome out = reference::merge(c.base, c.incoming, c.shared, c.guard);
    expect_outcome(c, out.tree, out.held, out.gone, out.total,
                   {out.added, out.removed, out.renamed, out.reordered});
  }
}

// A path as its components, "|" standing for the separator byte.
std::vector<std::string> path(std::initializer_list<std::string_view> components) {
  std::vector<std::string> out;
  for (std::string_view c : components) {
    std::string text(c);
    std::replace(text.begin(), text.end(), '|', KEY_SEPARATOR);
    out.push_back(text);
  }
  return out;
}

// What a client left out of a tree it was told to write, and what it is known to leave out.
TEST(Merge, WhatAClientCannotStore) {
  using Paths = std::vector<std::vector<std::string>>;
  const Paths bad{path({"bar", "b|bad|0"})};
  const struct {
    const char* name;
    Tree base, incoming, shared;
    Paths known;
    bool after_write, kept;
    Paths unstorable;
    bool learned;
    bool holds_storable;
  } cases[] = {
      {"a link the write gave that the report lacks", tree("1@a"), tree("1@a, 2@b"),
       tree("1@a, 2@b, X@bad"), {}, true, false, bad, true, true},
      {"a folder left out whole counts as its top; a kept report too", tree("1@a"), tree("1@a"),
       tree("1@a, F[2@b, G[3@c]]"), {}, true, true, {path({"bar", "f|F|0"})}, true, true},
      {"a report that took nothing of the write did not get it", tree("1@a"), tree("1@a, 3@c"),
       tree("1@a, 2@b, X@bad"), {}, true, false, {}, false, false},
      {"in a folder the report deleted, nothing is refused", tree("1@a, F[2@b]"),
       tree("1@a, 5@e"), tree("1@a, F[2@b, 3@c], 5@e"), {}, true, false, {}, false, false},
      {"nothing is learned but after a write", tree("1@a"), tree("1@a, 2@b"),
       tree("1@a, 2@b, X@bad"), {}, false, false, {}, false, false},
      {"a known entry stays while the report lacks it and the shared tree has it", tree("1@a"),
       tree("1@a, 3@c"), tree("1@a, X@bad"), bad, false, false, bad, false, true},
      {"a report that lacks more than that is not in step", tree("1@a"), tree("1@a"),
       tree("1@a, 2@b, X@bad"), bad, false, false, bad, false, false},
      {"nor one with another title", tree("1@a"), tree("1@a"), tree("Z@a, X@bad"), bad,
       false, false, bad, false, false},
      {"nor one in another order", tree("1@a, 2@b"), tree("1@a, 2@b"),
       tree("2@b, 1@a, X@bad"), bad, false, false, bad, false, false},
      {"learned again, it is not new", tree("1@a"), tree("1@a, 2@b"), tree("1@a, 2@b, X@bad"),
       bad, true, false, bad, false, true},
      {"a known entry reported after all is forgotten", tree("1@a"), tree("1@a, X@bad"),
       tree("1@a, X@bad"), bad, false, false, {}, false, false},
      {"a known entry gone from the shared tree is forgotten", tree("1@a"), tree("1@a"),
       tree("1@a"), bad, false, false, {}, false, false},
      {"a known entry stays in a folder the report deleted, which the shared tree keeps",
       tree("1@a, F[2@b]"), tree("1@a"), tree("1@a, F[2@b, X@bad]"),
       {path({"bar", "f|F|0", "b|bad|0"})}, false, false,
       {path({"bar", "f|F|0", "b|bad|0"})}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MergeOutcome out =
        merge(c.base, c.incoming, c.shared, true, StoreLimits{&c.known, c.after_write, c.kept});
    EXPECT_EQ(out.unstorable, c.unstorable);
    EXPECT_EQ(out.learned, c.learned);
    EXPECT_EQ(out.holds_storable, c.holds_storable);
    // What the client can store takes nothing from the shared tree.
    EXPECT_EQ(out.tree, merge(c.base, c.incoming, c.shared, true).tree);
  }
}

// The guard on a big folder, where its address sets grow and the count of the base's
// addresses can stop early: vanished addresses only count when no link of the report has them.
TEST(Merge, GuardOnABigFolder) {
  auto links = [](int from, int to, int copies) {
    NodeList out;
    for (int k = from; k < to; ++k)
      for (int c = 0; c < copies; ++c)
        out.push_back(Node{"t" + std::to_string(k), "u" + std::to_string(k), std::nullopt});
    return out;
  };
  auto folders = [](NodeList f, NodeList g) {
    return Tree{{Node{"F", std::nullopt, std::move(f)}, Node{"G", std::nullopt, std::move(g)}}, {}};
  };
  struct Case {
    const char* name;
    Tree base, incoming;
    bool held;
    std::uint64_t gone, total;
  } cases[] = {
      {"half gone holds", folders(links(0, 1000, 1), {}), folders(links(500, 1000, 1), {}), true,
       500, 1000},
      {"one less than half applies", folders(links(0, 1000, 1), {}),
       folders(links(499, 1000, 1), {}), false, 0, 0},
      {"all moved to another folder applies", folders(links(0, 1000, 1), {}),
       folders({}, links(0, 1000, 1)), false, 0, 0},
      {"moved ones do not count", folders(links(0, 1000, 1), {}),
       folders(links(500, 1000, 1), links(0, 100, 1)), false, 0, 0},
      {"dropped copies do not count", folders(links(0, 1000, 2), {}),
       folders(links(0, 1000, 1), {}), false, 0, 0},
      {"all gone but one copy each of a few", folders(links(0, 1000, 3), {}),
       folders(links(0, 10, 1), {}), true, 990, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MergeOutcome out = merge(c.base, c.incoming, c.base, true);
    reference::Outcome slow = reference::merge(c.base, c.incoming, c.base, true);
    EXPECT_EQ(out.held, c.held);
    EXPECT_EQ(out.gone, c.gone);
    EXPECT_EQ(out.total, c.total);
    EXPECT_EQ(out.tree, slow.tree);
    EXPECT_EQ(slow.held, c.held);
    EXPECT_EQ(slow.gone, c.gone);
  }
}

// Stable sorts: entries with equal keys keep their order (ids stand for paths here).
TEST(Merge, SortsAreStable) {
  struct Case {
    std::vector<NodePath> list;
    std::vector<std::uint32_t> position;
    std::vector<NodePath> expected;
  } cases[] = {
      {{0, 1, 2, 3},
       {2, kNoPosition, 0, kNoPosition},
       {2, 0, 1, 3}},                           // those without a key go last, in order
      {{3, 2, 1, 0}, {1, 1, 0}, {2, 1, 0, 3}},  // equal keys, beyond the table
      {{}, {}, {}},
  };
  for (Case& c : cases) {
    sort_by_reference_order(c.list, c.position);
    EXPECT_EQ(c.list, c.expected);
  }
  PathTable paths;
  NodePath f = paths.child(kBarPath,
                           "f\x01"
                           "F\x01"
                           "0"),
           g = paths.child(kOtherPath,
                           "f\x01"
                           "G\x01"
                           "0");
  NodePath fx = paths.child(f,
                            "f\x01x\x01"
                            "0"),
           gy = paths.child(g,
                            "f\x01y\x01"
                            "0");
  std::vector<NodePath> folders{f, fx, g, gy};
  sort_paths_longest_first(folders, paths);
  EXPECT_EQ(folders, (std::vector<NodePath>{fx, gy, f, g}));
  sort_paths_shortest_first(folders, paths);
  EXPECT_EQ(folders, (std::vector<NodePath>{f, g, fx, gy}));
}

}  // namespace
}  // namespace wendle
