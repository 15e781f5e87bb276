// Resident memory of the extension server after large reports, against the size of the report's
// body. The server runs here as the program runs it (serve_extensions, the real handler, a fresh
// state in a temporary data folder); a child process is the browser: it sends three POST /v1/sync
// of about 32 MiB over loopback, and after each answer this process measures itself, once the
// request thread has ended and again once the heap has been handed back (kHeapReleaseDelay
// after the pass):
//   1. a browser joins with its tree;
//   2. a second browser joins with the same tree;
//   3. the first browser again, with one link renamed.
// Resident is VmRSS (and RssAnon, the heap's part of it), each also as a multiple of the body's
// size; the live heap, mallinfo2's bytes in use (arenas plus mmapped chunks), is shown beside
// them, but it counts reserved pages that were never touched, so resident against it says
// little. At the end, one malloc_trim(0) by hand shows what was still there to give back and
// what that costs.
//
// Usage: memory_return_bench [MiB]   (body size, default 32; at most 32, the report cap)
// Try GLIBC_TUNABLES=glibc.malloc.arena_max=N to see the effect of fewer arenas.
#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "core/core.h"
#include "model/tree_json.h"
#include "platform/http/http_server.h"
#include "platform/json/json_writer.h"
#include "platform/os/heap_release.h"
#include "server/extension_api.h"
#include "server/extension_server.h"
#include "report_body.h"
#include "tree_gen.h"

namespace {

using namespace wendle;
using bench::report_body;
constexpr double kMiB = 1024.0 * 1024.0;

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
  return -1;
}

struct Figures {
  double rss = 0, anon = 0, live = 0;
};

Figures measure() {
  const struct mallinfo2 m = mallinfo2();
  return Figures{status_kib("VmRSS") / 1024.0, status_kib("RssAnon") / 1024.0,
                 static_cast<double>(m.uordblks + m.hblkhd) / kMiB};
}

// With the body's size in MiB, 0 before the first report.
void print_row(const std::string& what, const Figures& f, double body_mib) {
  std::printf("  %-38s %7.0f %7.0f %7.0f  %9.2f %9.2f\n", what.c_str(), f.rss, f.anon, f.live,
              body_mib > 0 ? f.rss / body_mib : 0, body_mib > 0 ? f.anon / body_mib : 0);
}

// One POST /v1/sync over a connection of its own; the answer's text, or "" on failure.
std::string post_sync(std::uint16_t port, const std::string& body) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return "";
  std::string out =
      "POST /v1/sync HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Wendle: 1\r\n"
      "Content-Type: application/json\r\nConnection: close\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  for (std::size_t at = 0; at < out.size();) {
    const ssize_t n = send(fd, out.data() + at, out.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return "";
    at += static_cast<std::size_t>(n);
  }
  std::string answer;
  char buf[65536];
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, n);
  close(fd);
  return answer;
}

// The renamed link: the first link found, depth first.
bool rename_first_link(NodeList& list) {
  for (Node& n : list) {
    if (n.u) {
      n.t += " (renamed)";
      return true;
    }
    if (n.c && rename_first_link(*n.c)) return true;
  }
  return false;
}

// The browser's side, in the child: sends the three reports, one per go-ahead.
[[noreturn]] void browser(int from_server, int to_server, double mib) {
  std::uint16_t port = 0;
  if (read(from_server, &port, sizeof port) != sizeof port) _exit(1);
  // Links for the size asked, from the size per link of a smaller tree, then fitted.
  const double target = std::min(mib * kMiB, MAX_REPORT_BYTES - 4096.0);
  auto body_size = [](std::size_t n) {
    return static_cast<double>(
        report_body("b1a7c0de-0001", "Chrome", bench::TreeGen(7).tree(n)).size());
  };
  auto links = static_cast<std::size_t>(target / (body_size(20000) / 20000));
  for (double size; (size = body_size(links)) > target;)
    links = static_cast<std::size_t>(static_cast<double>(links) * target / size * 0.999);
  Tree tree = bench::TreeGen(7).tree(links);
  const char* const steps[][2] = {
      {"b1a7c0de-0001", "Chrome"}, {"b1a7c0de-0002", "Firefox"}, {"b1a7c0de-0001", "Chrome"}};
  for (int k = 0; k < 3; ++k) {
    if (k == 2) rename_first_link(tree.bar);
    std::string body = report_body(steps[k][0], steps[k][1], tree);
    const double body_mib = static_cast<double>(body.size()) / kMiB;
    const auto t0 = std::chrono::steady_clock::now();
    const std::string answer = post_sync(port, body);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    body = {};
    const std::size_t at = answer.find("\"status\":\"");
    const std::string status = at == std::string::npos ? "none" : answer.substr(at + 10, 2);
    char line[128];
    std::snprintf(line, sizeof line, "%.1f MiB, %zu links, \"%s…\" in %.0f ms", body_mib, links,
                  status.c_str(), ms);
    const std::size_t len = std::string_view(line).size();
    if (write(to_server, &body_mib, sizeof body_mib) != sizeof body_mib ||
        write(to_server, &len, sizeof len) != sizeof len || write(to_server, line, len) < 0)
      _exit(1);
    char go = 0;
    if (read(from_server, &go, 1) != 1) _exit(1);
  }
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const double mib = argc > 1 ? std::atof(argv[1]) : 32;
  int to_browser[2], from_browser[2];
  if (pipe(to_browser) != 0 || pipe(from_browser) != 0) return 1;
  // The browser forks first, so that its trees and bodies are never in this process.
  const pid_t child = fork();
  if (child == 0) browser(to_browser[0], from_browser[1], mib);

  std::string templ = (std::filesystem::temp_directory_path() / "wendle-memory-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) return 1;
  const std::filesystem::path dir = templ;
  std::filesystem::create_directories(dir / "backups");
  init_core(dir, State{}, false);
  auto server = HttpServer::listen(0);
  if (!server) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  const std::uint16_t port = (*server)->port();
  std::thread([s = std::move(*server)]() mutable { serve_extensions(std::move(s)); }).detach();

  const char* tunables = std::getenv("GLIBC_TUNABLES");
  std::printf("extension server, three reports (GLIBC_TUNABLES=%s)\n", tunables ? tunables : "");
  std::printf("  %-38s %7s %7s %7s  %9s %9s\n", "MiB after", "VmRSS", "RssAnon", "live",
              "RSS/body", "anon/body");
  print_row("start", measure(), 0);
  if (write(to_browser[1], &port, sizeof port) != sizeof port) return 1;
  const char* const names[] = {"1 a browser joins", "2 a second, same tree",
                               "3 the first, renamed"};
  const auto released = kHeapReleaseDelay + std::chrono::seconds(1);
  double body_mib = 0;
  for (const char* name : names) {
    std::size_t len = 0;
    if (read(from_browser[0], &body_mib, sizeof body_mib) != sizeof body_mib ||
        read(from_browser[0], &len, sizeof len) != sizeof len)
      return 1;
    std::string what(len, '\0');
    if (read(from_browser[0], what.data(), len) != static_cast<ssize_t>(len)) return 1;
    // The request thread answers before it ends and frees what it holds.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    print_row(std::string(name) + ", 0.5 s", measure(), body_mib);
    std::this_thread::sleep_for(released - std::chrono::milliseconds(500));
    print_row(std::string(name) + ", " + std::to_string(released.count() / 1000) + " s",
              measure(), body_mib);
    std::printf("    (%s)\n", what.c_str());
    if (write(to_browser[1], "g", 1) != 1) return 1;
  }
  waitpid(child, nullptr, 0);

  const auto t0 = std::chrono::steady_clock::now();
  malloc_trim(0);
  const double trim_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  print_row("after one more malloc_trim(0) by hand", measure(), body_mib);
  std::printf("  that malloc_trim took %.1f ms\n", trim_ms);
  std::filesystem::remove_all(dir);
  return 0;
}
