// The extension server over real loopback HTTP: raw sockets for exact bytes, curl for big
// bodies, python3's http.client as an independent client and JSON reader.
#include "server/extension_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/core.h"
#include "server/extension_api.h"
#include "support/loopback_client.h"
#include "support/temp_dir.h"

namespace wendle {
namespace {

using namespace std::chrono_literals;
using test::LoopbackClient;
using test::RawResponse;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

// Runs a shell command, returning its standard output.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char chunk[4096];
  while (std::size_t n = fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
  pclose(pipe);
  return out;
}

std::string report(const std::string& id, const std::string& tree = R"({"bar":[],"other":[]})") {
  return R"({"id":")" + id + R"(","browser":"Chrome","tree":)" + tree + "}";
}

std::string post_sync(const std::string& body, const std::string& extra_headers = "") {
  return "POST /v1/sync HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Wendle: 1\r\n" + extra_headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class ExtensionServer : public ::testing::Test {
 protected:
  void SetUp() override { start({}); }

  void start(HttpLimits limits, ExtensionServerSettings settings = {}) {
    std::filesystem::create_directories(dir / "backups");
    init_core(dir.path(), State{}, false);
    auto listening = listen_for_extensions(0, limits);
    ASSERT_TRUE(listening) << listening.error();
    port = (*listening)->port();
    std::thread([server = std::move(*listening), settings]() mutable {
      serve_extensions(std::move(server), settings);
    }).detach();
  }

  // One request on a connection of its own; HEAD answers carry no body.
  std::optional<RawResponse> exchange(const std::string& raw,
                                      std::chrono::milliseconds timeout = 10s) {
    LoopbackClient client(port);
    if (!client.send(raw)) return std::nullopt;
    if (raw.starts_with("HEAD ")) {
      auto head = client.read_until("\r\n\r\n", timeout);
      if (!head) return std::nullopt;
      RawResponse r;
      r.status = std::atoi(head->c_str() + 9);
      return r;
    }
    return client.read_response(timeout);
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }

  test::TempDir dir;
  std::uint16_t port = 0;
};

// Every answer, the error answers included, has exactly these headers of the program's own and
// nothing of CORS.
void expect_reply_headers(const RawResponse& r) {
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.count("Content-Type"), 1u);
  EXPECT_EQ(r.header("X-Wendle-App"), "0.1.0");
  EXPECT_EQ(r.count("X-Wendle-App"), 1u);
  for (const auto& [name, value] : r.headers)
    EXPECT_FALSE(name.starts_with("Access-Control")) << name;
}

TEST_F(ExtensionServer, AnswersEveryRequestAsTheTableSays) {
  const std::string hello = R"({"app":"wendle","rev":0,"ver":"0.1.0"})";
  const std::string forbidden = R"({"error":"forbidden"})";
  const std::string not_found = R"({"error":"not found"})";
  const std::string bad = R"({"error":"bad report"})";
  const std::string mark = "X-Wendle: 1\r\n";
  auto get = [](const std::string& target, const std::string& headers) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
  };
  struct Row {
    std::string request;
    int status;
    std::string body;  // empty for HEAD
  };
  const std::string e50 = [] {
    std::string s;
    for (int i = 0; i < 50; ++i) s += "\xc3\xa9";
    return s;
  }();
  const Row rows[] = {
      // header checks, before any routing
      {get("/v1/hello", mark), 200, hello},
      {get("/v1/hello", ""), 403, forbidden},
      {get("/elsewhere", ""), 403, forbidden},
      {get("/elsewhere", mark), 404, not_found},
      {get("/v1/hello", "x-wendle:\r\n"), 200, hello},
      {get("/v1/hello", "X-WENDLE: whatever\r\n"), 200, hello},
      {get("/v1/hello", "X-Wendle-Extra: 1\r\n"), 403, forbidden},
      {get("/v1/hello", mark + "Origin: chrome-extension://abc\r\n"), 200, hello},
      {get("/v1/hello", mark + "Origin: moz-extension://abc\r\n"), 200, hello},
      {get("/v1/hello", mark + "Origin: extension://abc\r\n"), 200, hello},
      {get("/v1/hello", mark + "origin: safari-web-extension://abc\r\n"), 200, hello},
      {get("/v1/hello", mark + "Origin: Chrome-Extension://abc\r\n"), 403, forbidden},
      {get("/v1/hello", mark + "Origin: null\r\n"), 403, forbidden},
      {get("/v1/hello", mark + "Origin: https://example.com\r\n"), 403, forbidden},
      {get("/v1/hello", mark + "Origin:\r\n"), 403, forbidden},
      {get("/v1/hello", mark + "Origin: chrome-extension:/\r\n"), 403, forbidden},
      {get("/v1/hello", mark + "ORIGIN: https://example.com\r\n"), 403, forbidden},
      {get("/v1/hello", mark + "Origin: chrome-extension://a\r\nOrigin: https://example.com\r\n"),
       200, hello},
      {get("/v1/hello", mark + "Origin: https://example.com\r\nOrigin: chrome-extension://a\r\n"),
       403, forbidden},
      {get("/elsewhere", "Origin: https://example.com\r\n"), 403, forbidden},
      // a name rebound to 127.0.0.1 is not ours, whatever the path; no Host at all passes
      {"GET /v1/hello HTTP/1.1\r\nHost: rebound.example:47811\r\n" + mark + "\r\n", 403,
       forbidden},
      {"GET /v1/wait?rev=1 HTTP/1.1\r\nHost: rebound.example\r\n" + mark + "\r\n", 403,
       forbidden},
      {"GET /elsewhere HTTP/1.1\r\nHost: rebound.example\r\n" + mark + "\r\n", 403, forbidden},
      {get("/v1/hello", mark + "Host: rebound.example\r\n"), 403, forbidden},
      {"GET /v1/hello HTTP/1.1\r\nHost: localhost:47811\r\n" + mark + "\r\n", 200, hello},
      {"GET /v1/hello HTTP/1.1\r\n" + mark + "\r\n", 200, hello},
      {"OPTIONS /v1/sync HTTP/1.1\r\nOrigin: "
       "chrome-extension://abc\r\nAccess-Control-Request-Method: POST\r\n"
       "Access-Control-Request-Headers: x-wendle\r\n\r\n",
       403, forbidden},
      // routing: method and exact path
      {"OPTIONS /v1/sync HTTP/1.1\r\n" + mark + "\r\n", 404, not_found},
      {get("/v1/hello?x=1", mark), 200, hello},
      {get("/v1/hello/", mark), 404, not_found},
      {get("/V1/hello", mark), 404, not_found},
      {get("/v1/hello%20", mark), 404, not_found},
      {"HEAD /v1/hello HTTP/1.1\r\n" + mark + "\r\n", 404, ""},
      {"POST /v1/wait HTTP/1.1\r\n" + mark + "Content-Length: 0\r\n\r\n", 404, not_found},
      {"POST /v1/hello HTTP/1.1\r\n" + mark + "Content-Length: 0\r\n\r\n", 404, not_found},
      {get("/v1/sync", mark), 404, not_found},
      {"PUT /v1/sync HTTP/1.1\r\n" + mark + "Content-Length: 0\r\n\r\n", 404, not_found},
      {"DELETE /v1/sync HTTP/1.1\r\n" + mark + "\r\n", 404, not_found},
      // a wait whose values differ from the current ones returns at once
      {get("/v1/wait?rev=1", mark), 200, R"({"rev":0,"wake":0})"},
      {get("/v1/wait?x=1&wake=+5", mark), 200, R"({"rev":0,"wake":0})"},
      // bodies that are no acceptable report
      {post_sync(""), 400, bad},
      {post_sync("not json"), 400, bad},
      {post_sync(report("a") + " x"), 400, bad},
      {post_sync(report("a") + report("a")), 400, bad},
      {post_sync(R"({"id":"a","id":"b","browser":"B","tree":{}})"), 400, bad},
      {post_sync(R"({"id":5,"browser":"B","tree":{}})"), 400, bad},
      {post_sync(R"({"browser":"B","tree":{}})"), 400, bad},
      {post_sync(R"({"id":"a","browser":"B","tree":{"bar":[{"u":"x"}]}})"), 400, bad},
      {post_sync(report("")), 400, bad},
      {post_sync(report(std::string(100, 'i'))), 400, bad},
      {post_sync(report(e50)), 400, bad},
      {post_sync(report("a\xff")), 400, bad},
      {post_sync("{\"id\":\"a\",\"browser\":\"B\",\"tree\":{},\"skipped\":\"\xc3\"}"), 400, bad},
      {post_sync("{\"id\":\"a\",\xff\"browser\":\"B\",\"tree\":{}}"), 400, bad},
      {post_sync(report("a") + "\xc3\xa9"), 400, bad},
      {post_sync(report("a\xed\xa0\x80")), 400, bad},
      {"POST /v1/sync HTTP/1.1\r\n" + mark +
           "Transfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n",
       400, bad},
      // the header check comes before the body is looked at
      {"POST /v1/sync HTTP/1.1\r\nContent-Length: " + std::to_string(report("a").size()) +
           "\r\n\r\n" + report("a"),
       403, forbidden},
      {post_sync(report("a"), "Origin: https://example.com\r\n"), 403, forbidden},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.request.substr(0, 160));
    auto r = exchange(row.request);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, row.status);
    if (row.request.starts_with("HEAD ")) continue;
    EXPECT_EQ(r->body, row.body);
    expect_reply_headers(*r);
  }
  // None of these changed any state or wrote anything.
  EXPECT_FALSE(std::filesystem::exists(dir / "state.json"));
  EXPECT_FALSE(std::filesystem::exists(dir / "wendle.log"));
  auto after = exchange(get("/v1/hello", mark));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->body, hello);
}

TEST_F(ExtensionServer, AcceptsIdsUpToNinetyNineBytes) {
  const std::string e49 = [] {
    std::string s;
    for (int i = 0; i < 49; ++i) s += "\xc3\xa9";
    return s + "x";
  }();
  for (const std::string& id : {std::string(99, 'i'), e49, std::string("a")}) {
    SCOPED_TRACE(id);
    auto r = exchange(post_sync(report(id)));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    expect_reply_headers(*r);
  }
}

TEST_F(ExtensionServer, WaitAnswersAtOnceOnSyncNowAndOnAChange) {
  LoopbackClient waiter(port);
  ASSERT_TRUE(waiter.send("GET /v1/wait?rev=0&wake=0 HTTP/1.1\r\nX-Wendle: 1\r\n\r\n"));
  EXPECT_FALSE(waiter.data_within(300ms));
  auto start = Clock::now();
  sync_now();
  auto woken = waiter.read_response(5s);
  ASSERT_TRUE(woken);
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_EQ(woken->body, R"({"rev":0,"wake":1})");
  expect_reply_headers(*woken);

  // The same connection waits again with the new values; a sync pass that changes rev ends it.
  ASSERT_TRUE(waiter.send("GET /v1/wait?rev=0&wake=1 HTTP/1.1\r\nX-Wendle: 1\r\n\r\n"));
  EXPECT_FALSE(waiter.data_within(300ms));
  start = Clock::now();
  auto synced = exchange(post_sync(report("first")));
  ASSERT_TRUE(synced);
  EXPECT_EQ(synced->body, R"({"rev":1,"status":"ok","wake":1})");
  auto changed = waiter.read_response(5s);
  ASSERT_TRUE(changed);
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_EQ(changed->body, R"({"rev":1,"wake":1})");

  // Without a query the wait compares with 0 and 0.
  auto at_once = exchange("GET /v1/wait HTTP/1.1\r\nX-Wendle: 1\r\n\r\n", 2s);
  ASSERT_TRUE(at_once);
  EXPECT_EQ(at_once->body, R"({"rev":1,"wake":1})");
}

TEST_F(ExtensionServer, WaitEndsAfterItsLimitWithTheSameValues) {
  start({}, ExtensionServerSettings{.wait_limit_secs = 1});
  auto begin = Clock::now();
  auto r = exchange("GET /v1/wait?rev=0&wake=0 HTTP/1.1\r\nX-Wendle: 1\r\n\r\n", 10s);
  auto waited = Clock::now() - begin;
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, R"({"rev":0,"wake":0})");
  expect_reply_headers(*r);
  EXPECT_GE(waited, 990ms);
  EXPECT_LT(waited, 5s);
}

// The one test that waits out the real limit.
TEST_F(ExtensionServer, WaitLimitIsTwentySecondsByDefault) {
  auto begin = Clock::now();
  auto r = exchange("GET /v1/wait?rev=0&wake=0 HTTP/1.1\r\nX-Wendle: 1\r\n\r\n", 40s);
  auto waited = Clock::now() - begin;
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, R"({"rev":0,"wake":0})");
  EXPECT_GE(waited, 19900ms);
  EXPECT_LT(waited, 25s);
}

// Each reply as python3's http.client receives it and its json module reads it, every object
// shown as its list of [key, value] pairs in the order they stand in the text.
std::string replies_by_python(std::uint16_t port, const test::TempDir& dir,
                              const std::vector<std::string>& bodies) {
  std::string script = R"(
import http.client, json, sys
for path in sys.argv[2:]:
    connection = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]))
    connection.request("POST", "/v1/sync", body=open(path, "rb").read(), headers={"X-Wendle": ""})
    response = connection.getresponse()
    reply = json.loads(response.read(), object_pairs_hook=lambda pairs: [list(p) for p in pairs])
    print(response.status, json.dumps(reply))
)";
  test::write_file(dir / "replies.py", script);
  std::string command = "python3 " + (dir / "replies.py").string() + " " + std::to_string(port);
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    auto path = dir / ("body" + std::to_string(i) + ".json");
    test::write_file(path, bodies[i]);
    command += " " + path.string();
  }
  return run(command);
}

TEST_F(ExtensionServer, SyncRepliesHaveTheirKeysInByteOrder) {
  std::string first = report("a", R"({"bar":[{"t":"Site","u":"https://a.example/"}],"other":[]})");
  std::string second =
      report("b", R"({"other":[{"t":"Folder","c":[{"u":"https://b.example/","t":"B"}]}]})");
  // The first report becomes the shared tree: "ok" without a tree. The second browser lacks
  // the first one's link and must write the merged tree.
  EXPECT_EQ(
      replies_by_python(port, dir, {first, second}),
      R"(200 [["rev", 1], ["status", "ok"], ["wake", 0]])"
      "\n"
      R"(200 [["rev", 2], ["status", "write"], ["tree", [["bar", [[["t", "Site"], ["u", "https://a.example/"]]]], )"
      R"(["other", [[["c", [[["t", "B"], ["u", "https://b.example/"]]]], ["t", "Folder"]]]]]], ["wake", 0]])"
      "\n");
  // Replies are compact JSON text.
  auto hello = exchange("GET /v1/hello HTTP/1.1\r\nX-Wendle: 1\r\n\r\n");
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->body, R"({"app":"wendle","rev":2,"ver":"0.1.0"})");
}

TEST_F(ExtensionServer, ReadsAtMostTheCapOfABody) {
  const std::string valid =
      report("big", R"({"bar":[{"t":"x","u":"https://x.example/"}],"other":[]})");
  auto padded = [&](std::size_t size) { return valid + std::string(size - valid.size(), ' '); };
  struct Case {
    const char* what;
    std::string body;
    std::string status;
  };
  std::string past_cap =
      valid.substr(0, valid.size() - 1) + std::string(MAX_REPORT_BYTES, ' ') + "}";
  const Case cases[] = {
      {"exactly the cap", padded(MAX_REPORT_BYTES), "200"},
      {"the cap, then bytes never read", padded(MAX_REPORT_BYTES) + "not json", "200"},
      {"a report that ends past the cap", past_cap, "400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto path = dir / "body.json";
    test::write_file(path, c.body);
    std::string out =
        run("curl -s -o " + (dir / "reply").string() + " -w '%{http_code}' -H 'X-Wendle: 1' " +
            "-H 'Content-Type: application/json' --data-binary @" + path.string() + " " +
            url("/v1/sync"));
    EXPECT_EQ(out, c.status);
    std::string reply = test::read_file(dir / "reply");
    if (c.status == "200")
      EXPECT_THAT(reply, HasSubstr(R"("status":)"));
    else
      EXPECT_EQ(reply, R"({"error":"bad report"})");
  }
}

TEST(ExtensionServerHostile, KeepsServingAndGivesEverythingBack) {
  test::TempDir dir;
  init_core(dir.path(), State{}, false);
  HttpLimits limits;
  limits.idle = limits.head = limits.io = 300ms;
  limits.linger = 200ms;
  auto listening = listen_for_extensions(0, limits);
  ASSERT_TRUE(listening);
  std::uint16_t port = (*listening)->port();
  std::thread([server = std::move(*listening)]() mutable {
    serve_extensions(std::move(server));
  }).detach();
  auto hello_works = [&] {
    LoopbackClient c(port);
    c.send("GET /v1/hello HTTP/1.1\r\nX-Wendle: 1\r\n\r\n");
    auto r = c.read_response(5s);
    return r && r->status == 200;
  };
  ASSERT_TRUE(hello_works());
  // main, serve, accept and the reaper of request threads' stacks
  ASSERT_TRUE(test::eventually([] { return test::thread_count() == 4; }));
  const std::size_t fds = test::open_fd_count();

  std::vector<std::unique_ptr<LoopbackClient>> clients;
  auto hostile = [&](const std::string& bytes) {
    clients.push_back(std::make_unique<LoopbackClient>(port));
    clients.back()->send(bytes);
  };
  hostile(std::string("\x00\xff garbage\r\n\r\n", 14));
  hostile("GET /v1/hello HTTP/1.1\r\nX-Wendle: 1\r\nX: " + std::string(100000, 'a') + "\r\n\r\n");
  hostile("GET /v1/hello HTTP/1.1\r\nX-Wen");  // unfinished head
  hostile(
      "POST /v1/sync HTTP/1.1\r\nX-Wendle: 1\r\nContent-Length: 1000\r\n\r\n{\"id\"");  // stalls
  hostile("POST /v1/sync HTTP/1.1\r\nX-Wendle: 1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\n{}\r\n");
  hostile(
      "POST /v1/sync HTTP/1.1\r\nX-Wendle: 1\r\nTransfer-Encoding: "
      "chunked\r\n\r\nffffffffffffffffff\r\n");
  hostile(
      "GET /v1/wait?rev=0&wake=0 HTTP/1.1\r\nX-Wendle: 1\r\n\r\n");  // held, then the client leaves
  hostile("");                                                       // silent
  {
    LoopbackClient early(port);  // a report cut short by the client
    early.send("POST /v1/sync HTTP/1.1\r\nX-Wendle: 1\r\nContent-Length: 100\r\n\r\n{\"id\":\"x\"");
  }
  EXPECT_TRUE(hello_works());
  clients.back().reset();
  clients[6].reset();
  sync_now();  // ends the wait whose client left
  EXPECT_TRUE(test::eventually([&] { return test::thread_count() == 4; }))
      << test::thread_count() << " threads";
  clients.clear();
  EXPECT_TRUE(test::eventually([&] { return test::open_fd_count() == fds; }))
      << test::open_fd_count() << " fds";
  EXPECT_TRUE(hello_works());
  EXPECT_FALSE(std::filesystem::exists(dir / "state.json"));
}

TEST(ServeExtensions, EndsWhenTheLayerFailsAndLetsHandedRequestsFinish) {
  test::TempDir dir;
  init_core(dir.path(), State{}, false);
  auto listening = HttpServer::listen(0);
  ASSERT_TRUE(listening);
  HttpServer* server = listening->get();
  std::uint16_t port = server->port();
  std::thread serving(
      [owned = std::move(*listening)]() mutable { serve_extensions(std::move(owned)); });

  LoopbackClient waiter(port);
  ASSERT_TRUE(waiter.send("GET /v1/wait?rev=0&wake=0 HTTP/1.1\r\nX-Wendle: 1\r\n\r\n"));
  ASSERT_TRUE(test::eventually(
      [] { return test::thread_count() >= 5; }));  // its connection and request threads
  server->stop();  // from now on the layer's receive call reports an error
  serving.join();  // ...and the server thread has released the server
  LoopbackClient late(port);
  EXPECT_FALSE(late.connected());

  sync_now();
  auto r = waiter.read_response(5s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, R"({"rev":0,"wake":1})");
  EXPECT_EQ(r->header("Connection"), "close");
}

TEST(LoopbackHost, NamesOnlyTheLoopbackWithAnyPort) {
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1", true},
      {"127.0.0.1:47811", true},
      {"127.1.2.3:1", true},
      {"localhost", true},
      {"LocalHost:47812", true},
      {"localhost:", true},
      {"[::1]", true},
      {"[::1]:47813", true},
      {"[0:0:0:0:0:0:0:1]:47811", true},
      {"", false},
      {"rebound.example", false},
      {"127.0.0.1.rebound.example", false},
      {"localhost.rebound.example:47811", false},
      {"localhost.", false},
      {"128.0.0.1", false},
      {"0.0.0.0:47811", false},
      {"127.0.0.1:47811x", false},
      {"127.0.0.1:-1", false},
      {"127.0.0.1 ", false},
      {"127.1", false},
      {"[::2]", false},
      {"[::1", false},
      {"[::1]x", false},
      {"::1", false},
      {"[::ffff:8.8.8.8]", false},
  };
  for (const auto& [host, loopback] : cases) EXPECT_EQ(loopback_host(host), loopback) << host;
}

TEST(JsonWakeSlot, TurnsNullIntoAnObjectAndKeepsKeysInByteOrder) {
  JsonValue null_value;
  json_wake_slot(null_value) = 7u;
  EXPECT_EQ(to_json_text(null_value), R"({"wake":7})");
  JsonValue reply = JsonValue::make_object();
  reply.set("zz", 1u).set("rev", 2u);
  json_wake_slot(reply) = 3u;
  json_wake_slot(reply) = 4u;  // the same slot again, not a second key
  EXPECT_EQ(to_json_text(reply), R"({"rev":2,"wake":4,"zz":1})");
}

TEST(QueryNumber, FollowsTheQueryRules) {
  struct Case {
    const char* query;
    std::uint64_t rev;
  };
  const Case cases[] = {
      {"", 0},
      {"rev=5", 5},
      {"rev=5&rev=7", 5},
      {"rev=&rev=7", 0},
      {"x=1&rev=+12", 12},
      {"rev=-1", 0},
      {"rev=%35", 0},
      {"REV=5", 0},
      {"revision=5&rev=3", 3},
      {"rev", 0},
      {"rev=+", 0},
      {"rev=-", 0},
      {"rev=++1", 0},
      {"rev=1 ", 0},
      {"rev=1.0", 0},
      {"&&rev=9&", 9},
      {"rev=18446744073709551615", 18446744073709551615ull},
      {"rev=18446744073709551616", 0},
      {"rev=000000000000000000000000042", 42},
      {"rev=99999999999999999999", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(query_number(c.query, "rev"), c.rev) << c.query;
  EXPECT_EQ(query_number("wakeup=1&wake=2", "wake"), 2u);
}

}  // namespace
}  // namespace wendle
