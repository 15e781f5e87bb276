#!/usr/bin/env bash
# Builds Wendle and runs every test: the layer check, the normal build and its tests (through
# ctest, then each test binary whole), clang-tidy, the page in Chromium, the whole suite again
# under AddressSanitizer + UndefinedBehaviorSanitizer, then each fuzz target for a bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

echo "== layers =="
bash scripts/check-layers.sh
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON

echo "== build (release) =="
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWENDLE_WERROR=$werror -DWENDLE_BENCH=ON
cmake --build build -j "$jobs"
echo "== tests (release) =="
ctest --test-dir build -j "$jobs" --output-on-failure
echo "== test binaries run whole (release) =="
# ctest runs each test in a process of its own; each binary must also pass run as it stands.
run_whole() {
  "$1" >"$1.whole.log" 2>&1 || {
    echo "-- $1 fails run whole (full output: $1.whole.log):"
    tail -n 60 "$1.whole.log"
    exit 1
  }
}
export -f run_whole
printf '%s\n' build/tests/*_test | xargs -P "$jobs" -n 1 bash -c 'run_whole "$0"'
echo "test binaries: ok"
echo "== clang-tidy =="
# Every source of src/ against .clang-tidy; any warning fails.
run-clang-tidy -p build -j "$jobs" -quiet "^$root/src/" >build/clang-tidy.log 2>&1 || {
  grep -E "(warning|error):" build/clang-tidy.log | sort -u
  echo "clang-tidy found problems (full output: build/clang-tidy.log)"
  exit 1
}
echo "clang-tidy: ok"

echo "== page tests (chromium) =="
(cd tests/ui && npm ci --no-audit --no-fund && node --test)

echo "== build (asan+ubsan) =="
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWENDLE_WERROR=$werror -DWENDLE_SANITIZE=ON
cmake --build build-asan -j "$jobs"
echo "== tests (asan+ubsan) =="
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure

echo "== fuzz =="
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWENDLE_FUZZ=ON -DWENDLE_TESTS=OFF
cmake --build build-fuzz -j "$jobs"
# 60 s a target on 8 cores, less on smaller machines, so that the whole run stays bounded.
default_seconds=$(( jobs >= 8 ? 60 : (jobs * 60 / 8 > 15 ? jobs * 60 / 8 : 15) ))
seconds=${WENDLE_FUZZ_SECONDS:-$default_seconds}
shopt -s nullglob
for target in build-fuzz/fuzz/*_fuzz; do
  name=$(basename "$target")
  corpus="fuzz/corpus/${name%_fuzz}"
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  echo "-- $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -rss_limit_mb=4096 -print_final_stats=1 "$work" 2>&1 | tail -n 12
  rm -rf "$work"
done
