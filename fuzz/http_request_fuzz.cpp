// Bytes from one client through the real request path: the HTTP layer's parser and socket loop
// (over a socketpair), the header and Origin checks, routing, the body cap, the Report reader
// and the sync pass. The server must answer or close, never crash or hang.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/core.h"
#include "platform/http/http_server.h"
#include "server/extension_server.h"

namespace {

std::string data_folder;

void init_once() {
  static bool done = [] {
    std::string folder = (std::filesystem::temp_directory_path() / "wendle-fuzz-XXXXXX").string();
    if (!mkdtemp(folder.data())) std::abort();
    data_folder = folder;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(data_folder, ec);
    });
    std::filesystem::create_directories(std::filesystem::path(folder) / "backups");
    wendle::init_core(folder, wendle::State{}, false);
    return true;
  }();
  (void)done;
}

// Reads whatever the server has answered so far, so that it never blocks on a full socket.
void drain(int fd) {
  char sink[65536];
  while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  init_once();
  // A wait blocks only while rev and wake equal the values asked for; raising wake before every
  // input keeps any value the fuzzer learned from going stale-but-matching.
  wendle::sync_now();
  if (size > 200000) return 0;  // more than the socket takes at once
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 0;
  int big = 1 << 20;
  ::setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  ::setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  wendle::HttpLimits limits;
  limits.idle = limits.head = limits.io = std::chrono::milliseconds(200);
  limits.linger = std::chrono::milliseconds(0);
  auto server = wendle::HttpServer::over_connection(pair[0], limits);
  if (!server) {
    ::close(pair[1]);
    return 0;
  }
  std::size_t sent = 0;
  while (sent < size) {
    ssize_t n = ::send(pair[1], data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(pair[1], SHUT_WR);  // the client has said everything: no deadline needs to pass
  while (auto request = (*server)->next()) {
    wendle::handle_request(std::move(*request));
    drain(pair[1]);
  }
  server->reset();
  drain(pair[1]);
  ::close(pair[1]);
  return 0;
}
