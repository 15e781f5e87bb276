// The HTTP layer over real loopback sockets: framing, keep-alive, pipelining, 100-continue,
// capped bodies, deadlines, hostile heads, and that threads and descriptors come back.
#include "platform/http/http_server.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

#include "platform/os/detached_thread.h"
#include "support/loopback_client.h"
#include "support/other_user_socket.h"

namespace wendle {
namespace {

using namespace std::chrono_literals;
using test::LoopbackClient;
using test::RawResponse;
using ::testing::HasSubstr;

// A small program on top of the layer: one handler thread per request, behaviour by path.
//   /drop      leaves the request unanswered
//   /noread    answers without reading the body
//   /big       answers with 8 MiB
//   /hold      reads the body, then answers only once release() lets it (one each call)
//   otherwise  reads the body (at most ?cap=N bytes, default 1 MiB) and echoes the request
class Program {
 public:
  explicit Program(HttpLimits limits = {}, HttpAdmission admission = {}) {
    auto listening = HttpServer::listen(0, limits, std::move(admission));
    if (!listening) throw std::runtime_error(listening.error());
    server_ = std::move(*listening);
    port = server_->port();
    loop_ = std::thread([this] { serve(); });
  }
  ~Program() {
    server_->stop();
    loop_.join();
    test::eventually([&] { return busy_.load() == 0; });
    server_.reset();
  }

  // Waits until a handler noted `event` and consumes that note.
  bool saw(const std::string& event, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mutex_);
    return noted_.wait_for(lock, timeout, [&] {
      for (auto it = events_.begin(); it != events_.end(); ++it)
        if (*it == event) {
          events_.erase(it);
          return true;
        }
      return false;
    });
  }

  // Lets one held request answer.
  void release() {
    {
      std::lock_guard lock(mutex_);
      ++releases_;
    }
    noted_.notify_all();
  }

  std::uint16_t port = 0;
  std::string next_error;

 private:
  void serve() {
    for (;;) {
      auto request = server_->next();
      if (!request) {
        next_error = request.error();
        return;
      }
      auto owned = std::make_shared<HttpRequest>(std::move(*request));
      ++busy_;
      Status started = start_detached_thread([this, owned] {
        handle(std::move(*owned));
        --busy_;
      });
      if (!started) --busy_;
    }
  }

  void note(std::string event) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
    }
    noted_.notify_all();
  }

  void handle(HttpRequest request) {
    std::string target = request.target();
    std::string path = target.substr(0, target.find('?'));
    HttpResponse response;
    if (path == "/drop") {
      HttpRequest gone(std::move(request));
      note("dropped");
      return;
    }
    if (path == "/big") {
      response.body.assign(8 << 20, 'x');
      note(request.respond(std::move(response)) ? "sent" : "send failed");
      return;
    }
    if (path == "/noread") {
      response.body = "unread";
      (void)request.respond(std::move(response));
      return;
    }
    std::size_t cap = 1 << 20;
    if (auto at = target.find("cap="); at != std::string::npos)
      cap = std::stoul(target.substr(at + 4));
    auto body = request.read_body(cap);
    if (!body) {
      note("read failed");
      response.status = 400;
      response.body = "read failed";
      (void)request.respond(std::move(response));
      return;
    }
    note("read " + std::to_string(body->size()));
    if (path == "/hold") {
      std::unique_lock lock(mutex_);
      noted_.wait(lock, [&] { return releases_ > 0; });
      --releases_;
    }
    response.headers = {{"X-Echo", "1"}, {"X-Echo", "2"}};
    response.body = request.method() + " " + target + "\n";
    for (const HttpHeader& h : request.headers()) response.body += h.name + "=" + h.value + "\n";
    response.body += "\n" + *body;
    (void)request.respond(std::move(response));
  }

  std::unique_ptr<HttpServer> server_;
  std::thread loop_;
  std::atomic<int> busy_{0};
  std::mutex mutex_;
  std::condition_variable noted_;
  std::vector<std::string> events_;
  int releases_ = 0;
};

HttpLimits short_limits() {
  HttpLimits limits;
  limits.idle = 400ms;
  limits.head = 400ms;
  limits.io = 400ms;
  limits.linger = 300ms;
  limits.max_head_bytes = 4096;
  return limits;
}

std::string echo_body(const RawResponse& r) { return r.body.substr(r.body.find("\n\n") + 2); }

TEST(HttpServer, HandsOverTheRequestAsSentAndFramesTheAnswer) {
  Program program;
  LoopbackClient client(program.port);
  ASSERT_TRUE(client.send(
      "GET /a%20b/?x=1&y HTTP/1.1\r\nHost: h\r\nx-Wendle:\r\nOrigin: one\r\nORIGIN: two\r\n"
      "Dup: 1\r\nDup: 2\r\n\r\n"));
  auto r = client.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(r->body,
            "GET /a%20b/?x=1&y\nHost=h\nx-Wendle=\nOrigin=one\nORIGIN=two\nDup=1\nDup=2\n\n");
  for (const char* name : {"Server", "Date", "Content-Type", "Content-Length"})
    EXPECT_EQ(r->count(name), 1u) << name;
  EXPECT_EQ(r->count("X-Echo"), 2u);
  EXPECT_EQ(r->count("Connection"), 0u);
  EXPECT_EQ(r->header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(r->header("Content-Length"), std::to_string(r->body.size()));
  EXPECT_TRUE(std::regex_match(
      *r->header("Date"),
      std::regex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|"
                 "Sep|Oct|Nov|Dec) \\d{4} \\d\\d:\\d\\d:\\d\\d GMT")))
      << *r->header("Date");

  // The same connection serves the next request.
  ASSERT_TRUE(client.send("POST /second HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc"));
  auto second = client.read_response();
  ASSERT_TRUE(second);
  EXPECT_EQ(echo_body(*second), "abc");
}

TEST(HttpServer, AnswersPipelinedRequestsInOrder) {
  Program program;
  LoopbackClient client(program.port);
  ASSERT_TRUE(client.send(
      "GET /1 HTTP/1.1\r\n\r\n"
      "POST /2 HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody"
      "POST /3 HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"
      "GET /4 HTTP/1.1\r\n\r\n"));
  std::vector<std::string> expected = {"GET /1\n\n", "POST /2\nContent-Length=4\n\nbody",
                                       "POST /3\nTransfer-Encoding=chunked\n\nhello world",
                                       "GET /4\n\n"};
  for (const std::string& body : expected) {
    auto r = client.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, body);
  }
}

TEST(HttpServer, KeepsOrClosesTheConnectionAsTheClientAsks) {
  struct Case {
    const char* request;
    std::optional<std::string> connection_header;
    bool stays_open;
  };
  const Case cases[] = {
      {"GET / HTTP/1.1\r\n\r\n", std::nullopt, true},
      {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", "close", false},
      {"GET / HTTP/1.0\r\n\r\n", std::nullopt, false},
      {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", "keep-alive", true},
  };
  Program program;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    LoopbackClient client(program.port);
    ASSERT_TRUE(client.send(c.request));
    auto r = client.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->header("Connection"), c.connection_header);
    if (c.stays_open) {
      ASSERT_TRUE(client.send("GET /again HTTP/1.1\r\n\r\n"));
      auto again = client.read_response();
      ASSERT_TRUE(again);
      EXPECT_EQ(again->status, 200);
    } else {
      EXPECT_TRUE(client.closed_by_peer(2s));
    }
  }
}

TEST(HttpServer, AnswersHeadWithoutABody) {
  Program program;
  LoopbackClient client(program.port);
  ASSERT_TRUE(client.send("HEAD /noread HTTP/1.1\r\n\r\nGET /noread HTTP/1.1\r\n\r\n"));
  auto head = client.read_until("\r\n\r\n");
  ASSERT_TRUE(head);
  EXPECT_THAT(*head, HasSubstr("Content-Length: 6\r\n"));
  // The next bytes are the second response, not a body of the first.
  auto get = client.read_response();
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 200);
  EXPECT_EQ(get->body, "unread");
}

TEST(HttpServer, SendsContinueOnlyWhenAskedAndTheBodyIsRead) {
  Program program;
  {
    LoopbackClient client(program.port);
    ASSERT_TRUE(
        client.send("POST /echo HTTP/1.1\r\nExpect: 100-Continue\r\nContent-Length: 5\r\n\r\n"));
    auto interim = client.read_until("\r\n\r\n");
    ASSERT_TRUE(interim);
    EXPECT_EQ(*interim, "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_TRUE(client.send("hello"));
    auto r = client.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(echo_body(*r), "hello");
  }
  {
    // Answered without reading: no interim response, and the unsent body ends the connection.
    LoopbackClient client(program.port);
    ASSERT_TRUE(
        client.send("POST /noread HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n"));
    auto r = client.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->header("Connection"), "close");
    EXPECT_TRUE(client.closed_by_peer(2s));
  }
  {
    // HTTP/1.0 clients never get an interim response.
    LoopbackClient client(program.port);
    ASSERT_TRUE(
        client.send("POST /echo HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\nok"));
    auto r = client.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status_line.substr(9), "200 OK");
    EXPECT_EQ(echo_body(*r), "ok");
  }
}

TEST(HttpServer, StopsReadingAtTheCapAndStillDeliversTheAnswer) {
  Program program;
  const std::size_t sent = 5 << 20;
  LoopbackClient client(program.port);
  std::thread sender([&] {
    client.send("POST /echo?cap=1000 HTTP/1.1\r\nContent-Length: " + std::to_string(sent) +
                "\r\n\r\n" + std::string(sent, 'b'));
  });
  auto r = client.read_response();
  sender.join();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(echo_body(*r), std::string(1000, 'b'));
  EXPECT_EQ(r->header("Connection"), "close");
  EXPECT_TRUE(program.saw("read 1000"));
  EXPECT_TRUE(client.closed_by_peer());

  // A body of exactly the cap is whole: the connection stays usable.
  LoopbackClient exact(program.port);
  ASSERT_TRUE(exact.send(
      "POST /echo?cap=4 HTTP/1.1\r\nContent-Length: 4\r\n\r\nabcdGET /after HTTP/1.1\r\n\r\n"));
  auto whole = exact.read_response();
  ASSERT_TRUE(whole);
  EXPECT_EQ(echo_body(*whole), "abcd");
  EXPECT_EQ(whole->header("Connection"), std::nullopt);
  auto after = exact.read_response();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->body, "GET /after\n\n");
}

// Bodies reserve their declared length (the cap without one) from the budget before they are
// read and give it back with their answer; a body that does not fit waits, unread.
TEST(HttpServer, BodiesBeyondTheBudgetWaitForItsReturn) {
  HttpLimits limits;
  limits.body_budget = 1000;
  limits.body = 2s;
  Program program(limits);
  auto post = [](const std::string& path, std::size_t length) {
    return "POST " + path + " HTTP/1.1\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n" +
           std::string(length, 'b');
  };
  LoopbackClient held(program.port), small(program.port), waiting(program.port);
  ASSERT_TRUE(held.send(post("/hold", 800)));
  ASSERT_TRUE(program.saw("read 800"));
  ASSERT_TRUE(small.send(post("/", 200)));  // 800 + 200 fit
  ASSERT_TRUE(program.saw("read 200"));
  ASSERT_TRUE(small.read_response());
  ASSERT_TRUE(waiting.send(post("/", 300)));
  EXPECT_FALSE(program.saw("read 300", 500ms));
  program.release();
  ASSERT_TRUE(held.read_response());
  EXPECT_TRUE(program.saw("read 300"));
  auto r = waiting.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);

  // A chunked body reserves the cap; a body bigger than the whole budget goes alone.
  LoopbackClient chunked(program.port);
  ASSERT_TRUE(chunked.send(
      "POST /hold?cap=900 HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"));
  ASSERT_TRUE(program.saw("read 3"));
  LoopbackClient big(program.port);
  ASSERT_TRUE(big.send(post("/?cap=5000", 5000)));
  EXPECT_FALSE(program.saw("read 5000", 500ms));
  program.release();
  ASSERT_TRUE(chunked.read_response());
  EXPECT_TRUE(program.saw("read 5000"));
  ASSERT_TRUE(big.read_response());

  // A body that waits longer than its body time fails unread.
  Program full(limits);
  LoopbackClient blocker(full.port), starved(full.port);
  ASSERT_TRUE(blocker.send(post("/hold", 1000)));
  ASSERT_TRUE(full.saw("read 1000"));
  ASSERT_TRUE(starved.send(post("/", 10)));
  EXPECT_TRUE(full.saw("read failed", 5s));
  auto refused = starved.read_response();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  full.release();
}

TEST(HttpServer, RefusesMalformedHeadsAndKeepsServing) {
  struct Case {
    std::string bytes;
    int status;  // 0: closed without an answer
  };
  const Case cases[] = {
      {"NOT HTTP AT ALL\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nNo colon here\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nBad Name: x\r\n\r\n", 400},
      {"GET / HTTP/2.0\r\n\r\n", 400},
      {"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 400},
      {std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + std::string(64, '\0') +
           "\r\n\r\n",
       400},
      {"POST / HTTP/1.1\r\nContent-Length: abc\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nX: " + std::string(5000, 'a') + "\r\n\r\n", 431},
      {std::string(100000, 'G'), 431},
      {"GET / HTTP/1.1\r\nHost: x", 0},  // then the client closes
  };
  Program program(short_limits());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 40));
    LoopbackClient client(program.port);
    ASSERT_TRUE(client.send(c.bytes));
    if (c.status == 0) {
      client.shutdown_write();
      EXPECT_TRUE(client.closed_by_peer(2s));
      continue;
    }
    auto r = client.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->header("Connection"), "close");
    EXPECT_TRUE(client.closed_by_peer(2s));
  }
  // A head just under the limit passes.
  LoopbackClient client(program.port);
  ASSERT_TRUE(client.send("GET / HTTP/1.1\r\nX: " + std::string(3900, 'a') + "\r\n\r\n"));
  auto r = client.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

TEST(HttpServer, BadChunkingAndEarlyCloseFailTheBodyRead) {
  Program program(short_limits());
  {
    LoopbackClient client(program.port);
    ASSERT_TRUE(client.send(
        "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n"));
    auto r = client.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_TRUE(program.saw("read failed"));
    EXPECT_TRUE(client.closed_by_peer(2s));
  }
  {
    LoopbackClient client(program.port);
    ASSERT_TRUE(client.send("POST / HTTP/1.1\r\nContent-Length: 100\r\n\r\n0123456789"));
    client.close();
    EXPECT_TRUE(program.saw("read failed", 2s));
  }
  {
    LoopbackClient client(program.port);
    ASSERT_TRUE(client.send("GET /drop HTTP/1.1\r\n\r\n"));
    EXPECT_TRUE(program.saw("dropped"));
    EXPECT_FALSE(client.read_response(2s));  // closed, nothing sent
  }
}

TEST(HttpServer, DeadlinesEndSlowAndSilentClients) {
  Program program(short_limits());
  using Clock = std::chrono::steady_clock;
  {
    // Silent from the start, and silent after one answer.
    LoopbackClient silent(program.port);
    EXPECT_TRUE(silent.closed_by_peer(3s));
    LoopbackClient idle(program.port);
    ASSERT_TRUE(idle.send("GET / HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(idle.read_response());
    EXPECT_TRUE(idle.closed_by_peer(3s));
  }
  {
    // A head that trickles in: cut when the head deadline passes, although bytes keep coming.
    LoopbackClient slow(program.port);
    auto start = Clock::now();
    bool closed = false;
    slow.send("GET / HTTP/1.1\r\n");
    while (!closed && Clock::now() - start < 5s) {
      if (!slow.send("X")) break;
      closed = slow.closed_by_peer(100ms);
    }
    EXPECT_LT(Clock::now() - start, 3s);
  }
  {
    // A body that trickles in: each byte comes well within the step deadline, but the
    // whole body has its own.
    HttpLimits limits = short_limits();
    limits.body = 1s;
    Program trickled(limits);
    LoopbackClient slow(trickled.port);
    auto start = Clock::now();
    ASSERT_TRUE(slow.send("POST / HTTP/1.1\r\nContent-Length: 100\r\n\r\n"));
    while (!trickled.saw("read failed", 200ms) && Clock::now() - start < 5s) slow.send("x");
    EXPECT_LT(Clock::now() - start, 2s);
    auto r = slow.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_TRUE(slow.closed_by_peer(3s));

    // An answer taken a little at a time, each read well within the step deadline: the whole
    // write has a deadline too.
    LoopbackClient sipping(trickled.port, 4096);
    ASSERT_TRUE(sipping.send("GET /big HTTP/1.1\r\n\r\n"));
    start = Clock::now();
    char sip[512];
    while (!trickled.saw("send failed", 100ms) && Clock::now() - start < 5s)
      (void)::recv(sipping.fd(), sip, sizeof sip, MSG_DONTWAIT);
    EXPECT_LT(Clock::now() - start, 2500ms);
  }
  {
    // A body that stalls.
    LoopbackClient stalled(program.port);
    ASSERT_TRUE(stalled.send("POST / HTTP/1.1\r\nContent-Length: 100\r\n\r\n0123456789"));
    EXPECT_TRUE(program.saw("read failed", 3s));
    auto r = stalled.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
  }
  {
    // A client that does not read its answer: the write gives up.
    LoopbackClient deaf(program.port, 4096);
    ASSERT_TRUE(deaf.send("GET /big HTTP/1.1\r\n\r\n"));
    EXPECT_TRUE(program.saw("send failed", 5s));
  }
}

TEST(HttpServer, GivesBackThreadsAndDescriptors) {
  Program program(short_limits());
  // One served request first, so that lazily created process resources exist already.
  {
    LoopbackClient warm(program.port);
    warm.send("GET / HTTP/1.1\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(warm.read_response());
    ASSERT_TRUE(warm.closed_by_peer());
  }
  ASSERT_TRUE(test::eventually([&] { return test::thread_count() == 3; }));  // main, loop, accept
  const std::size_t threads = test::thread_count();
  const std::size_t fds = test::open_fd_count();
  {
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (int i = 0; i < 40; ++i) {
      auto c = std::make_unique<LoopbackClient>(program.port);
      switch (i % 5) {
        case 0:
          c->send("GET / HTTP/1.1\r\n\r\n");
          break;  // keep-alive, then idle
        case 1:
          c->send("GET / HTTP/1.1\r\nHost:");
          break;  // unfinished head
        case 2:
          c->send("POST / HTTP/1.1\r\nContent-Length: 9\r\n\r\n1");
          break;  // unfinished body
        case 3:
          c->send("garbage\r\n\r\n");
          break;
        case 4:
          break;  // silent
      }
      clients.push_back(std::move(c));
    }
    EXPECT_TRUE(test::eventually([&] { return test::thread_count() > threads + 10; }, 2s));
    // The deadlines close every connection while the clients still hold theirs open.
    EXPECT_TRUE(test::eventually([&] {
      return test::thread_count() == threads && test::open_fd_count() == fds + clients.size();
    })) << test::thread_count()
        << " threads (" << threads << " before), " << test::open_fd_count() << " fds";
  }
  EXPECT_TRUE(test::eventually([&] {
    return test::thread_count() == threads && test::open_fd_count() == fds;
  })) << test::thread_count()
      << " threads (" << threads << " before), " << test::open_fd_count() << " fds (" << fds
      << " before)";
}

// Everything another user's client receives for `raw` until the server closes.
std::string exchange_as_other_user(std::uint16_t port, const std::string& raw) {
  int fd = test::other_user_socket(AF_INET);
  if (fd < 0) return "no socket";
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string got;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
      ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(raw.size())) {
    char chunk[4096];
    while (ssize_t n = ::recv(fd, chunk, sizeof chunk, 0)) {
      if (n < 0) {
        got += "<no end>";
        break;
      }
      got.append(chunk, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return got;
}

TEST(HttpServer, OwnUserOnlyRefusesOtherUsersBeforeReadingTheirRequest) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's socket needs root";
  HttpResponse refusal;
  refusal.status = 403;
  refusal.body = "not yours";
  Program program(short_limits(), HttpAdmission{.own_user_only = true, .refusal = refusal});

  LoopbackClient own(program.port);
  ASSERT_TRUE(own.send("GET /own HTTP/1.1\r\n\r\n"));
  auto served = own.read_response();
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  EXPECT_TRUE(program.saw("read 0"));

  // A whole request, a request still to come, and one that is already past the head limit:
  // each gets the refusal, then the end of the connection, and the program sees none of them.
  for (const std::string& raw : {std::string("GET /other HTTP/1.1\r\n\r\n"), std::string("GET"),
                                 "GET /" + std::string(8192, 'x')}) {
    SCOPED_TRACE(raw.substr(0, 20));
    const std::string got = exchange_as_other_user(program.port, raw);
    EXPECT_TRUE(got.starts_with("HTTP/1.1 403 Forbidden\r\n")) << got;
    EXPECT_THAT(got, HasSubstr("\r\nConnection: close\r\n"));
    EXPECT_TRUE(got.ends_with("\r\n\r\nnot yours")) << got;
  }
  EXPECT_FALSE(program.saw("read 0", 300ms));
}

TEST(HttpServer, ListensOnLoopbackOnlyAndReportsAPortInUse) {
  Program program;
  auto again = HttpServer::listen(program.port);
  ASSERT_FALSE(again);
  EXPECT_THAT(again.error(), HasSubstr(std::to_string(program.port)));
  LoopbackClient elsewhere(program.port, 0, "127.0.0.2");
  EXPECT_FALSE(elsewhere.connected());
  LoopbackClient here(program.port);
  EXPECT_TRUE(here.connected());
}

TEST(HttpServer, KeepsAcceptingWhenDescriptorsRunOut) {
#ifdef __SANITIZE_ADDRESS__
  // UBSan probes memory through a pipe; without free descriptors it reports false vptr errors.
  GTEST_SKIP() << "needs free descriptors under the sanitizers";
#endif
  Program program;
  rlimit old{};
  getrlimit(RLIMIT_NOFILE, &old);
  rlimit tight = old;
  tight.rlim_cur = test::open_fd_count() + 12;
  setrlimit(RLIMIT_NOFILE, &tight);
  {
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (int i = 0; i < 10; ++i) {
      auto c = std::make_unique<LoopbackClient>(program.port);
      if (!c->connected()) break;
      clients.push_back(std::move(c));
    }
    std::this_thread::sleep_for(200ms);  // the accept loop meets the limit meanwhile
  }
  setrlimit(RLIMIT_NOFILE, &old);
  LoopbackClient client(program.port);
  ASSERT_TRUE(client.send("GET /after HTTP/1.1\r\n\r\n"));
  auto r = client.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

TEST(HttpServer, StopEndsNextAndClosesIdleConnections) {
  auto listening = HttpServer::listen(0);
  ASSERT_TRUE(listening);
  std::unique_ptr<HttpServer> server = std::move(*listening);
  LoopbackClient idle(server->port());
  ASSERT_TRUE(idle.connected());
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    server->stop();
  });
  auto request = server->next();
  stopper.join();
  EXPECT_FALSE(request);
  EXPECT_TRUE(idle.closed_by_peer(2s));
}

TEST(HttpServer, ServesOneConnectedSocketUntilItEnds) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  auto made = HttpServer::over_connection(pair[0]);
  ASSERT_TRUE(made);
  std::unique_ptr<HttpServer> server = std::move(*made);
  std::string requests =
      "GET /one HTTP/1.1\r\n\r\nPOST /two HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi";
  ASSERT_EQ(write(pair[1], requests.data(), requests.size()),
            static_cast<ssize_t>(requests.size()));
  shutdown(pair[1], SHUT_WR);
  std::vector<std::string> seen;
  while (auto request = server->next()) {
    auto body = request->read_body(100);
    seen.push_back(request->target() + ":" + (body ? *body : "?"));
    HttpResponse response;
    response.body = "ok";
    (void)request->respond(std::move(response));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"/one:", "/two:hi"}));
  close(pair[1]);
}

}  // namespace
}  // namespace wendle
