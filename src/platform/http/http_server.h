#pragma once
// HTTP/1.1 server layer on a loopback TCP listener.
//
// The layer parses requests, hands them over one at a time through `HttpServer::next`, sends
// "100 Continue" when a client asks for it and the body is read, frames every response with
// Content-Length and adds its own Date and Server headers. Each connection is read by a thread
// of the layer; while one of its requests is out with the program, that connection reads
// nothing more, so pipelined requests are answered in order.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/result.h"

namespace wendle {

struct HttpHeader {
  std::string name;
  std::string value;
};

// Deadlines and sizes that protect the layer from slow, silent and oversized clients.
struct HttpLimits {
  std::chrono::milliseconds idle{30000};  // wait for the first byte of a request on a connection
  std::chrono::milliseconds head{10000};  // whole request head, counted from its first byte
  std::chrono::milliseconds io{30000};    // each step of a body read or a response write
  // A whole body read (its wait for the budget included), and a whole response write.
  std::chrono::milliseconds body{60000};
  std::chrono::milliseconds linger{2000};  // draining what the client still sends after our answer
  std::size_t max_head_bytes = std::size_t{64} * 1024;  // request line plus header fields
  // Bytes of bodies being read and handled at once: a body reserves its declared length (its
  // cap when it has none) before its first byte is read, and gives it back when the program
  // answers (or drops) its request. Later bodies wait; one body larger than the whole budget
  // goes alone.
  std::size_t body_budget = std::size_t{128} * 1024 * 1024;
};

struct HttpResponse {
  std::uint16_t status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::vector<HttpHeader> headers;  // sent after Server, Date and Content-Type, in this order
  std::string body;
};

// Who may talk to a server. With `own_user_only`, a connection whose client end belongs to
// another local user, or whose owner cannot be found (platform/http/socket_owner.h), is answered
// `refusal` and closed before anything it sent is read: any local user can reach a loopback
// port.
struct HttpAdmission {
  bool own_user_only = false;
  HttpResponse refusal;
};

namespace http_detail {
struct Connection;
}

// One parsed request. Move-only; it must be answered at most once. Destroying it unanswered
// closes its connection without a reply. The method, target and headers can be read until the
// request is answered.
class HttpRequest {
 public:
  explicit HttpRequest(std::shared_ptr<http_detail::Connection> connection);
  HttpRequest(HttpRequest&&) noexcept;
  HttpRequest& operator=(HttpRequest&&) noexcept;
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;
  ~HttpRequest();

  const std::string& method() const;
  const std::string& target() const;               // as sent, not decoded
  const std::vector<HttpHeader>& headers() const;  // as sent: order, case and duplicates kept

  // Reads the body, at most `limit` bytes of it; bytes past the limit are never read. Waits
  // for its share of the body budget first, then sends "100 Continue" when the client asked
  // for it. Fails when the client stalls, goes away or breaks the framing, or when the whole
  // read (the wait included) takes longer than the body limit. Only the first call reads.
  Result<std::string> read_body(std::size_t limit);

  // Sends the one response to this request. The result only says whether the bytes went out.
  Status respond(HttpResponse response);

 private:
  void finish_unanswered();
  std::shared_ptr<http_detail::Connection> connection_;
};

class HttpServer {
 public:
  // Listens on 127.0.0.1:port (port 0: a port the system picks). Fails when the port cannot be
  // bound, e.g. because it is in use.
  static Result<std::unique_ptr<HttpServer>> listen(std::uint16_t port, HttpLimits limits = {},
                                                    HttpAdmission admission = {});

  // Serves one connected stream socket instead of a listener (fuzzing and tests); `next`
  // reports an error once that connection has ended. Takes ownership of `fd`.
  static Result<std::unique_ptr<HttpServer>> over_connection(int fd, HttpLimits limits = {});

  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const { return port_; }

  // Blocks until the next parsed request, from any connection. Reports an error once accepting
  // connections has failed for good (or after `stop`); no connections are accepted after that.
  Result<HttpRequest> next();

  // Makes `next` report an error and stops accepting; safe from any thread. Requests already
  // handed over are answered normally; idle connections are closed.
  void stop();

  struct Shared;

 private:
  HttpServer() = default;
  void accept_loop();

  std::shared_ptr<Shared> shared_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  struct AcceptThread;
  std::unique_ptr<AcceptThread> accept_thread_;
};

}  // namespace wendle
