#pragma once
// The records that carry every bookmark and every piece of lasting state. Plain values:
// they hold no locks; the one State of the running program lives in Core.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wendle {

// One bookmark or folder. The presence of `u` alone makes it a link (an empty `u` too);
// a link's `c` is ignored by the model. A folder without `c` has no children.
struct Node {
  std::string t;
  std::optional<std::string> u;
  std::optional<std::vector<Node>> c;

  bool is_link() const { return u.has_value(); }
  friend bool operator==(const Node&, const Node&) = default;
};

using NodeList = std::vector<Node>;

struct Tree {
  NodeList bar;
  NodeList other;
  friend bool operator==(const Tree&, const Tree&) = default;
};

// One browser's sync request.
struct Report {
  std::string id;
  std::string browser;
  Tree tree;
  friend bool operator==(const Report&, const Report&) = default;
};

// A held mass deletion.
struct Pending {
  std::uint64_t gone = 0;
  std::uint64_t total = 0;
  std::uint64_t at = 0;
  Tree cur;
  friend bool operator==(const Pending&, const Pending&) = default;
};

// One browser as remembered. Field order is the order of its JSON members.
struct Client {
  std::string id;
  std::string browser;
  std::string label;
  bool enabled = true;
  std::uint64_t first_seen = 0;
  std::uint64_t last_seen = 0;
  std::optional<std::uint64_t> last_sync;
  std::uint64_t count = 0;
  std::optional<Tree> base;
  std::optional<Pending> pending;
  bool force = false;
  friend bool operator==(const Client&, const Client&) = default;
};

// What "state.json" holds. The default value is the empty State.
struct State {
  std::optional<Tree> g;
  std::vector<Client> clients;
  std::uint64_t rev = 0;
  bool paused = false;
  friend bool operator==(const State&, const State&) = default;
};

}  // namespace wendle
