#include "platform/http/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/http/http_connection.h"
#include "platform/http/socket_io.h"
#include "platform/os/ascii.h"
#include "platform/os/detached_thread.h"

namespace wendle {

using http_detail::Connection;

// The layer's own threads only parse heads; a small stack keeps a thousand of them cheap.
constexpr std::size_t kConnectionStackBytes = std::size_t{512} * 1024;

// ---- HttpRequest ----

HttpRequest::HttpRequest(std::shared_ptr<Connection> connection)
    : connection_(std::move(connection)) {}
HttpRequest::HttpRequest(HttpRequest&&) noexcept = default;
HttpRequest& HttpRequest::operator=(HttpRequest&& other) noexcept {
  if (this != &other) {
    finish_unanswered();
    connection_ = std::move(other.connection_);
  }
  return *this;
}
HttpRequest::~HttpRequest() { finish_unanswered(); }

void HttpRequest::finish_unanswered() {
  if (connection_ && !connection_->answered) connection_->drop();
  connection_.reset();
}

const std::string& HttpRequest::method() const { return connection_->parser->method; }
const std::string& HttpRequest::target() const { return connection_->parser->target; }
const std::vector<HttpHeader>& HttpRequest::headers() const { return connection_->parser->headers; }

Result<std::string> HttpRequest::read_body(std::size_t limit) {
  if (!connection_) return fail("the request was answered already");
  return connection_->read_body(limit);
}

Status HttpRequest::respond(HttpResponse response) {
  if (!connection_) return fail("the request was answered already");
  Status sent = connection_->respond(std::move(response));
  connection_.reset();  // the connection thread owns the socket again
  return sent;
}

// ---- HttpServer ----

struct HttpServer::AcceptThread {
  std::thread thread;
};

namespace {

Status make_stop_pipe(HttpServer::Shared& shared) {
  int fds[2];
  if (::pipe(fds) != 0) return fail(std::string("cannot create a pipe: ") + error_text(errno));
  shared.stop_read = fds[0];
  shared.stop_write = fds[1];
  http_detail::make_nonblocking(fds[0]);
  http_detail::make_nonblocking(fds[1]);
  return {};
}

// Starts the thread that reads requests from a connected socket; on failure the socket is closed
// without an answer.
void start_connection(const std::shared_ptr<HttpServer::Shared>& shared, int fd, bool ends_server) {
  auto connection = std::make_shared<Connection>(shared, fd, ends_server);
  Status started =
      start_detached_thread([connection] { connection->run(); }, kConnectionStackBytes);
  if (!started && ends_server) shared->end(started.error());
}

// Failures of accept that concern one connection or a passing shortage, not the listener.
bool accept_error_passes(int error) {
  switch (error) {
    case EINTR:
    case EAGAIN:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      return true;
    default:
      return false;
  }
}

}  // namespace

Result<std::unique_ptr<HttpServer>> HttpServer::listen(std::uint16_t port, HttpLimits limits,
                                                      HttpAdmission admission) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return fail(std::string("cannot create a socket: ") + error_text(errno));
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, SOMAXCONN) != 0 || !http_detail::make_nonblocking(fd)) {
    std::string message =
        "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + error_text(errno);
    ::close(fd);
    return fail(message);
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);

  std::unique_ptr<HttpServer> server(new HttpServer());
  server->listener_ = fd;
  server->port_ = ntohs(address.sin_port);
  server->shared_ = std::make_shared<Shared>();
  server->shared_->limits = limits;
  server->shared_->admission = std::move(admission);
  server->shared_->own_uid = ::geteuid();
  if (Status piped = make_stop_pipe(*server->shared_); !piped) return piped.failure();
  server->accept_thread_ = std::make_unique<AcceptThread>();
  try {
    server->accept_thread_->thread = std::thread([s = server.get()] { s->accept_loop(); });
  } catch (const std::system_error& e) {
    return fail(std::string("cannot start the accept thread: ") + e.what());
  }
  return server;
}

Result<std::unique_ptr<HttpServer>> HttpServer::over_connection(int fd, HttpLimits limits) {
  std::unique_ptr<HttpServer> server(new HttpServer());
  server->shared_ = std::make_shared<Shared>();
  server->shared_->limits = limits;
  if (Status piped = make_stop_pipe(*server->shared_); !piped) {
    ::close(fd);
    return piped.failure();
  }
  if (!http_detail::make_nonblocking(fd)) {
    ::close(fd);
    return fail("cannot make the socket non-blocking");
  }
  start_connection(server->shared_, fd, true);
  return server;
}

void HttpServer::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {shared_->stop_read, POLLIN, 0}};
    int rc = ::poll(fds, 2, -1);
    if (rc < 0 && errno != EINTR) {
      shared_->end(std::string("cannot wait for connections: ") + error_text(errno));
      return;
    }
    if (fds[1].revents) return;  // stopped
    if (rc <= 0 || !fds[0].revents) continue;
    int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) {
      int error = errno;
      if (!accept_error_passes(error)) {
        shared_->end(std::string("cannot accept connections: ") + error_text(error));
        return;
      }
      // Out of descriptors or memory: wait for some to come back instead of spinning.
      if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
        pollfd stop{shared_->stop_read, POLLIN, 0};
        if (::poll(&stop, 1, 50) > 0) return;
      }
      continue;
    }
    if (!http_detail::make_nonblocking(fd)) {
      ::close(fd);
      continue;
    }
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    start_connection(shared_, fd, false);
  }
}

Result<HttpRequest> HttpServer::next() {
  std::unique_lock lock(shared_->mutex);
  shared_->ready.wait(lock, [&] { return !shared_->queue.empty() || shared_->ended; });
  if (!shared_->queue.empty()) {
    HttpRequest request = std::move(shared_->queue.front());
    shared_->queue.pop_front();
    return request;
  }
  return fail(shared_->end_reason);
}

void HttpServer::stop() { shared_->end("the server was stopped"); }

HttpServer::~HttpServer() {
  shared_->end("the server was closed");
  if (accept_thread_ && accept_thread_->thread.joinable()) accept_thread_->thread.join();
  if (listener_ >= 0) ::close(listener_);
  std::deque<HttpRequest> unanswered;
  {
    std::lock_guard lock(shared_->mutex);
    unanswered.swap(shared_->queue);
  }
}

}  // namespace wendle
