#pragma once
// A raw TCP client on 127.0.0.1 for driving HTTP servers byte by byte, and a reader for the
// responses that keeps what the server sent exactly (status line, header order, body).
#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wendle::test {

struct RawResponse {
  int status = 0;
  std::string status_line;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of the first header with this name (compared without case), if any.
  std::optional<std::string> header(const std::string& name) const;
  std::size_t count(const std::string& name) const;
};

class LoopbackClient {
 public:
  // A receive buffer of `receive_buffer` bytes when not 0 (a client that reads slowly).
  explicit LoopbackClient(std::uint16_t port, int receive_buffer = 0,
                          const char* address = "127.0.0.1");
  ~LoopbackClient();
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Sends every byte; false when the peer refuses them (closed or reset).
  bool send(const std::string& bytes);
  void shutdown_write();
  void close();

  // Reads one response (Content-Length framing, or up to the end of the stream without it).
  // Empty when the server closed or went silent for `timeout` before a whole response came.
  std::optional<RawResponse> read_response(
      std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Reads raw bytes until `marker` has been seen (the bytes up to and including it) or timeout.
  std::optional<std::string> read_until(
      const std::string& marker, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // True when the server closes the connection (orderly or by reset) within `timeout`; bytes that
  // arrive meanwhile are dropped.
  bool closed_by_peer(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits for bytes; true when some arrived (kept for the next read).
  bool data_within(std::chrono::milliseconds timeout);

  int fd() const { return fd_; }

 private:
  // Appends received bytes to buffer_; 1 data, 0 closed, -1 timeout or error.
  int fill(std::chrono::steady_clock::time_point deadline);
  int fd_ = -1;
  std::string buffer_;
};

// Counts of this process's threads and open descriptors, for checking that a server gives
// everything back.
std::size_t thread_count();
std::size_t open_fd_count();

// Polls `condition` until it holds or `timeout` passes; returns its last value.
template <typename F>
bool eventually(F condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    struct timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace wendle::test
