#include "support/loopback_client.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace wendle::test {

std::optional<std::string> RawResponse::header(const std::string& name) const {
  for (const auto& [n, v] : headers)
    if (strcasecmp(n.c_str(), name.c_str()) == 0) return v;
  return std::nullopt;
}

std::size_t RawResponse::count(const std::string& name) const {
  std::size_t n = 0;
  for (const auto& h : headers) n += strcasecmp(h.first.c_str(), name.c_str()) == 0;
  return n;
}

LoopbackClient::LoopbackClient(std::uint16_t port, int receive_buffer, const char* host) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  if (receive_buffer)
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_pton(AF_INET, host, &address.sin_addr);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

LoopbackClient::~LoopbackClient() { close(); }

void LoopbackClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool LoopbackClient::send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void LoopbackClient::shutdown_write() { ::shutdown(fd_, SHUT_WR); }

int LoopbackClient::fill(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return -1;
    pollfd p{fd_, POLLIN, 0};
    int rc = ::poll(&p, 1, static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return -1;
    char chunk[65536];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 0;  // reset counts as closed
    if (n == 0) return 0;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return 1;
  }
}

std::optional<std::string> LoopbackClient::read_until(const std::string& marker,
                                                      std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto at = buffer_.find(marker);
    if (at != std::string::npos) {
      std::string out = buffer_.substr(0, at + marker.size());
      buffer_.erase(0, at + marker.size());
      return out;
    }
    if (fill(deadline) != 1) return std::nullopt;
  }
}

std::optional<RawResponse> LoopbackClient::read_response(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  auto head = read_until("\r\n\r\n", timeout);
  if (!head) return std::nullopt;
  RawResponse r;
  std::size_t line_end = head->find("\r\n");
  r.status_line = head->substr(0, line_end);
  if (r.status_line.size() >= 12) r.status = std::atoi(r.status_line.c_str() + 9);
  std::size_t pos = line_end + 2;
  while (pos + 2 < head->size()) {
    std::size_t end = head->find("\r\n", pos);
    std::string line = head->substr(pos, end - pos);
    std::size_t colon = line.find(':');
    std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    r.headers.emplace_back(line.substr(0, colon), value);
    pos = end + 2;
  }
  if (auto length = r.header("Content-Length")) {
    std::size_t want = std::strtoull(length->c_str(), nullptr, 10);
    while (buffer_.size() < want)
      if (fill(deadline) != 1) return std::nullopt;
    r.body = buffer_.substr(0, want);
    buffer_.erase(0, want);
  } else if (r.status >= 200 && r.status != 204 && r.status != 304) {
    while (fill(deadline) == 1) {}
    r.body.swap(buffer_);
  }
  return r;
}

bool LoopbackClient::closed_by_peer(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int rc = fill(deadline);
    buffer_.clear();
    if (rc == 0) return true;
    if (rc < 0) return false;
  }
}

bool LoopbackClient::data_within(std::chrono::milliseconds timeout) {
  if (!buffer_.empty()) return true;
  return fill(std::chrono::steady_clock::now() + timeout) == 1;
}

namespace {
std::size_t entries(const char* folder) {
  std::size_t n = 0;
  if (DIR* d = ::opendir(folder)) {
    while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}
}  // namespace

std::size_t thread_count() { return entries("/proc/self/task"); }
std::size_t open_fd_count() { return entries("/proc/self/fd") - 1; }  // less the one opendir holds

}  // namespace wendle::test
