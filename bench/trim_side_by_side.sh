#!/usr/bin/env bash
# The sync pass with the heap release as built against the same build with malloc_trim stubbed
# out (no_malloc_trim preloaded), in one run: the one-edit pass at 100k links and the both-moved
# pass at 100k (bench/sync_bench), in turns whose order rotates, on pinned cores. Prints each
# run and the ratios of the medians, wall clock and cpu time; the release costs nothing on the
# pass's path when they stay within 1.05. WENDLE_BENCH_OTHER=BUILD_DIR adds a third build (an
# earlier one, say) to the turns, measured as it is.
# usage: bench/trim_side_by_side.sh [BUILD_DIR] [TURNS]   (a build with -DWENDLE_BENCH=ON)
# WENDLE_BENCH_CPUS sets the cores (taskset list, default 2,3); WENDLE_BENCH_PASSES the passes per
# run (default 9).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
turns=${2:-4}
cpus=${WENDLE_BENCH_CPUS:-2,3}
passes=${WENDLE_BENCH_PASSES:-9}
other=${WENDLE_BENCH_OTHER:-}
stub=$build/bench/libno_malloc_trim.so
for f in "$build/bench/sync_bench" "$stub" ${other:+"$other/bench/sync_bench"}; do
  [ -e "$f" ] || { echo "missing $f: configure with -DWENDLE_BENCH=ON and build" >&2; exit 1; }
done

# Median of the numbers on standard input.
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# One run: one-edit wall and cpu ms, then both-moved wall and cpu ms.
run() {
  local bench=$build/bench/sync_bench preload=()
  case $1 in
    stub) preload=(env LD_PRELOAD="$stub") ;;
    other) bench=$other/bench/sync_bench ;;
  esac
  "${preload[@]}" taskset -c "$cpus" "$bench" "$passes" 100000 |
    awk '$1 == "100000" && NF >= 11 {printf "%s %s ", $7, $8; exit}'
  "${preload[@]}" taskset -c "$cpus" "$bench" "$passes" both |
    awk '$1 == "100000" && $2 == "links" {print $3, $6; exit}'
}

builds=(release stub)
[ -n "$other" ] && builds+=(other)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-5s %-8s %23s %23s\n' turn build "one edit ms wall / cpu" "both moved ms wall / cpu"
for ((t = 0; t < turns; ++t)); do
  for ((k = 0; k < ${#builds[@]}; ++k)); do
    what=${builds[(t + k) % ${#builds[@]}]}
    read -r ow oc bw bc < <(run "$what")
    for f in ow oc bw bc; do echo "${!f}" >> "$work/$what.$f"; done
    printf '%-5s %-8s %11s / %9s %11s / %9s\n' "$((t + 1))" "$what" "$ow" "$oc" "$bw" "$bc"
  done
done
echo "release = this build, stub = the same with malloc_trim stubbed out${other:+, other = $other}"
for what in "${builds[@]}"; do
  [ "$what" = stub ] && continue
  for f in ow oc bw bc; do
    a=$(median < "$work/$what.$f")
    b=$(median < "$work/stub.$f")
    case $f in
      ow) name="one edit, wall" ;; oc) name="one edit, cpu" ;;
      bw) name="both moved, wall" ;; bc) name="both moved, cpu" ;;
    esac
    awk -v w="$what" -v n="$name" -v a="$a" -v b="$b" 'BEGIN {
      printf "%-8s %-17s median %9.2f ms, stubbed %9.2f ms: %.3f x\n", w, n, a, b, a / b }'
  done
done
