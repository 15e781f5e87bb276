#include "sync/sync_report.h"

#include <utility>

#include "core/activity_log.h"
#include "core/core.h"
#include "model/flat_tree.h"
#include "model/merge.h"
#include "model/tree_value.h"
#include "platform/json/json_writer.h"
#include "platform/os/heap_release.h"
#include "sync/backup.h"

namespace wendle {
namespace {

// The stored trees change little from pass to pass: copying over the old one saves most of
// the allocations of a fresh copy and the freeing of the old one.
void assign_tree(std::optional<Tree>& dest, const Tree& src) {
  if (!dest) {
    dest = tree_clone(src);
    return;
  }
  node_list_assign(dest->bar, src.bar);
  node_list_assign(dest->other, src.other);
}

Client new_client(const Report& report, std::string label, std::uint64_t now) {
  Client c;
  c.id = report.id;
  c.browser = report.browser;
  c.label = std::move(label);
  c.enabled = true;
  c.first_seen = now;
  c.last_seen = now;
  return c;
}

std::string counts_line(const std::string& label, const MergeOutcome& m) {
  return label + ": " + std::to_string(m.added) + " added, " + std::to_string(m.removed) +
         " removed, " + std::to_string(m.renamed) + " renamed, " + std::to_string(m.reordered) +
         " folders reordered";
}

struct Backup {
  std::string label;
  Tree tree;
};

// A report of this much text (about its body's size) leaves enough freed memory behind that
// handing it back to the system is worth a walk over the heap.
constexpr std::size_t kLargeReportBytes = std::size_t{1} << 20;

bool is_large(const Tree& tree) {
  return node_list_value_text_size(tree.bar) + node_list_value_text_size(tree.other) >
         kLargeReportBytes;
}

}  // namespace

std::string_view status_text(PassStatus status) {
  switch (status) {
    case PassStatus::paused:
      return "paused";
    case PassStatus::off:
      return "off";
    case PassStatus::confirm:
      return "confirm";
    case PassStatus::ok:
      return "ok";
    case PassStatus::write:
      return "write";
  }
  return "ok";
}

std::string unique_label(const std::vector<Client>& clients, std::string_view browser) {
  std::uint64_t n = 0;
  for (const Client& c : clients) n += c.browser == browser ? 1 : 0;
  if (n == 0) return std::string(browser);
  return std::string(browser) + " " + std::to_string(n + 1);
}

namespace {

// What one pass carries out of the state lock.
struct PassResult {
  SyncOutcome out;
  std::vector<std::string> lines;  // log lines, in order
  std::optional<Backup> backup;
};

// The client with the report's id; a new one, logged as connected, when none has it. Notes
// when it was seen and how many links it reported.
Client& find_or_add_client(State& state, const Report& report, std::uint64_t now,
                           std::vector<std::string>& lines) {
  std::size_t at = 0;
  while (at < state.clients.size() && state.clients[at].id != report.id) ++at;
  if (at == state.clients.size()) {
    std::string label = unique_label(state.clients, report.browser);
    lines.push_back(label + " connected");
    state.clients.push_back(new_client(report, std::move(label), now));
  }
  Client& client = state.clients[at];
  client.last_seen = now;
  client.count = link_count(report.tree);
  return client;
}

// The status of a pass that merges nothing: paused, switched off, or a deletion waiting.
std::optional<PassStatus> status_without_merge(const State& state, const Client& client) {
  if (state.paused) return PassStatus::paused;
  if (!client.enabled) return PassStatus::off;
  if (client.pending) return PassStatus::confirm;
  return std::nullopt;
}

// Told to write the shared tree as it stands (its base is its report from before that write),
// and whether it reports that same tree again.
struct AfterWrite {
  bool told = false;
  bool kept = false;
};

AfterWrite after_write(const State& state, const Client& client, const Tree& reported) {
  AfterWrite w;
  w.told = state.g && client.base && client.told == state.rev;
  w.kept = w.told && trees_equal(reported, *client.base);
  return w;
}

// The merge of the report into the shared tree against the client's base; the report itself
// when there is no shared tree yet.
MergeOutcome merge_report(const State& state, const Client& client, const Tree& reported,
                          AfterWrite written) {
  if (!state.g) {
    MergeOutcome m;
    m.tree = tree_clone(reported);
    return m;
  }
  const StoreLimits limits{&client.unstorable, written.told, written.kept};
  if (!client.base) return merge(Tree{}, reported, *state.g, false, limits);
  return merge(*client.base, reported, *state.g, !client.force, limits);
}

void hold_report(Client& client, const MergeOutcome& m, Tree reported, std::uint64_t now,
                 PassResult& pass) {
  pass.lines.push_back(client.label + ": " + std::to_string(m.gone) + " of " +
                       std::to_string(m.total) +
                       " links disappeared at once. Held until you confirm in Wendle");
  client.pending = Pending{m.gone, m.total, now, std::move(reported)};
  // Whatever the user decides, the next write is a new one (a restore must be written back).
  client.told.reset();
  client.retold = false;
  pass.out.status = PassStatus::confirm;
}

// Stores the merged tree and the client's new base; "ok" when the report already is the
// merged tree but for what the client cannot store, else "write" with a backup of the report.
void apply_merge(State& state, Client& client, MergeOutcome m, Tree reported, AfterWrite written,
                 std::uint64_t now, PassResult& pass) {
  const bool had_g = state.g.has_value();
  if (client.force) {
    pass.lines.push_back(client.label + ": deletion confirmed by you, applied to every browser");
  }
  if (m.added != 0 || m.removed != 0 || m.renamed != 0 || m.reordered != 0) {
    pass.lines.push_back(counts_line(client.label, m));
  } else if (!client.base && had_g) {
    pass.lines.push_back(client.label + ": joined, already had everything");
  }
  client.force = false;
  client.unstorable = std::move(m.unstorable);
  if (!had_g || m.changed) state.rev += 1;
  const bool holds_merged = trees_match(reported, m.tree);
  // In step when it holds the merged tree but for what it has shown it cannot store.
  const bool holds_storable = holds_merged || m.holds_storable;
  // Told to write this very shared tree before, and reporting what it reported then: the answer
  // may have been lost, so the write is sent once more. Kept again after a second sending, the
  // rest is what it cannot take (a title, an order), and telling it again would go on for ever.
  const bool told_already = client.told == state.rev;
  if (written.kept ? (client.retold && !m.learned) : holds_storable) {
    if (holds_merged) client.told.reset();
    client.retold = true;  // answered: a report kept from now on is what it holds
    client.base = std::move(reported);  // nothing else needs the report now
    client.last_sync = now;
    state.g = std::move(m.tree);
    pass.out.status = PassStatus::ok;
  } else {
    assign_tree(client.base, reported);
    assign_tree(state.g, m.tree);
    pass.out.tree = std::move(m.tree);
    pass.out.status = PassStatus::write;
    // Its report before this tree was first sent is saved already.
    if (!told_already) pass.backup = Backup{client.label, std::move(reported)};
    client.retold = told_already;
    client.told = state.rev;
  }
}

}  // namespace

SyncOutcome sync_report(Report report) {
  PassResult pass;
  const bool large = is_large(report.tree);
  LockedState locked = lock_state();
  State& state = *locked;
  const std::uint64_t rev0 = state.rev;
  const std::uint64_t now = now_secs();

  Client& client = find_or_add_client(state, report, now, pass.lines);
  if (std::optional<PassStatus> status = status_without_merge(state, client)) {
    pass.out.status = *status;
  } else {
    const AfterWrite written = after_write(state, client, report.tree);
    MergeOutcome m = merge_report(state, client, report.tree, written);
    if (m.held) {
      hold_report(client, m, std::move(report.tree), now, pass);
    } else {
      apply_merge(state, client, std::move(m), std::move(report.tree), written, now, pass);
    }
  }

  pass.out.rev = state.rev;
  const Notify notify = pass.out.rev != rev0 ? Notify::waiters : Notify::nobody;
  commit_state(std::move(locked), notify, [&] {
    if (pass.backup) write_backup(pass.backup->label, pass.backup->tree);
    for (const std::string& line : pass.lines) append_log(line);
  });
  if (large) {
    pass.backup.reset();
    release_free_heap_soon();
  }
  return std::move(pass.out);
}

namespace {

// {"bar": [...], "other": [...]}, copying the nodes from a const tree and moving them out of
// a tree given as an rvalue.
template <typename T>
JsonValue tree_object(T&& tree) {
  JsonValue out = JsonValue::make_object();
  out.set("bar", node_list_to_value(std::forward<T>(tree).bar));
  out.set("other", node_list_to_value(std::forward<T>(tree).other));
  return out;
}

JsonValue outcome_value(const SyncOutcome& outcome, std::optional<JsonValue> tree) {
  JsonValue out = JsonValue::make_object();
  out.set("status", status_text(outcome.status));
  if (tree) out.set("tree", std::move(*tree));
  out.set("rev", outcome.rev);
  return out;
}

}  // namespace

JsonValue sync_outcome_to_json(const SyncOutcome& outcome) {
  if (!outcome.tree) return outcome_value(outcome, std::nullopt);
  return outcome_value(outcome, tree_object(*outcome.tree));
}

JsonValue sync_outcome_to_json(SyncOutcome&& outcome) {
  if (!outcome.tree) return outcome_value(outcome, std::nullopt);
  return outcome_value(outcome, tree_object(std::move(*outcome.tree)));
}

void write_sync_reply(const SyncOutcome& outcome, std::uint64_t wake, std::string& out) {
  constexpr std::size_t kNumbers = std::size_t{2} * 20;
  std::size_t size = 40 + kNumbers + json_string_size(status_text(outcome.status));
  if (outcome.tree) {
    // Sized without reading the texts. Escapes fit in the slack unless they add more than a
    // sixteenth to the text; past it the buffer grows once, a copy of the whole reply.
    const std::size_t plain = node_list_value_text_size(outcome.tree->bar) +
                              node_list_value_text_size(outcome.tree->other);
    size += plain + plain / 16;
  }
  out.reserve(out.size() + size);
  out.append("{\"rev\":");
  append_json_u64(out, outcome.rev);
  out.append(",\"status\":");
  append_json_string(out, status_text(outcome.status));
  if (outcome.tree) {
    out.append(",\"tree\":{\"bar\":");
    write_node_list_value_text(outcome.tree->bar, out);
    out.append(",\"other\":");
    write_node_list_value_text(outcome.tree->other, out);
    out.push_back('}');
  }
  out.append(",\"wake\":");
  append_json_u64(out, wake);
  out.push_back('}');
}

}  // namespace wendle
