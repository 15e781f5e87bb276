#!/usr/bin/env bash
# Load figures of the extension server on loopback, from one run:
#  - GET /v1/hello requests per second and p99 latency with wrk, beside nginx (8 workers,
#    127.0.0.1 only) serving a static JSON file of the same size, and the ratio;
#  - 1000 long polls held open: server threads and RSS while held, and the time until all of
#    them are answered after one sync_now.
# usage: bench/http_load.sh [BUILD_DIR]   (a build configured with -DWENDLE_BENCH=ON)
# WENDLE_BENCH_SECONDS sets the length of each wrk run (default 10).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
server_bin=$build/bench/extension_server_bench
seconds=${WENDLE_BENCH_SECONDS:-10}
for tool in wrk nginx curl python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
[ -x "$server_bin" ] || { echo "missing $server_bin: configure with -DWENDLE_BENCH=ON and build" >&2; exit 1; }

work=$(mktemp -d)
server_pid=""
nginx_running=""
cleanup() {
  if [ -n "$nginx_running" ]; then nginx -p "$work" -c "$work/nginx.conf" -e "$work/error.log" -s stop 2>/dev/null || true; fi
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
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

# wrk's figures: requests/s and the 99th percentile in ms.
run_wrk() {  # url
  local out
  out=$(wrk -t4 -c64 -d"${seconds}s" --latency -H 'X-Wendle: 1' "$1")
  local rps p99
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {v = $2; if (v ~ /us$/) {sub(/us$/, "", v); v /= 1000} else if (v ~ /ms$/) {sub(/ms$/, "", v)} else if (v ~ /s$/) {sub(/s$/, "", v); v *= 1000}; print v}' <<<"$out")
  if grep -q "Non-2xx\|Socket errors" <<<"$out"; then grep "Non-2xx\|Socket errors" <<<"$out" >&2; fi
  echo "$rps $p99"
}

# --- the extension server ---
"$server_bin" 0 "$work/data" >"$work/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 100); do grep -q '^port ' "$work/server.out" && break; sleep 0.05; done
port=$(awk '/^port / {print $2}' "$work/server.out")
[ -n "$port" ] || { echo "the server did not start" >&2; cat "$work/server.out" >&2; exit 1; }
hello_url="http://127.0.0.1:$port/v1/hello"
wait_for "$hello_url" "X-Wendle: 1"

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

read -r wendle_rps wendle_p99 < <(run_wrk "$hello_url")
read -r nginx_rps nginx_p99 < <(run_wrk "$nginx_url")
nginx -p "$work" -c "$work/nginx.conf" -e "$work/error.log" -s stop
nginx_running=""

echo "body: $(wc -c <"$work/www/hello") bytes, wrk -t4 -c64 for ${seconds}s each"
printf '/v1/hello   %10.0f req/s   p99 %8.2f ms\n' "$wendle_rps" "$wendle_p99"
printf 'nginx (8w)  %10.0f req/s   p99 %8.2f ms\n' "$nginx_rps" "$nginx_p99"
awk -v a="$wendle_rps" -v b="$nginx_rps" 'BEGIN {printf "ratio       %10.3f x nginx (target: >= 0.3)\n", a / b}'

# --- 1000 long polls ---
python3 "$root/bench/long_polls.py" "$port" "$server_pid" 1000
