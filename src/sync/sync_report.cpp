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

Tree clone_tree(const Tree& tree) {
  return Tree{node_list_clone(tree.bar), node_list_clone(tree.other)};
}

// The stored trees change little from pass to pass: copying over the old one saves most of
// the allocations of a fresh copy and the freeing of the old one.
void assign_tree(std::optional<Tree>& dest, const Tree& src) {
  if (!dest) {
    dest = clone_tree(src);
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

SyncOutcome sync_report(Report report) {
  SyncOutcome out;
  std::vector<std::string> lines;
  std::optional<Backup> backup;
  const bool large = is_large(report.tree);
  LockedState locked = lock_state();
  {
    State& state = *locked;
    const std::uint64_t rev0 = state.rev;
    const std::uint64_t now = now_secs();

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

    if (state.paused) {
      out.status = PassStatus::paused;
    } else if (!client.enabled) {
      out.status = PassStatus::off;
    } else if (client.pending) {
      out.status = PassStatus::confirm;
    } else {
      const bool had_g = state.g.has_value();
      const bool had_base = client.base.has_value();
      MergeOutcome m;
      if (!had_g) {
        m.tree = clone_tree(report.tree);
      } else if (!had_base) {
        m = merge(Tree{}, report.tree, *state.g, false);
      } else {
        m = merge(*client.base, report.tree, *state.g, !client.force);
      }

      if (m.held) {
        lines.push_back(client.label + ": " + std::to_string(m.gone) + " of " +
                        std::to_string(m.total) +
                        " links disappeared at once. Held until you confirm in Wendle");
        client.pending = Pending{m.gone, m.total, now, std::move(report.tree)};
        out.status = PassStatus::confirm;
      } else {
        if (client.force) {
          lines.push_back(client.label + ": deletion confirmed by you, applied to every browser");
        }
        if (m.added != 0 || m.removed != 0 || m.renamed != 0 || m.reordered != 0) {
          lines.push_back(counts_line(client.label, m));
        } else if (!had_base && had_g) {
          lines.push_back(client.label + ": joined, already had everything");
        }
        client.force = false;
        if (!had_g || m.changed) state.rev += 1;
        if (trees_equal(report.tree, m.tree)) {
          client.base = std::move(report.tree);  // nothing else needs the report now
          client.last_sync = now;
          state.g = std::move(m.tree);
          out.status = PassStatus::ok;
        } else {
          assign_tree(client.base, report.tree);
          assign_tree(state.g, m.tree);
          out.tree = std::move(m.tree);
          out.status = PassStatus::write;
          backup = Backup{client.label, std::move(report.tree)};
        }
      }
    }

    out.rev = state.rev;
    const Notify notify = out.rev != rev0 ? Notify::waiters : Notify::nobody;
    commit_state(std::move(locked), notify, [&] {
      if (backup) write_backup(backup->label, backup->tree);
      for (const std::string& line : lines) append_log(line);
    });
  }
  if (large) {
    backup.reset();
    release_free_heap();
  }
  return out;
}

namespace {

JsonValue outcome_value(const SyncOutcome& outcome, std::optional<JsonValue> tree) {
  JsonValue out = JsonValue::make_object();
  out.set("status", status_text(outcome.status));
  if (tree) out.set("tree", std::move(*tree));
  out.set("rev", outcome.rev);
  return out;
}

}  // namespace

JsonValue sync_outcome_to_json(const SyncOutcome& outcome) {
  std::optional<JsonValue> tree;
  if (outcome.tree) {
    tree = JsonValue::make_object();
    tree->set("bar", node_list_to_value(outcome.tree->bar));
    tree->set("other", node_list_to_value(outcome.tree->other));
  }
  return outcome_value(outcome, std::move(tree));
}

JsonValue sync_outcome_to_json(SyncOutcome&& outcome) {
  std::optional<JsonValue> tree;
  if (outcome.tree) {
    tree = JsonValue::make_object();
    tree->set("bar", node_list_to_value(std::move(outcome.tree->bar)));
    tree->set("other", node_list_to_value(std::move(outcome.tree->other)));
  }
  return outcome_value(outcome, std::move(tree));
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
