#!/usr/bin/env bash
# Builds Wendle and runs every test: the normal build, then the whole suite again under
# AddressSanitizer + UndefinedBehaviorSanitizer, then each fuzz target for a bounded time.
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
