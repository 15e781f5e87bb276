#include "platform/http/http_connection.h"

#include <strings.h>
#include <unistd.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>
#include <ctime>
#include <limits>

#include "platform/http/http_date.h"
#include "platform/http/socket_io.h"
#include "platform/http/socket_owner.h"

namespace wendle {

namespace http = boost::beast::http;
namespace net = boost::asio;

HttpServer::Shared::~Shared() {
  if (stop_write >= 0) ::close(stop_write);
  if (stop_read >= 0) ::close(stop_read);
}

bool HttpServer::Shared::post(HttpRequest&& request) {
  std::unique_lock lock(mutex);
  if (ended) {
    lock.unlock();
    HttpRequest dropped(std::move(request));  // closes its connection, outside the lock
    return false;
  }
  queue.push_back(std::move(request));
  lock.unlock();
  ready.notify_one();
  return true;
}

void HttpServer::Shared::end(const std::string& reason) {
  {
    std::lock_guard lock(mutex);
    if (ended) return;
    ended = true;
    stopping = true;
    end_reason = reason;
    if (stop_write >= 0) {
      ::close(stop_write);
      stop_write = -1;
    }
  }
  ready.notify_all();
}

bool HttpServer::Shared::reserve_body(std::size_t bytes,
                                      std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(budget_mutex);
  const bool fits = budget_freed.wait_until(lock, deadline, [&] {
    return budget_used == 0 || budget_used + bytes <= limits.body_budget;
  });
  if (fits) budget_used += bytes;
  return fits;
}

void HttpServer::Shared::release_body(std::size_t bytes) {
  if (bytes == 0) return;
  {
    std::lock_guard lock(budget_mutex);
    budget_used -= bytes;
  }
  budget_freed.notify_all();
}

namespace http_detail {
namespace {

constexpr std::size_t kReadChunk = std::size_t{16} * 1024;

bool equals_ignoring_case(const std::string& a, const char* b) {
  return ::strcasecmp(a.c_str(), b) == 0;
}

bool asks_for_continue(const RequestParser& parser) {
  if (parser.version < 11) return false;
  for (const HttpHeader& h : parser.headers)
    if (equals_ignoring_case(h.name, "expect") && equals_ignoring_case(h.value, "100-continue"))
      return true;
  return false;
}

HttpResponse layer_error(std::uint16_t status, const char* text) {
  HttpResponse r;
  r.status = status;
  r.body = text;
  return r;
}

// Appends up to kReadChunk received bytes to `input`. (Through a buffer of its own: growing
// `input` first would clear kReadChunk bytes for every request.)
IoResult receive_into(int fd, std::string& input, Clock::time_point deadline, int stop_fd) {
  char chunk[kReadChunk];
  IoResult r = receive_some(fd, chunk, kReadChunk, deadline, stop_fd);
  if (r.outcome == IoOutcome::data) input.append(chunk, r.bytes);
  return r;
}

template <class Message>
Status send_message(int fd, Message& message, std::chrono::milliseconds step,
                    Clock::time_point deadline) {
  http::serializer<false, typename Message::body_type, typename Message::fields_type> serializer{
      message};
  boost::beast::error_code ec;
  while (!serializer.is_done()) {
    IoResult sent{IoOutcome::error};
    serializer.next(ec, [&](boost::beast::error_code&, const auto& buffers) {
      iovec parts[16];
      int count = 0;
      for (auto it = net::buffer_sequence_begin(buffers);
           it != net::buffer_sequence_end(buffers) && count < 16; ++it) {
        net::const_buffer b = *it;
        parts[count++] = iovec{const_cast<void*>(b.data()), b.size()};
      }
      sent = send_some(fd, parts, count, std::min(Clock::now() + step, deadline));
    });
    if (ec) return fail("cannot serialize the response: " + ec.message());
    if (sent.outcome != IoOutcome::data) return fail("the client did not take the response");
    serializer.consume(sent.bytes);
  }
  return {};
}

template <class Message>
void fill_header(Message& message, const HttpResponse& response, int version, bool keep_alive) {
  message.version(version >= 11 ? 11 : 10);
  message.result(static_cast<unsigned>(response.status));
  message.set(http::field::server, "wendle");
  message.set(http::field::date, http_date(std::time(nullptr)));
  message.set(http::field::content_type, response.content_type);
  for (const HttpHeader& h : response.headers) message.insert(h.name, h.value);
  message.keep_alive(keep_alive);
}

}  // namespace

Connection::~Connection() {
  if (fd >= 0) ::close(fd);
}

void Connection::close_now() {
  ::close(fd);
  fd = -1;
}

Connection::Head Connection::read_head() {
  const HttpLimits& limits = server->limits;
  auto idle_deadline = Clock::now() + limits.idle;
  bool started = false;
  Clock::time_point head_deadline;
  for (;;) {
    if (!input.empty()) {
      if (!started) {
        started = true;
        head_deadline = Clock::now() + limits.head;
      }
      boost::beast::error_code ec;
      std::size_t used = parser->put(net::buffer(input), ec);
      input.erase(0, used);
      if (!ec && parser->is_header_done()) return Head::ready;
      if (ec == http::error::header_limit) return Head::too_large;
      if (ec && ec != http::error::need_more) return Head::bad;
    }
    IoResult r =
        receive_into(fd, input, started ? head_deadline : idle_deadline, server->stop_read);
    if (r.outcome == IoOutcome::data) continue;
    // A client that goes quiet or away in the middle of a head gets no answer either.
    return Head::closed;
  }
}

bool Connection::admitted() const {
  if (!server->admission.own_user_only) return true;
  auto owner = connection_owner_uid(fd);
  return owner && *owner == server->own_uid;
}

void Connection::run() {
  // Asked here rather than in the accept loop: the kernel's answer costs a few system calls.
  if (!admitted()) {
    answer_and_close(server->admission.refusal);
    return;
  }
  for (;;) {
    parser = std::make_unique<RequestParser>();
    parser->header_limit(static_cast<std::uint32_t>(server->limits.max_head_bytes));
    // body_limit(none) breaks every Content-Length body in this Beast: no limit at all here,
    // the reader stops at the caller's limit instead.
    parser->body_limit(std::numeric_limits<std::uint64_t>::max());
    body_read = answered = broken = false;

    Head head = read_head();
    if (head != Head::ready) {
      if (head == Head::closed) {
        close_now();
      } else {
        answer_and_close(head == Head::too_large ? layer_error(431, "request head too large\n")
                                                 : layer_error(400, "bad request\n"));
      }
      break;
    }
    parser->eager(true);
    {
      std::lock_guard lock(mutex);
      turn = Turn::with_program;
    }
    if (!server->post(HttpRequest(shared_from_this()))) {
      close_now();
      break;
    }
    Turn next;
    {
      std::unique_lock lock(mutex);
      turned.wait(lock, [&] { return turn != Turn::with_program; });
      next = turn;
    }
    if (next == Turn::keep_alive) continue;
    if (next == Turn::close_after_answer) {
      close_gracefully(fd, server->limits.linger);
      fd = -1;
    } else {
      close_now();
    }
    break;
  }
  if (ends_server) server->end("the connection has ended");
}

void Connection::answer_and_close(HttpResponse response) {
  if (write_response(std::move(response), false)) {
    close_gracefully(fd, server->limits.linger);
    fd = -1;
  } else {
    close_now();
  }
}

Result<std::string> Connection::read_body(std::size_t limit) {
  if (body_read) return fail("the body was read already");
  body_read = true;
  std::string body;
  if (parser->is_done()) return body;
  if (broken) return fail("the connection is broken");
  const HttpLimits& limits = server->limits;
  // A body that trickles in a byte at a time restarts no deadline of its own.
  const Clock::time_point body_deadline = Clock::now() + limits.body;
  std::size_t share = limit;
  if (const auto length = parser->content_length())
    share = static_cast<std::size_t>(std::min<std::uint64_t>(*length, limit));
  if (!server->reserve_body(share, body_deadline)) {
    broken = true;
    return fail("too many bodies are being read at once");
  }
  budget_held = share;
  if (asks_for_continue(*parser)) {
    static const char interim[] = "HTTP/1.1 100 Continue\r\n\r\n";
    if (!send_all(fd, interim, sizeof interim - 1, limits.io)) {
      broken = true;
      return fail("cannot send 100 Continue");
    }
  }
  parser->sink = &body;
  parser->sink_limit = limit;
  struct Unhook {
    RequestParser& p;
    ~Unhook() { p.sink = nullptr; }
  } unhook{*parser};
  for (;;) {
    if (!input.empty() && body.size() < limit) {
      boost::beast::error_code ec;
      std::size_t used = parser->put(net::buffer(input), ec);
      input.erase(0, used);
      if (ec && !parser->sink_full && ec != http::error::need_more) {
        broken = true;
        return fail("bad request body: " + ec.message());
      }
    }
    if (parser->is_done() || body.size() >= limit) return body;
    IoResult r = receive_into(fd, input, std::min(Clock::now() + limits.io, body_deadline), -1);
    if (r.outcome == IoOutcome::data) continue;
    broken = true;
    if (r.outcome == IoOutcome::eof)
      return fail("the client closed the connection before the body ended");
    if (r.outcome == IoOutcome::timeout) return fail("the client stalled while sending the body");
    return fail("cannot read the body");
  }
}

Status Connection::write_response(HttpResponse response, bool keep_alive) {
  int version = parser ? parser->version : 11;
  // A client that takes its answer a byte at a time restarts no deadline of its own either.
  const Clock::time_point deadline = Clock::now() + server->limits.body;
  if (parser && parser->method == "HEAD") {
    http::response<http::empty_body> message;
    fill_header(message, response, version, keep_alive);
    message.content_length(response.body.size());
    return send_message(fd, message, server->limits.io, deadline);
  }
  http::response<http::string_body> message;
  fill_header(message, response, version, keep_alive);
  message.body() = std::move(response.body);
  message.prepare_payload();
  return send_message(fd, message, server->limits.io, deadline);
}

Status Connection::respond(HttpResponse response) {
  if (answered) return fail("the request was answered already");
  answered = true;
  // The body has been handled: its share goes back before the answer, which may be slow to
  // leave.
  server->release_body(budget_held);
  budget_held = 0;
  bool keep = !broken && !server->stopping.load() && parser->is_done() && parser->keep_alive();
  Status sent = write_response(std::move(response), keep);
  if (!sent) {
    hand_back(Turn::drop);
    return sent;
  }
  hand_back(keep ? Turn::keep_alive : Turn::close_after_answer);
  return sent;
}

void Connection::drop() { hand_back(Turn::drop); }

void Connection::hand_back(Turn next) {
  server->release_body(budget_held);
  budget_held = 0;
  {
    std::lock_guard lock(mutex);
    turn = next;
  }
  turned.notify_one();
}

}  // namespace http_detail
}  // namespace wendle
