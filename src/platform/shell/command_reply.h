#pragma once
// The answer slot of one page call, shared by the copies of its CommandCall. The first answer or
// refusal is sent; a slot dropped without either refuses the call.
#include <atomic>
#include <functional>
#include <string>

#include "platform/shell/shell.h"

namespace wendle::shell {

struct CommandCall::Reply {
  // send(ok, text): ok with the answer's JSON text, or not ok with the error text. Called once,
  // on any thread.
  using Send = std::function<void(bool ok, std::string text)>;
  Reply(std::string command, Send send) : command(std::move(command)), send(std::move(send)) {}
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() { finish(false, "command `" + command + "` ended without an answer"); }

  void finish(bool ok, std::string text) {
    if (!done.exchange(true)) send(ok, std::move(text));
  }

  std::string command;
  Send send;
  std::atomic<bool> done{false};
};

}  // namespace wendle::shell
