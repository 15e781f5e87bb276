// The page's client-list edits against a real Core: what each call answers, saves, logs,
// wakes and refreshes.
#include <gtest/gtest.h>

#include <functional>

#include "cmd/cmd_fixture.h"
#include "cmd/commands.h"
#include "support/tree_literal.h"
#include "sync/sync_report.h"

namespace wendle {
namespace {

using test::client;
using test::tree;

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

class ClientEditsTest : public test::CmdTest {};

// Two clients share the id "a" (a state written by hand can hold that); "p" holds a deletion.
State fixture() {
  State s;
  s.rev = 7;
  s.clients = {client("a", "Work"), client("b", "Home", "Firefox"), client("a", "Second"),
               client("p", "Laptop")};
  Pending held;
  held.gone = 6;
  held.total = 10;
  held.at = 1700000000;
  held.cur = tree("kept@https://k/");
  s.clients[3].pending = held;
  s.clients[3].base = tree("old@https://o/");
  s.clients[2].pending = held;  // the second "a": only the first one counts for resolve
  return s;
}

TEST_F(ClientEditsTest, EachCallAnswersSavesLogsAndRefreshes) {
  start(State{});
  const State base = fixture();
  struct Case {
    const char* what;
    std::function<Status()> call;
    std::function<void(State&)> expect;  // the expected State, made from the fixture
    bool saved;
    std::vector<std::string> log;
    std::uint64_t wakes;
    const char* refused = nullptr;  // nullptr: answered null
  };
  const auto ok = [](std::function<void()> f) {
    return [f] {
      f();
      return Status{};
    };
  };
  const std::string emoji = "\xF0\x9F\x98\x80";  // 4 bytes, one scalar value
  const Case cases[] = {
      {"rename trims and acts on every client with the id",
       ok([] { rename("a", " \t\xE3\x80\x80Work laptop\n "); }),
       [](State& s) { s.clients[0].label = s.clients[2].label = "Work laptop"; },
       true,
       {},
       0},
      {"rename keeps the first 40 of 50 characters",
       ok([] { rename("b", repeat("abcde", 10)); }),
       [](State& s) { s.clients[1].label = repeat("abcde", 8); },
       true,
       {},
       0},
      {"rename counts scalar values, not bytes",
       ok([&] { rename("b", repeat(emoji, 41)); }),
       [&](State& s) { s.clients[1].label = repeat(emoji, 40); },
       true,
       {},
       0},
      {"rename does not trim the cut text again",
       ok([] { rename("b", repeat("x", 39) + " y"); }),
       [](State& s) { s.clients[1].label = repeat("x", 39) + " "; },
       true,
       {},
       0},
      {"rename to white space only does nothing at all",
       ok([] { rename("a", " \xC2\xA0\t\xE2\x80\xA8"); }),
       [](State&) {},
       false,
       {},
       0},
      {"rename of an unknown id still saves",
       ok([] { rename("zz", "New"); }),
       [](State&) {},
       true,
       {},
       0},
      {"forget removes every client with the id, the rest keep their order",
       ok([] { forget("a"); }),
       [](State& s) {
         s.clients = {s.clients[1], s.clients[3]};
       },
       true,
       {},
       0},
      {"forget of an unknown id still saves", ok([] { forget("zz"); }), [](State&) {}, true, {}, 0},
      {"set_enabled changes the first client only",
       [] { return set_enabled("a", false); },
       [](State& s) { s.clients[0].enabled = false; },
       true,
       {},
       0},
      {"set_enabled of an unknown id is refused after the save",
       [] { return set_enabled("zz", false); },
       [](State&) {},
       true,
       {},
       0,
       "unknown browser"},
      {"resolve with apply confirms the held deletion",
       ok([] { resolve("p", true); }),
       [](State& s) {
         s.clients[3].pending.reset();
         s.clients[3].force = true;
       },
       true,
       {"Laptop: you confirmed the deletion"},
       1},
      {"resolve without apply makes the held tree the base",
       ok([] { resolve("p", false); }),
       [](State& s) {
         s.clients[3].base = s.clients[3].pending->cur;
         s.clients[3].pending.reset();
       },
       true,
       {"Laptop: you chose to restore its bookmarks"},
       1},
      {"resolve looks at the first client only, which holds nothing",
       ok([] { resolve("a", true); }),
       [](State&) {},
       true,
       {"Work: you confirmed the deletion"},
       1},
      {"resolve of an unknown id still logs, saves and syncs",
       ok([] { resolve("zz", true); }),
       [](State&) {},
       true,
       {": you confirmed the deletion"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset(base);
    const Status answer = c.call();
    if (c.refused) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), c.refused);
    } else {
      EXPECT_TRUE(answer);
    }
    State expected = base;
    c.expect(expected);
    EXPECT_EQ(*lock_state(), expected);
    if (c.saved) {
      EXPECT_EQ(saved(), expected);
    } else {
      EXPECT_FALSE(saved());
    }
    EXPECT_EQ(tray_refreshes(), c.saved ? 1u : 0u);
    EXPECT_EQ(log_texts(), c.log);
    EXPECT_EQ(wakes(), c.wakes);
  }
}

// A browser that drops 6 of its 10 links; the deletion is held, then decided on the page.
class HeldDeletionTest : public test::CmdTest {
 protected:
  static Report report(std::string_view bar) { return Report{"ext-1", "Chrome", tree(bar)}; }
  static constexpr std::string_view kAll =
      "a@https://a/, b@https://b/, c@https://c/, d@https://d/, e@https://e/, "
      "f@https://f/, g@https://g/, h@https://h/, i@https://i/, j@https://j/";
  static constexpr std::string_view kFew = "a@https://a/, b@https://b/, c@https://c/, d@https://d/";

  void hold() {
    start(State{});
    ASSERT_EQ(sync_report(report(kAll)).status, PassStatus::ok);
    ASSERT_EQ(sync_report(report(kFew)).status, PassStatus::confirm);
    ASSERT_TRUE(lock_state()->clients.at(0).pending);
  }
};

TEST_F(HeldDeletionTest, RestoreWritesTheSharedTreeBackOnTheNextReport) {
  hold();
  resolve("ext-1", false);
  const SyncOutcome next = sync_report(report(kFew));
  EXPECT_EQ(next.status, PassStatus::write);
  ASSERT_TRUE(next.tree);
  EXPECT_EQ(*next.tree, tree(kAll));
  EXPECT_EQ(*lock_state()->g, tree(kAll));
}

TEST_F(HeldDeletionTest, ConfirmAppliesTheDeletionOnTheNextReport) {
  hold();
  resolve("ext-1", true);
  EXPECT_EQ(sync_report(report(kFew)).status, PassStatus::ok);
  EXPECT_EQ(*lock_state()->g, tree(kFew));
}

}  // namespace
}  // namespace wendle
