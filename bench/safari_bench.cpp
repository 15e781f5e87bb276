// Safari's file at 10k and 100k leaves: our reader, mapping, rebuild and writer beside
// python3 plistlib's load and dump of the same file, measured in the same run.
// Run: build/bench/safari_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "../tests/support/safari_sample.h"
#include "platform/plist/plist.h"
#include "platform/os/process.h"
#include "safari/safari_plist.h"

namespace {

using namespace wendle;

// Best of a few runs, in milliseconds.
double best_ms(int runs, const std::function<void()>& f) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

constexpr const char* kPython = R"PY(
import plistlib, sys, time
data = open(sys.argv[1], 'rb').read()
load = dump = 1e300
for _ in range(3):
    t = time.perf_counter(); doc = plistlib.loads(data); load = min(load, time.perf_counter() - t)
    t = time.perf_counter(); plistlib.dumps(doc, fmt=plistlib.FMT_BINARY, sort_keys=False); dump = min(dump, time.perf_counter() - t)
print(load * 1000, dump * 1000)
)PY";

}  // namespace

int main() {
  auto dir = std::filesystem::temp_directory_path() / "wendle-safari-bench";
  std::filesystem::create_directories(dir);
  std::printf("%-8s %10s %10s %10s %10s %10s | %12s %12s | %8s %8s\n", "leaves", "bytes", "parse",
              "read_safari", "rebuild", "write", "plistlib ld", "plistlib dp", "ld/read",
              "dp/write");
  for (std::size_t leaves : {10000, 100000}) {
    plist::Value doc = test::make_safari_document({.leaves = leaves, .seed = 42, .quirks = true});
    std::string bytes = *plist::write_binary_plist(doc);
    auto file = dir / ("Bookmarks-" + std::to_string(leaves) + ".plist");
    {
      std::FILE* f = std::fopen(file.c_str(), "wb");
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    int runs = leaves > 50000 ? 3 : 5;
    double parse = best_ms(runs, [&] { (void)plist::read_plist(bytes); });
    Tree tree;
    double read = best_ms(runs, [&] { tree = *read_safari(bytes); });
    plist::Value parsed = *plist::read_plist(bytes);
    double rebuild = best_ms(runs, [&] {
      plist::Value copy = parsed;  // copying is not part of the figure's intent, but is linear too
      rebuild_safari(copy, tree);
    });
    double copy_only = best_ms(runs, [&] { plist::Value copy = parsed; });
    rebuild = std::max(0.0, rebuild - copy_only);
    rebuild_safari(parsed, tree);
    double write = best_ms(runs, [&] { (void)plist::write_binary_plist(parsed); });

    double py_load = 0, py_dump = 0;
    auto py = run_process("python3", {"-c", kPython, file.string()});
    if (py && py->succeeded()) std::sscanf(py->out.c_str(), "%lf %lf", &py_load, &py_dump);
    std::printf("%-8zu %10zu %9.1fms %9.1fms %9.1fms %9.1fms | %10.1fms %10.1fms | %7.1fx %7.1fx\n",
                leaves, bytes.size(), parse, read, rebuild, write, py_load, py_dump, py_load / read,
                py_dump / write);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
