// Who owns a loopback connection or listener, asked of the real kernel through each of its two
// tables, with sockets of this user and of another one.
#include "platform/http/socket_owner.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/http/socket_owner_for_tests.h"
#include "support/other_user_socket.h"

namespace wendle {
namespace {

using http_detail::OwnerSource;
using test::kOtherUid;

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

sockaddr_storage address(int family, const char* text, std::uint16_t port) {
  sockaddr_storage a{};
  if (family == AF_INET) {
    auto& in4 = reinterpret_cast<sockaddr_in&>(a);
    in4.sin_family = AF_INET;
    in4.sin_port = htons(port);
    ::inet_pton(AF_INET, text, &in4.sin_addr);
  } else {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(a);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(port);
    ::inet_pton(AF_INET6, text, &in6.sin6_addr);
  }
  return a;
}

socklen_t length_of(int family) {
  return family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
}

// Binds `fd` to text:port (port 0: any) and gives the port, or 0.
std::uint16_t bind_to(int fd, int family, const char* text, std::uint16_t port = 0) {
  sockaddr_storage a = address(family, text, port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), length_of(family)) != 0) return 0;
  socklen_t length = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  return ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in&>(a).sin_port
                                 : reinterpret_cast<sockaddr_in6&>(a).sin6_port);
}

bool connect_to(int fd, int family, const char* text, std::uint16_t port) {
  sockaddr_storage a = address(family, text, port);
  return ::connect(fd, reinterpret_cast<sockaddr*>(&a), length_of(family)) == 0;
}

const char* name_of(OwnerSource source) {
  return source == OwnerSource::sock_diag ? "sock_diag" : "/proc/net/tcp";
}

TEST(SocketOwner, NamesTheUserOfTheClientEnd) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's socket needs root";
  const std::function<Result<uid_t>(int)> lookups[] = {
      [](int fd) { return http_detail::connection_owner_uid_via(OwnerSource::sock_diag, fd); },
      [](int fd) { return http_detail::connection_owner_uid_via(OwnerSource::proc_net, fd); },
      connection_owner_uid,
  };
  const char* names[] = {"sock_diag", "/proc/net/tcp", "connection_owner_uid"};
  struct Network {
    const char* what;
    int listener_family;
    const char* listener_address;
    int client_family;
    const char* client_address;
  };
  const Network networks[] = {
      {"IPv4", AF_INET, "127.0.0.1", AF_INET, "127.0.0.1"},
      // The accepted socket shows its IPv4 peer as ::ffff:127.0.0.1.
      {"IPv4 to a dual-stack listener", AF_INET6, "::", AF_INET, "127.0.0.1"},
      {"IPv6", AF_INET6, "::1", AF_INET6, "::1"},
  };
  struct Case {
    const char* what;
    bool other_user;
    bool client_closes;
    std::optional<uid_t> owner;  // none: the lookup fails
  };
  const Case cases[] = {
      {"this user's client", false, false, ::geteuid()},
      {"another user's client", true, false, kOtherUid},
      {"a client that has closed its end", true, true, std::nullopt},
  };
  for (const Network& n : networks) {
    Fd listener(::socket(n.listener_family, SOCK_STREAM, 0));
    const std::uint16_t port = bind_to(listener.fd, n.listener_family, n.listener_address);
    if (port == 0 && n.listener_family == AF_INET6) {
      std::fprintf(stderr, "no IPv6 here: %s not tried\n", n.what);
      continue;
    }
    ASSERT_NE(port, 0) << n.what;
    ASSERT_EQ(::listen(listener.fd, 8), 0);
    for (std::size_t k = 0; k < std::size(lookups); ++k) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(n.what) + ", " + names[k] + ": " + c.what);
        Fd client(c.other_user ? test::other_user_socket(n.client_family)
                               : ::socket(n.client_family, SOCK_STREAM, 0));
        ASSERT_GE(client.fd, 0);
        ASSERT_TRUE(connect_to(client.fd, n.client_family, n.client_address, port));
        Fd accepted(::accept(listener.fd, nullptr, nullptr));
        ASSERT_GE(accepted.fd, 0);
        if (c.client_closes) {
          ::close(client.fd);
          client.fd = -1;
        }
        Result<uid_t> owner = lookups[k](accepted.fd);
        if (c.owner) {
          ASSERT_TRUE(owner) << owner.error();
          EXPECT_EQ(*owner, *c.owner);
        } else {
          EXPECT_FALSE(owner) << *owner;
        }
      }
    }
  }
}

TEST(SocketOwner, NamesTheUserOfTheListenerThatLoopbackReaches) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's socket needs root";
  struct Case {
    const char* what;
    bool other_user;
    int family;
    const char* address;
    bool listens;
    std::optional<uid_t> owner;  // none: nothing that loopback reaches listens there
  };
  const Case cases[] = {
      {"this user's listener on 127.0.0.1", false, AF_INET, "127.0.0.1", true, ::geteuid()},
      {"another user's listener on 127.0.0.1", true, AF_INET, "127.0.0.1", true, kOtherUid},
      {"another user's listener on any address", true, AF_INET, "0.0.0.0", true, kOtherUid},
      {"another user's listener on 127.0.0.2", true, AF_INET, "127.0.0.2", true, std::nullopt},
      {"a socket bound to 127.0.0.1 that does not listen", true, AF_INET, "127.0.0.1", false,
       std::nullopt},
      // last: a machine without IPv6 skips it
      {"another user's listener on the IPv6 any address", true, AF_INET6, "::", true, kOtherUid},
  };
  for (OwnerSource source : {OwnerSource::sock_diag, OwnerSource::proc_net}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name_of(source)) + ": " + c.what);
      Fd socket(c.other_user ? test::other_user_socket(c.family)
                             : ::socket(c.family, SOCK_STREAM, 0));
      ASSERT_GE(socket.fd, 0);
      const std::uint16_t port = bind_to(socket.fd, c.family, c.address);
      if (port == 0 && c.family == AF_INET6) GTEST_SKIP() << "no IPv6 here";
      ASSERT_NE(port, 0);
      if (c.listens) {
        ASSERT_EQ(::listen(socket.fd, 8), 0);
      }
      auto owner = http_detail::loopback_listener_uid_via(source, port);
      ASSERT_TRUE(owner) << owner.error();
      EXPECT_EQ(*owner, c.owner);
      if (source == OwnerSource::sock_diag) {
        EXPECT_EQ(loopback_listener_uid(port).value(), c.owner);
      }
    }
  }
}

}  // namespace
}  // namespace wendle
