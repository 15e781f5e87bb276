#pragma once
// Generated Safari bookmark documents for tests and benchmarks: a root with a History
// proxy, the favourites bar, the bookmarks menu with nested folders and the reading list;
// leaves with URIDictionary, WebBookmarkUUID and iCloud Sync data, as Safari writes them.
#include <cstdint>
#include <string>

#include "platform/plist/plist_value.h"

namespace wendle::test {

struct SafariSample {
  std::size_t leaves = 1000;
  std::uint64_t seed = 1;
  // Adds the entries the mapping treats specially: other kinds in root and nested folders,
  // titles with outer blanks, a leaf without URIDictionary, non-dictionary children.
  bool quirks = false;
};

namespace sample_detail {

struct Gen {
  std::uint64_t state;
  std::uint64_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 33;
  }
  std::string uuid() {
    static const char* hex = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < 32; ++i) {
      if (i == 8 || i == 12 || i == 16 || i == 20) s.push_back('-');
      s.push_back(hex[next() & 15]);
    }
    return s;
  }
};

inline plist::Value str(std::string s) { return plist::Value(std::move(s)); }

inline plist::Dict sync(Gen& g) {
  plist::Dict d;
  d.insert("Data",
           plist::Value(plist::Data{std::string(40 + g.next() % 40, static_cast<char>(g.next()))}));
  d.insert("ServerID", str("sid-" + std::to_string(g.next())));
  return d;
}

inline plist::Value leaf(Gen& g, std::size_t i, bool synced) {
  plist::Dict ud;
  ud.insert("title",
            str("Bookmark " + std::to_string(i) + (i % 7 == 0 ? " \xc3\xa9t\xc3\xa9" : "")));
  plist::Dict d;
  d.insert("ReadingListNonSync", plist::Value(plist::Dict{}));
  if (synced) d.insert("Sync", plist::Value(sync(g)));
  d.insert("URIDictionary", plist::Value(std::move(ud)));
  // One address in twenty repeats an earlier one, as real files do.
  std::size_t site = i % 20 == 19 ? i / 2 : i;
  d.insert("URLString", str("https://example" + std::to_string(site % 997) + ".com/page/" +
                            std::to_string(site)));
  d.insert("WebBookmarkType", str("WebBookmarkTypeLeaf"));
  d.insert("WebBookmarkUUID", str(g.uuid()));
  return plist::Value(std::move(d));
}

inline plist::Dict folder(Gen& g, std::string title) {
  plist::Dict d;
  d.insert("Children", plist::Value(plist::Array{}));
  d.insert("Title", str(std::move(title)));
  d.insert("WebBookmarkType", str("WebBookmarkTypeList"));
  d.insert("WebBookmarkUUID", str(g.uuid()));
  if (g.next() % 2) d.insert("Sync", plist::Value(sync(g)));
  return d;
}

inline plist::Array& kids(plist::Dict& d) { return *d.find("Children")->as_array(); }

// Fills `into` with n leaves, in folders of about 50 nested up to three deep.
inline std::size_t fill(Gen& g, plist::Dict& into, std::size_t n, std::size_t& counter, int depth) {
  std::size_t made = 0;
  while (made < n) {
    if (depth < 3 && n - made > 20 && g.next() % 4 == 0) {
      plist::Dict f = folder(g, "Folder " + std::to_string(counter));
      std::size_t part = std::min<std::size_t>(n - made, 10 + g.next() % 80);
      made += fill(g, f, part, counter, depth + 1);
      kids(into).push_back(plist::Value(std::move(f)));
    } else {
      kids(into).push_back(leaf(g, counter++, g.next() % 10 != 0));
      ++made;
    }
  }
  return made;
}

}  // namespace sample_detail

inline plist::Value make_safari_document(const SafariSample& p) {
  using namespace sample_detail;
  Gen g{p.seed};
  std::size_t counter = 0;
  plist::Dict bar = folder(g, "BookmarksBar");
  plist::Dict menu = folder(g, "BookmarksMenu");
  fill(g, bar, p.leaves / 10, counter, 1);
  fill(g, menu, p.leaves - p.leaves / 10, counter, 0);

  plist::Dict reading = folder(g, "com.apple.ReadingList");
  for (int i = 0; i < 5; ++i) {
    plist::Value l = leaf(g, 1000000 + static_cast<std::size_t>(i), true);
    plist::Dict rl;
    rl.insert("DateAdded", plist::Value(plist::Date{788918400.0 + i}));
    rl.insert("PreviewText", str("Preview " + std::to_string(i)));
    l.as_dict()->insert("ReadingList", plist::Value(std::move(rl)));
    kids(reading).push_back(std::move(l));
  }

  if (p.quirks) {
    auto other = [&](const char* type) {
      plist::Dict d;
      d.insert("Title", str(std::string("Other ") + type));
      d.insert("WebBookmarkType", str(type));
      d.insert("WebBookmarkUUID", str(g.uuid()));
      return plist::Value(std::move(d));
    };
    auto& m = kids(menu);
    m.insert(m.begin() + 1, other("WebBookmarkTypeProxy"));
    m.push_back(other("WebBookmarkTypeSomethingNew"));
    m.push_back(plist::Value("not a dictionary"));
    plist::Dict spaced = folder(g, " Spaced folder ");
    kids(spaced).push_back(other("WebBookmarkTypeProxy"));
    plist::Value padded = leaf(g, 2000000, true);
    padded.as_dict()->find("URIDictionary")->as_dict()->insert("title", str(" \t Padded title\n"));
    kids(spaced).push_back(std::move(padded));
    plist::Value bare = leaf(g, 2000001, false);
    bare.as_dict()->remove("URIDictionary");
    kids(spaced).push_back(std::move(bare));
    kids(spaced).push_back(plist::Value(plist::Integer::from_signed(7)));
    kids(bar).push_back(plist::Value(std::move(spaced)));
  }

  plist::Dict history;
  history.insert("Title", str("History"));
  history.insert("WebBookmarkIdentifier", str("History"));
  history.insert("WebBookmarkType", str("WebBookmarkTypeProxy"));
  history.insert("WebBookmarkUUID", str(g.uuid()));

  plist::Dict root;
  root.insert("Children", plist::Value(plist::Array{
                              plist::Value(std::move(history)), plist::Value(std::move(bar)),
                              plist::Value(std::move(menu)), plist::Value(std::move(reading))}));
  root.insert("Title", str(""));
  root.insert("WebBookmarkFileVersion", plist::Value(plist::Integer::from_signed(1)));
  root.insert("WebBookmarkType", str("WebBookmarkTypeList"));
  root.insert("WebBookmarkUUID", str(g.uuid()));
  return plist::Value(std::move(root));
}

}  // namespace wendle::test
