#pragma once
// A socket that belongs to another local user: the kernel names its owner by who created it,
// so a child that takes another uid creates it and hands it back over a socket pair. Needs
// root; `other_user_socket` gives -1 without.
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace wendle::test {

inline constexpr uid_t kOtherUid = 4242;  // no passwd entry needed

// One byte with room for one descriptor beside it.
struct FdMessage {
  char byte = 0;
  iovec part{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr header{};
  FdMessage() {
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
  }
  FdMessage(const FdMessage&) = delete;
  FdMessage& operator=(const FdMessage&) = delete;
};

// A new socket (of `family`, SOCK_STREAM) created by a process running as `uid`; -1 on failure.
inline int other_user_socket(int family, uid_t uid = kOtherUid) {
  if (::geteuid() != 0) return -1;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::close(pair[0]);
    if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) ::_exit(1);
    int fd = ::socket(family, SOCK_STREAM, 0);
    if (fd < 0) ::_exit(1);
    FdMessage message;
    cmsghdr* c = CMSG_FIRSTHDR(&message.header);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    ::_exit(::sendmsg(pair[1], &message.header, 0) == 1 ? 0 : 1);
  }
  ::close(pair[1]);
  FdMessage message;
  int fd = -1;
  if (::recvmsg(pair[0], &message.header, MSG_CMSG_CLOEXEC) == 1) {
    cmsghdr* c = CMSG_FIRSTHDR(&message.header);
    if (c && c->cmsg_type == SCM_RIGHTS) std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
  }
  ::close(pair[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return fd;
}

}  // namespace wendle::test
