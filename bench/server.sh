#!/usr/bin/env bash
# Requests per second of the local service alone, for first pages and for thumbnails, so the
# client's benchmarks can tell their own cost from the server's. Needs wrk and a build with
# the server (build/ci or the folder given as $1).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/ci}
seconds=${BENCH_SECONDS:-5}
command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)"; exit 1; }
data=$(mktemp -d)
log="$data/log"
"$build/bin/tallowmere-server" --port 0 --data "$data" --records 5000 >"$log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$data"' EXIT
for _ in $(seq 1 300); do grep -q '^Listening on' "$log" && break; sleep 0.1; done
port=$(sed -n 's/^Listening on https:\/\/[^:]*:\([0-9]*\)\/.*/\1/p' "$log")
[ -n "$port" ] || { cat "$log"; exit 1; }
base="https://127.0.0.1:$port"
photo=$(curl -sk "$base/c/S/0?n=&c=&a=&p=&d=" | grep -o '"uploads/2[^"]*\.jpg"' | head -1 | tr -d '"')
thumb="${photo%.jpg}-150x150.jpg"
curl -sk -o /dev/null "$base/media/$thumb" # drawn once, then served from its cache

run() {
    local name=$1 url=$2
    local rps
    rps=$(wrk -t2 -c16 -d"${seconds}s" "$url" | sed -n 's/^Requests\/sec: *//p')
    printf '%-28s %10s requests/s\n' "$name" "$rps"
}
run "first page, empty query" "$base/c/S/0?n=&c=&a=&p=&d="
run "first page, name filter" "$base/c/S/0?n=%D0%BE%D0%B2&c=&a=&p=&d="
run "first page, full text" "$base/c/S/0?n=&c=&a=&p=&d=%D1%88%D1%80%D0%B0%D0%BC"
run "thumbnail (cached)" "$base/media/$thumb"
