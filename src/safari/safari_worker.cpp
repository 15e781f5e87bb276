#include "safari/safari_worker.h"

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "core/activity_log.h"
#include "core/core.h"
#include "model/flat_tree.h"
#include "platform/os/atomic_file.h"
#include "platform/os/posix_file.h"
#include "platform/os/process.h"
#include "platform/os/unicode_text.h"
#include "platform/plist/plist.h"
#include "safari/icloud_push.h"
#include "safari/safari_plist.h"
#include "safari/safari_swap.h"
#include "safari/safari_tools.h"
#include "sync/backup.h"
#include "sync/sync_report.h"

namespace wendle {

namespace {

constexpr const char* kWindowCountScript =
    "tell application \"System Events\" to count windows of process \"Safari\"";
constexpr const char* kQuitScript = "tell application \"Safari\" to quit";

Report safari_report(Tree tree) { return Report{"safari", "Safari", std::move(tree)}; }

// The file still holds exactly these bytes; false when it cannot be read.
bool file_holds(const std::filesystem::path& file, std::string_view bytes) {
  Result<std::string> now = read_whole_file(file);
  return now && *now == bytes;
}

Status changed_during_rewrite(bool& changed) {
  changed = true;
  return fail("the bookmark file changed during the rewrite; reading it again");
}

// Rebuilds the document parsed from `read`, writes it beside the file and puts it in the file's
// place. Whatever saved the file since this cycle read it (Safari as it quits, the iCloud agent
// while Safari is closed) must not be lost: when the file no longer holds `read`, nothing is
// replaced and `changed` is set.
Status replace_file(const std::filesystem::path& file, std::string_view read,
                    plist::Value document, const Tree& merged, bool& changed) {
  rebuild_safari(document, merged);
  auto out = plist::write_binary_plist(document);
  if (!out) return out.failure();

  std::filesystem::path temp = file;
  temp.replace_extension("plist.wendle");
  Result<AtomicFileWriter> writer = AtomicFileWriter::create(file, temp);
  if (!writer) return Error{writer.error()};
  if (auto st = writer->append(*out); !st) return st;
  if (auto st = writer->flush(); !st) return st;

  Result<SwapOutcome> swapped = swap_into_place(file, temp, read, *out);
  if (!swapped) return swapped.failure();
  if (*swapped == SwapOutcome::replaced) return {};
  if (*swapped == SwapOutcome::changed) return changed_during_rewrite(changed);
  // Where the file system cannot swap: a check as late as possible, then the rename; a save
  // between the two is lost.
  if (!file_holds(file, read)) {
    writer->discard();
    return changed_during_rewrite(changed);
  }
  return writer->commit();
}

// The shared tree while it is still at `rev` and Safari's file does not hold it yet: the client
// was told to write it, and no pass has found the file holding it since.
std::optional<Tree> tree_still_to_write(std::uint64_t rev) {
  LockedState state = lock_state();
  if (state->rev != rev || !state->g) return std::nullopt;
  for (const Client& c : state->clients)
    if (c.id == "safari" && c.told == rev) return tree_clone(*state->g);
  return std::nullopt;
}

}  // namespace

SafariWorker::SafariWorker()
    : sleep([](std::uint64_t secs) { std::this_thread::sleep_for(std::chrono::seconds(secs)); }) {}

Status rewrite_safari(SafariWorker& worker, std::optional<SafariSnapshot>& cycle,
                      const Tree& merged) {
  auto file = safari_file();
  if (!file) return fail("HOME is not set");
  if (!cycle) return fail("nothing read");

  bool running = safari_running();
  if (running) {
    auto windows = run_osascript(kWindowCountScript, {});
    if (!windows || trim_white_space(*windows) != "0")
      return fail("waiting until Safari has no open window");
    if (auto quit = run_osascript(kQuitScript, {}); !quit) return quit.failure();
    for (int i = 0; i < SAFARI_QUIT_POLLS; ++i) {
      if (!safari_running()) break;
      worker.sleep(1);
    }
    if (safari_running()) return fail("Safari did not quit");
  }

  // A courtesy: its failure does not stop the rewrite.
  const std::string copy = std::to_string(now_secs()) + "-Safari.plist";
  const bool copied = write_into_backups(copy, cycle->bytes).ok();

  bool changed = false;
  // The parse of the same bytes, which the rebuild changes: it no longer matches them.
  plist::Value document = std::move(cycle->document);
  const std::string read = std::move(cycle->bytes);
  cycle.reset();
  if (Status st = replace_file(*file, read, std::move(document), merged, changed); !st) {
    // Copies are never pruned: one of a file that stayed would pile up at every cycle
    // whose rewrite fails the same way.
    if (copied) (void)remove_file_if_present(backups_dir() / copy);
    if (changed) {
      if (running) (void)run_process("open", {"-g", "-a", "Safari"});
      worker.next_cycle_now = true;
    }
    return st;
  }

  if (running) (void)run_process("open", {"-g", "-a", "Safari"});
  append_log("Safari: bookmarks updated");

  // The file as it now is, reported once more; whatever this pass answers is left to a
  // later cycle.
  if (const plist::Value* again = read_snapshot(*file, cycle)) {
    if (auto tree = read_safari_document(*again))
      (void)sync_report(safari_report(std::move(*tree)));
  }
  return {};
}

void safari_cycle(SafariWorker& worker) {
  auto file = safari_file();
  if (!file) return;
  {
    auto state = lock_state();
    if (state->paused) return;
  }
  if (!safari_readable()) return;
  // Handed on to every later step that reads the file in this cycle.
  std::optional<SafariSnapshot> snapshot;
  const plist::Value* document = read_snapshot(*file, snapshot);
  if (!document) return;
  auto tree = read_safari_document(*document);
  if (!tree) return;

  SyncOutcome outcome = sync_report(safari_report(std::move(*tree)));
  // A file that still holds what it held when it was first to be written is answered "ok"
  // (a browser is not told the same tree twice); Safari's file is the worker's own to write, and
  // the rewrite is tried again, as after a failed one.
  if (outcome.status == PassStatus::ok) outcome.tree = tree_still_to_write(outcome.rev);
  if ((outcome.status == PassStatus::write || outcome.status == PassStatus::ok) && outcome.tree) {
    if (auto st = rewrite_safari(worker, snapshot, *outcome.tree); st) {
      worker.error_logged = false;
    } else {
      if (!worker.error_logged) append_log("Safari: " + st.error());
      worker.error_logged = true;
    }
  }
  icloud_push(worker, snapshot);
}

void safari_sync_loop() {
  SafariWorker worker;
  for (;;) {
    safari_cycle(worker);
    if (std::exchange(worker.next_cycle_now, false)) continue;
    std::uint64_t rev;
    {
      auto state = lock_state();
      rev = state->rev;
    }
    wait_for_change(rev, read_wake(), SAFARI_ROUND_SECS);
  }
}

}  // namespace wendle
