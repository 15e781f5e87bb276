#pragma once
// Reads and writes on a non-blocking stream socket with deadlines of our own: blocking socket
// calls would let one silent client hold a thread for ever.
#include <sys/uio.h>

#include <chrono>
#include <cstddef>

namespace wendle::http_detail {

using Clock = std::chrono::steady_clock;

enum class IoOutcome { data, eof, timeout, stopped, error };

struct IoResult {
  IoOutcome outcome;
  std::size_t bytes = 0;
};

// Receives what is there (up to `capacity` bytes), waiting until `deadline` for something to
// arrive. `stop_fd`, when not -1, ends the wait as soon as it becomes readable.
IoResult receive_some(int fd, char* into, std::size_t capacity, Clock::time_point deadline,
                      int stop_fd = -1);

// Sends as much of the buffers as the socket takes at once, waiting until `deadline` for room.
IoResult send_some(int fd, const iovec* parts, int count, Clock::time_point deadline);

// Sends all bytes, allowing `step` for each wait for room.
bool send_all(int fd, const char* data, std::size_t size, std::chrono::milliseconds step);

// Closes a connection after our answer: stop sending, then read and drop whatever the client
// still sends until it closes or `linger` passes. Closing with unread bytes would reset the
// connection and could destroy the answer before the client read it.
void close_gracefully(int fd, std::chrono::milliseconds linger);

// Sets O_NONBLOCK and FD_CLOEXEC; false when that fails.
bool make_nonblocking(int fd);

}  // namespace wendle::http_detail
