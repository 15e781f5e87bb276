// The sync pass end to end, as the extension server runs it for one POST /v1/sync: the body
// read into a Report, the pass (merge, "state.json" saved, backup, log), and the outcome
// turned into the reply's text. Three browsers share the tree; each timed pass is a
// steady-state pass of one of them with one edit since its last pass.
//
// The yardstick is the pass's floor (pass_floor.h), measured in turns with the passes: a
// simdjson parse that builds the records, and plain writes of the same "state.json" and backup
// bytes. A bare simdjson parse is shown beside it.
//
// Then the pass where both sides moved things (tree_gen.h), at 10k, 50k, 100k and 200k links,
// the sizes timed in turns, with the growth ratios.
//
// Also measures the memory high-water mark of one pass on a report of about 32 MiB, in a
// child process that holds nothing but that steady state.
//
// Usage: sync_bench [passes [links...]]   (passes per size, default 9; given sizes are timed
// alone, without the memory figure and the both-moved case, for profiling)
//        sync_bench passes both            (the both-moved case alone)
//        sync_bench passes refusing        (100k one-edit passes with and without two entries
//                                           that every browser cannot store)
#include <malloc.h>
#include <simdjson.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/core.h"
#include "model/merge.h"
#include "model/report_json.h"
#include "model/state_json.h"
#include "model/tree_json.h"
#include "pass_floor.h"
#include "platform/json/json_writer.h"
#include "sync/backup.h"
#include "sync/sync_report.h"
#include "report_body.h"
#include "tree_gen.h"

namespace {

using namespace wendle;
using bench::report_body;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// CPU time of the process: less disturbed than the wall clock by others on a shared machine,
// though it leaves out waiting for the disk.
double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

constexpr double kMiB = 1024.0 * 1024.0;

struct PassTimes {
  double read = 0, pass = 0, reply = 0, total = 0;
  double cpu = 0;  // of the total
};

// Writes what the floor left dirty (its backup is not synced), so that the pass's fsync waits
// for its own bytes only: on ext4, syncing one file can wait for other files' data too.
void settle_disk() { ::sync(); }

// One request's work, as timed: what the handler does with the body, the reply's text made
// afresh as the server does.
PassTimes run_pass(const std::string& body, std::string& status) {
  PassTimes t;
  settle_disk();
  const double c0 = cpu_ms();
  const auto t0 = Clock::now();
  {
    Result<Report> report = read_report(body);
    if (!report) {
      std::fprintf(stderr, "report not read: %s\n", report.error().c_str());
      std::exit(1);
    }
    t.read = ms_since(t0);
    const auto t1 = Clock::now();
    SyncOutcome outcome = sync_report(std::move(*report));
    t.pass = ms_since(t1);
    status = std::string(status_text(outcome.status));
    std::string reply;
    write_sync_reply(outcome, 0, reply);
  }  // the reply and what the pass left over are freed within the reply's time
  t.total = ms_since(t0);
  t.cpu = cpu_ms() - c0;
  t.reply = t.total - t.read - t.pass;
  return t;
}

// Entries a browser refuses: an invalid address on the bar, an empty one in other bookmarks.
bool refused(const Node& n, bool bar) { return n.u && *n.u == (bar ? "not a url" : ""); }

// Three browsers over one shared tree in the process-wide Core, each synced once. With
// `refusing`, the shared tree also holds two entries that every browser has shown it cannot
// store, and the browsers take over the shared tree without them.
class Rig {
 public:
  Rig(std::size_t links, std::uint64_t seed, bool refusing = false)
      : gen_(seed), refusing_(refusing) {
    *lock_state() = State{};
    const Tree tree = gen_.tree(links);
    browsers_ = {{"b1a7c0de-0001", "Chrome", tree},
                 {"b1a7c0de-0002", "Firefox", tree},
                 {"b1a7c0de-0003", "Edge", tree}};
    for (Browser& b : browsers_) {
      std::string status;
      run_pass(report_body(b.id, b.name, b.tree), status);
    }
    if (!refusing) return;
    LockedState state = lock_state();
    state->g->bar.push_back(Node{"refused", "not a url", std::nullopt});
    state->g->other.push_back(Node{"empty", "", std::nullopt});
    state->rev += 1;
    for (Client& c : state->clients)
      c.unstorable = {{"bar", "b\x01not a url\x01" "0"}, {"other", "b\x01\x01" "0"}};
  }

  // The next browser's tree with one edit, as its body.
  std::string next_body() {
    Browser& b = browsers_[turn_ % browsers_.size()];
    gen_.edit(b.tree, turn_);
    return report_body(b.id, b.name, b.tree);
  }

  // The browser of the last body takes over the shared tree (written, or equal already).
  void after_pass(const std::string& status) {
    if (status != "ok" && status != "write") {
      std::fprintf(stderr, "unexpected status %s\n", status.c_str());
      std::exit(1);
    }
    Browser& b = browsers_[turn_ % browsers_.size()];
    b.tree = *lock_state()->g;
    if (refusing_) {
      std::erase_if(b.tree.bar, [](const Node& n) { return refused(n, true); });
      std::erase_if(b.tree.other, [](const Node& n) { return refused(n, false); });
    }
    ++turn_;
  }

 private:
  struct Browser {
    std::string id, name;
    Tree tree;
  };
  bench::TreeGen gen_;
  bool refusing_;
  std::vector<Browser> browsers_;
  std::uint64_t turn_ = 0;
};

// The larger steps of a pass, each timed alone on the inputs of the next pass.
struct Steps {
  double merge = 0, state_text = 0, state_file = 0, backup = 0, tree_copy = 0;
  double state_mib = 0;
};

Steps measure_steps(const std::string& body) {
  Result<Report> report = read_report(body);
  const State state = *lock_state();
  const Client* client = nullptr;
  for (const Client& c : state.clients) client = c.id == report->id ? &c : client;
  std::vector<double> merge_ms, text_ms, save_ms, backup_ms, copy_ms;
  std::string text;
  for (int k = 0; k < 3; ++k) {
    auto t0 = Clock::now();
    const MergeOutcome m = merge(*client->base, report->tree, *state.g, true);
    merge_ms.push_back(ms_since(t0));
    t0 = Clock::now();
    text.clear();
    write_state(state, text);
    text_ms.push_back(ms_since(t0));
    t0 = Clock::now();
    {
      LockedState locked = lock_state();
      save_state(locked);
    }
    save_ms.push_back(ms_since(t0) - text_ms.back());
    t0 = Clock::now();
    write_backup("Steps", report->tree);
    backup_ms.push_back(ms_since(t0));
    t0 = Clock::now();
    const Tree copy = report->tree;
    copy_ms.push_back(ms_since(t0));
    if (copy.bar.size() != report->tree.bar.size() || m.held) std::exit(1);
  }
  return Steps{median(merge_ms),  median(text_ms), median(save_ms),
               median(backup_ms), median(copy_ms), static_cast<double>(text.size()) / kMiB};
}

struct SizeResult {
  std::size_t links = 0;
  double body_mib = 0;
  double simdjson = 0, simdjson_cpu = 0;
  bench::FloorTimes floor;
  double floor_total = 0;  // median of each pass's own floor
  PassTimes pass;
  Steps steps;
};

std::filesystem::path g_floor_dir;  // where the floor's files go

SizeResult measure(std::size_t links, int passes) {
  Rig rig(links, links);
  std::string status;
  for (int i = 0; i < 2; ++i) {  // warms the reused buffers
    run_pass(rig.next_body(), status);
    rig.after_pass(status);
  }
  simdjson::dom::parser parser;
  std::vector<double> ref, ref_cpu, read, pass, out, total, cpu;
  std::vector<double> floor_parse, floor_state, floor_backup, floor_total;
  double body_bytes = 0;
  for (int i = 0; i < passes; ++i) {
    const std::string body = rig.next_body();
    body_bytes = static_cast<double>(body.size());
    const simdjson::padded_string padded(body);
    {
      // The bytes the pass will write: "state.json" of about the same state, the backup of
      // the reported tree.
      std::string state_bytes;
      write_state(*lock_state(), state_bytes);
      const std::string backup_bytes = netscape_document(read_report(body)->tree);
      const bench::FloorTimes f =
          bench::measure_floor(parser, padded, state_bytes, backup_bytes, g_floor_dir);
      floor_parse.push_back(f.parse);
      floor_state.push_back(f.state_file);
      floor_backup.push_back(f.backup_file);
    }
    // The reference and the pass alternate, so that both see the same load on the machine.
    double best = 1e300, best_cpu = 1e300;
    for (int k = 0; k < 3; ++k) {
      const double c0 = cpu_ms();
      const auto t0 = Clock::now();
      simdjson::dom::element doc;
      if (parser.parse(padded).get(doc) != simdjson::SUCCESS) {
        std::fprintf(stderr, "simdjson refused the body\n");
        std::exit(1);
      }
      best = std::min(best, ms_since(t0));
      best_cpu = std::min(best_cpu, cpu_ms() - c0);
    }
    ref.push_back(best);
    ref_cpu.push_back(best_cpu);
    const PassTimes t = run_pass(body, status);
    rig.after_pass(status);
    // A pass that answers "ok" writes no backup.
    floor_total.push_back(floor_parse.back() + floor_state.back() +
                          (status == "write" ? floor_backup.back() : 0));
    read.push_back(t.read);
    pass.push_back(t.pass);
    out.push_back(t.reply);
    total.push_back(t.total);
    cpu.push_back(t.cpu);
  }
  SizeResult r;
  r.links = links;
  r.body_mib = body_bytes / kMiB;
  r.simdjson = median(ref);
  r.simdjson_cpu = median(ref_cpu);
  r.floor = bench::FloorTimes{median(floor_parse), median(floor_state), median(floor_backup)};
  r.floor_total = median(floor_total);
  r.pass = PassTimes{median(read), median(pass), median(out), median(total), median(cpu)};
  r.steps = measure_steps(rig.next_body());
  return r;
}

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
  }
  return -1;
}

// The child's part: one pass on a body of about 32 MiB over a steady state.
void measure_memory(const std::filesystem::path& dir) {
  init_core(dir, State{}, false);
  // Links for a 32 MiB body, from the size per link of a small one.
  const std::string probe = report_body("b1a7c0de-0001", "Chrome", bench::TreeGen(7).tree(10000));
  const std::size_t links =
      static_cast<std::size_t>(32.0 * kMiB / (static_cast<double>(probe.size()) / 10000));
  Rig rig(links, 7);
  std::string status;
  run_pass(rig.next_body(), status);
  rig.after_pass(status);
  const std::string body = rig.next_body();

  malloc_trim(0);  // what earlier passes freed is not the next pass's
  const long before = status_kib("VmRSS");
  std::ofstream("/proc/self/clear_refs") << "5";  // VmHWM restarts from the current RSS
  const PassTimes t = run_pass(body, status);
  const long peak = status_kib("VmHWM");
  rig.after_pass(status);

  const double body_kib = static_cast<double>(body.size()) / 1024;
  std::printf("memory, one pass on a %.1f MiB report (%zu links, status %s, %.0f ms):\n",
              static_cast<double>(body.size()) / kMiB, links, status.c_str(), t.total);
  std::printf("  resident before the pass %.0f MiB (body, shared tree and three bases)\n",
              before / 1024.0);
  std::printf("  peak above that          %.0f MiB = %.2f x body  (target <= 12)\n",
              (peak - before) / 1024.0, (peak - before) / body_kib);
  std::printf("  process peak             %.0f MiB = %.2f x body\n", peak / 1024.0,
              peak / body_kib);
}

std::filesystem::path make_temp_dir() {
  std::string templ =
      (std::filesystem::temp_directory_path() / "wendle-sync-bench-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  // The setup step creates the backups folder.
  std::filesystem::create_directories(std::filesystem::path(templ) / "backups");
  return templ;
}

// The pass where both sides moved things: the reporting browser's base is the base, the shared
// tree and the other two browsers' bases are the shared tree. Every pass starts from that state.
struct BothMovedRig {
  State state;
  std::string body;
};

BothMovedRig both_moved_rig(std::size_t links) {
  bench::BothMoved in = bench::both_moved(links);
  BothMovedRig rig;
  rig.state.rev = 5;
  rig.state.clients = {Client{}, Client{}, Client{}};
  const char* const names[] = {"Chrome", "Firefox", "Edge"};
  for (std::size_t k = 0; k < 3; ++k) {
    Client& c = rig.state.clients[k];
    c.id = "b1a7c0de-000" + std::to_string(k + 1);
    c.browser = c.label = names[k];
    c.base = k == 0 ? in.base : in.shared;
  }
  rig.body = report_body(rig.state.clients[0].id, "Chrome", in.report);
  rig.state.g = std::move(in.shared);
  return rig;
}

void both_moved_passes(int rounds) {
  const std::vector<std::size_t> sizes{10000, 50000, 100000, 200000};
  std::vector<BothMovedRig> rigs;
  for (std::size_t links : sizes) rigs.push_back(both_moved_rig(links));
  std::vector<std::vector<double>> wall(sizes.size()), cpu(sizes.size());
  for (int round = 0; round < rounds + 1; ++round) {
    for (std::size_t k = 0; k < sizes.size(); ++k) {
      *lock_state() = rigs[k].state;
      std::string status;
      const PassTimes t = run_pass(rigs[k].body, status);
      if (status != "write") {
        std::fprintf(stderr, "both moved: unexpected status %s\n", status.c_str());
        std::exit(1);
      }
      if (round == 0) continue;  // warms the reused buffers
      wall[k].push_back(t.total);
      cpu[k].push_back(t.cpu);
    }
  }
  std::printf("\nboth sides moved, whole pass (read, pass, reply), sizes in turns, median of %d:\n",
              rounds);
  for (std::size_t k = 0; k < sizes.size(); ++k)
    std::printf("%8zu links %9.2f ms wall %9.2f ms cpu\n", sizes[k], median(wall[k]),
                median(cpu[k]));
  std::printf("both moved pass 200k / 100k: %.2f wall, %.2f cpu  (target <= 2.3)\n",
              median(wall[3]) / median(wall[2]), median(cpu[3]) / median(cpu[2]));
  std::printf("both moved pass 100k / 50k:  %.2f wall, %.2f cpu\n",
              median(wall[2]) / median(wall[1]), median(cpu[2]) / median(cpu[1]));
}

// One-edit passes at 100k links, with and without two entries that every browser cannot store.
void refusing_passes(int passes) {
  double wall[2], cpu[2];
  for (int refusing = 0; refusing < 2; ++refusing) {
    Rig rig(100000, 100000, refusing == 1);
    std::string status;
    std::vector<double> w, c;
    for (int i = 0; i < passes + 1; ++i) {
      const PassTimes t = run_pass(rig.next_body(), status);
      rig.after_pass(status);
      if (i == 0) continue;  // warms the reused buffers
      w.push_back(t.total);
      c.push_back(t.cpu);
    }
    wall[refusing] = median(w);
    cpu[refusing] = median(c);
  }
  std::printf("one-edit pass at 100k, median of %d: %.2f ms wall %.2f ms cpu; with two entries "
              "every browser cannot store: %.2f ms wall %.2f ms cpu (%.2f, %.2f)\n",
              passes, wall[0], cpu[0], wall[1], cpu[1], wall[1] / wall[0], cpu[1] / cpu[0]);
}

}  // namespace

int main(int argc, char** argv) {
  const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const std::string_view mode = argc == 3 ? argv[2] : "";
  if (mode == "both" || mode == "refusing") {
    const std::filesystem::path dir = make_temp_dir();
    init_core(dir, State{}, false);
    if (mode == "both") {
      both_moved_passes(passes);
    } else {
      refusing_passes(passes);
    }
    std::filesystem::remove_all(dir);
    return 0;
  }
  std::vector<std::size_t> sizes{10000, 100000, 200000};
  if (argc > 2) sizes.clear();
  for (int i = 2; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10));
  const bool standard = argc <= 2;

  // The memory figure comes from a fresh process, before this one allocates anything.
  std::fflush(stdout);
  const pid_t child = standard ? fork() : -1;
  if (child == 0) {
    const std::filesystem::path dir = make_temp_dir();
    measure_memory(dir);
    std::fflush(stdout);
    std::filesystem::remove_all(dir);
    _exit(0);
  }
  int child_status = 0;
  if (child > 0) waitpid(child, &child_status, 0);

  const std::filesystem::path dir = make_temp_dir();
  g_floor_dir = dir;
  init_core(dir, State{}, false);
  std::printf(
      "\nsync pass, median of %d passes (ms, wall clock unless cpu): read = Report reader, pass = "
      "sync_report (merge, save, backup, log), reply = outcome to JSON text; floor = simdjson "
      "parse with records + plain write, fsync, rename of the state bytes + plain write of the "
      "backup bytes (when the pass wrote one)\n",
      passes);
  std::printf("%8s %9s %9s %8s %8s %8s %9s %9s %9s %11s %9s\n", "links", "body MiB", "simdjson",
              "read", "pass", "reply", "total", "total cpu", "floor", "total/floor", "total/simd");
  std::vector<SizeResult> results;
  for (const std::size_t links : sizes) {
    const SizeResult r = measure(links, passes);
    results.push_back(r);
    std::printf("%8zu %9.1f %9.2f %8.2f %8.2f %8.2f %9.2f %9.2f %9.2f %11.2f %9.2f\n", r.links,
                r.body_mib, r.simdjson, r.pass.read, r.pass.pass, r.pass.reply, r.pass.total,
                r.pass.cpu, r.floor_total, r.pass.total / r.floor_total, r.pass.total / r.simdjson);
    std::fflush(stdout);
  }
  std::printf(
      "\nsteps of the pass, each alone (ms): state file = writing, syncing and renaming "
      "\"state.json\"; tree copy = one copy of the report's tree; floor parts as above\n");
  std::printf("%8s %9s %10s %11s %11s %9s %10s %12s %12s %12s\n", "links", "merge", "state MiB",
              "state text", "state file", "backup", "tree copy", "floor parse", "floor state",
              "floor backup");
  for (const SizeResult& r : results) {
    std::printf("%8zu %9.2f %10.1f %11.2f %11.2f %9.2f %10.2f %12.2f %12.2f %12.2f\n", r.links,
                r.steps.merge, r.steps.state_mib, r.steps.state_text, r.steps.state_file,
                r.steps.backup, r.steps.tree_copy, r.floor.parse, r.floor.state_file,
                r.floor.backup_file);
  }
  if (standard) {
    const SizeResult &k100 = results[1], &k200 = results[2];
    std::printf("one-edit pass at 100k / its floor: %.2f  (target <= 1.5)\n",
                k100.pass.total / k100.floor_total);
    std::printf("one-edit pass at 200k / at 100k:   %.2f wall, %.2f cpu  (target <= 2.3)\n",
                k200.pass.total / k100.pass.total, k200.pass.cpu / k100.pass.cpu);
    both_moved_passes(passes);
  }
  std::filesystem::remove_all(dir);
  return !standard || (WIFEXITED(child_status) && WEXITSTATUS(child_status) == 0) ? 0 : 1;
}
