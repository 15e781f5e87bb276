// "state.json": the State writer's exact bytes, the State reader's rules, round trips.
#include "model/state_json.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "model/report_json.h"

namespace wendle {
namespace {

const std::optional<std::string> kFail;
constexpr const char* kEmpty = R"({"g":null,"clients":[],"rev":0,"paused":false})";
constexpr const char* kEmptyTreeG =
    R"({"g":{"bar":[],"other":[]},"clients":[],"rev":0,"paused":false})";
// The six members a Client must have, and the text they are written back as.
constexpr const char* kMinClient =
    R"("id":"a","browser":"B","label":"L","enabled":true,"first_seen":1,"last_seen":2)";

std::string with_client(const std::string& members) { return R"({"clients":[{)" + members + "}]}"; }
std::string written_client(const std::string& tail) {
  return R"({"g":null,"clients":[{)" + std::string(kMinClient) + tail +
         R"(}],"rev":0,"paused":false})";
}

TEST(StateWriter, WritesTheEmptyStateExactly) { EXPECT_EQ(write_state(State{}), kEmpty); }

TEST(StateWriter, WritesEveryMemberInDeclarationOrder) {
  State s;
  s.g = Tree{{Node{"f", std::nullopt, NodeList{Node{"l", "http://x/?a=1&b=\"2\"", std::nullopt}}}},
             {Node{"both", "u", NodeList{}}}};
  Client c;
  c.id = "id\n";
  c.browser = "Chrome";
  c.label = "Chrome 2";
  c.enabled = false;
  c.first_seen = 10;
  c.last_seen = 20;
  c.last_sync = 15;
  c.count = 3;
  c.base = Tree{};
  c.pending =
      Pending{5, 8, 18446744073709551615ull, Tree{{}, {Node{"e", std::nullopt, std::nullopt}}}};
  c.force = true;
  c.told = 6;
  c.unstorable = {{"bar", "b\x01not a url\x01" "0"}, {"other", "f\x01" "F\x01" "0", "b\x01\x01" "1"}};
  s.clients.push_back(c);
  s.rev = 7;
  s.paused = true;
  EXPECT_EQ(
      write_state(s),
      R"({"g":{"bar":[{"t":"f","c":[{"t":"l","u":"http://x/?a=1&b=\"2\""}]}],"other":[{"t":"both","u":"u","c":[]}]},)"
      R"("clients":[{"id":"id\n","browser":"Chrome","label":"Chrome 2","enabled":false,"first_seen":10,)"
      R"("last_seen":20,"last_sync":15,"count":3,"base":{"bar":[],"other":[]},)"
      R"("pending":{"gone":5,"total":8,"at":18446744073709551615,"cur":{"bar":[],"other":[{"t":"e"}]}},)"
      R"("force":true,"told":6,"unstorable":[["bar","b\u0001not a url\u00010"],)"
      R"(["other","f\u0001F\u00010","b\u0001\u00011"]]}],"rev":7,"paused":true})");
}

TEST(StateWriter, ReusesTheBufferItIsGiven) {
  std::string out = "left over from the last save";
  write_state(State{}, out);
  EXPECT_EQ(out, kEmpty);
}

TEST(StateWriter, WriteLastSyncSeparatesFromEarlierMembers) {
  std::string out = "{";
  write_last_sync(std::nullopt, out);
  EXPECT_EQ(out, R"({"last_sync":null)");
  out = R"({"id":"a")";
  write_last_sync(42, out);
  EXPECT_EQ(out, R"({"id":"a","last_sync":42)");
}

struct Case {
  const char* name;
  std::string doc;
  std::optional<std::string> expected;  // the text written back after reading, or kFail
};

TEST(StateReader, ReadsOrRefusesEachDocument) {
  const std::string max = "18446744073709551615";
  const Case cases[] = {
      {"empty object", "{}", kEmpty},
      {"empty array", "[]", kEmpty},
      {"written form", kEmpty, kEmpty},
      {"whitespace around", " \r\n\t{}\n", kEmpty},
      {"g empty object", R"({"g":{}})", kEmptyTreeG},
      {"g empty array", R"({"g":[]})", kEmptyTreeG},
      {"g in array form", "[[]]", kEmptyTreeG},
      {"g null", R"({"g":null})", kEmpty},
      {"g as string", R"({"g":"x"})", kFail},
      {"g twice", R"({"g":null,"g":null})", kFail},
      {"unknown members repeated", R"({"x":1,"x":{"y":[]},"rev":3,"x":null})",
       R"({"g":null,"clients":[],"rev":3,"paused":false})"},
      {"array form in full", R"([null,[],5,true])",
       R"({"g":null,"clients":[],"rev":5,"paused":true})"},
      {"array of five", R"([null,[],5,true,1])", kFail},
      {"clients null", R"({"clients":null})", kFail},
      {"clients as object", R"({"clients":{}})", kFail},
      {"rev null", R"({"rev":null})", kFail},
      {"paused null", R"({"paused":null})", kFail},
      {"paused capitalised", R"({"paused":True})", kFail},
      {"rev max", "{\"rev\":" + max + "}",
       R"({"g":null,"clients":[],"rev":18446744073709551615,"paused":false})"},
      {"rev max+1", R"({"rev":18446744073709551616})", kFail},
      {"rev far too large", R"({"rev":100000000000000000000})", kFail},
      {"rev negative", R"({"rev":-1})", kFail},
      {"rev minus zero", R"({"rev":-0})", kFail},
      {"rev fraction", R"({"rev":1.5})", kFail},
      {"rev whole fraction", R"({"rev":1.0})", kFail},
      {"rev exponent", R"({"rev":1e2})", kFail},
      {"rev quoted", R"({"rev":"1"})", kFail},
      {"rev leading zero", R"({"rev":01})", kFail},
      {"rev zero", R"({"rev":0})", kEmpty},
      {"byte-order mark", std::string("\xEF\xBB\xBF") + kEmpty, kFail},
      {"trailing garbage", std::string(kEmpty) + ",", kFail},
      // Clients.
      {"client defaults", with_client(kMinClient),
       written_client(R"(,"last_sync":null,"count":0,"force":false)")},
      {"last_sync null reads as missing",
       with_client(std::string(kMinClient) + R"(,"last_sync":null)"),
       written_client(R"(,"last_sync":null,"count":0,"force":false)")},
      {"base null is left out",
       with_client(std::string(kMinClient) + R"(,"base":null,"pending":null)"),
       written_client(R"(,"last_sync":null,"count":0,"force":false)")},
      {"base empty", with_client(std::string(kMinClient) + R"(,"base":{})"),
       written_client(R"(,"last_sync":null,"count":0,"base":{"bar":[],"other":[]},"force":false)")},
      {"client array form of six", R"({"clients":[["a","B","L",true,1,2]]})",
       written_client(R"(,"last_sync":null,"count":0,"force":false)")},
      {"client array form of eleven",
       R"({"clients":[["a","B","L",true,1,2,9,4,null,[1,2,3,[]],true]]})",
       written_client(
           R"(,"last_sync":9,"count":4,"pending":{"gone":1,"total":2,"at":3,"cur":{"bar":[],"other":[]}},"force":true)")},
      {"client array form of twelve",
       R"({"clients":[["a","B","L",true,1,2,9,4,null,null,true,7]]})",
       written_client(R"(,"last_sync":9,"count":4,"force":true,"told":7)")},
      {"client array form of thirteen",
       R"({"clients":[["a","B","L",true,1,2,9,4,null,null,true,7,[["bar","x"]]]]})",
       written_client(R"(,"last_sync":9,"count":4,"force":true,"told":7,"unstorable":[["bar","x"]])")},
      {"client array form of fourteen",
       R"({"clients":[["a","B","L",true,1,2,9,4,null,null,true,7,[],1]]})", kFail},
      {"unstorable empty or null is left out",
       with_client(std::string(kMinClient) + R"(,"unstorable":[])"),
       written_client(R"(,"last_sync":null,"count":0,"force":false)")},
      {"unstorable null", with_client(std::string(kMinClient) + R"(,"unstorable":null)"),
       written_client(R"(,"last_sync":null,"count":0,"force":false)")},
      {"unstorable path empty", with_client(std::string(kMinClient) + R"(,"unstorable":[[]])"),
       written_client(R"(,"last_sync":null,"count":0,"force":false,"unstorable":[[]])")},
      {"unstorable not a list", with_client(std::string(kMinClient) + R"(,"unstorable":{})"), kFail},
      {"unstorable path not a list",
       with_client(std::string(kMinClient) + R"(,"unstorable":["bar"])"), kFail},
      {"unstorable component a number",
       with_client(std::string(kMinClient) + R"(,"unstorable":[["bar",1]])"), kFail},
      {"client array form of five", R"({"clients":[["a","B","L",true,1]]})", kFail},
      {"client without label",
       with_client(R"("id":"a","browser":"B","enabled":true,"first_seen":1,"last_seen":2)"), kFail},
      {"client without enabled",
       with_client(R"("id":"a","browser":"B","label":"L","first_seen":1,"last_seen":2)"), kFail},
      {"client without last_seen",
       with_client(R"("id":"a","browser":"B","label":"L","enabled":true,"first_seen":1)"), kFail},
      {"client label null",
       with_client(
           R"("id":"a","browser":"B","label":null,"enabled":true,"first_seen":1,"last_seen":2)"),
       kFail},
      {"count null", with_client(std::string(kMinClient) + R"(,"count":null)"), kFail},
      {"count as string", with_client(std::string(kMinClient) + R"(,"count":"3")"), kFail},
      {"force null", with_client(std::string(kMinClient) + R"(,"force":null)"), kFail},
      {"enabled as number",
       with_client(
           R"("id":"a","browser":"B","label":"L","enabled":1,"first_seen":1,"last_seen":2)"),
       kFail},
      {"duplicate client key", with_client(std::string(kMinClient) + R"(,"label":"M")"), kFail},
      {"client unknown keys",
       with_client(std::string(R"("ID":1,)") + kMinClient + R"(,"ID":2,"zz":{})"),
       written_client(R"(,"last_sync":null,"count":0,"force":false)")},
      {"pending missing cur",
       with_client(std::string(kMinClient) + R"(,"pending":{"gone":1,"total":2,"at":3})"), kFail},
      {"pending of three", with_client(std::string(kMinClient) + R"(,"pending":[1,2,3])"), kFail},
      {"pending cur null", with_client(std::string(kMinClient) + R"(,"pending":[1,2,3,null])"),
       kFail},
      {"one bad node discards all", R"({"g":{"bar":[{"t":"ok"},{"u":"x"}]},"rev":4})", kFail},
      {"invalid UTF-8 in a label",
       with_client(R"("id":"a","browser":"B","label":")"
                   "\xC3("
                   R"(","enabled":true,"first_seen":1,"last_seen":2)"),
       kFail},
      {"invalid UTF-8 in a skipped string", "{\"x\":\"\x80\"}", kFail},
      {"escaped NUL in a title", R"({"g":{"bar":[{"t":"\u0000"}]}})",
       R"({"g":{"bar":[{"t":"\u0000"}],"other":[]},"clients":[],"rev":0,"paused":false})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<State> r = read_state(c.doc);
    if (c.expected == kFail) {
      EXPECT_FALSE(r.ok()) << write_state(r.value());
    } else {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(write_state(r.value()), *c.expected);
    }
  }
}

// A "state.json" whose deepest open array or object is at `depth`, reached through a held
// `cur`: State (1), clients (2), client (3), pending (4), cur (5), bar (6), nodes at 7, 9, ...
std::string nested_state(int depth) {
  const bool odd = depth % 2 == 1;
  const int nodes = odd ? (depth - 5) / 2 : (depth - 6) / 2;
  std::string open, close;
  for (int i = 0; i < nodes; ++i) {
    if (i == nodes - 1) {
      open += odd ? R"({"t":"f")" : R"({"t":"f","c":[])";
      close = "}" + close;
    } else {
      open += R"({"t":"f","c":[)";
      close = "]}" + close;
    }
  }
  return with_client(std::string(kMinClient) +
                     R"(,"pending":{"gone":1,"total":2,"at":3,"cur":{"bar":[)" + open + close +
                     "]}}");
}

TEST(StateReader, AllowsAtMost130OpenLevels) {
  EXPECT_TRUE(read_state(nested_state(129)).ok());
  const Result<State> at130 = read_state(nested_state(130));
  ASSERT_TRUE(at130.ok()) << at130.error();
  EXPECT_FALSE(read_state(nested_state(131)).ok());
}

TEST(StateReader, EveryAcceptedReportCanBeHeldSavedAndReadBack) {
  // The deepest report the server takes: 62 folder levels plus an empty innermost list.
  std::string open, close;
  for (int i = 0; i < 62; ++i) {
    open += i == 61 ? R"({"t":"f","c":[])" : R"({"t":"f","c":[)";
    close = (i == 61 ? "}" : "]}") + close;
  }
  const Result<Report> report =
      read_report(R"({"id":"a","browser":"B","tree":{"bar":[)" + open + close + "]}}");
  ASSERT_TRUE(report.ok()) << report.error();

  State s;
  s.g = report->tree;
  Client c;
  c.base = report->tree;
  c.pending = Pending{1, 2, 3, report->tree};
  s.clients.push_back(c);
  const Result<State> back = read_state(write_state(s));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back.value(), s);
}

// Random states with the awkward bytes and optional fields that the writer must keep.
class StateGen {
 public:
  explicit StateGen(unsigned seed) : rng_(seed) {}

  State state() {
    State s;
    if (coin()) s.g = tree(3);
    const int n = pick(4);
    for (int i = 0; i < n; ++i) s.clients.push_back(client());
    s.rev = number();
    s.paused = coin();
    return s;
  }

 private:
  bool coin() { return rng_() % 2 == 0; }
  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  std::uint64_t number() {
    switch (pick(3)) {
      case 0:
        return 0;
      case 1:
        return 18446744073709551615ull;
      default:
        return rng_();
    }
  }
  std::string text() {
    static const std::string pieces[] = {"a",
                                         "Z",
                                         " ",
                                         "\"",
                                         "\\",
                                         "/",
                                         "\t",
                                         "\n",
                                         std::string(1, '\0'),
                                         "\x1f",
                                         "\x7f",
                                         "\xC3\xA9",
                                         "\xE2\x82\xAC",
                                         "\xF0\x9F\x98\x80",
                                         "\\u0041",
                                         "}"};
    std::string s;
    const int n = pick(6);
    for (int i = 0; i < n; ++i) s += pieces[pick(16)];
    return s;
  }
  NodeList list(int depth) {
    NodeList l;
    const int n = pick(4);
    for (int i = 0; i < n; ++i) {
      Node node;
      node.t = text();
      if (coin()) node.u = text();
      if (depth > 0 && coin()) node.c = list(depth - 1);
      l.push_back(std::move(node));
    }
    return l;
  }
  Tree tree(int depth) { return Tree{list(depth), list(depth)}; }
  Client client() {
    Client c;
    c.id = text();
    c.browser = text();
    c.label = text();
    c.enabled = coin();
    c.first_seen = number();
    c.last_seen = number();
    if (coin()) c.last_sync = number();
    c.count = number();
    if (coin()) c.base = tree(2);
    if (coin()) c.pending = Pending{number(), number(), number(), tree(2)};
    c.force = coin();
    if (coin()) c.told = number();
    if (coin()) c.unstorable = {{text(), text()}, {text()}};
    return c;
  }
  std::mt19937 rng_;
};

TEST(StateRoundTrip, GeneratedStatesComeBackEqual) {
  StateGen gen(20261215);
  std::string text;
  for (int i = 0; i < 2000; ++i) {
    const State s = gen.state();
    write_state(s, text);
    const Result<State> back = read_state(text);
    ASSERT_TRUE(back.ok()) << back.error() << "\n" << text;
    ASSERT_EQ(back.value(), s) << text;
  }
}

}  // namespace
}  // namespace wendle
