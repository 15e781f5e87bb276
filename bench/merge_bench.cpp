// The merge on realistic trees of 10k, 100k and 200k links, one edit per pass, and the merge
// where both sides moved things (tree_gen.h) at 10k, 50k, 100k and 200k. Prints the ratio of
// the 200k time to the 100k time: about 2 when the merge grows linearly.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string_view>

#include "model/flat_tree.h"
#include "model/merge.h"
#include "tree_gen.h"

namespace {

using namespace wendle;

struct Inputs {
  Tree base;
  std::vector<Tree> reports;  // each one edit away from base
};

const Inputs& inputs(std::size_t links) {
  static std::map<std::size_t, std::unique_ptr<Inputs>> made;
  auto& slot = made[links];
  if (!slot) {
    bench::TreeGen gen(links);
    slot = std::make_unique<Inputs>();
    slot->base = gen.tree(links);
    for (std::uint64_t n = 0; n < 8; ++n) {
      Tree r = slot->base;
      gen.edit(r, n);
      slot->reports.push_back(std::move(r));
    }
  }
  return *slot;
}

void BM_Merge(benchmark::State& state) {
  const Inputs& in = inputs(static_cast<std::size_t>(state.range(0)));
  std::size_t n = 0;
  for (auto _ : state) {
    MergeOutcome out = merge(in.base, in.reports[n++ % in.reports.size()], in.base, true);
    benchmark::DoNotOptimize(out.tree.bar.data());
  }
  state.counters["links"] = static_cast<double>(link_count(in.base));
}
// The machine is shared: several repetitions, and the ratio taken from their medians.
#define SIZES(...)                           \
  __VA_ARGS__->Unit(benchmark::kMillisecond) \
      ->MinTime(0.5)                         \
      ->Repetitions(5)                       \
      ->ReportAggregatesOnly(true)
SIZES(BENCHMARK(BM_Merge)->Arg(10000)->Arg(100000)->Arg(200000));

// The report reverses the big folder: the reorder of half of all links.
void BM_MergeReorderBigFolder(benchmark::State& state) {
  const Inputs& in = inputs(static_cast<std::size_t>(state.range(0)));
  Tree report = in.base;
  NodeList& big = *report.bar[0].c;
  std::reverse(big.begin(), big.end());
  for (auto _ : state) benchmark::DoNotOptimize(merge(in.base, report, in.base, true).reordered);
}
SIZES(BENCHMARK(BM_MergeReorderBigFolder)->Arg(100000)->Arg(200000));

// A browser that joins with the whole tree: every path of the report is inserted.
void BM_MergeJoin(benchmark::State& state) {
  const Inputs& in = inputs(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(merge(Tree{}, in.base, Tree{}, false).added);
}
SIZES(BENCHMARK(BM_MergeJoin)->Arg(100000)->Arg(200000));

void BM_TreesEqual(benchmark::State& state) {
  const Inputs& in = inputs(static_cast<std::size_t>(state.range(0)));
  Tree copy = in.base;
  for (auto _ : state) benchmark::DoNotOptimize(trees_equal(in.base, copy));
}
BENCHMARK(BM_TreesEqual)->Arg(200000)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) times[r.benchmark_name()] = r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  double median(const std::string& prefix) const {
    for (const auto& [name, t] : times)
      if (name.rfind(prefix, 0) == 0 && name.ends_with("_median")) return t;
    return 0;
  }
  std::map<std::string, double> times;
};

// Runs `run(k, round)` for every size k in turns, `rounds` times, after one round to warm up;
// the median milliseconds of each size.
template <typename Run>
std::vector<double> in_turns(std::size_t count, int rounds, Run run) {
  std::vector<std::vector<double>> ms(count);
  for (int round = 0; round <= rounds; ++round) {
    for (std::size_t k = 0; k < count; ++k) {
      auto start = std::chrono::steady_clock::now();
      run(k, round);
      double t = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count();
      if (round > 0) ms[k].push_back(t);
    }
  }
  std::vector<double> out;
  for (std::vector<double>& v : ms) {
    std::sort(v.begin(), v.end());
    out.push_back(v[v.size() / 2]);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // --no_both_moved leaves out the both-moved figures (for profiling a filtered run).
  bool skip_both_moved = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--no_both_moved") {
      skip_both_moved = true;
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      break;
    }
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* name : {"BM_Merge", "BM_MergeReorderBigFolder", "BM_MergeJoin"}) {
    double big = reporter.median(std::string(name) + "/200000/");
    double mid = reporter.median(std::string(name) + "/100000/");
    if (big > 0 && mid > 0)
      std::printf("%s 200k/100k time ratio: %.2f (target <= 2.3)\n", name, big / mid);
  }
  // The same ratio with the sizes measured in turns, so that a change of load on a shared
  // machine hits all alike.
  if (reporter.median("BM_Merge/200000/") > 0) {
    const std::vector<std::size_t> sizes{100000, 200000};
    std::vector<double> ms = in_turns(sizes.size(), 15, [&](std::size_t k, int round) {
      const Inputs& in = inputs(sizes[k]);
      MergeOutcome out = merge(
          in.base, in.reports[static_cast<std::size_t>(round) % in.reports.size()], in.base, true);
      benchmark::DoNotOptimize(out.tree.bar.data());
    });
    std::printf("BM_Merge in turns: 100k %.1f ms, 200k %.1f ms, ratio %.2f (target <= 2.3)\n",
                ms[0], ms[1], ms[1] / ms[0]);
  }
  if (!skip_both_moved) {
    const std::vector<std::size_t> sizes{10000, 50000, 100000, 200000};
    std::vector<bench::BothMoved> made;
    for (std::size_t links : sizes) made.push_back(bench::both_moved(links));
    std::vector<double> ms = in_turns(sizes.size(), 15, [&](std::size_t k, int) {
      const bench::BothMoved& in = made[k];
      MergeOutcome out = merge(in.base, in.report, in.shared, true);
      if (out.held) std::abort();
      benchmark::DoNotOptimize(out.tree.bar.data());
    });
    std::printf("both sides moved, merge alone, sizes in turns:");
    for (std::size_t k = 0; k < sizes.size(); ++k)
      std::printf(" %zuk %.1f ms", sizes[k] / 1000, ms[k]);
    std::printf("\nboth moved merge 200k / 100k: %.2f (target <= 2.3), 100k / 50k: %.2f\n",
                ms[3] / ms[2], ms[2] / ms[1]);
  }
  benchmark::Shutdown();
  return 0;
}
