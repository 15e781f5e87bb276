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
  std::string t;                       // title
  std::optional<std::string> u;        // address; present only for a link
  std::optional<std::vector<Node>> c;  // children of a folder

  bool is_link() const { return u.has_value(); }
  friend bool operator==(const Node&, const Node&) = default;
};

using NodeList = std::vector<Node>;

// The two roots of one browser's bookmarks, or of the shared copy.
struct Tree {
  NodeList bar;    // the bookmarks bar
  NodeList other;  // every other bookmark
  friend bool operator==(const Tree&, const Tree&) = default;
};

// One browser's sync request.
struct Report {
  std::string id;       // the client's identity, 1 to 99 bytes
  std::string browser;  // the browser's display name
  Tree tree;
  friend bool operator==(const Report&, const Report&) = default;
};

// A held mass deletion.
struct Pending {
  std::uint64_t gone = 0;   // distinct base addresses the report lacked
  std::uint64_t total = 0;  // distinct addresses of the base
  std::uint64_t at = 0;     // Unix seconds when the report was held
  Tree cur;                 // the report that was held
  friend bool operator==(const Pending&, const Pending&) = default;
};

// One browser as remembered. Field order is the order of its JSON members.
struct Client {
  std::string id;
  std::string browser;
  std::string label;  // the name the user sees; need not be unique
  bool enabled = true;
  std::uint64_t first_seen = 0;            // Unix seconds
  std::uint64_t last_seen = 0;             // Unix seconds of the last report
  std::optional<std::uint64_t> last_sync;  // Unix seconds of the last pass answered "ok"
  std::uint64_t count = 0;                 // links in its last report
  // Its last applied report: the merge's common ancestor. After the user restored a held
  // deletion, the held report instead, so that the next pass writes the shared tree back.
  std::optional<Tree> base;
  std::optional<Pending> pending;  // a held mass deletion, until the user decides
  bool force = false;              // the user confirmed a deletion: next pass skips the guard
  // The rev of the shared tree it was last told to write, until a pass finds it holding that
  // tree. Optional in "state.json": files without it read as before.
  std::optional<std::uint64_t> told;
  // No answer about that tree can have been lost: it was sent more than once, or a pass was
  // answered "ok" since. A report that keeps its tree is then what it can hold. Not in
  // "state.json": after a restart such a write is sent once more at most.
  bool retold = false;
  // Entries it left out of a tree it was told to write, each as the components of its path
  // (the merge's identity): it is in step while it lacks only these. Optional in "state.json",
  // written only when not empty.
  std::vector<std::vector<std::string>> unstorable;
  friend bool operator==(const Client&, const Client&) = default;
};

// What "state.json" holds. The default value is the empty State.
struct State {
  std::optional<Tree> g;  // the shared tree ("shared" in the merge); absent until a first report
  std::vector<Client> clients;
  std::uint64_t rev = 0;
  bool paused = false;
  friend bool operator==(const State&, const State&) = default;
};

}  // namespace wendle
