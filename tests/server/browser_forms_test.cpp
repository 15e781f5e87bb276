// Browsers that store links in their own form, against the real program: the extension server
// over loopback HTTP, the Safari worker on a real Safari file in a temporary HOME, and a real
// Core with its "state.json" and backups. Each modelled browser stores what it is told the way
// a browser was seen to store it, then reports again until it is answered "ok".
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "core/activity_log.h"
#include "core/core.h"
#include "model/flat_tree.h"
#include "model/report_json.h"
#include "model/state_json.h"
#include "model/tree_json.h"
#include "platform/plist/plist.h"
#include "safari/safari_plist.h"
#include "safari/safari_worker.h"
#include "server/extension_server.h"
#include "support/loopback_client.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"
#include "sync/backup.h"

namespace wendle {
namespace {

namespace fs = std::filesystem;

// What a browser was seen to store for each address it was told (absent: refused). Addresses
// not listed are stored as told.
const std::map<std::string, std::optional<std::string>> kStoredForms = {
    {"http://example.com", "http://example.com/"},
    {"HTTP://EXAMPLE.COM/", "http://example.com/"},
    {"HTTP://Example.ORG", "http://example.org/"},
    {"https://example.com:443/x", "https://example.com/x"},
    {"http://example.com/a b", "http://example.com/a%20b"},
    {"https://m\xc3\xbcnchen.example/", "https://xn--mnchen-3ya.example/"},
    {"http://[::1]:80/", "http://[::1]/"},
    {"not a url", std::nullopt},
};

// One link per row of the table, titled by its row, plus the addresses kept as they are and
// the link without address, which a browser keeps as a folder.
Tree table_tree() {
  Tree t;
  int row = 0;
  for (const auto& [told, stored] : kStoredForms)
    t.bar.push_back(Node{"row " + std::to_string(row++), told, std::nullopt});
  for (const char* same : {"javascript:alert('a b')", "file:///tmp/a b", "about:blank",
                           "mailto:me@example.com", "~", "#"})
    t.bar.push_back(Node{"row " + std::to_string(row++), same, std::nullopt});
  t.other.push_back(Node{"no address", "", std::nullopt});
  return t;
}

// A browser that stores a tree it is told as the table says: addresses in its own form, a link
// without address as a folder, refused links left out.
NodeList stored_as_browser(const NodeList& told) {
  NodeList out;
  for (const Node& n : told) {
    if (!n.u) {
      out.push_back(Node{n.t, std::nullopt, stored_as_browser(n.c ? *n.c : NodeList{})});
    } else if (n.u->empty()) {
      out.push_back(Node{n.t, std::nullopt, NodeList{}});
    } else if (auto it = kStoredForms.find(*n.u); it == kStoredForms.end()) {
      out.push_back(Node{n.t, n.u, std::nullopt});
    } else if (it->second) {
      out.push_back(Node{n.t, it->second, std::nullopt});
    }
  }
  return out;
}

Tree exact_store(const Tree& told) { return told; }
Tree chromium_store(const Tree& told) {
  return Tree{stored_as_browser(told.bar), stored_as_browser(told.other)};
}
// Like Chromium, but a link without address is refused too, as Firefox refuses it.
NodeList stored_as_firefox(const NodeList& told) {
  NodeList out;
  for (const Node& n : told) {
    if (!n.u) {
      out.push_back(Node{n.t, std::nullopt, stored_as_firefox(n.c ? *n.c : NodeList{})});
    } else if (!n.u->empty()) {
      for (Node& m : stored_as_browser({n})) out.push_back(std::move(m));
    }
  }
  return out;
}
Tree firefox_store(const Tree& told) {
  return Tree{stored_as_firefox(told.bar), stored_as_firefox(told.other)};
}

// Titles of every node, with how often each stands in the tree.
std::map<std::string, int> title_counts(const Tree& tree) {
  std::map<std::string, int> out;
  std::vector<const NodeList*> todo{&tree.bar, &tree.other};
  while (!todo.empty()) {
    const NodeList* l = todo.back();
    todo.pop_back();
    for (const Node& n : *l) {
      ++out[n.t];
      if (!n.u && n.c) todo.push_back(&*n.c);
    }
  }
  return out;
}

// No bookmark twice: every title of these trees stands once.
void expect_no_copies(const Tree& tree, const std::string& what) {
  for (const auto& [title, n] : title_counts(tree)) EXPECT_EQ(n, 1) << what << ": " << title;
}

struct Answer {
  std::string status;
  std::uint64_t rev = 0;
  std::optional<Tree> tree;
};

class BrowserForms : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(data_ / "backups");
    fs::create_directories(home_ / "Library/Safari");
    setenv("HOME", home_.c_str(), 1);
    tools_.add("pgrep", "exit 1");  // Safari is not running
    tools_.add("osascript");
    tools_.add("ioreg");
    tools_.add("open");
    init_core(data_, State{}, false);
    auto listening = listen_for_extensions(0);
    ASSERT_TRUE(listening) << listening.error();
    port_ = (*listening)->port();
    std::thread([server = std::move(*listening)]() mutable {
      serve_extensions(std::move(server), {});
    }).detach();
    worker_.sleep = [](std::uint64_t) {};
  }

  Answer sync(const std::string& id, const Tree& tree) {
    std::string body = R"({"id":")" + id + R"(","browser":"Chromium","tree":)";
    write_tree(tree, body);
    body += "}";
    test::LoopbackClient client(port_);
    EXPECT_TRUE(client.send("POST /v1/sync HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Wendle: 1\r\n"
                            "Origin: chrome-extension://abc\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body));
    auto reply = client.read_response();
    EXPECT_TRUE(reply && reply->status == 200);
    if (!reply) return {};
    const nlohmann::json j = nlohmann::json::parse(reply->body);
    Answer a{j.at("status").get<std::string>(), j.at("rev").get<std::uint64_t>(), std::nullopt};
    if (j.contains("tree")) {
      Result<Report> r = read_report(R"({"id":"x","browser":"x","tree":)" + j["tree"].dump() + "}");
      EXPECT_TRUE(r.ok());
      if (r.ok()) a.tree = std::move(r->tree);
    }
    EXPECT_TRUE(a.status == "ok" || a.status == "write") << id << " " << a.status;
    return a;
  }

  // A browser's round: reports, stores what it is told, and reports again until "ok". The
  // number of passes after the first write; every write's tree is checked for copies.
  int settle(const std::string& id, Tree& stored, bool browser_form) {
    return settle(id, stored, browser_form ? chromium_store : exact_store);
  }

  int settle(const std::string& id, Tree& stored, Tree (*store)(const Tree&)) {
    int after_write = -1;
    for (int pass = 0; pass < 10; ++pass) {
      Answer a = sync(id, stored);
      if (after_write >= 0) ++after_write;
      if (a.status == "ok") return std::max(after_write, 0);
      EXPECT_TRUE(a.tree) << id;
      if (!a.tree) return 99;
      expect_no_copies(*a.tree, id + "'s write");
      if (told_[id].insert(a.rev).second) ++real_writes_;
      if (after_write < 0) after_write = 0;
      stored = store(*a.tree);
    }
    ADD_FAILURE() << id << " never settled";
    return 99;
  }

  Tree safari_tree() const {
    auto t = read_safari(test::read_file(home_ / "Library/Safari/Bookmarks.plist"));
    EXPECT_TRUE(t) << t.error();
    return t ? *t : Tree{};
  }

  std::size_t html_backups() const { return list_backups(backups_dir()).size(); }
  void clear_backups() const {
    for (const fs::path& p : list_backups(backups_dir())) fs::remove(p);
  }
  std::uint64_t rev() const { return lock_state()->rev; }

  std::size_t safari_rewrites() const {
    std::size_t n = 0;
    for (const LogEntry& e : read_log(test::read_file(data_ / "wendle.log")))
      n += e.text == "Safari: bookmarks updated" ? 1 : 0;
    return n;
  }

  test::TempDir dir_;
  fs::path data_ = dir_ / "data";
  fs::path home_ = dir_ / "home";
  test::StandInTools tools_;
  SafariWorker worker_;
  std::uint16_t port_ = 0;
  std::map<std::string, std::set<std::uint64_t>> told_;  // revs each client was told to write
  std::size_t real_writes_ = 0;
};

std::string safari_bytes(const Tree& tree) {
  auto root_folder = [](const char* title) {
    plist::Dict d;
    d.insert("Title", plist::Value(title));
    d.insert("WebBookmarkType", plist::Value("WebBookmarkTypeList"));
    d.insert("Children", plist::Value(plist::Array{}));
    return plist::Value(std::move(d));
  };
  plist::Dict root;
  root.insert("Children", plist::Value(plist::Array{root_folder("BookmarksBar"),
                                                     root_folder("BookmarksMenu")}));
  plist::Value doc(std::move(root));
  rebuild_safari(doc, tree);
  return *plist::write_binary_plist(doc);
}

// Row by row: a tool adds the row's link, the browser is told to write it, stores it its way
// and settles within two passes; the shared tree gains that one link and keeps its spelling.
TEST_F(BrowserForms, EachRowSettlesOnItsOwn) {
  Tree tool, browser;
  settle("tool", tool, false);
  settle("chromium", browser, true);
  const Tree table = table_tree();
  for (const NodeList* list : {&table.bar, &table.other}) {
    for (const Node& row : *list) {
      SCOPED_TRACE(row.t + " " + *row.u);
      tool.bar.push_back(row);
      EXPECT_EQ(settle("tool", tool, false), 0);
      const std::uint64_t rev = lock_state()->rev;
      EXPECT_LE(settle("chromium", browser, true), 2);
      EXPECT_EQ(lock_state()->rev, rev);  // the browser's forms changed nothing shared
      EXPECT_EQ(settle("chromium", browser, true), 0);
      EXPECT_EQ(settle("tool", tool, false), 0);
      EXPECT_EQ(lock_state()->g, tool);
    }
  }
}

TEST_F(BrowserForms, TwoBrowsersAndSafariSettleWithoutCopiesOrLosses) {
  // A tool that stores what it is told byte for byte brings every row of the table.
  Tree tool = table_tree();
  EXPECT_EQ(settle("tool", tool, false), 0);
  Tree chromium1{{Node{"own 1", "https://one.example/", std::nullopt}}, {}};
  Tree chromium2{{Node{"own 2", "HTTPS://Two.Example", std::nullopt}}, {}};
  test::write_file(home_ / "Library/Safari/Bookmarks.plist",
                   safari_bytes(Tree{{Node{"own safari", "https://safari.example/", std::nullopt}}, {}}));

  EXPECT_LE(settle("chromium-1", chromium1, true), 2);
  EXPECT_LE(settle("chromium-2", chromium2, true), 2);
  safari_cycle(worker_);  // merges, rewrites the file and reports it again
  safari_cycle(worker_);
  // Everyone has been told about the others: one more round each, settling again.
  for (int round = 0; round < 2; ++round) {
    EXPECT_LE(settle("chromium-1", chromium1, true), 2);
    EXPECT_LE(settle("chromium-2", chromium2, true), 2);
    EXPECT_LE(settle("tool", tool, false), 2);
    safari_cycle(worker_);
  }
  const std::uint64_t rev = lock_state()->rev;
  EXPECT_EQ(settle("chromium-1", chromium1, true), 0);
  EXPECT_EQ(settle("chromium-2", chromium2, true), 0);
  EXPECT_EQ(settle("tool", tool, false), 0);
  EXPECT_EQ(lock_state()->rev, rev);

  const State state = *lock_state();
  ASSERT_TRUE(state.g);
  const Tree& g = *state.g;
  expect_no_copies(g, "shared tree");
  // Nothing stored is lost: every row and every browser's own link is in the shared tree, the
  // link without address as a link, and each in the spelling it came with.
  const Tree table = table_tree();
  EXPECT_EQ(title_counts(g).size(), title_counts(table).size() + 3);
  for (const NodeList* list : {&table.bar, &table.other}) {
    for (const Node& n : *list) {
      bool found = false;
      for (const NodeList* in : {&g.bar, &g.other})
        for (const Node& m : *in) found = found || (m.t == n.t && m.u == n.u);
      EXPECT_TRUE(found) << n.t << " " << *n.u;
    }
  }
  for (const auto& [title, n] : title_counts(chromium1)) EXPECT_TRUE(title_counts(g).count(title));

  // "state.json" holds the same, and no client's base holds a copy.
  Result<State> saved = read_state(test::read_file(data_ / "state.json"));
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->g, state.g);
  for (const Client& c : saved->clients) {
    ASSERT_TRUE(c.base) << c.id;
    expect_no_copies(*c.base, c.id + "'s base");
  }
  // Safari keeps the addresses as the shared tree spells them, the refused one included.
  const Tree safari = safari_tree();
  expect_no_copies(safari, "Safari's file");
  EXPECT_TRUE(trees_equal(safari, g));
  // Each browser ends holding the shared tree in its own form, minus what it cannot store.
  EXPECT_TRUE(trees_match(chromium1, Tree{stored_as_browser(g.bar), stored_as_browser(g.other)}));
  EXPECT_EQ(chromium1, chromium2);

  // At most one backup for each revision a client was told to write (two in one second share
  // a name), none for a repeated write.
  EXPECT_LE(html_backups(), real_writes_ + safari_rewrites());
  EXPECT_GE(html_backups(), 3u);
}

Node site(const char* title, const std::string& address) {
  return Node{title, address, std::nullopt};
}

// Links the browsers cannot store in the shared tree, from a byte-exact tool: two Chromiums
// keep the empty address as a folder and refuse "not a url", a Firefox-like browser refuses
// both. Each browser learns what it left out of its first write, and then edits cause only the
// writes they need.
TEST_F(BrowserForms, WhatABrowserCannotStoreBringsNoNeedlessWrites) {
  Tree tool{{site("Alpha", "https://alpha.example/"),
             Node{"Work", std::nullopt, NodeList{site("Wiki", "https://wiki.example/")}},
             site("bad", "not a url")},
            {site("empty", ""), site("worse", "not a url")}};
  ASSERT_EQ(settle("tool", tool, exact_store), 0);
  Tree a, b, f;
  ASSERT_EQ(settle("chromium-a", a, chromium_store), 1);
  ASSERT_EQ(settle("chromium-b", b, chromium_store), 1);
  ASSERT_EQ(settle("firefox", f, firefox_store), 1);
  ASSERT_EQ(settle("tool", tool, exact_store), 0);
  EXPECT_EQ(a, chromium_store(tool));
  EXPECT_EQ(f, firefox_store(tool));

  {
    SCOPED_TRACE("one edit in A");
    const std::uint64_t rev0 = rev();
    clear_backups();
    a.bar.push_back(site("New", "https://new.example/"));
    EXPECT_EQ(settle("chromium-a", a, chromium_store), 0);
    EXPECT_EQ(settle("chromium-b", b, chromium_store), 1);
    EXPECT_EQ(settle("firefox", f, firefox_store), 1);
    EXPECT_EQ(html_backups(), 2u);
    EXPECT_EQ(rev(), rev0 + 1);
    EXPECT_EQ(b, a);
    EXPECT_EQ(settle("tool", tool, exact_store), 1);
  }
  {
    SCOPED_TRACE("eight edits in A, the others catching up in between");
    const std::vector<void (*)(Tree&)> edits = {
        [](Tree& t) { t.bar.push_back(site("Added", "https://added.example/")); },
        [](Tree& t) {
          t.other.push_back(
              Node{"Folder 2", std::nullopt, NodeList{site("Inside", "https://inside.example/")}});
        },
        [](Tree& t) { t.bar[0].t = "Alpha renamed"; },
        [](Tree& t) {  // Wiki out of Work, to the end of the bar
          t.bar.push_back(t.bar[1].c->front());
          t.bar[1].c->clear();
        },
        [](Tree& t) { std::erase_if(t.bar, [](const Node& n) { return n.t == "New"; }); },
        [](Tree& t) { t.bar[1].c->push_back(site("Deep", "https://deep.example/")); },
        [](Tree& t) { t.bar[1].t = "Job"; },
        [](Tree& t) {  // Folder 2 onto the bar
          auto at = std::find_if(t.other.begin(), t.other.end(),
                                 [](const Node& n) { return n.t == "Folder 2"; });
          t.bar.insert(t.bar.begin(), *at);
          t.other.erase(at);
        },
    };
    for (std::size_t k = 0; k < edits.size(); ++k) {
      edits[k](a);
      EXPECT_EQ(settle("chromium-a", a, chromium_store), 0) << "edit " << k;
      if (k % 2 == 1) {
        EXPECT_LE(settle("chromium-b", b, chromium_store), 1) << "edit " << k;
      }
      if (k % 3 == 2) {
        EXPECT_LE(settle("firefox", f, firefox_store), 1) << "edit " << k;
      }
    }
    EXPECT_EQ(settle("chromium-b", b, chromium_store), 0);  // caught up after the last edit
    EXPECT_EQ(settle("firefox", f, firefox_store), 1);
    EXPECT_EQ(settle("tool", tool, exact_store), 1);
    const Tree g = *lock_state()->g;
    expect_no_copies(g, "shared tree");
    EXPECT_TRUE(trees_match(chromium_store(g), a));
    EXPECT_EQ(b, a);
    EXPECT_EQ(f, firefox_store(g));
    EXPECT_EQ(tool, g);
  }
  {
    SCOPED_TRACE("a write's answer lost once");
    a.bar.push_back(site("Later", "https://later.example/"));
    EXPECT_EQ(settle("chromium-a", a, chromium_store), 0);
    clear_backups();
    const Answer first = sync("chromium-b", b);
    ASSERT_EQ(first.status, "write");
    const Answer again = sync("chromium-b", b);  // the answer never reached it
    EXPECT_EQ(again.status, "write");
    EXPECT_EQ(again.tree, first.tree);
    EXPECT_EQ(html_backups(), 1u);
    b = chromium_store(*again.tree);
    EXPECT_EQ(settle("chromium-b", b, chromium_store), 0);
    EXPECT_EQ(b, a);
    EXPECT_EQ(settle("firefox", f, firefox_store), 1);
    EXPECT_EQ(settle("tool", tool, exact_store), 1);
  }
  {
    SCOPED_TRACE("the entry leaves the shared tree");
    std::erase_if(tool.other, [](const Node& n) { return n.t == "worse"; });
    const std::uint64_t rev0 = rev();
    EXPECT_EQ(settle("tool", tool, exact_store), 0);
    EXPECT_EQ(rev(), rev0 + 1);
    EXPECT_EQ(settle("chromium-a", a, chromium_store), 0);
    EXPECT_EQ(settle("chromium-b", b, chromium_store), 0);
    EXPECT_EQ(settle("firefox", f, firefox_store), 0);
  }
  {
    SCOPED_TRACE("the tool gives the invalid address a valid one");
    for (Node& n : tool.bar)
      if (n.t == "bad") n.u = "https://valid.example/";
    EXPECT_EQ(settle("tool", tool, exact_store), 0);
    struct Browser {
      const char* id;
      Tree* stored;
      Tree (*store)(const Tree&);
    };
    for (const Browser& br : {Browser{"chromium-a", &a, chromium_store},
                              Browser{"chromium-b", &b, chromium_store},
                              Browser{"firefox", &f, firefox_store}}) {
      EXPECT_EQ(settle(br.id, *br.stored, br.store), 1) << br.id;
      EXPECT_EQ(title_counts(*br.stored).count("bad"), 1u) << br.id;
    }
  }
  // Nothing left to learn but the empty address, which only the Firefox-like browser refuses.
  const State state = *lock_state();
  for (const Client& c : state.clients) {
    const bool firefox = c.id == "firefox";
    EXPECT_EQ(c.unstorable.size(), firefox ? 1u : 0u) << c.id;
  }
  const std::uint64_t rev0 = rev();
  EXPECT_EQ(settle("chromium-a", a, chromium_store), 0);
  EXPECT_EQ(settle("chromium-b", b, chromium_store), 0);
  EXPECT_EQ(settle("firefox", f, firefox_store), 0);
  EXPECT_EQ(settle("tool", tool, exact_store), 0);
  EXPECT_EQ(rev(), rev0);
}

}  // namespace
}  // namespace wendle
