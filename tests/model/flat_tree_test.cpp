// The flat tree: paths and counters, normal form, comparisons, and the two edits the merge
// makes, with insertions checked against the step-by-step reference in random orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "model/flat_tree.h"
#include "support/merge_reference.h"
#include "support/random_tree.h"
#include "support/tree_literal.h"

namespace wendle {
namespace {

using test::nodes;
using test::show;
using test::tree;

// "bar/f:F:0/b:x:1": components split at '/', with ':' standing for the separator byte.
std::vector<std::string> components(std::string_view text) {
  std::vector<std::string> out(1);
  for (char ch : text) {
    if (ch == '/') {
      out.emplace_back();
    } else {
      out.back() += ch == ':' ? KEY_SEPARATOR : ch;
    }
  }
  return out;
}

std::string spell(const PathTable& paths, NodePath p) {
  std::string out;
  for (const std::string& c : paths.components(p)) {
    if (!out.empty()) out += '/';
    for (char ch : c) out += ch == KEY_SEPARATOR ? ':' : ch;
  }
  return out;
}

// Every entry of both maps, sorted, one per line.
std::string dump(const FlatTree& flat) {
  const PathTable& paths = flat.paths();
  std::vector<std::string> lines;
  for (NodePath p : flat.children_keys()) {
    std::string line = spell(paths, p) + " = [";
    for (NodePath c : flat.children(p)) line += (line.back() == '[' ? "" : ", ") + spell(paths, c);
    lines.push_back(line + "]");
  }
  for (NodePath p : flat.link_paths())
    lines.push_back(spell(paths, p) + " : " + std::string(flat.title(p)));
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST(FlatTree, FlattenNamesEveryNodeByItsPath) {
  struct Case {
    const char* name;
    Tree tree;
    const char* flat;
    std::uint64_t links;
  } cases[] = {
      {"empty tree", tree(""), "bar = []\nother = []\n", 0},
      {"equal addresses count up whatever the titles", tree("A@x, B@x"),
       "bar = [bar/b:x:0, bar/b:x:1]\nbar/b:x:0 : A\nbar/b:x:1 : B\nother = []\n", 2},
      {"counters are per parent", tree("F[A@x], G[A@x]"),
       "bar = [bar/f:F:0, bar/f:G:0]\nbar/f:F:0 = [bar/f:F:0/b:x:0]\nbar/f:F:0/b:x:0 : "
       "A\nbar/f:G:0 = [bar/f:G:0/b:x:0]\n"
       "bar/f:G:0/b:x:0 : A\nother = []\n",
       2},
      {"a folder and a link with one text keep apart", tree("x@x, x[], x@x"),
       "bar = [bar/b:x:0, bar/f:x:0, bar/b:x:1]\nbar/b:x:0 : x\nbar/b:x:1 : x\nbar/f:x:0 = "
       "[]\nother = []\n",
       2},
      {"the children of a link are ignored", tree("L@u[C@c, D[E@e]]"),
       "bar = [bar/b:u:0]\nbar/b:u:0 : L\nother = []\n", 1},
      {"a folder without c is an empty folder", tree("", "F?"),
       "bar = []\nother = [other/f:F:0]\nother/f:F:0 = []\n", 0},
      {"empty title and empty address", tree("@"), "bar = [bar/b::0]\nbar/b::0 : \nother = []\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PathTable paths;
    EXPECT_EQ(dump(flatten(c.tree, paths)), c.flat);  // c.tree outlives the flat tree
    EXPECT_EQ(link_count(c.tree), c.links);
  }
}

TEST(FlatTree, SwappedDuplicatesKeepTheirPaths) {
  PathTable paths;
  Tree a = tree("A@x, B@x"), b = tree("B@x, A@x");
  FlatTree before = flatten(a, paths);
  FlatTree after = flatten(b, paths);
  EXPECT_EQ(before.children(kBarPath), after.children(kBarPath));
  NodePath first = before.children(kBarPath)[0];
  EXPECT_EQ(before.title(first), "A");
  EXPECT_EQ(after.title(first), "B");
}

TEST(FlatTree, NormalFormAndEquality) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"F?", "F[]", true},
      {"L@u[C@c]", "L@u", true},
      {"L@u[C@c], F[G?]", "L@u, F[G[]]", true},
      {"A@a, B@b", "B@b, A@a", false},
      {"A@a", "A@b", false},
      {"A@a", "B@a", false},
      {"A@", "A[]", false},
      {"F[A@a]", "F[A@a, A@a]", false},
      {"F[G[A@a]]", "F[G[A@b]]", false},
      {"T\x01t@a\x01z", "T\x01t@a\x01z", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(trees_equal(tree(c.a), tree(c.b)), c.equal);
    EXPECT_EQ(trees_equal(tree("", c.a), tree("", c.b)), c.equal);
    // Normal form turns each side into a tree equal to it, and of the literal's normal spelling.
    PathTable paths;
    Tree a = tree(c.a);
    Tree normal = unflatten(flatten(a, paths));
    EXPECT_TRUE(trees_equal(normal, a));
    EXPECT_EQ(normal, reference::unflatten(reference::flatten(a)));
  }
  PathTable paths;
  Tree odd = tree("L@u[C@c], F?, G[H?]", "x\x01y\x01z[]");
  EXPECT_EQ(unflatten(flatten(odd, paths)), tree("L@u, F[], G[H[]]", "x\x01y\x01z[]"));
}

TEST(FlatTree, NodesDifferComparesNodesAsTheyStand) {
  struct Case {
    const char* a;
    const char* b;
    bool differ;
  } cases[] = {
      {"F?", "F[]", true},        {"L@u[]", "L@u", true},          {"F[A@a]", "F[A@a]", false},
      {"F[A@a]", "F[A@b]", true}, {"F[A@a]", "F[A@a, B@b]", true}, {"F[G[H?]]", "F[G[H[]]]", true},
      {"A@", "A?", true},         {"L@u[X@x]", "L@u[X@y]", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(nodes_differ(nodes(c.a)[0], nodes(c.b)[0]), c.differ);
  }
  NodeList original = nodes("F[L@u[X@x], G?]");
  EXPECT_EQ(node_list_clone(original), original);
}

// Copied over another list, a list comes out equal to its source as it stands: links with
// children, folders without a list, longer and shorter lists, over random edits.
TEST(FlatTree, NodeListAssignLeavesACopyOfTheSource) {
  const char* literals[] = {"F[L@u[X@x], G?]", "L@u[X@x], F?, G[]", "", "A@a",
                            "F[G[H[A@a, B@b], C@c]], D?"};
  std::vector<NodeList> lists;
  for (const char* l : literals) lists.push_back(nodes(l));
  test::RandomTrees random(5);
  Tree t = random.tree();
  for (int k = 0; k < 20; ++k) {
    lists.push_back(t.bar);
    random.edit(t, 3);
  }
  for (const NodeList& dest_start : lists) {
    for (const NodeList& src : lists) {
      NodeList dest = dest_start;
      node_list_assign(dest, src);
      ASSERT_EQ(dest, src);
    }
  }
}

TEST(FlatTree, UnflattenFillsGapsAndSkipsWhatNoListReaches) {
  PathTable paths;
  FlatTree flat(paths);
  NodePath folder = paths.intern(components("bar/f:F:0"));
  NodePath untitled = paths.intern(components("bar/b:x:0"));
  NodePath odd = paths.intern(components("bar/zz"));  // neither kind: a folder titled ""
  NodePath stray = paths.intern(components("other/b:y:0"));
  flat.set_children(kBarPath, {untitled, folder, odd});
  flat.set_title(stray, "never listed");
  EXPECT_EQ(unflatten(flat), tree("@x, F[], []"));
  EXPECT_EQ(unflatten_level(flat, folder), NodeList{});
}

TEST(FlatTree, LinkSetTakesWholeAddresses) {
  PathTable paths;
  Tree t = tree(
      "A@a, B@a, F[C@a\x01"
      "b, D@\x01]",
      "E@e");
  FlatTree flat = flatten(t, paths);
  auto set = tree_link_set(flat);
  EXPECT_EQ(set, (std::unordered_set<std::string_view>{"a",
                                                       "a\x01"
                                                       "b",
                                                       "\x01", "e"}));
}

TEST(FlatTree, PathOrderIsByComponentBytesPrefixFirst) {
  PathTable paths;
  auto p = [&](const char* text) { return paths.intern(components(text)); };
  const char* ascending[] = {"bar",       "bar/b:a:0", "bar/b:a:0/x",      "bar/b:a:1",
                             "bar/b:b:0", "bar/f:a:0", "bar/f:\xC3\xA9:0", "other"};
  for (std::size_t i = 0; i < std::size(ascending); ++i)
    for (std::size_t j = 0; j < std::size(ascending); ++j)
      EXPECT_EQ(paths.less(p(ascending[i]), p(ascending[j])), i < j)
          << ascending[i] << " vs " << ascending[j];
}

// insert_path in the target beside the siblings the path has in the source.
TEST(FlatTree, InsertPathPlacesBesideSourceSiblings) {
  struct Case {
    const char* name;
    const char* source;
    const char* target;
    std::vector<const char*> inserted;
    const char* expected;
  } cases[] = {
      {"into an empty list", "a@a, b@b", "", {"bar/b:b:0"}, "@b"},
      {"no sibling present: at the end", "a@a, b@b", "x@x", {"bar/b:b:0"}, "x@x, @b"},
      {"right after the nearest earlier sibling",
       "a@a, b@b, c@c",
       "c@c, x@x, a@a, y@y",
       {"bar/b:b:0"},
       "c@c, x@x, a@a, @b, y@y"},
      {"earlier one missing: right before the later one",
       "a@a, b@b, c@c",
       "x@x, c@c",
       {"bar/b:b:0"},
       "x@x, @b, c@c"},
      {"already there: nothing moves", "a@a, b@b", "b@b, a@a", {"bar/b:b:0"}, "b@b, a@a"},
      {"missing folders are made at their place",
       "a@a, F[G[x@x], y@y], z@z",
       "z@z, a@a",
       {"bar/f:F:0/f:G:0/b:x:0"},
       "z@z, a@a, F[G[@x]]"},
      {"a folder gets an empty list", "F[], a@a", "a@a", {"bar/f:F:0"}, "F[], a@a"},
      {"several: each block in source order",
       "a@a, b@b, c@c, d@d, e@e",
       "d@d, b@b",
       {"bar/b:e:0", "bar/b:a:0", "bar/b:c:0"},
       "d@d, @e, @a, b@b, @c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PathTable paths;
    Tree source_tree = tree(c.source), target_tree = tree(c.target);
    FlatTree source = flatten(source_tree, paths);
    FlatTree target = flatten(target_tree, paths);
    for (const char* text : c.inserted) insert_path(target, paths.intern(components(text)), source);
    EXPECT_EQ(show(unflatten(target)), show(tree(c.expected)));
  }
}

TEST(FlatTree, RemovePathTakesOnlyThatPath) {
  PathTable paths;
  Tree t = tree("a@a, F[G[x@x]], b@b");
  FlatTree flat = flatten(t, paths);
  NodePath f = paths.intern(components("bar/f:F:0"));
  NodePath g = paths.intern(components("bar/f:F:0/f:G:0"));
  std::string before = dump(flat);
  remove_path(flat, paths.intern(components("bar/b:zz:0")));
  remove_path(flat, paths.intern(components("other/f:F:0")));
  EXPECT_EQ(dump(flat), before);

  remove_path(flat, paths.intern(components("bar/b:a:0")));
  remove_path(flat, f);
  EXPECT_FALSE(flat.has_title(paths.intern(components("bar/b:a:0"))));
  EXPECT_FALSE(flat.has_children(f));
  EXPECT_TRUE(flat.has_children(g));  // deeper entries stay
  EXPECT_EQ(unflatten(flat), tree("b@b"));
}

// Many insertions and removals in random orders: the list must come out as the step-by-step
// rules give it, one call at a time.
TEST(FlatTree, InsertAndRemoveMatchReferenceInAnyOrder) {
  std::mt19937_64 rng(99);
  auto below = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  for (int round = 0; round < 400; ++round) {
    std::size_t n = 1 + below(40);
    std::string source_text, target_text;
    std::vector<std::string> names;
    for (std::size_t k = 0; k < n; ++k) {
      names.push_back("s" + std::to_string(k));
      source_text += names.back() + "@" + names.back() + ",";
    }
    std::vector<std::string> held = names;
    std::shuffle(held.begin(), held.end(), rng);
    held.resize(below(n + 1));
    for (std::size_t k = 0; k < 3; ++k)
      held.insert(held.begin() + below(held.size() + 1), "x" + std::to_string(k));
    for (const auto& h : held) target_text += h + "@" + h + ",";

    Tree source_tree = tree(source_text), target_tree = tree(target_text);
    PathTable paths;
    FlatTree source = flatten(source_tree, paths);
    FlatTree target = flatten(target_tree, paths);
    reference::Flat ref_source = reference::flatten(source_tree);
    reference::Flat ref_target = reference::flatten(target_tree);

    std::vector<std::string> all = names;
    all.insert(all.end(), {"x0", "x1", "x2"});
    for (int step = 0; step < 30; ++step) {
      const std::string& pick = all[below(all.size())];
      reference::Path ref_path{"bar", "b\x01" + pick +
                                          "\x01"
                                          "0"};
      NodePath path = paths.intern(ref_path);
      bool in_source = pick[0] == 's';
      if (in_source && below(4) != 0) {
        insert_path(target, path, source);
        reference::insert_path(ref_target, ref_path, ref_source);
        target.set_title(path, "");
        ref_target.link_titles[ref_path] = "";
      } else {
        remove_path(target, path);
        reference::remove_path(ref_target, ref_path);
      }
    }
    ASSERT_EQ(unflatten(target), reference::unflatten(ref_target)) << "round " << round;
  }
}

}  // namespace
}  // namespace wendle
