// Safari's bookmark file <-> Tree: reading, rebuilding with reuse of Safari's entries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>

#include "model/flat_tree.h"
#include "model/report_json.h"
#include "model/state_json.h"
#include "model/tree_json.h"
#include "platform/plist/plist.h"
#include "platform/os/unicode_text.h"
#include "safari/bookmark_uuid.h"
#include "safari/safari_plist.h"
#include "support/plist_oracle.h"
#include "support/safari_sample.h"
#include "support/temp_dir.h"

namespace wendle {
namespace {

using plist::Array;
using plist::Dict;
using plist::Value;

constexpr auto d = test::plist_dict;
Value leaf(const char* url, const char* title, const char* uuid) {
  return d({{"URIDictionary", d({{"title", Value(title)}})},
            {"URLString", Value(url)},
            {"WebBookmarkType", Value("WebBookmarkTypeLeaf")},
            {"WebBookmarkUUID", Value(uuid)}});
}
Value list(const char* title, Array children, const char* uuid = "F") {
  return d({{"Children", Value(std::move(children))},
            {"Title", Value(title)},
            {"WebBookmarkType", Value("WebBookmarkTypeList")},
            {"WebBookmarkUUID", Value(uuid)}});
}
Value root(Array bar, Array menu) {
  return d({{"Children", Value(Array{list("BookmarksBar", std::move(bar)),
                                     list("BookmarksMenu", std::move(menu))})},
            {"WebBookmarkFileVersion", Value(plist::Integer::from_signed(1))}});
}
std::string bytes_of(const Value& v) { return *plist::write_binary_plist(v); }

Node link(std::string t, std::string u) { return Node{std::move(t), std::move(u), std::nullopt}; }
Node folder(std::string t, NodeList c) { return Node{std::move(t), std::nullopt, std::move(c)}; }

const Dict& root_folder(const Value& doc, std::string_view name) {
  return *child_by_title(*doc.as_dict(), name);
}
const Dict& nth(const Dict& folder, std::size_t i) { return *children_of(folder).at(i); }

TEST(SafariRead, SmallDocuments) {
  Value other_kind =
      d({{"WebBookmarkType", Value("WebBookmarkTypeProxy")}, {"Title", Value("History")}});
  Value bad_type =
      d({{"WebBookmarkType", Value(plist::Integer::from_signed(1))}, {"URLString", Value("x")}});
  struct Case {
    const char* name;
    std::string bytes;
    Result<Tree> expect;
  } cases[] = {
      {"root is an array", bytes_of(Value(Array{})), fail("not a dictionary")},
      {"neither root folder", bytes_of(d({{"Children", Value(Array{})}})), fail("no BookmarksBar")},
      {"bar differs in case",
       bytes_of(
           d({{"Children", Value(Array{list("bookmarksbar", {}), list("BookmarksMenu", {})})}})),
       fail("no BookmarksBar")},
      {"no menu", bytes_of(d({{"Children", Value(Array{list("BookmarksBar", {})})}})),
       fail("no BookmarksMenu")},
      {"leaf without address, blank-padded title",
       bytes_of(root({d({{"WebBookmarkType", Value("WebBookmarkTypeLeaf")},
                         {"URIDictionary", d({{"title", Value("  News \n")}})}})},
                     {})),
       Tree{{link("News", "")}, {}}},
      {"folder titles as stored, missing title is empty",
       bytes_of(root({list(" A ", {leaf("u1", "one", "1")})},
                     {d({{"WebBookmarkType", Value("WebBookmarkTypeList")},
                         {"Children", Value(Array{leaf("u2", "two", "2")})}})})),
       Tree{{folder(" A ", {link("one", "u1")})}, {folder("", {link("two", "u2")})}}},
      {"other kinds and non-dictionaries are left out",
       bytes_of(root({}, {other_kind, bad_type, Value("text"), d({{"URLString", Value("no type")}}),
                          leaf("u3", "three", "3"), list("Empty", {})})),
       Tree{{}, {link("three", "u3"), folder("Empty", {})}}},
      {"odd shapes read as empty",
       bytes_of(root({d({{"WebBookmarkType", Value("WebBookmarkTypeLeaf")},
                         {"URIDictionary", Value("x")},
                         {"URLString", Value(plist::Integer::from_signed(5))}}),
                      d({{"WebBookmarkType", Value("WebBookmarkTypeList")},
                         {"Title", Value("F")},
                         {"Children", d({})}})},
                     {})),
       Tree{{link("", ""), folder("F", {})}, {}}},
      {"first of two bars counts",
       bytes_of(d({{"Children", Value(Array{Value("x"), list("BookmarksBar", {leaf("a", "A", "1")}),
                                            list("BookmarksBar", {leaf("b", "B", "2")}),
                                            list("BookmarksMenu", {})})}})),
       Tree{{link("A", "a")}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = read_safari(c.bytes);
    ASSERT_EQ(got.ok(), c.expect.ok()) << (got ? "" : got.error());
    if (got) {
      EXPECT_EQ(*got, *c.expect);
    } else {
      EXPECT_EQ(got.error(), c.expect.error());
    }
  }
  auto garbage = read_safari("bplist00 and then nothing useful");
  ASSERT_FALSE(garbage);
  EXPECT_NE(garbage.error().find("bplist"), std::string::npos);
}

// What a rebuild from a document's own tree must give: the document with only the
// differences the mapping states.
Value expected_entry(const Dict& e);

Array expected_children(const Dict& folder, bool keep_other_kinds) {
  Array others, mapped;
  for (const Dict* c : children_of(folder)) {
    if (is_leaf(*c) || is_list(*c)) {
      mapped.push_back(expected_entry(*c));
    } else if (keep_other_kinds) {
      others.push_back(Value(*c));
    }
  }
  for (auto& m : mapped) others.push_back(std::move(m));
  return others;
}

Value expected_entry(const Dict& e) {
  Dict out = e;
  if (is_leaf(e)) {
    Dict ud;
    if (const Value* v = e.find("URIDictionary"); v && v->as_dict()) ud = *v->as_dict();
    ud.insert("title", Value(std::string(trim_white_space(leaf_title(e)))));
    out.insert("URIDictionary", Value(std::move(ud)));
  } else {
    out.remove("Children");
    out.insert("Children", Value(expected_children(e, false)));
  }
  return Value(std::move(out));
}

// Folders nested deeper than a browser may report would be saved into a state that the next
// start cannot read; such a file is refused like an unreadable one.
TEST(SafariRead, FoldersNestNoDeeperThanAReport) {
  auto nested = [](std::size_t depth) {
    Value inner = leaf("https://deep.example/", "deep", "L");
    for (std::size_t k = 1; k < depth; ++k) inner = list("f", Array{std::move(inner)});
    return bytes_of(root(Array{std::move(inner)}, {}));
  };
  auto fits = read_safari(nested(kMaxNodeDepth));
  ASSERT_TRUE(fits) << fits.error();
  EXPECT_EQ(node_depth(*fits), kMaxNodeDepth);
  EXPECT_FALSE(read_safari(nested(kMaxNodeDepth + 1)));

  // The same bound, checked against the readers themselves: the deepest tree a report can
  // carry is read from a report and from a saved state that holds it as a held deletion.
  auto report_of = [](const Tree& t) {
    std::string body = R"({"id":"x","browser":"b","tree":)";
    write_tree(t, body);
    return body + "}";
  };
  ASSERT_TRUE(read_report(report_of(*fits)));
  Tree deeper = *fits;
  deeper.bar[0] = Node{"top", std::nullopt, NodeList{deeper.bar[0]}};
  EXPECT_FALSE(read_report(report_of(deeper)));
  State s;
  s.clients.push_back(
      Client{"x", "b", "b", true, 1, 1, std::nullopt, 1, *fits, Pending{1, 1, 1, *fits}, false,
             std::nullopt, false, {}});
  auto back = read_state(write_state(s));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, s);
}

TEST(SafariRebuild, OwnTreeKeepsEverythingButTheStatedDifferences) {
  test::TempDir dir;
  Value doc = test::make_safari_document({.leaves = 3000, .seed = 7, .quirks = true});
  std::string bytes = bytes_of(doc);
  auto tree = read_safari(bytes);
  ASSERT_TRUE(tree) << tree.error();

  Value expected = doc;
  for (auto name : {kSafariBar, kSafariMenu}) {
    Dict* q = child_by_title(*expected.as_dict(), name);
    q->insert("Children", Value(expected_children(*q, true)));
  }

  auto reread = plist::read_plist(bytes);
  ASSERT_TRUE(reread);
  rebuild_safari(*reread, *tree);
  auto written = plist::write_binary_plist(*reread);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(test::describe(*reread), test::describe(expected));

  // plistlib reads the big rewritten file as we meant it, and the tree reads back unchanged.
  test::write_file(dir / "Bookmarks.plist", *written);
  EXPECT_EQ(test::plistlib_describe(dir / "Bookmarks.plist"), test::describe(expected));
  auto again = read_safari(*written);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *tree);
}

TEST(SafariRebuild, EntriesFollowTheirAddressesAndFolderPaths) {
  Value sync = d({{"Data", Value(plist::Data{"s"})}});
  Value moved = leaf("https://moved", "Moved", "LEAF-MOVED");
  moved.as_dict()->insert("Sync", sync);
  Value doc = root(
      {moved,
       list("Old name",
            {list("Inner", {leaf("https://inside", "Inside", "LEAF-IN")}, "FOLDER-INNER")},
            "FOLDER-OLD"),
       leaf("https://twice", "Twice 1", "TWICE-1"), leaf("https://twice", "Twice 2", "TWICE-2")},
      {d({{"WebBookmarkType", Value("WebBookmarkTypeProxy")}, {"Title", Value("keep me")}}),
       list("Target", {list("Nested", {d({{"WebBookmarkType", Value("Odd")}})}, "FOLDER-NESTED")},
            "FOLDER-TARGET")});
  ASSERT_TRUE(read_safari(bytes_of(doc)));

  Tree tree{{folder("New name", {folder("Inner", {link("Inside", "https://inside")})}),
             link("Twice a", "https://twice"), link("Twice b", "https://twice"),
             link("Twice c", "https://twice")},
            {folder("Target", {link("Moved here", "https://moved"), folder("Nested", {}),
                               folder("Fresh", {})}),
             link("Brand new", "https://new")}};
  rebuild_safari(doc, tree);
  EXPECT_EQ(*read_safari(bytes_of(doc)), tree);

  const Dict& bar = root_folder(doc, kSafariBar);
  const Dict& menu = root_folder(doc, kSafariMenu);
  // A renamed folder and the folders below it are new; the links inside keep their entries.
  const Dict& renamed = nth(bar, 0);
  EXPECT_NE(dict_string(renamed, "WebBookmarkUUID"), "FOLDER-OLD");
  EXPECT_NE(dict_string(nth(renamed, 0), "WebBookmarkUUID"), "FOLDER-INNER");
  EXPECT_EQ(dict_string(nth(nth(renamed, 0), 0), "WebBookmarkUUID"), "LEAF-IN");
  // Equal addresses take the old entries in document order; the extra one is new.
  EXPECT_EQ(dict_string(nth(bar, 1), "WebBookmarkUUID"), "TWICE-1");
  EXPECT_EQ(dict_string(nth(bar, 2), "WebBookmarkUUID"), "TWICE-2");
  EXPECT_NE(dict_string(nth(bar, 3), "WebBookmarkUUID"), "TWICE-1");
  EXPECT_EQ(leaf_title(nth(bar, 1)), "Twice a");
  // The other kind stays first in the menu; the one in a nested folder is gone.
  EXPECT_EQ(dict_string(nth(menu, 0), "Title"), "keep me");
  const Dict& target = nth(menu, 1);
  EXPECT_EQ(dict_string(target, "WebBookmarkUUID"), "FOLDER-TARGET");
  EXPECT_EQ(dict_string(nth(target, 1), "WebBookmarkUUID"), "FOLDER-NESTED");
  EXPECT_TRUE(children_of(nth(target, 1)).empty());
  // A link moved from the bar into a folder of the menu keeps its identifier and Sync.
  const Dict& moved_now = nth(target, 0);
  EXPECT_EQ(dict_string(moved_now, "WebBookmarkUUID"), "LEAF-MOVED");
  EXPECT_TRUE(*moved_now.find("Sync") == sync);

  // Key order: reused folder with Children last; new entries in their fixed order.
  auto keys = [](const Dict& e) {
    std::vector<std::string> k;
    for (const auto& x : e) k.push_back(x.key);
    return k;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(keys(target), (V{"WebBookmarkUUID", "Title", "WebBookmarkType", "Children"}));
  EXPECT_EQ(keys(nth(target, 2)), (V{"WebBookmarkType", "Title", "WebBookmarkUUID", "Children"}));
  EXPECT_EQ(keys(nth(menu, 2)),
            (V{"WebBookmarkType", "URLString", "WebBookmarkUUID", "URIDictionary"}));
  EXPECT_EQ(keys(moved_now),
            (V{"URIDictionary", "URLString", "WebBookmarkType", "WebBookmarkUUID", "Sync"}));
}

TEST(SafariRebuild, RootFolderWithoutChildrenGainsThemAndTheRestStays) {
  Value doc =
      d({{"Children", Value(Array{d({{"Title", Value("BookmarksBar")}, {"Extra", Value(true)}}),
                                  list("BookmarksMenu", {}),
                                  list("com.apple.ReadingList", {leaf("r", "R", "1")})})},
         {"Top", Value("kept")}});
  Value before = doc;
  rebuild_safari(doc, Tree{{link("L", "https://l")}, {}});
  const Dict& bar = root_folder(doc, kSafariBar);
  ASSERT_EQ(bar.size(), 3u);
  EXPECT_EQ(bar.at(2).key, "Children");
  EXPECT_EQ(leaf_title(nth(bar, 0)), "L");
  EXPECT_TRUE(doc.as_dict()->at(0).value.as_array()->at(2) ==
              before.as_dict()->at(0).value.as_array()->at(2));
  EXPECT_TRUE(*doc.as_dict()->find("Top") == Value("kept"));
}

TEST(SafariUuid, PatternAndDistinctness) {
  EXPECT_EQ(bookmark_uuid_text(0, 1), "00000000-0000-0000-0000-000000000001");
  EXPECT_EQ(bookmark_uuid_text(0xABCDEF0123456789ULL, 0x0FEDCBA987654321ULL),
            "ABCDEF01-2345-6789-0FED-CBA987654321");
  std::regex pattern("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 10000; ++i) {
    std::string id = new_bookmark_uuid();
    ASSERT_TRUE(std::regex_match(id, pattern)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 10000u);
}

TEST(SafariReadable, FollowsHome) {
  test::TempDir dir;
  unsetenv("HOME");
  EXPECT_FALSE(safari_readable());
  // Empty counts as unset: not Library/Safari/Bookmarks.plist under the working folder.
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::filesystem::create_directories("Library/Safari");
  test::write_file("Library/Safari/Bookmarks.plist", "");
  setenv("HOME", "", 1);
  EXPECT_FALSE(safari_file());
  EXPECT_FALSE(safari_readable());
  std::filesystem::remove_all("Library");
  std::filesystem::current_path(cwd);
  setenv("HOME", dir.path().c_str(), 1);
  EXPECT_FALSE(safari_readable());
  std::filesystem::create_directories(dir / "Library/Safari");
  test::write_file(dir / "Library/Safari/Bookmarks.plist", "");
  EXPECT_TRUE(safari_readable());
}

}  // namespace
}  // namespace wendle
