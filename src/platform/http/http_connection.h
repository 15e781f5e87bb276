#pragma once
// Internals of the HTTP layer shared by the listener and the connections.
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/http/http_request_parser.h"
#include "platform/http/http_server.h"

namespace wendle {

// State shared by a server, its accept thread and its connections; it outlives the server
// object while connections still run.
struct HttpServer::Shared {
  HttpLimits limits;
  HttpAdmission admission;
  uid_t own_uid = 0;  // the user the server runs as, for admission.own_user_only
  // Closing the write end makes the read end readable for ever: it wakes every idle wait.
  int stop_read = -1;
  int stop_write = -1;

  std::mutex mutex;
  std::condition_variable ready;
  std::deque<HttpRequest> queue;
  bool ended = false;
  std::atomic<bool> stopping{false};  // `ended`, readable without the lock
  std::string end_reason;

  // The body budget (HttpLimits::body_budget): bytes reserved by bodies now being read or
  // handled.
  std::mutex budget_mutex;
  std::condition_variable budget_freed;
  std::size_t budget_used = 0;
  // Reserves `bytes`, waiting until `deadline` for them; false when the time ran out.
  bool reserve_body(std::size_t bytes, std::chrono::steady_clock::time_point deadline);
  void release_body(std::size_t bytes);

  ~Shared();
  // Queues a parsed request for `next`; false once the server has ended.
  bool post(HttpRequest&& request);
  // No more requests are handed over after this; the first reason is kept.
  void end(const std::string& reason);
};

namespace http_detail {

enum class Turn { with_program, keep_alive, close_after_answer, drop };

// One accepted connection. Its thread reads request heads; while a request is with the program
// the request's thread reads the body and writes the answer, and the connection thread waits.
struct Connection : std::enable_shared_from_this<Connection> {
  Connection(std::shared_ptr<HttpServer::Shared> server, int fd, bool ends_server)
      : server(std::move(server)), fd(fd), ends_server(ends_server) {}
  ~Connection();

  // The connection thread's loop.
  void run();

  Result<std::string> read_body(std::size_t limit);
  Status respond(HttpResponse response);
  void drop();

  std::shared_ptr<HttpServer::Shared> server;
  int fd;
  bool ends_server;   // a connection handed to `over_connection`: its end is the server's end
  std::string input;  // received and not yet parsed
  std::unique_ptr<RequestParser> parser;
  bool body_read = false;
  std::size_t budget_held = 0;  // of the body budget, until the request is answered
  bool answered = false;
  bool broken = false;  // framing or the socket failed: no further request on this connection

  std::mutex mutex;
  std::condition_variable turned;
  Turn turn = Turn::with_program;

 private:
  enum class Head { ready, closed, too_large, bad };
  Head read_head();
  bool admitted() const;
  // Sends a last response on a connection whose requests are not for the program, and closes.
  void answer_and_close(HttpResponse response);
  Status write_response(HttpResponse response, bool keep_alive);
  void hand_back(Turn next);
  void close_now();
};

}  // namespace http_detail
}  // namespace wendle
