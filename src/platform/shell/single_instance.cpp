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
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "platform/os/detached_thread.h"
#include "platform/os/private_folder.h"

namespace wendle::shell {
namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) close(fd_);
      fd_ = other.release();
    }
    return *this;
  }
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

Claim unguarded(std::string why) { return Claim{ClaimOutcome::unguarded, {}, {}, std::move(why)}; }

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

// A socket that only an instance of ours can have put there: ours, reachable by this user
// alone, and under no other name. Where hard links to other users' files are allowed, a link
// to another listener of this user (a bus daemon's socket, say) is ours too, but has a second
// name or the other listener's wider mode.
bool is_trusted_socket(const struct stat& st) {
  return is_our_socket(st) && st.st_nlink == 1 && (st.st_mode & 077) == 0;
}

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

// Hands over to a socket of ours at `path` that someone of ours listens on.
Contact contact(const std::string& path, std::string_view message, std::string& why) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return Contact::nobody_there;
    why = errno_text("lstat " + path);
    return Contact::failed;
  }
  // A link, a file or a socket of another user: never followed, contacted or removed.
  if (!is_our_socket(st)) {
    why = path + " is not a socket of this user";
    return Contact::failed;
  }
  if (!is_trusted_socket(st)) {
    why = path + " is not a private socket of this user alone";
    return Contact::failed;
  }
  return hand_over(path, message, why);
}

bool hand_over_to_any(const GuardPlaces& places, std::string_view message, std::string& why) {
  why.clear();
  auto tried = [&](const std::string& path) {
    std::string failed;
    if (contact(path, message, failed) == Contact::sent) return true;
    if (!failed.empty()) why += (why.empty() ? "" : "; ") + failed;
    return false;
  };
  if (tried(places.socket_path)) return true;
  for (const std::string& path : places.private_paths)
    if (tried(path)) return true;
  return false;
}

// Makes room for our socket at `path`: nothing is there, or a leftover of ours that nobody
// listens on, which is removed.
bool clear_leftover(const std::string& path, std::string& why) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    why = errno_text("lstat " + path);
    return false;
  }
  if (!is_our_socket(st)) {
    why = path + " is not a socket of this user";
    return false;
  }
  sockaddr_un addr{};
  Fd probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!to_address(path, addr) || probe.get() < 0) {
    why = errno_text("socket " + path);
    return false;
  }
  if (connect(probe.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0 ||
      (errno != ECONNREFUSED && errno != ENOENT)) {
    why = "another listener of this user is at " + path;
    return false;
  }
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    why = errno_text("unlink " + path);
    return false;
  }
  return true;
}

// A listening socket at `path` (which must be free) that only its owner can reach.
Fd bind_listening(const std::string& path, std::string& why) {
  sockaddr_un addr{};
  Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Linux gives the bound file the socket's own mode less the umask: 0600 from its first
  // moment, before the chmod below (which stays for systems that do not).
  if (!to_address(path, addr) || fd.get() < 0 || fchmod(fd.get(), 0600) != 0 ||
      bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
    why = errno_text("bind " + path);
    return Fd();
  }
  if (chmod(path.c_str(), 0600) != 0 || listen(fd.get(), 16) != 0) {
    why = errno_text("listen " + path);
    unlink(path.c_str());
    return Fd();
  }
  return fd;
}

// In the shared folder of the agreed path: bound inside a fresh folder of our own, made ours
// alone, then linked into place, so no moment exists in which another user could connect, and
// link never replaces a path.
Fd listen_shared(const std::string& path, std::string& why) {
  std::string parent = path.substr(0, path.find_last_of('/') + 1);
  if (parent.empty()) parent = "./";
  std::string folder = parent + ".si-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) {
    why = errno_text("mkdtemp");
    return Fd();
  }
  std::string staged = folder + "/s";
  Fd fd = bind_listening(staged, why);
  struct stat staged_st {};
  bool linked = fd.get() >= 0 && lstat(staged.c_str(), &staged_st) == 0 &&
                link(staged.c_str(), path.c_str()) == 0;
  if (fd.get() >= 0 && !linked) why = errno_text("link " + path);
  unlink(staged.c_str());
  rmdir(folder.c_str());
  if (!linked) return Fd();
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !is_our_socket(st) || (st.st_mode & 077) != 0 ||
      st.st_ino != staged_st.st_ino || st.st_dev != staged_st.st_dev) {
    why = path + " did not end up as our private socket";
    return Fd();
  }
  return fd;
}

// Only this user can put anything into the folder of `path`, or take anything out.
bool in_private_folder(const std::string& path) {
  std::string folder = path.substr(0, path.find_last_of('/'));
  struct stat st {};
  return !folder.empty() && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == geteuid() && (st.st_mode & 022) == 0;
}

Claim listen_somewhere(const GuardPlaces& places, std::function<void(Handover)> on_handover,
                       HandoverLimits limits, std::string why) {
  auto note = [&why](const std::string& more) {
    if (!more.empty()) why += (why.empty() ? "" : "; ") + more;
  };
  Fd fd;
  std::string at;
  std::string failed;
  if (clear_leftover(places.socket_path, failed)) fd = listen_shared(places.socket_path, failed);
  if (fd.get() >= 0) at = places.socket_path;
  note(failed);
  for (const std::string& path : places.private_paths) {
    if (fd.get() >= 0) break;
    failed.clear();
    if (!in_private_folder(path))
      failed = path + " is not in a folder of this user alone";
    else if (clear_leftover(path, failed))
      fd = bind_listening(path, failed);
    if (fd.get() >= 0) at = path;
    note(failed);
  }
  if (fd.get() < 0) return unguarded(why);

  auto state = std::make_shared<Listening>();
  state->on_handover = std::move(on_handover);
  state->limits = limits;
  int listen_fd = fd.release();
  Status started = start_detached_thread([listen_fd, state] { accept_loop(listen_fd, state); });
  if (!started) {
    close(listen_fd);
    unlink(at.c_str());
    return unguarded(started.error());
  }
  Claim claim;
  claim.outcome = ClaimOutcome::listening;
  claim.at = std::move(at);
  claim.why = std::move(why);
  return claim;
}

}  // namespace

Claim claim_single_instance(const GuardPlaces& places, std::string_view message,
                            std::function<void(Handover)> on_handover, HandoverLimits limits) {
  std::string why;
  if (hand_over_to_any(places, message, why)) return Claim{ClaimOutcome::handed_over, {}, {}, {}};
  if (places.folder.empty()) return listen_somewhere(places, std::move(on_handover), limits, why);

  (void)create_private_folders(places.folder);  // as setup would a moment later
  std::optional<FolderLock> lock;
  // The holder may be starting up, or may listen where this start cannot see it yet; when it
  // ends meanwhile, this start takes its place.
  const auto deadline = std::chrono::steady_clock::now() + limits.hand_over_wait;
  while (true) {
    Result<std::optional<FolderLock>> taken = FolderLock::try_alone_or_held(places.folder);
    if (!taken) {
      why += (why.empty() ? "" : "; ") + taken.error();  // on without it, as without the guard
      break;
    }
    if (taken->has_value()) {
      lock.emplace(std::move(**taken));
      break;
    }
    // A lock that another user took on a folder they can read is no instance of ours: it must
    // not keep this start from running, so the start goes on without the lock.
    if (FolderLock::held_by_others_only(places.folder)) {
      why += (why.empty() ? "" : "; ") + places.folder.string() + " is held by another user";
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return Claim{ClaimOutcome::held_elsewhere, {}, {}, why};
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (hand_over_to_any(places, message, why)) return Claim{ClaimOutcome::handed_over, {}, {}, {}};
  }
  Claim claim = listen_somewhere(places, std::move(on_handover), limits, why);
  if (lock) claim.lock.emplace(std::move(*lock));
  return claim;
}

}  // namespace wendle::shell
