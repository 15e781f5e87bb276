// The single-instance guard at the socket layer, with raw clients and, for the other-user
// cases, child processes that have switched to `nobody`. Needs root for those.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/folder_lock.h"
#include "platform/shell/shell.h"
#include "platform/shell/single_instance.h"
#include "support/temp_dir.h"

namespace wendle {
namespace {

using namespace std::chrono_literals;
using shell::ClaimOutcome;
using shell::Handover;

std::string bytes(const char* s, std::size_t n) { return std::string(s, n); }

TEST(ShellHandover, MessageBytesAndTheirSplit) {
  EXPECT_EQ(shell::single_instance_socket_path("com.quorvikworks.wendle"),
            "/tmp/com_quorvikworks_wendle_si.sock");
  EXPECT_EQ(shell::single_instance_socket_path("a-b.c"), "/tmp/a_b_c_si.sock");

  EXPECT_EQ(shell::encode_handover("/home/u", {"/bin/wendle", "--background"}),
            bytes("/home/u\0\0/bin/wendle\0--background", 33));
  EXPECT_EQ(shell::encode_handover("/h\xff", {"a\xc3"}),
            bytes("/h\xEF\xBF\xBD\0\0a\xEF\xBF\xBD", 11));
  EXPECT_EQ(shell::encode_handover("", {}), bytes("\0\0", 2));

  struct Case {
    std::string message;
    std::string cwd;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"", "", {""}},
      {"no pair at all", "", {""}},
      {bytes("one\0zero", 8), "", {""}},
      {bytes("/x\0\0a\0b", 7), "/x", {"a", "b"}},
      {bytes("/x\0\0", 4), "/x", {""}},
      {bytes("\0\0\0y", 4), "", {"", "y"}},
      {bytes("/x\0y\0\0a", 7), bytes("/x\0y", 4), {"a"}},
      {bytes("/x\0\0a\0\0b", 8), "/x", {"a", "", "b"}},
      {bytes("\xff\0\0\xfe", 4), "\xEF\xBF\xBD", {"\xEF\xBF\xBD"}},
  };
  for (const Case& c : cases) {
    Handover h = shell::decode_handover(c.message);
    EXPECT_EQ(h.cwd, c.cwd) << testing::PrintToString(c.message);
    EXPECT_EQ(h.args, c.args) << testing::PrintToString(c.message);
  }
}

TEST(ShellHandover, PrivatePlacesAreTheRuntimeFolderThenTheDataFolderWhereTheyFit) {
  const std::string name = "/a_b_si.sock";
  const std::string long_folder = "/" + std::string(100, 'd');
  struct Case {
    const char* runtime;
    std::string folder;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {"/run/user/7", "/h/data", {"/run/user/7" + name, "/h/data" + name}},
      {nullptr, "/h/data", {"/h/data" + name}},
      {"", "/h/data", {"/h/data" + name}},
      {"relative/run", "/h/data", {"/h/data" + name}},
      {"/run/user/7", "", {"/run/user/7" + name}},
      {"/run/user/7", long_folder, {"/run/user/7" + name}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shell::private_socket_paths("a-b", c.runtime, c.folder), c.paths)
        << (c.runtime ? c.runtime : "(unset)") << " " << c.folder;
}

// Hand-overs as the running instance receives them.
class Inbox {
 public:
  std::function<void(Handover)> sink() {
    return [this](Handover h) {
      std::lock_guard lock(mu_);
      got_.push_back(std::move(h));
      cv_.notify_all();
    };
  }
  // The first `n` hand-overs, or fewer when `wait` ends first.
  std::vector<Handover> wait_for(std::size_t n, std::chrono::milliseconds wait) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, wait, [&] { return got_.size() >= n; });
    return got_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Handover> got_;
};

sockaddr_un address_of(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return addr;
}

// A connected client socket, or -1 with errno set.
int connect_to(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr = address_of(path);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

bool send_and_close(const std::string& path, const std::string& message) {
  int fd = connect_to(path);
  if (fd < 0) return false;
  bool ok = send(fd, message.data(), message.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(message.size());
  close(fd);
  return ok;
}

// A socket file nobody listens on any more, as a crashed instance leaves it.
void leave_dead_socket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr = address_of(path);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  close(fd);
}

// The agreed path alone: no private place, no folder lock.
shell::GuardPlaces only(const std::string& path) { return {path, {}, {}}; }

class ShellSingleInstance : public testing::Test {
 protected:
  void SetUp() override {
    // Open to `nobody` too, for the cases where another user owns or reaches the path.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  }
  std::string path() const { return (dir / "app_si.sock").string(); }

  test::TempDir dir;
  Inbox inbox;
};

TEST_F(ShellSingleInstance, RawClientsHandOverWithAndWithoutAPairOfZeroBytes) {
  auto claim = shell::claim_single_instance(only(path()), "unused", inbox.sink());
  ASSERT_EQ(claim.outcome, ClaimOutcome::listening) << claim.why;
  struct stat st {};
  ASSERT_EQ(lstat(path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  EXPECT_EQ(st.st_uid, geteuid());
  // Nothing of the staging folder is left beside the socket.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  ASSERT_TRUE(send_and_close(path(), bytes("/w\0\0/bin/app\0--background", 25)));
  auto got = inbox.wait_for(1, 3s);
  ASSERT_EQ(got.size(), 1U);
  EXPECT_EQ(got[0].cwd, "/w");
  EXPECT_EQ(got[0].args, (std::vector<std::string>{"/bin/app", "--background"}));

  ASSERT_TRUE(send_and_close(path(), "no pair"));
  ASSERT_TRUE(send_and_close(path(), ""));
  got = inbox.wait_for(3, 3s);
  ASSERT_EQ(got.size(), 3U);
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(got[i].cwd, "");
    EXPECT_EQ(got[i].args, std::vector<std::string>{""});
  }
}

TEST_F(ShellSingleInstance, SecondStartHandsOverAfterALeftoverWasReplaced) {
  leave_dead_socket(path());
  auto first = shell::claim_single_instance(only(path()), "unused", inbox.sink());
  ASSERT_EQ(first.outcome, ClaimOutcome::listening) << first.why;
  std::string message = shell::encode_handover("/somewhere", {"/bin/app"});
  Inbox second_inbox;
  auto second = shell::claim_single_instance(only(path()), message, second_inbox.sink());
  EXPECT_EQ(second.outcome, ClaimOutcome::handed_over) << second.why;
  auto got = inbox.wait_for(1, 3s);
  ASSERT_EQ(got.size(), 1U);
  EXPECT_EQ(got[0].cwd, "/somewhere");
  EXPECT_EQ(got[0].args, std::vector<std::string>{"/bin/app"});
}

TEST_F(ShellSingleInstance, SilentTooLongAndUnendedClientsAreDroppedWithoutHoldingTheNext) {
  shell::HandoverLimits limits;
  limits.max_bytes = 64;
  limits.read_deadline = 1500ms;
  auto claim = shell::claim_single_instance(only(path()), "unused", inbox.sink(), limits);
  ASSERT_EQ(claim.outcome, ClaimOutcome::listening) << claim.why;
  int silent = connect_to(path());
  ASSERT_GE(silent, 0);
  int unended = connect_to(path());
  ASSERT_GE(unended, 0);
  ASSERT_EQ(send(unended, "/x\0\0a", 5, MSG_NOSIGNAL), 5);
  ASSERT_TRUE(send_and_close(path(), std::string(65, 'x')));

  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(send_and_close(path(), bytes("/y\0\0b", 5)));
  auto got = inbox.wait_for(1, 3s);
  ASSERT_EQ(got.size(), 1U);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms) << "held up by the silent client";
  EXPECT_EQ(got[0].args, std::vector<std::string>{"b"});

  // Past the deadline the two open connections are closed and never delivered.
  for (int fd : {silent, unended}) {
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 3000), 1);
    EXPECT_EQ(read(fd, &p, 1), 0);
    close(fd);
  }
  EXPECT_EQ(inbox.wait_for(2, 200ms).size(), 1U);
}

// Starts body as `nobody` in a child process.
pid_t start_as_nobody(const std::function<int()>& body) {
  passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(201);
    _exit(body());
  }
  return pid;
}

int exit_code_of(pid_t pid) {
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return 200;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 202;
}

// Runs body as `nobody` in a child process; the child's exit code.
int as_nobody(const std::function<int()>& body) { return exit_code_of(start_as_nobody(body)); }

// A listener of `nobody` on the path, in a child: it reports through its exit code whether
// anything reached it (0 none, 1 a connection without bytes, 2 bytes). It keeps listening until
// wait(), so a start that probes the path again meets it still there.
class ForeignListener {
 public:
  // Waits `wait_ms` for a connection: short where none may come, long where one must, so a
  // loaded machine does not turn a late connection into none.
  explicit ForeignListener(const std::string& path, int wait_ms = 1500) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(stop_) != 0) return;
    pid_ = start_as_nobody([&] {
      close(ready[0]);
      close(stop_[1]);
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr = address_of(path);
      if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 4) != 0)
        return 100;
      (void)!write(ready[1], "r", 1);
      int code = 0;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, wait_ms) == 1) {
        int conn = accept(fd, nullptr, nullptr);
        char c = 0;
        p = {conn, POLLIN, 0};
        code = poll(&p, 1, wait_ms) == 1 && read(conn, &c, 1) == 1 ? 2 : 1;
        close(conn);
      }
      // Later connections (a probe) are taken and dropped until the test is done.
      pollfd both[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      while (poll(both, 2, 30000) > 0 && both[1].revents == 0) {
        if ((both[0].revents & POLLIN) != 0) close(accept(fd, nullptr, nullptr));
      }
      return code;
    });
    close(ready[1]);
    close(stop_[0]);
    char c = 0;
    (void)!read(ready[0], &c, 1);  // the child listens, or has ended
    close(ready[0]);
  }
  ForeignListener(const ForeignListener&) = delete;
  ForeignListener& operator=(const ForeignListener&) = delete;
  ~ForeignListener() { wait(); }
  int wait() {
    if (stop_[1] >= 0) close(std::exchange(stop_[1], -1));
    if (pid_ > 0) code_ = exit_code_of(std::exchange(pid_, -1));
    return code_;
  }

 private:
  int stop_[2] = {-1, -1};
  pid_t pid_ = -1;
  int code_ = -1;
};

TEST_F(ShellSingleInstance, PathsThatAreNotOurSocketAreNeitherFollowedNorRemoved) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const std::string message = shell::encode_handover("/w", {"app"});

  // A link to a live listener of ours: not followed, so nothing reaches it.
  std::string target = (dir / "target.sock").string();
  Inbox target_inbox;
  ASSERT_EQ(shell::claim_single_instance(only(target), "", target_inbox.sink()).outcome,
            ClaimOutcome::listening);
  std::filesystem::create_symlink(target, path());
  EXPECT_EQ(shell::claim_single_instance(only(path()), message, inbox.sink()).outcome,
            ClaimOutcome::unguarded);
  EXPECT_TRUE(std::filesystem::is_symlink(path()));
  EXPECT_TRUE(target_inbox.wait_for(1, 300ms).empty());
  std::filesystem::remove(path());

  // A plain file stays as it is.
  test::write_file(path(), "keep");
  EXPECT_EQ(shell::claim_single_instance(only(path()), message, inbox.sink()).outcome,
            ClaimOutcome::unguarded);
  EXPECT_EQ(test::read_file(path()), "keep");
  std::filesystem::remove(path());

  // A live socket of another user: not contacted, not removed.
  {
    ForeignListener foreign(path());
    EXPECT_EQ(shell::claim_single_instance(only(path()), message, inbox.sink()).outcome,
              ClaimOutcome::unguarded);
    EXPECT_TRUE(std::filesystem::is_socket(path()));
    EXPECT_EQ(foreign.wait(), 0);
  }
  std::filesystem::remove(path());

  // A dead socket of another user: not removed, and this start does not take the path.
  ASSERT_EQ(as_nobody([&] {
              leave_dead_socket(path());
              return 0;
            }),
            0);
  EXPECT_EQ(shell::claim_single_instance(only(path()), message, inbox.sink()).outcome,
            ClaimOutcome::unguarded);
  struct stat st {};
  ASSERT_EQ(lstat(path().c_str(), &st), 0);
  EXPECT_NE(st.st_uid, geteuid());
  std::filesystem::remove(path());

  // Our own path with another user's listener behind it: connected, but told nothing.
  {
    ForeignListener foreign(path(), 10000);
    ASSERT_EQ(chown(path().c_str(), geteuid(), getegid()), 0);
    EXPECT_EQ(shell::claim_single_instance(only(path()), message, inbox.sink()).outcome,
              ClaimOutcome::unguarded);
    EXPECT_EQ(foreign.wait(), 1);
  }
  EXPECT_TRUE(inbox.wait_for(1, 100ms).empty());
}

TEST_F(ShellSingleInstance, HandOverFromAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ASSERT_EQ(shell::claim_single_instance(only(path()), "", inbox.sink()).outcome,
            ClaimOutcome::listening);
  // The socket is ours alone: another user cannot even connect.
  EXPECT_EQ(as_nobody([&] { return connect_to(path()) < 0 && errno == EACCES ? 0 : 1; }), 0);
  // With the file opened up, the peer's uid still refuses it (the send may meet the closed end).
  ASSERT_EQ(chmod(path().c_str(), 0666), 0);
  EXPECT_EQ(as_nobody([&] {
              int fd = connect_to(path());
              if (fd < 0) return 1;
              (void)!send(fd, "/n\0\0evil", 8, MSG_NOSIGNAL);
              close(fd);
              return 0;
            }),
            0);
  EXPECT_TRUE(inbox.wait_for(1, 500ms).empty());
  ASSERT_TRUE(send_and_close(path(), bytes("/r\0\0ok", 6)));
  auto got = inbox.wait_for(1, 3s);
  ASSERT_EQ(got.size(), 1U);
  EXPECT_EQ(got[0].args, std::vector<std::string>{"ok"});
}

// The agreed path, a private runtime folder and the data folder, as the program has them; each
// round of a test in a folder of its own.
class ShellGuardPlaces : public testing::Test {
 protected:
  void SetUp() override { enter("first"); }
  void enter(const std::string& name) {
    root_ = dir / name;
    std::filesystem::create_directories(root_ / "run");
    std::filesystem::permissions(root_ / "run", std::filesystem::perms::owner_all);
  }
  std::string path() const { return (root_ / "app_si.sock").string(); }
  std::filesystem::path run() const { return root_ / "run"; }
  std::filesystem::path data() const { return root_ / "data"; }
  shell::GuardPlaces places() const {
    return {path(), shell::private_socket_paths("app", run().c_str(), data()), data()};
  }
  // Not our socket: the same to the guard as a link or another user's socket.
  void squat() const { test::write_file(path(), "squatted"); }

  test::TempDir dir;
  Inbox inbox;

 private:
  std::filesystem::path root_;
};

TEST_F(ShellGuardPlaces, ASquattedPathMovesTheInstanceToAPrivatePlaceThatSecondStartsFind) {
  struct Case {
    std::filesystem::perms runtime;
    bool at_runtime;  // else in the data folder
  };
  const Case cases[] = {{std::filesystem::perms::owner_all, true},
                        {std::filesystem::perms::all, false}};  // not ours alone: passed over
  for (const Case& c : cases) {
    enter(c.at_runtime ? "runtime" : "data");
    squat();
    std::filesystem::permissions(run(), c.runtime);
    Inbox first_inbox;
    auto first = shell::claim_single_instance(places(), "", first_inbox.sink());
    ASSERT_EQ(first.outcome, ClaimOutcome::listening) << first.why;
    EXPECT_TRUE(first.lock);
    EXPECT_EQ(first.at, ((c.at_runtime ? run() : data()) / "app_si.sock").string());
    struct stat st {};
    ASSERT_EQ(lstat(first.at.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600U);
    EXPECT_EQ(test::read_file(path()), "squatted");

    auto second = shell::claim_single_instance(
        places(), shell::encode_handover("/w", {"/bin/app", "--background"}), inbox.sink());
    EXPECT_EQ(second.outcome, ClaimOutcome::handed_over) << second.why;
    EXPECT_FALSE(second.lock);
    auto got = first_inbox.wait_for(1, 3s);
    ASSERT_EQ(got.size(), 1U);
    EXPECT_EQ(got[0].args, (std::vector<std::string>{"/bin/app", "--background"}));
    EXPECT_EQ(test::read_file(path()), "squatted");
  }
}

TEST_F(ShellGuardPlaces, AHeldFolderWithNobodyToTakeTheHandOverKeepsTheStartFromRunning) {
  squat();
  std::filesystem::create_directory(data());
  auto holder = FolderLock::try_alone(data());
  ASSERT_TRUE(holder);
  shell::HandoverLimits limits;
  limits.hand_over_wait = 300ms;
  auto start = std::chrono::steady_clock::now();
  auto refused = shell::claim_single_instance(places(), "", inbox.sink(), limits);
  EXPECT_EQ(refused.outcome, ClaimOutcome::held_elsewhere);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_FALSE(std::filesystem::exists(run() / "app_si.sock"));

  // The holder ends while a start waits for it: that start becomes the instance.
  limits.hand_over_wait = 10s;
  std::thread ends([&] {
    std::this_thread::sleep_for(200ms);
    holder.reset();
  });
  auto taken = shell::claim_single_instance(places(), "", inbox.sink(), limits);
  ends.join();
  EXPECT_EQ(taken.outcome, ClaimOutcome::listening) << taken.why;
  EXPECT_TRUE(taken.lock);
}

// Another listener of this user (a bus daemon, say) that the agreed path leads to: through a
// hard link, as where hard links to other users' files are allowed, or as a socket that others
// may reach. Neither is trusted: nothing is sent to it, the instance listens in the private
// place, and a second start hands over to the instance there. The data folder the guard makes
// is this user's alone.
TEST_F(ShellGuardPlaces, AnOwnSocketWithASecondNameOrWiderModeIsNotTrusted) {
  struct Case {
    const char* name;
    bool hard_link;  // else the listener itself at the path, opened to everyone
    mode_t mode;
  } cases[] = {
      {"hard link to a private listener", true, 0600},
      {"listener open to everyone", false, 0666},
      {"listener open to the group", false, 0660},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    enter(std::string("untrusted-") + std::to_string(&c - cases));
    const std::string other = c.hard_link ? (dir / "bus.sock").string() : path();
    std::filesystem::remove(other);
    const int bus = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr = address_of(other);
    ASSERT_EQ(bind(bus, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(listen(bus, 16), 0);
    ASSERT_EQ(chmod(other.c_str(), c.mode), 0);
    if (c.hard_link) {
      ASSERT_EQ(link(other.c_str(), path().c_str()), 0);
    }

    const mode_t umask_before = umask(022);
    Inbox first_inbox;
    auto first = shell::claim_single_instance(places(), "", first_inbox.sink());
    umask(umask_before);
    ASSERT_EQ(first.outcome, ClaimOutcome::listening) << first.why;
    EXPECT_EQ(first.at, (run() / "app_si.sock").string());
    struct stat st {};
    ASSERT_EQ(stat(data().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700U);

    auto second = shell::claim_single_instance(places(), shell::encode_handover("/w", {"/bin/app"}),
                                               inbox.sink());
    EXPECT_EQ(second.outcome, ClaimOutcome::handed_over) << second.why;
    EXPECT_EQ(first_inbox.wait_for(1, 3s).size(), 1U);

    // Whatever connected to the other listener (a probe whether anyone listens) sent nothing.
    for (int conn; (conn = accept4(bus, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; close(conn)) {
      char byte;
      pollfd p{conn, POLLIN, 0};
      ASSERT_EQ(poll(&p, 1, 1000), 1);
      EXPECT_EQ(read(conn, &byte, 1), 0) << "a hand-over reached the other listener";
    }
    close(bus);
    EXPECT_EQ(lstat(path().c_str(), &st), 0) << "the other listener's name was removed";
  }
}

TEST_F(ShellGuardPlaces, StartsAtTheSameMomentLeaveExactlyOneInstance) {
  constexpr int kStarts = 8;
  for (bool squatted : {false, true}) {
    for (int round = 0; round < 5; ++round) {
      enter((squatted ? "squatted" : "free") + std::to_string(round));
      if (squatted) squat();
      Inbox instance_inbox;  // every hand-over reaches the one instance
      std::vector<std::optional<shell::Claim>> claims(kStarts);
      std::atomic<int> waiting{kStarts};
      std::vector<std::thread> starts;
      for (int i = 0; i < kStarts; ++i) {
        starts.emplace_back([&, i] {
          waiting.fetch_sub(1);
          while (waiting.load() > 0) std::this_thread::yield();
          claims[i].emplace(shell::claim_single_instance(
              places(), shell::encode_handover("/w", {std::to_string(i)}), instance_inbox.sink()));
        });
      }
      for (std::thread& t : starts) t.join();
      int listening = 0, handed_over = 0;
      std::string at;
      for (const auto& c : claims) {
        if (c->outcome == ClaimOutcome::listening) {
          ++listening;
          at = c->at;
          EXPECT_TRUE(c->lock);
        }
        if (c->outcome == ClaimOutcome::handed_over) ++handed_over;
      }
      EXPECT_EQ(listening, 1) << "squatted " << squatted << ", round " << round;
      EXPECT_EQ(handed_over, kStarts - 1) << "squatted " << squatted << ", round " << round;
      EXPECT_EQ(at, squatted ? (run() / "app_si.sock").string() : path());
      EXPECT_EQ(instance_inbox.wait_for(kStarts - 1, 5s).size(), std::size_t{kStarts - 1});
    }
  }
}

}  // namespace
}  // namespace wendle

namespace wendle {
namespace {

TEST(ShellBuild, SecondStartHandsOverItsArgumentsAndEndsWithZero) {
  shell::AppConfig config;
  config.identifier = "test.wendle-build." + std::to_string(getpid());
  std::string path = shell::single_instance_socket_path(config.identifier);
  Inbox inbox;
  ASSERT_EQ(shell::claim_single_instance(only(path), "", inbox.sink()).outcome,
            ClaimOutcome::listening);
  EXPECT_EXIT(
      {
        shell::AppBuilder builder;
        builder.single_instance([](AppHandle*, std::vector<std::string>, std::string) {});
        (void)builder.build(config, {"/bin/app", "--background"});
        std::_Exit(3);  // not reached when the hand-over ends the start
      },
      testing::ExitedWithCode(0), "");
  auto got = inbox.wait_for(1, 3s);
  unlink(path.c_str());
  ASSERT_EQ(got.size(), 1U);
  EXPECT_EQ(got[0].args, (std::vector<std::string>{"/bin/app", "--background"}));
  EXPECT_EQ(got[0].cwd, std::filesystem::current_path().string());
}

}  // namespace
}  // namespace wendle
