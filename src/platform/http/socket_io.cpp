#include "platform/http/socket_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace wendle::http_detail {
namespace {

int millis_until(Clock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 1000000 ? 1000000 : static_cast<int>(left) + 1;
}

// Waits for `events` on fd; `stop_fd` readable counts as stopped.
IoOutcome wait_for(int fd, short events, Clock::time_point deadline, int stop_fd) {
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
    int timeout = millis_until(deadline);
    if (timeout == 0) return IoOutcome::timeout;
    int rc = ::poll(fds, stop_fd >= 0 ? 2 : 1, timeout);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return IoOutcome::error;
    }
    if (rc == 0) {
      if (Clock::now() >= deadline) return IoOutcome::timeout;
      continue;
    }
    if (stop_fd >= 0 && fds[1].revents) return IoOutcome::stopped;
    if (fds[0].revents) return IoOutcome::data;  // readable, writable, hung up or failed
  }
}

}  // namespace

IoResult receive_some(int fd, char* into, std::size_t capacity, Clock::time_point deadline,
                      int stop_fd) {
  for (;;) {
    ssize_t n = ::recv(fd, into, capacity, 0);
    if (n > 0) return {IoOutcome::data, static_cast<std::size_t>(n)};
    if (n == 0) return {IoOutcome::eof};
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return {IoOutcome::error};
    IoOutcome waited = wait_for(fd, POLLIN, deadline, stop_fd);
    if (waited != IoOutcome::data) return {waited};
  }
}

IoResult send_some(int fd, const iovec* parts, int count, Clock::time_point deadline) {
  for (;;) {
    msghdr message{};
    message.msg_iov = const_cast<iovec*>(parts);
    message.msg_iovlen = static_cast<decltype(message.msg_iovlen)>(count);
    ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (n >= 0) return {IoOutcome::data, static_cast<std::size_t>(n)};
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return {IoOutcome::error};
    IoOutcome waited = wait_for(fd, POLLOUT, deadline, -1);
    if (waited != IoOutcome::data) return {waited};
  }
}

bool send_all(int fd, const char* data, std::size_t size, std::chrono::milliseconds step) {
  while (size > 0) {
    iovec part{const_cast<char*>(data), size};
    IoResult r = send_some(fd, &part, 1, Clock::now() + step);
    if (r.outcome != IoOutcome::data) return false;
    data += r.bytes;
    size -= r.bytes;
  }
  return true;
}

void close_gracefully(int fd, std::chrono::milliseconds linger) {
  ::shutdown(fd, SHUT_WR);
  auto deadline = Clock::now() + linger;
  char sink[16384];
  for (;;) {
    IoResult r = receive_some(fd, sink, sizeof sink, deadline);
    if (r.outcome != IoOutcome::data) break;
  }
  ::close(fd);
}

bool make_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return false;
  return ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

}  // namespace wendle::http_detail
