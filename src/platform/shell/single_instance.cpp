#include "platform/shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "platform/os/detached_thread.h"

namespace wendle::shell {
namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

Claim unguarded(std::string why) { return Claim{ClaimOutcome::unguarded, std::move(why)}; }

std::string errno_text(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

bool to_address(const std::string& path, sockaddr_un& addr) {
  addr = {};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

std::optional<uid_t> peer_uid(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
  return cred.uid;
}

bool is_our_socket(const struct stat& st) { return S_ISSOCK(st.st_mode) && st.st_uid == geteuid(); }

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

enum class Contact { sent, nobody_there, failed };

// Non-blocking connect: a listener that never accepts must not hold this start.
Contact hand_over(const std::string& path, std::string_view message, std::string& why) {
  sockaddr_un addr{};
  if (!to_address(path, addr)) {
    why = "socket path too long";
    return Contact::failed;
  }
  Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) {
    why = errno_text("socket");
    return Contact::failed;
  }
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
    if (errno == ECONNREFUSED || errno == ENOENT) return Contact::nobody_there;
    why = errno_text("connect");
    return Contact::failed;
  }
  // The path may have been swapped since it was checked; the listener's credentials decide.
  if (peer_uid(fd.get()) != geteuid()) {
    why = "the listener belongs to another user";
    return Contact::failed;
  }
  int flags = fcntl(fd.get(), F_GETFL);
  timeval timeout{2, 0};
  if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0 ||
      setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout)) != 0 ||
      !send_all(fd.get(), message)) {
    why = errno_text("send");
    return Contact::failed;
  }
  return Contact::sent;
}

struct Listening {
  std::function<void(Handover)> on_handover;
  HandoverLimits limits;
  std::atomic<std::size_t> pending{0};
};

// The whole message within the deadline and the cap, or nothing.
std::optional<std::string> read_message(int fd, const HandoverLimits& limits) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return std::nullopt;
  auto deadline = std::chrono::steady_clock::now() + limits.read_deadline;
  std::string message;
  char buf[16384];
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    int rc = poll(&p, 1, static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return std::nullopt;
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return message;
    if (message.size() + static_cast<std::size_t>(n) > limits.max_bytes) return std::nullopt;
    message.append(buf, static_cast<std::size_t>(n));
  }
}

void accept_loop(int listen_fd, const std::shared_ptr<Listening>& state) {
  while (true) {
    int conn = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors or memory: wait for some to come back rather than spin.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    Fd owned(conn);
    if (peer_uid(conn) != geteuid()) continue;
    if (state->pending.fetch_add(1) >= state->limits.max_pending) {
      state->pending.fetch_sub(1);
      continue;
    }
    int fd = owned.release();
    Status started = start_detached_thread([fd, state] {
      Fd conn_fd(fd);
      std::optional<std::string> message = read_message(fd, state->limits);
      state->pending.fetch_sub(1);
      if (message) state->on_handover(decode_handover(*message));
    });
    if (!started) {
      close(fd);
      state->pending.fetch_sub(1);
    }
  }
}

Claim listen_on(const std::string& path, std::function<void(Handover)> on_handover,
                HandoverLimits limits) {
  // Bind inside a fresh folder of our own, make the socket ours alone, then link it into place:
  // no moment exists in which another user could connect, and link never replaces a path.
  std::string parent = path.substr(0, path.find_last_of('/') + 1);
  if (parent.empty()) parent = "./";
  std::string folder = parent + ".si-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) return unguarded(errno_text("mkdtemp"));
  std::string staged = folder + "/s";
  auto clean_up = [&] {
    unlink(staged.c_str());
    rmdir(folder.c_str());
  };
  sockaddr_un addr{};
  Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  struct stat staged_st {};
  if (!to_address(staged, addr) || fd.get() < 0 ||
      bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 ||
      chmod(staged.c_str(), 0600) != 0 || listen(fd.get(), 16) != 0 ||
      lstat(staged.c_str(), &staged_st) != 0) {
    Claim c = unguarded(errno_text("listen"));
    clean_up();
    return c;
  }
  if (link(staged.c_str(), path.c_str()) != 0) {
    Claim c = unguarded(errno_text("link"));  // another start was quicker
    clean_up();
    return c;
  }
  clean_up();
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !is_our_socket(st) || (st.st_mode & 077) != 0 ||
      st.st_ino != staged_st.st_ino || st.st_dev != staged_st.st_dev)
    return unguarded("the socket path did not end up as our private socket");
  auto state = std::make_shared<Listening>();
  state->on_handover = std::move(on_handover);
  state->limits = limits;
  int listen_fd = fd.release();
  Status started = start_detached_thread([listen_fd, state] { accept_loop(listen_fd, state); });
  if (!started) {
    close(listen_fd);
    unlink(path.c_str());
    return unguarded(started.error());
  }
  return Claim{ClaimOutcome::listening, {}};
}

}  // namespace

Claim claim_single_instance(const std::string& path, std::string_view message,
                            std::function<void(Handover)> on_handover, HandoverLimits limits) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    // A link, a file or a socket of another user: never followed, contacted or removed.
    if (!is_our_socket(st)) return unguarded("the socket path is not a socket of this user");
    std::string why;
    switch (hand_over(path, message, why)) {
      case Contact::sent:
        return Claim{ClaimOutcome::handed_over, {}};
      case Contact::failed:
        return unguarded(why);
      case Contact::nobody_there:
        break;
    }
    // A leftover of an instance that ended: removed only while it is still our socket.
    if (lstat(path.c_str(), &st) == 0) {
      if (!is_our_socket(st)) return unguarded("the socket path changed under us");
      if (unlink(path.c_str()) != 0 && errno != ENOENT) return unguarded(errno_text("unlink"));
    }
  } else if (errno != ENOENT) {
    return unguarded(errno_text("lstat"));
  }
  return listen_on(path, std::move(on_handover), limits);
}

}  // namespace wendle::shell
