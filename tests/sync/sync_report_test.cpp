// The sync pass against a real Core on a temporary data folder: every outcome, with
// "state.json", "wendle.log" and the backups checked on disk.
#include "sync/sync_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <set>

#include "core/activity_log.h"
#include "core/core.h"
#include "model/flat_tree.h"
#include "model/state_json.h"
#include "support/temp_dir.h"
#include "sync/backup.h"

namespace wendle {
namespace {

using test::read_file;
using test::TempDir;

Node link(int i) {
  return Node{"Site " + std::to_string(i), "https://site" + std::to_string(i) + ".example/",
              std::nullopt};
}

// A bookmarks bar holding the links first..last.
Tree links(int first, int last) {
  Tree t;
  for (int i = first; i <= last; ++i) t.bar.push_back(link(i));
  return t;
}

class SyncPass : public ::testing::Test {
 protected:
  void SetUp() override {
    init_core(dir_.path(), State{}, false);
    std::filesystem::create_directory(backups_dir());
  }

  SyncOutcome pass(const std::string& id, const std::string& browser, const Tree& tree) {
    before_ = now_secs();
    SyncOutcome out = sync_report(Report{id, browser, tree});
    after_ = now_secs();
    return out;
  }

  State saved() const {
    Result<State> s = read_state(read_file(dir_ / "state.json"));
    EXPECT_TRUE(s.ok()) << s.error();
    return s.ok() ? *s : State{};
  }

  const Client& client(const State& s, const std::string& id) const {
    for (const Client& c : s.clients)
      if (c.id == id) return c;
    ADD_FAILURE() << "no client " << id;
    static const Client none;
    return none;
  }

  std::vector<std::string> log_texts() const {
    std::vector<std::string> out;
    for (const LogEntry& e : read_log(read_file(dir_ / "wendle.log"))) out.push_back(e.text);
    return out;
  }

  // Log lines written since the last call.
  std::vector<std::string> new_log_lines() {
    std::vector<std::string> all = log_texts();
    std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_lines_),
                                   all.end());
    seen_lines_ = all.size();
    return fresh;
  }

  std::vector<std::filesystem::path> backups() const { return list_backups(backups_dir()); }

  bool now_is(std::uint64_t t) const { return t >= before_ && t <= after_; }

  // Changes the stored state as the page's commands would.
  template <typename F>
  void edit(F f) {
    LockedState state = lock_state();
    f(*state);
    save_state(state);
  }

  TempDir dir_;
  std::uint64_t before_ = 0, after_ = 0;
  std::size_t seen_lines_ = 0;
};

using Lines = std::vector<std::string>;

TEST_F(SyncPass, FirstReportEverBecomesTheSharedTree) {
  auto waiter = std::async(std::launch::async, [] { return wait_for_change(0, 0, 30); });
  const Tree tree = links(1, 3);
  const SyncOutcome out = pass("ext-1", "Chrome", tree);

  EXPECT_EQ(status_text(out.status), "ok");
  EXPECT_FALSE(out.tree.has_value());
  EXPECT_EQ(out.rev, 1u);
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(waiter.get(), (RevWake{1, 0}));

  const State s = saved();
  EXPECT_EQ(s.g, tree);
  EXPECT_EQ(s.rev, 1u);
  ASSERT_EQ(s.clients.size(), 1u);
  const Client& c = s.clients[0];
  EXPECT_EQ(c.id, "ext-1");
  EXPECT_EQ(c.browser, "Chrome");
  EXPECT_EQ(c.label, "Chrome");
  EXPECT_TRUE(c.enabled);
  EXPECT_TRUE(now_is(c.first_seen));
  EXPECT_EQ(c.last_seen, c.first_seen);
  EXPECT_EQ(c.last_sync, c.first_seen);
  EXPECT_EQ(c.count, 3u);
  EXPECT_EQ(c.base, tree);
  EXPECT_FALSE(c.pending.has_value());
  EXPECT_FALSE(c.force);
  EXPECT_EQ(new_log_lines(), (Lines{"Chrome connected"}));
  EXPECT_TRUE(backups().empty());
}

TEST_F(SyncPass, LabelsCountTheClientsOfOneBrowser) {
  pass("a", "Chrome", Tree{});
  pass("b", "Chrome", Tree{});
  pass("e", "Edge", Tree{});
  pass("c", "Chrome", Tree{});
  edit([](State& s) { std::erase_if(s.clients, [](const Client& c) { return c.id == "b"; }); });
  pass("d", "Chrome", Tree{});
  pass("a", "Brave", Tree{});  // a known id keeps what it was stored with

  const State s = saved();
  std::vector<std::pair<std::string, std::string>> got;
  for (const Client& c : s.clients) got.emplace_back(c.id + " " + c.browser, c.label);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"a Chrome", "Chrome"},
                                                                   {"e Edge", "Edge"},
                                                                   {"c Chrome", "Chrome 3"},
                                                                   {"d Chrome", "Chrome 3"}}));
  EXPECT_EQ(unique_label({}, ""), "");
}

TEST_F(SyncPass, NewClientWhilePausedIsAddedButNotMerged) {
  edit([](State& s) { s.paused = true; });
  const SyncOutcome out = pass("ext-1", "Firefox", links(1, 2));
  EXPECT_EQ(status_text(out.status), "paused");
  EXPECT_EQ(out.rev, 0u);
  const State s = saved();
  EXPECT_FALSE(s.g.has_value());
  ASSERT_EQ(s.clients.size(), 1u);
  EXPECT_EQ(s.clients[0].count, 2u);
  EXPECT_FALSE(s.clients[0].base.has_value());
  EXPECT_EQ(new_log_lines(), (Lines{"Firefox connected"}));
}

TEST_F(SyncPass, PausedOffAndPendingEndThePassWithoutAMerge) {
  const struct {
    bool paused, enabled, pending;
    const char* status;
  } cases[] = {
      {true, true, false, "paused"},
      {true, false, true, "paused"},
      {false, false, true, "off"},
      {false, true, true, "confirm"},
  };
  const Tree first = links(1, 10);
  pass("a", "Chrome", first);
  new_log_lines();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    edit([&](State& s) {
      s.paused = c.paused;
      s.clients[0].enabled = c.enabled;
      if (c.pending)
        s.clients[0].pending = Pending{9, 10, 1, links(10, 10)};
      else
        s.clients[0].pending.reset();
    });
    const SyncOutcome out = pass("a", "Chrome", links(1, 4));
    EXPECT_EQ(status_text(out.status), c.status);
    EXPECT_FALSE(out.tree.has_value());
    EXPECT_EQ(out.rev, 1u);
    const State s = saved();
    EXPECT_EQ(s.g, first);
    EXPECT_EQ(s.clients[0].base, first);
    EXPECT_EQ(s.clients[0].count, 4u);
    EXPECT_TRUE(now_is(s.clients[0].last_seen));
    EXPECT_EQ(s.clients[0].pending.has_value(), c.pending);
    EXPECT_TRUE(new_log_lines().empty());
    EXPECT_TRUE(backups().empty());
  }
}

TEST_F(SyncPass, MassDeletionIsHeldAndAppliedOnceConfirmed) {
  pass("a", "Chrome", links(1, 10));
  new_log_lines();

  const SyncOutcome held = pass("a", "Chrome", links(1, 5));
  EXPECT_EQ(status_text(held.status), "confirm");
  EXPECT_EQ(held.rev, 1u);
  State s = saved();
  EXPECT_EQ(s.g, links(1, 10));
  EXPECT_EQ(s.rev, 1u);
  const Client& c = client(s, "a");
  EXPECT_EQ(c.base, links(1, 10));
  EXPECT_FALSE(c.force);
  ASSERT_TRUE(c.pending.has_value());
  EXPECT_EQ(c.pending->gone, 5u);
  EXPECT_EQ(c.pending->total, 10u);
  EXPECT_TRUE(now_is(c.pending->at));
  EXPECT_EQ(c.pending->cur, links(1, 5));
  EXPECT_EQ(new_log_lines(),
            (Lines{"Chrome: 5 of 10 links disappeared at once. Held until you confirm in Wendle"}));

  // While held, even a report that deletes nothing is not merged.
  EXPECT_EQ(status_text(pass("a", "Chrome", links(1, 10)).status), "confirm");
  EXPECT_EQ(saved().clients[0].pending->cur, links(1, 5));
  EXPECT_TRUE(new_log_lines().empty());

  // The user confirms: the pending record goes, force is set.
  edit([](State& st) {
    st.clients[0].pending.reset();
    st.clients[0].force = true;
  });
  auto waiter = std::async(std::launch::async, [] { return wait_for_change(1, 0, 30); });
  const SyncOutcome applied = pass("a", "Chrome", links(1, 5));
  EXPECT_EQ(status_text(applied.status), "ok");
  EXPECT_EQ(applied.rev, 2u);
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  s = saved();
  EXPECT_EQ(s.g, links(1, 5));
  EXPECT_FALSE(s.clients[0].force);
  EXPECT_EQ(s.clients[0].base, links(1, 5));
  EXPECT_TRUE(now_is(*s.clients[0].last_sync));
  EXPECT_EQ(new_log_lines(), (Lines{"Chrome: deletion confirmed by you, applied to every browser",
                                    "Chrome: 0 added, 5 removed, 0 renamed, 0 folders reordered"}));
  EXPECT_TRUE(backups().empty());
}

TEST_F(SyncPass, RestoreTellsTheBrowserToWriteTheSharedTreeBack) {
  pass("a", "Chrome", links(1, 10));
  const std::uint64_t synced = *saved().clients[0].last_sync;
  pass("a", "Chrome", links(1, 5));
  new_log_lines();
  // The user restores: the held tree becomes the base.
  edit([](State& st) {
    st.clients[0].base = st.clients[0].pending->cur;
    st.clients[0].pending.reset();
  });

  const SyncOutcome out = pass("a", "Chrome", links(1, 5));
  EXPECT_EQ(status_text(out.status), "write");
  ASSERT_TRUE(out.tree.has_value());
  EXPECT_EQ(*out.tree, links(1, 10));
  EXPECT_EQ(out.rev, 1u);
  State s = saved();
  EXPECT_EQ(s.g, links(1, 10));
  EXPECT_EQ(s.clients[0].base, links(1, 5));
  EXPECT_EQ(s.clients[0].last_sync, synced);
  EXPECT_TRUE(new_log_lines().empty());
  const auto files = backups();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].filename().string().ends_with("-Chrome.html"));
  EXPECT_EQ(read_file(files[0]), netscape_document(links(1, 5)));

  // The browser took the tree over: its next report settles.
  EXPECT_EQ(status_text(pass("a", "Chrome", links(1, 10)).status), "ok");
  s = saved();
  EXPECT_EQ(s.clients[0].base, links(1, 10));
  EXPECT_TRUE(now_is(*s.clients[0].last_sync));
  EXPECT_EQ(s.rev, 1u);
}

// A browser rewrites addresses into its own form and keeps a link without address as a folder:
// its next report holds the same bookmarks, the shared tree keeps its own spelling, and nobody
// is told to write because of it.
TEST_F(SyncPass, ABrowsersOwnFormsAreTheSameLinks) {
  const Tree shared{{Node{"A", "HTTP://Example.ORG", std::nullopt}, Node{"E", "", std::nullopt}},
                    {}};
  pass("tool", "Tool", shared);
  const SyncOutcome told = pass("ext", "Chromium", Tree{});
  ASSERT_EQ(status_text(told.status), "write");
  EXPECT_EQ(told.tree, shared);

  const Tree stored{{Node{"A", "http://example.org/", std::nullopt}, Node{"E", std::nullopt, NodeList{}}},
                    {}};
  const SyncOutcome again = pass("ext", "Chromium", stored);
  EXPECT_EQ(status_text(again.status), "ok");
  EXPECT_EQ(again.rev, told.rev);
  EXPECT_EQ(saved().g, shared);
  // Another browser of the same kind joins with the same forms: nothing to write.
  EXPECT_EQ(status_text(pass("ext-2", "Chromium", stored).status), "ok");
  EXPECT_EQ(status_text(pass("tool", "Tool", shared).status), "ok");

  // Edits in the browser's forms reach the shared tree: a new title keeps the shared spelling,
  // and deleting the folder deletes the link without address.
  const Tree renamed{{Node{"A2", "http://example.org/", std::nullopt}}, {}};
  EXPECT_EQ(status_text(pass("ext", "Chromium", renamed).status), "ok");
  EXPECT_EQ(saved().g, (Tree{{Node{"A2", "HTTP://Example.ORG", std::nullopt}}, {}}));
  EXPECT_EQ(backups().size(), 1u);
}

// What a browser makes of a tree it is told to write when it refuses these addresses: the
// links are left out, the rest stored as told.
Tree stored_without(const Tree& told, const std::set<std::string>& refused) {
  auto keep = [&](const NodeList& nodes) {
    NodeList out;
    for (const Node& n : nodes)
      if (!n.u || !refused.count(*n.u)) out.push_back(n);
    return out;
  };
  return Tree{keep(told.bar), keep(told.other)};
}

using Paths = std::vector<std::vector<std::string>>;
const std::vector<std::string> kBadPath = {"bar", "b\x01not a url\x01" "0"};
const std::vector<std::string> kEmptyPath = {"bar", "b\x01\x01" "0"};

// The shared tree links(1, 2) with an invalid address and an empty one, from a byte-exact tool.
Tree with_odd_links() {
  Tree t = links(1, 2);
  t.bar.push_back(Node{"bad", "not a url", std::nullopt});
  t.bar.push_back(Node{"empty", "", std::nullopt});
  return t;
}

// A browser that refuses both odd links: what it left out of its write is learned, so its own
// edits and unchanged reports are "ok" without a backup; what it learned survives in
// "state.json" and is forgotten once the entry leaves the shared tree.
TEST_F(SyncPass, WhatABrowserLeftOutOfAWriteIsLearnedUntilItLeavesTheSharedTree) {
  const std::set<std::string> refused{"not a url", ""};
  Tree tool = with_odd_links();
  pass("tool", "Tool", tool);
  const SyncOutcome told = pass("ext", "Firefox", links(1, 1));
  ASSERT_EQ(status_text(told.status), "write");
  Tree browser = stored_without(*told.tree, refused);
  EXPECT_EQ(browser, links(1, 2));

  const SyncOutcome took = pass("ext", "Firefox", browser);
  EXPECT_EQ(status_text(took.status), "ok");
  EXPECT_EQ(took.rev, told.rev);
  EXPECT_EQ(client(saved(), "ext").unstorable, (Paths{kBadPath, kEmptyPath}));

  // Its edit reaches the shared tree and nothing comes back; so after a restart.
  browser.bar.push_back(link(3));
  SyncOutcome out = pass("ext", "Firefox", browser);
  EXPECT_EQ(status_text(out.status), "ok");
  EXPECT_EQ(out.rev, told.rev + 1);
  Tree expected = links(1, 3);
  expected.bar.push_back(tool.bar[2]);
  expected.bar.push_back(tool.bar[3]);
  EXPECT_EQ(saved().g, expected);
  edit([&](State& st) { st = saved(); });
  EXPECT_EQ(status_text(pass("ext", "Firefox", browser).status), "ok");
  EXPECT_EQ(backups().size(), 1u);

  // The tool deletes the invalid link: no write for it, and it is forgotten.
  tool = *saved().g;
  tool.bar.erase(tool.bar.begin() + 3);
  ASSERT_EQ(status_text(pass("tool", "Tool", tool).status), "ok");
  EXPECT_EQ(status_text(pass("ext", "Firefox", browser).status), "ok");
  EXPECT_EQ(client(saved(), "ext").unstorable, (Paths{kEmptyPath}));

  EXPECT_EQ(backups().size(), 1u);

  // The tool gives the empty one an address: one write, which the browser stores.
  tool.bar[3].u = "https://now.example/";
  ASSERT_EQ(status_text(pass("tool", "Tool", tool).status), "ok");
  out = pass("ext", "Firefox", browser);
  ASSERT_EQ(status_text(out.status), "write");
  browser = stored_without(*out.tree, refused);
  EXPECT_EQ(browser, tool);
  EXPECT_EQ(status_text(pass("ext", "Firefox", browser).status), "ok");
  EXPECT_TRUE(client(saved(), "ext").unstorable.empty());
  EXPECT_EQ(saved().g, tool);
}

// A report that is the browser's tree from before the write may be a lost answer: the write is
// repeated once (without a second backup) before what it lacks counts as refused.
TEST_F(SyncPass, AReportKeptAfterAWriteIsWrittenOnceMore) {
  const struct {
    const char* name;
    Tree after_repeat;  // what it reports after the repeated write
    Paths unstorable;
  } cases[] = {
      {"the repeat arrives", links(1, 2), {kBadPath}},
      {"it keeps its tree", links(1, 1), {{"bar", "b\x01https://site2.example/\x01" "0"}, kBadPath}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    edit([](State& st) { st = State{}; });
    for (const auto& path : backups()) std::filesystem::remove(path);
    Tree shared = links(1, 2);
    shared.bar.push_back(Node{"bad", "not a url", std::nullopt});
    pass("tool", "Tool", shared);
    ASSERT_EQ(status_text(pass("ext", "Chromium", links(1, 1)).status), "write");
    const SyncOutcome again = pass("ext", "Chromium", links(1, 1));
    EXPECT_EQ(status_text(again.status), "write");
    EXPECT_EQ(again.tree, shared);
    EXPECT_EQ(backups().size(), 1u);

    const SyncOutcome out = pass("ext", "Chromium", c.after_repeat);
    EXPECT_EQ(status_text(out.status), "ok");
    EXPECT_EQ(out.rev, again.rev);
    EXPECT_EQ(saved().g, shared);  // the write that did not take deleted nothing
    Paths learned = client(saved(), "ext").unstorable;
    std::sort(learned.begin(), learned.end());
    EXPECT_EQ(learned, c.unstorable);
    EXPECT_EQ(status_text(pass("ext", "Chromium", c.after_repeat).status), "ok");
    EXPECT_EQ(backups().size(), 1u);
  }
}

// The same for a write that only renamed: sent once more, then the kept tree is what the
// browser can hold. A later kept report after an "ok" is not written again.
TEST_F(SyncPass, ALostRenameIsWrittenOnceMore) {
  pass("tool", "Tool", links(1, 2));
  ASSERT_EQ(status_text(pass("ext", "Chromium", links(1, 2)).status), "ok");
  Tree renamed = links(1, 2);
  renamed.bar[0].t = "renamed";
  pass("tool", "Tool", renamed);
  ASSERT_EQ(status_text(pass("ext", "Chromium", links(1, 2)).status), "write");
  const SyncOutcome again = pass("ext", "Chromium", links(1, 2));
  EXPECT_EQ(status_text(again.status), "write");
  EXPECT_EQ(again.tree, renamed);
  for (int k = 0; k < 2; ++k)
    EXPECT_EQ(status_text(pass("ext", "Chromium", links(1, 2)).status), "ok") << k;
  EXPECT_EQ(saved().g, renamed);
  EXPECT_EQ(backups().size(), 1u);
}

// A report that changed but took nothing of the write never got it: what it lacks is written
// again, not learned.
TEST_F(SyncPass, AWriteThatNeverArrivedTeachesNothing) {
  Tree shared = links(1, 2);
  shared.bar.push_back(Node{"bad", "not a url", std::nullopt});
  pass("tool", "Tool", shared);
  ASSERT_EQ(status_text(pass("ext", "Chromium", links(1, 1)).status), "write");
  Tree edited = links(1, 1);
  edited.bar.push_back(link(5));
  const SyncOutcome out = pass("ext", "Chromium", edited);
  ASSERT_EQ(status_text(out.status), "write");
  EXPECT_TRUE(client(saved(), "ext").unstorable.empty());
  EXPECT_EQ(link_count(*out.tree), 4u);
  EXPECT_EQ(status_text(pass("ext", "Chromium", stored_without(*out.tree, {"not a url"})).status),
            "ok");
  EXPECT_EQ(client(saved(), "ext").unstorable, (Paths{kBadPath}));
}

TEST_F(SyncPass, ARestoreAfterAKeptReportIsStillWrittenBack) {
  Tree shared = links(1, 10);
  shared.bar.push_back(Node{"bad", "not a url", std::nullopt});
  pass("tool", "Tool", shared);
  ASSERT_EQ(status_text(pass("a", "Chrome", links(1, 10)).status), "write");
  ASSERT_EQ(status_text(pass("a", "Chrome", links(1, 10)).status), "write");
  ASSERT_EQ(status_text(pass("a", "Chrome", links(1, 10)).status), "ok");
  ASSERT_EQ(status_text(pass("a", "Chrome", links(1, 4)).status), "confirm");
  edit([](State& st) {
    Client& a = st.clients[1];
    a.base = a.pending->cur;
    a.pending.reset();
  });
  const SyncOutcome out = pass("a", "Chrome", links(1, 4));
  EXPECT_EQ(status_text(out.status), "write");
  EXPECT_EQ(out.tree, shared);
}

TEST_F(SyncPass, JoiningClientsAndChangesAreLoggedAndOnlyNewRevisionsWake) {
  pass("a", "Chrome", links(1, 3));
  new_log_lines();

  // Joins with the same tree: ok.
  SyncOutcome out = pass("b", "Chrome", links(1, 3));
  EXPECT_EQ(status_text(out.status), "ok");
  EXPECT_EQ(out.rev, 1u);
  EXPECT_EQ(new_log_lines(),
            (Lines{"Chrome 2 connected", "Chrome 2: joined, already had everything"}));

  // Joins with less than the shared tree: nothing removed, told to write.
  out = pass("c", "Edge", links(1, 2));
  EXPECT_EQ(status_text(out.status), "write");
  EXPECT_EQ(out.tree, links(1, 3));
  EXPECT_EQ(out.rev, 1u);
  EXPECT_EQ(new_log_lines(), (Lines{"Edge connected", "Edge: joined, already had everything"}));
  ASSERT_EQ(backups().size(), 1u);
  EXPECT_TRUE(backups()[0].filename().string().ends_with("-Edge.html"));
  EXPECT_FALSE(saved().clients[2].last_sync.has_value());

  // A change raises rev and wakes waiters.
  auto waiter = std::async(std::launch::async, [] { return wait_for_change(1, 0, 30); });
  out = pass("b", "Chrome", links(1, 4));
  EXPECT_EQ(status_text(out.status), "ok");
  EXPECT_EQ(out.rev, 2u);
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(waiter.get(), (RevWake{2, 0}));
  EXPECT_EQ(new_log_lines(),
            (Lines{"Chrome 2: 1 added, 0 removed, 0 renamed, 0 folders reordered"}));

  // Nothing new: ok, rev stays, no line; the visit is still saved.
  const std::uint64_t seen_before = saved().clients[1].last_seen;
  out = pass("b", "Chrome", links(1, 4));
  EXPECT_EQ(status_text(out.status), "ok");
  EXPECT_EQ(out.rev, 2u);
  EXPECT_TRUE(new_log_lines().empty());
  const State s = saved();
  EXPECT_GE(s.clients[1].last_seen, seen_before);
  EXPECT_TRUE(now_is(*s.clients[1].last_sync));
  EXPECT_EQ(s.clients[1].count, 4u);
  EXPECT_EQ(s.rev, 2u);
}

TEST(SyncOutcomeJson, KeysComeOutSortedAndTheTreeOnlyWithWrite) {
  SyncOutcome ok{std::nullopt, PassStatus::ok, 7};
  EXPECT_EQ(to_json_text(sync_outcome_to_json(ok)), R"({"rev":7,"status":"ok"})");

  Tree tree;
  tree.bar = {Node{"T", "https://x/", std::nullopt}};
  tree.other = {Node{"F", std::nullopt, NodeList{}}};
  SyncOutcome write{tree, PassStatus::write, 3};
  const std::string expected =
      R"({"rev":3,"status":"write","tree":{"bar":[{"t":"T","u":"https://x/"}],"other":[{"c":[],"t":"F"}]}})";
  EXPECT_EQ(to_json_text(sync_outcome_to_json(write)), expected);
  EXPECT_EQ(to_json_text(sync_outcome_to_json(std::move(write))), expected);
}

// The reply written straight from the outcome is the value form's text with "wake" added.
TEST(SyncOutcomeJson, ReplyTextIsTheValueFormWithWake) {
  Tree tree;
  tree.bar = {Node{"T\"\x01", "https://x/\n", std::nullopt},
              Node{"F", std::nullopt, NodeList{Node{"\\", "", {}}}}};
  for (const SyncOutcome& outcome :
       {SyncOutcome{std::nullopt, PassStatus::ok, 7}, SyncOutcome{tree, PassStatus::write, 18446744073709551615u}}) {
    JsonValue value = sync_outcome_to_json(outcome);
    value.slot("wake") = JsonValue(std::uint64_t{42});
    std::string reply = "kept";
    write_sync_reply(outcome, 42, reply);
    EXPECT_EQ(reply, "kept" + to_json_text(value));
  }
}

}  // namespace
}  // namespace wendle
