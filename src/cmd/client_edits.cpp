#include <algorithm>

#include "cmd/commands.h"
#include "cmd/ui_records.h"
#include "core/activity_log.h"
#include "core/core.h"
#include "platform/os/unicode_text.h"

namespace wendle {
namespace {

Client* first_client(State& state, std::string_view id) {
  auto it = std::find_if(state.clients.begin(), state.clients.end(),
                         [&](const Client& c) { return c.id == id; });
  return it == state.clients.end() ? nullptr : &*it;
}

}  // namespace

void forget(std::string_view id) {
  LockedState state = lock_state();
  std::erase_if(state->clients, [&](const Client& c) { return c.id == id; });
  commit_state(std::move(state));
}

void rename(std::string_view id, std::string_view label) {
  const std::string_view v = utf8_prefix(trim_white_space(label), LABEL_MAX_CHARS);
  if (v.empty()) return;
  LockedState state = lock_state();
  for (Client& c : state->clients) {
    if (c.id == id) c.label = std::string(v);
  }
  commit_state(std::move(state));
}

void resolve(std::string_view id, bool apply) {
  LockedState state = lock_state();
  std::string label;
  if (Client* c = first_client(*state, id)) {
    if (c->pending) {
      Pending held = std::move(*c->pending);
      c->pending.reset();
      if (apply) {
        c->force = true;
      } else {
        // Compared against the held tree, the next report removes nothing, and the shared
        // tree is written back to the browser.
        c->base = std::move(held.cur);
      }
    }
    label = c->label;
  }
  commit_state(std::move(state));
  append_log(label +
             (apply ? ": you confirmed the deletion" : ": you chose to restore its bookmarks"));
  sync_now();
}

Status set_enabled(std::string_view id, bool on) {
  LockedState state = lock_state();
  Client* c = first_client(*state, id);
  if (c != nullptr) c->enabled = on;
  commit_state(std::move(state));
  if (c == nullptr) return fail("unknown browser");
  return {};
}

}  // namespace wendle
