#include "platform/http/socket_owner.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>

#include "platform/http/socket_owner_for_tests.h"
#include "platform/os/ascii.h"
#include "platform/os/posix_file.h"

namespace wendle {
namespace http_detail {
namespace {

// One end of a TCP socket as the kernel's tables show it: the address as 4 words in network
// order (an IPv4 address in the first), the port in host order.
struct TcpEnd {
  int family = AF_INET;
  std::array<std::uint32_t, 4> address{};
  std::uint16_t port = 0;

  bool operator==(const TcpEnd&) const = default;
};

// A socket found in the kernel's tables: its owner, and whether a process still holds it (a
// closed socket that lingers, in TIME_WAIT or orphaned, has no inode and claims uid 0).
struct Found {
  uid_t uid = 0;
  bool held = false;
};

TcpEnd end_of(const sockaddr_storage& address) {
  TcpEnd end;
  end.family = address.ss_family;
  if (address.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    std::memcpy(end.address.data(), &in6.sin6_addr, sizeof in6.sin6_addr);
    end.port = ntohs(in6.sin6_port);
    // A dual-stack socket sees an IPv4 peer as ::ffff:a.b.c.d; that peer's socket is an IPv4 one.
    if (end.address[0] == 0 && end.address[1] == 0 && end.address[2] == htonl(0xffff)) {
      end.family = AF_INET;
      end.address = {end.address[3], 0, 0, 0};
    }
  } else {
    const auto& in4 = reinterpret_cast<const sockaddr_in&>(address);
    end.address[0] = in4.sin_addr.s_addr;
    end.port = ntohs(in4.sin_port);
  }
  return end;
}

// The two ends of an accepted connection as (client's local end, client's remote end).
Result<std::pair<TcpEnd, TcpEnd>> client_ends(int fd) {
  sockaddr_storage local{};
  sockaddr_storage peer{};
  socklen_t local_length = sizeof local;
  socklen_t peer_length = sizeof peer;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_length) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0)
    return fail(std::string("cannot read the connection's addresses: ") + error_text(errno));
  if (local.ss_family != AF_INET && local.ss_family != AF_INET6)
    return fail("the connection is not a TCP/IP one");
  return std::pair{end_of(peer), end_of(local)};
}

// How well a listener's address takes connections to 127.0.0.1: the most specific one wins, as
// in the kernel; 0 when it takes none.
int loopback_rank(const TcpEnd& listener) {
  const auto& a = listener.address;
  if (listener.family == AF_INET) {
    if (a[0] == htonl(INADDR_LOOPBACK)) return 4;
    return a[0] == htonl(INADDR_ANY) ? 3 : 0;
  }
  if (a[0] != 0 || a[1] != 0) return 0;
  if (a[2] == htonl(0xffff) && a[3] == htonl(INADDR_LOOPBACK)) return 2;
  return a[2] == 0 && a[3] == 0 ? 1 : 0;
}

// The listener of a port that a connection to 127.0.0.1 reaches, from the listeners offered.
struct ReachedListener {
  explicit ReachedListener(std::uint16_t p) : port(p) {}

  std::uint16_t port;
  std::optional<uid_t> uid;
  int rank = 0;

  void offer(const TcpEnd& listener, uid_t owner) {
    const int r = listener.port == port ? loopback_rank(listener) : 0;
    if (r > rank) {
      rank = r;
      uid = owner;
    }
  }
};

// ---- sock_diag ----

// One socket for the whole process, asked by one thread at a time: opening a socket for each
// question would cost a third of the question.
class DiagSocket {
 public:
  static DiagSocket& shared() {
    static auto* socket = new DiagSocket();  // never closed: a request thread may outlive exit
    return *socket;
  }

  // Sends one request and hands every inet_diag_msg of the answer to `each`.
  Status ask(const inet_diag_req_v2& request, bool dump,
             const std::function<void(const inet_diag_msg&)>& each) {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) open();  // again after a failure: descriptors may have run out for a moment
    if (fd_ < 0) return fail(std::string("cannot open sock_diag: ") + error_text(errno));
    struct {
      nlmsghdr header;
      inet_diag_req_v2 body;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags =
        static_cast<std::uint16_t>(NLM_F_REQUEST | (dump ? NLM_F_DUMP : 0));
    message.header.nlmsg_seq = ++sequence_;
    message.body = request;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd_, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) < 0)
      return fail(std::string("cannot ask sock_diag: ") + error_text(errno));
    alignas(nlmsghdr) char buffer[16384];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(std::string("no answer from sock_diag: ") + error_text(errno));
      }
      const auto size = static_cast<std::size_t>(n);
      for (std::size_t at = 0; at + sizeof(nlmsghdr) <= size;) {
        const auto* h = reinterpret_cast<const nlmsghdr*>(buffer + at);
        if (h->nlmsg_len < sizeof(nlmsghdr) || h->nlmsg_len > size - at) break;
        at += NLMSG_ALIGN(h->nlmsg_len);
        // What is left of an answer that came too late for an earlier question.
        if (h->nlmsg_seq != sequence_) continue;
        if (h->nlmsg_type == NLMSG_DONE) return {};
        if (h->nlmsg_type == NLMSG_ERROR) {
          if (h->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr)))
            return fail("sock_diag: a short error");
          const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
          return fail("sock_diag: " + error_text(-error->error));
        }
        if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
            h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
          continue;
        each(*static_cast<const inet_diag_msg*>(NLMSG_DATA(h)));
        if (!dump) return {};
      }
    }
  }

 private:
  DiagSocket() = default;

  void open() {
    fd_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    // The kernel answers at once; a reply that never comes must not hold the caller.
    timeval limit{1, 0};
    if (fd_ >= 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }

  std::mutex mutex_;
  int fd_ = -1;
  std::uint32_t sequence_ = 0;
};

inet_diag_req_v2 diag_request(int family) {
  inet_diag_req_v2 request{};
  request.sdiag_family = static_cast<std::uint8_t>(family);
  request.sdiag_protocol = IPPROTO_TCP;
  request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  return request;
}

TcpEnd source_of(const inet_diag_msg& m) {
  TcpEnd end;
  end.family = m.idiag_family;
  std::memcpy(end.address.data(), m.id.idiag_src, sizeof m.id.idiag_src);
  if (end.family == AF_INET) end.address = {end.address[0], 0, 0, 0};
  end.port = ntohs(m.id.idiag_sport);
  return end;
}

Result<Found> diag_socket(const TcpEnd& local, const TcpEnd& remote) {
  inet_diag_req_v2 request = diag_request(local.family);
  request.idiag_states = ~0U;
  request.id.idiag_sport = htons(local.port);
  request.id.idiag_dport = htons(remote.port);
  std::memcpy(request.id.idiag_src, local.address.data(), sizeof request.id.idiag_src);
  std::memcpy(request.id.idiag_dst, remote.address.data(), sizeof request.id.idiag_dst);
  std::optional<Found> found;
  Status asked = DiagSocket::shared().ask(request, false, [&](const inet_diag_msg& m) {
    if (source_of(m) == local && ntohs(m.id.idiag_dport) == remote.port)
      found = Found{m.idiag_uid, m.idiag_inode != 0};
  });
  if (!asked) return asked.failure();
  if (!found) return fail("sock_diag answered with another socket");
  return *found;
}

Result<std::optional<uid_t>> diag_listener(std::uint16_t port) {
  ReachedListener reached(port);
  for (int family : {AF_INET, AF_INET6}) {
    inet_diag_req_v2 request = diag_request(family);
    request.idiag_states = 1U << TCP_LISTEN;
    Status asked = DiagSocket::shared().ask(
        request, true, [&](const inet_diag_msg& m) { reached.offer(source_of(m), m.idiag_uid); });
    if (!asked) return asked.failure();
  }
  return reached.uid;
}

// ---- /proc/net/tcp ----

// One line of /proc/net/tcp or tcp6: "sl local rem st ... uid timeout inode ...", addresses as
// hex words "0100007F:B893".
struct ProcLine {
  TcpEnd local;
  TcpEnd remote;
  unsigned state = 0;
  Found owner;
};

std::optional<std::uint32_t> hex_word(std::string_view text) {
  std::uint32_t value = 0;
  if (text.empty() || text.size() > 8) return std::nullopt;
  for (char c : text) {
    const int digit = hex_digit_value(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

std::optional<TcpEnd> proc_end(std::string_view text, int family) {
  const std::size_t colon = text.find(':');
  const std::size_t words = family == AF_INET ? 1 : 4;
  if (colon != words * 8) return std::nullopt;
  TcpEnd end;
  end.family = family;
  for (std::size_t i = 0; i < words; ++i) {
    auto word = hex_word(text.substr(i * 8, 8));
    if (!word) return std::nullopt;
    end.address[i] = *word;  // printed as the word in memory, i.e. already in network order
  }
  auto port = hex_word(text.substr(colon + 1));
  if (!port || *port > 0xffff) return std::nullopt;
  end.port = static_cast<std::uint16_t>(*port);
  return end;
}

std::optional<ProcLine> proc_line(std::string_view line, int family) {
  // sl, local, rem, st, tx:rx, tr:tm, retrnsmt, uid, timeout, inode
  std::array<std::string_view, 10> fields;
  for (std::string_view& field : fields) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    line.remove_prefix(start);
    field = line.substr(0, line.find(' '));
    line.remove_prefix(field.size());
  }
  auto local = proc_end(fields[1], family);
  auto remote = proc_end(fields[2], family);
  auto state = hex_word(fields[3]);
  auto uid = parse_decimal_u64(fields[7]);
  auto inode = parse_decimal_u64(fields[9]);
  if (!local || !remote || !state || !uid || !inode) return std::nullopt;
  return ProcLine{*local, *remote, *state, Found{static_cast<uid_t>(*uid), *inode != 0}};
}

// Hands every line of the table of `family` to `each`.
Status each_proc_line(int family, const std::function<void(const ProcLine&)>& each) {
  auto table = read_whole_file(family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6");
  if (!table) return table.failure();
  std::string_view text = *table;
  std::string_view line;
  take_line(text, line);  // the column titles
  while (take_line(text, line))
    if (auto parsed = proc_line(line, family)) each(*parsed);
  return {};
}

Result<Found> proc_socket(const TcpEnd& local, const TcpEnd& remote) {
  std::optional<Found> found;
  Status read = each_proc_line(local.family, [&](const ProcLine& line) {
    if (!found && line.local == local && line.remote == remote) found = line.owner;
  });
  if (!read) return read.failure();
  if (!found) return fail("no such connection in /proc/net/tcp");
  return *found;
}

Result<std::optional<uid_t>> proc_listener(std::uint16_t port) {
  ReachedListener reached(port);
  for (int family : {AF_INET, AF_INET6}) {
    // A system without IPv6 has no tcp6 table, and no IPv6 listeners either.
    (void)each_proc_line(family, [&](const ProcLine& line) {
      if (line.state == TCP_LISTEN) reached.offer(line.local, line.owner.uid);
    });
  }
  return reached.uid;
}

Result<Found> client_socket(int fd, std::optional<OwnerSource> only) {
  auto ends = client_ends(fd);
  if (!ends) return ends.failure();
  const auto& [local, remote] = *ends;
  if (only == OwnerSource::proc_net) return proc_socket(local, remote);
  auto found = diag_socket(local, remote);
  // A kernel without inet_diag fails every question; the table always answers.
  if (!found && !only) return proc_socket(local, remote);
  return found;
}

Result<uid_t> owner_of(const Result<Found>& found) {
  if (!found) return found.failure();
  if (!found->held) return fail("the client has closed its end of the connection");
  return found->uid;
}

}  // namespace

Result<uid_t> connection_owner_uid_via(OwnerSource source, int fd) {
  return owner_of(client_socket(fd, source));
}

Result<std::optional<uid_t>> loopback_listener_uid_via(OwnerSource source, std::uint16_t port) {
  return source == OwnerSource::sock_diag ? diag_listener(port) : proc_listener(port);
}

}  // namespace http_detail

using http_detail::OwnerSource;

Result<uid_t> connection_owner_uid(int fd) {
  return http_detail::owner_of(http_detail::client_socket(fd, std::nullopt));
}

Result<std::optional<uid_t>> loopback_listener_uid(std::uint16_t port) {
  auto owner = loopback_listener_uid_via(OwnerSource::sock_diag, port);
  if (owner) return owner;
  return loopback_listener_uid_via(OwnerSource::proc_net, port);
}

}  // namespace wendle
