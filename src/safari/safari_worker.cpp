#include "safari/safari_worker.h"

#include <chrono>
#include <thread>

#include "core/activity_log.h"
#include "core/core.h"
#include "model/flat_tree.h"
#include "platform/os/atomic_file.h"
#include "platform/os/process.h"
#include "platform/os/unicode_text.h"
#include "platform/plist/plist.h"
#include "safari/icloud_push.h"
#include "safari/safari_plist.h"
#include "safari/safari_tools.h"
#include "sync/backup.h"
#include "sync/sync_report.h"

namespace wendle {

namespace {

constexpr const char* kWindowCountScript =
    "tell application \"System Events\" to count windows of process \"Safari\"";
constexpr const char* kQuitScript = "tell application \"Safari\" to quit";

Report safari_report(Tree tree) { return Report{"safari", "Safari", std::move(tree)}; }

// The pass answers "ok" without a tree when the file still holds what it held when the shared
// tree at `rev` was first to be written: a rewrite that failed or waits for Safari's windows.
// That tree, to be tried again; nothing otherwise.
std::optional<Tree> tree_still_to_write(std::uint64_t rev) {
  LockedState state = lock_state();
  for (const Client& c : state->clients) {
    if (c.id == "safari" && c.told == rev && state->g) return tree_clone(*state->g);
  }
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

  // The copy of the old file is a courtesy; its failure does not stop the rewrite.
  (void)write_into_backups(std::to_string(now_secs()) + "-Safari.plist", cycle->bytes);

  // The parse of the same bytes, which the rebuild changes: it no longer matches them.
  plist::Value document = std::move(cycle->document);
  cycle.reset();
  rebuild_safari(document, merged);
  auto out = plist::write_binary_plist(document);
  if (!out) return out.failure();

  std::filesystem::path temp = *file;
  temp.replace_extension("plist.wendle");
  if (auto st = write_file_atomically(*file, *out, temp); !st) return st;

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
    std::uint64_t rev;
    {
      auto state = lock_state();
      rev = state->rev;
    }
    wait_for_change(rev, read_wake(), SAFARI_ROUND_SECS);
  }
}

}  // namespace wendle
