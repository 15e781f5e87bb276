#!/usr/bin/env bash
# Load figures of the extension server on loopback, from one run:
#  - GET /v1/hello requests per second and p99 latency with wrk, for five servers run side by
#    side and measured in alternating turns (median of the turns):
#      wendle       the extension server as the program runs it
#      unchecked    the same without the check of who connects, which the program always makes
#      fresh        the same handler, each request on a thread with a fresh 2 MiB stack (how
#                   requests were served before their stacks were pooled)
#      bare         no work at all, a constant body, each request on a fresh 2 MiB stack: the
#                   bare server of the same model
#      bare-pooled  the same on pooled stacks
#    and nginx (8 workers, 127.0.0.1 only) serving a static file of the same body, once;
#  - the same for wendle and unchecked with a new connection for every request, where the check
#    of who connects (once per connection) weighs most;
#  - 1000 long polls held open: server threads and RSS while held, and the time until all of
#    them are answered after one sync_now.
# usage: bench/http_load.sh [BUILD_DIR]   (a build configured with -DWENDLE_BENCH=ON)
# WENDLE_BENCH_SECONDS sets the length of each wrk run (default 5), WENDLE_BENCH_TURNS the
# number of turns (default 3).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
server_bin=$build/bench/extension_server_bench
seconds=${WENDLE_BENCH_SECONDS:-5}
turns=${WENDLE_BENCH_TURNS:-3}
for tool in wrk nginx curl python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
[ -x "$server_bin" ] || { echo "missing $server_bin: configure with -DWENDLE_BENCH=ON and build" >&2; exit 1; }

work=$(mktemp -d)
server_pids=()
nginx_running=""
cleanup() {
  if [ -n "$nginx_running" ]; then nginx -p "$work" -c "$work/nginx.conf" -e "$work/error.log" -s stop 2>/dev/null || true; fi
  for pid in "${server_pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_for() {  # url [header]
  for _ in $(seq 100); do
    curl -sf -o /dev/null ${2:+-H "$2"} "$1" && return 0
    sleep 0.05
  done
  echo "no answer from $1" >&2
  exit 1
}

# CPU time of a process so far, in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# wrk's figures: requests/s and the 99th percentile in ms; with a pid, also the CPU time that
# process spent per request in microseconds (less disturbed by a busy machine than req/s).
run_wrk() {  # url [pid [header]]
  local out t0 t1
  [ -n "${2:-}" ] && t0=$(cpu_ticks "$2")
  out=$(wrk -t4 -c64 -d"${seconds}s" --latency -H 'X-Wendle: 1' ${3:+-H "$3"} "$1")
  [ -n "${2:-}" ] && t1=$(cpu_ticks "$2")
  local rps p99 cpu=0
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {v = $2; if (v ~ /us$/) {sub(/us$/, "", v); v /= 1000} else if (v ~ /ms$/) {sub(/ms$/, "", v)} else if (v ~ /s$/) {sub(/s$/, "", v); v *= 1000}; print v}' <<<"$out")
  if grep -q "Non-2xx\|Socket errors" <<<"$out"; then grep "Non-2xx\|Socket errors" <<<"$out" >&2; fi
  if [ -n "${2:-}" ]; then
    local requests
    requests=$(awk '/requests in/ {print $1}' <<<"$out")
    cpu=$(awk -v t="$((t1 - t0))" -v hz="$(getconf CLK_TCK)" -v n="$requests" 'BEGIN {printf "%.1f", t / hz * 1e6 / n}')
  fi
  echo "$rps $p99 $cpu"
}

# --- the four servers ---
modes=(wendle unchecked fresh bare bare-pooled)
declare -A port_of pid_of
for mode in "${modes[@]}"; do
  "$server_bin" 0 "$work/data-$mode" "$mode" >"$work/server-$mode.out" 2>&1 &
  pid_of[$mode]=$!
  server_pids+=($!)
  for _ in $(seq 100); do grep -q '^port ' "$work/server-$mode.out" && break; sleep 0.05; done
  port_of[$mode]=$(awk '/^port / {print $2}' "$work/server-$mode.out")
  [ -n "${port_of[$mode]}" ] || { echo "the $mode server did not start" >&2; cat "$work/server-$mode.out" >&2; exit 1; }
  wait_for "http://127.0.0.1:${port_of[$mode]}/v1/hello" "X-Wendle: 1"
done
port=${port_of[wendle]}
server_pid=${pid_of[wendle]}
hello_url="http://127.0.0.1:$port/v1/hello"

# --- nginx with the same body ---
mkdir -p "$work/www"
curl -s -H 'X-Wendle: 1' "$hello_url" >"$work/www/hello"
nginx_port=$(free_port)
cat >"$work/nginx.conf" <<CONF
user root;
worker_processes 8;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
    location / { default_type application/json; }
  }
}
CONF
nginx -p "$work" -c "$work/nginx.conf" -e "$work/error.log"
nginx_running=1
nginx_url="http://127.0.0.1:$nginx_port/hello"
wait_for "$nginx_url"

declare -A rps_runs p99_runs cpu_runs
closing_modes=(wendle unchecked)
for turn in $(seq "$turns"); do
  for mode in "${modes[@]}"; do
    read -r rps p99 cpu < <(run_wrk "http://127.0.0.1:${port_of[$mode]}/v1/hello" "${pid_of[$mode]}")
    rps_runs[$mode]+="$rps "
    p99_runs[$mode]+="$p99 "
    cpu_runs[$mode]+="$cpu "
  done
  for mode in "${closing_modes[@]}"; do
    read -r rps p99 cpu < <(run_wrk "http://127.0.0.1:${port_of[$mode]}/v1/hello" "${pid_of[$mode]}" \
      "Connection: close")
    rps_runs[$mode-close]+="$rps "
    p99_runs[$mode-close]+="$p99 "
    cpu_runs[$mode-close]+="$cpu "
  done
done
read -r nginx_rps nginx_p99 _ < <(run_wrk "$nginx_url")
nginx -p "$work" -c "$work/nginx.conf" -e "$work/error.log" -s stop
nginx_running=""

median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
declare -A rps_of cpu_of
echo "body: $(wc -c <"$work/www/hello") bytes, wrk -t4 -c64 for ${seconds}s each, $turns turns"
for mode in "${modes[@]}"; do
  rps_of[$mode]=$(median <<<"${rps_runs[$mode]}")
  cpu_of[$mode]=$(median <<<"${cpu_runs[$mode]}")
  printf '%-12s %10.0f req/s   p99 %8.2f ms   server cpu %6.1f us/request   (turns: %s)\n' \
    "$mode" "${rps_of[$mode]}" "$(median <<<"${p99_runs[$mode]}")" "${cpu_of[$mode]}" \
    "${rps_runs[$mode]% }"
done
printf '%-12s %10.0f req/s   p99 %8.2f ms\n' "nginx (8w)" "$nginx_rps" "$nginx_p99"
echo "a new connection for every request:"
for mode in "${closing_modes[@]}"; do
  rps_of[$mode-close]=$(median <<<"${rps_runs[$mode-close]}")
  printf '%-12s %10.0f req/s   p99 %8.2f ms   server cpu %6.1f us/request   (turns: %s)\n' \
    "$mode" "${rps_of[$mode-close]}" "$(median <<<"${p99_runs[$mode-close]}")" \
    "$(median <<<"${cpu_runs[$mode-close]}")" "${rps_runs[$mode-close]% }"
done
awk -v a="${rps_of[wendle]}" -v u="${rps_of[unchecked]}" -v ac="${rps_of[wendle-close]}" \
  -v uc="${rps_of[unchecked-close]}" 'BEGIN {
  printf "wendle / unchecked    %6.2f (target >= 0.9), with a new connection for every request %.2f\n", a / u, ac / uc
}'
awk -v a="${rps_of[wendle]}" -v f="${rps_of[fresh]}" -v b="${rps_of[bare]}" -v p="${rps_of[bare-pooled]}" -v n="$nginx_rps" 'BEGIN {
  printf "wendle / fresh        %6.2f (target >= 1.5: requests on fresh stacks are how it was served)\n", a / f
  printf "wendle / bare         %6.2f (target >= 0.95)\n", a / b
  printf "wendle / bare-pooled  %6.2f\n", a / p
  printf "wendle / nginx        %6.2f\n", a / n
}'
awk -v a="${cpu_of[wendle]}" -v f="${cpu_of[fresh]}" -v b="${cpu_of[bare]}" 'BEGIN {
  printf "cpu per request: fresh / wendle %.2f, bare / wendle %.2f\n", f / a, b / a
}'

# --- 1000 long polls ---
python3 "$root/bench/long_polls.py" "$port" "$server_pid" 1000
