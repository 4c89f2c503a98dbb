#!/usr/bin/env bash
# The local service alone, at 50,000 and 500,000 records (BENCH_RECORDS). Each search figure is
# judged against the same search run directly on the service's SQLite database in the same run
# (tallowmere-sqlbench: the service's own plan and SQL, no service around it), over several
# runs (BENCH_RUNS), as min / median / max:
#   - the first request after a start (the service restarted for each run);
#   - cold first asks: addresses, phone numbers and the two combined, each asked once;
#   - filtered searches with next to no hits, asked again and again;
#   - deep pages of filtered searches, asked without the pages before them, then again;
#   - warm pages, asked again on a kept-alive connection, against the same SQL run warm.
# Then generation, the plain pages, a scroll through 1,000 hits and the rates with 16 and 64
# connections with a fresh client's handshake time meanwhile. Every figure is printed beside its
# goal; a missed goal is reported ("MISSED"), not failed. A service that crashes or answers
# other than 200, or a tool that is missing, makes the script exit 1. Needs wrk and curl and a
# build with the server (build/ci or the folder given as $1); BENCH_SECONDS is the length of a
# wrk run.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/ci}
server=${BENCH_SERVER_EXECUTABLE:-$build/bin/tallowmere-server}
sqlbench=${BENCH_SQLBENCH:-$(dirname "$server")/tallowmere-sqlbench}
seconds=${BENCH_SECONDS:-5}
runs=${BENCH_RUNS:-7}
sizes=${BENCH_RECORDS:-50000 500000}
for tool in wrk curl; do
    command -v $tool >/dev/null || { echo "$tool is not installed (apt-get install $tool)"; exit 1; }
done
[ -x "$sqlbench" ] || [ ! -f "$build/CMakeCache.txt" ] ||
    cmake --build "$build" --target tallowmere-sqlbench >/dev/null
for program in "$server" "$sqlbench"; do
    [ -x "$program" ] || { echo "$program is not built"; exit 1; }
done
scratch=$(mktemp -d)
pid=
failed=0
cleanup() {
    [ -z "$pid" ] || { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true; }
    rm -rf "$scratch"
}
trap cleanup EXIT
problem() { echo "FAILED: $*"; failed=1; }

enc() { # percent-encodes UTF-8 text
    local LC_ALL=C s=$1 i c out=
    for ((i = 0; i < ${#s}; i++)); do
        c=${s:i:1}
        case $c in [a-zA-Z0-9._~-]) out+=$c ;; *) out+=$(printf '%%%02X' "'$c") ;; esac
    done
    printf '%s' "$out"
}
q() { # name, country, address, phone, description
    printf 'n=%s&c=%s&a=%s&p=%s&d=%s' "$(enc "${1:-}")" "$(enc "${2:-}")" "$(enc "${3:-}")" \
        "$(enc "${4:-}")" "$(enc "${5:-}")"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
spread() { # min / median / max of the numbers on stdin
    sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) { print "-"; exit }
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.2f / %.2f / %.2f", v[1], m, v[NR] }'
}
label() { # padded to 36 characters, not bytes
    printf '%s%*s' "$1" $((36 - $(printf '%s' "$1" | wc -m))) ''
}

# Milliseconds for each of the URLs given, asked in turn over one kept-alive connection (the
# handshake not counted); an answer other than 200 is a failure.
ask() {
    local args=() url
    for url in "$@"; do args+=(-o /dev/null "$url"); done
    curl -sk --http1.1 -w '%{http_code} %{time_total} %{time_pretransfer}\n' "${args[@]}" |
        awk '$1 != 200 { print "status " $1 > "/dev/stderr"; bad = 1 }
             { printf "%.3f\n", ($2 - $3) * 1000 } END { exit bad }' ||
        problem "an answer other than 200 for $1"
}
# The same searches run directly on the database: the first run of each (a fresh connection)
# when $1 is "cold", else every run after the first.
direct() {
    local how=$1 offset=$2 query
    shift 2
    for query in "$@"; do
        "$sqlbench" "$data/tallowmere.sqlite" "$query" "$offset" "$((runs + 1))" >"$scratch/direct" ||
            { problem "tallowmere-sqlbench failed for $query"; continue; }
        if [ "$how" = cold ]; then head -1 "$scratch/direct"; else sed -n '2,$p' "$scratch/direct" | grep -v hits; fi
    done
}
# One figure: its label, the service's times and the direct ones (files), and its goal: "ms N"
# (the service's median at most N ms) or "ratio N" (at most N times the direct median).
judge() {
    local name=$1 mine=$2 theirs=$3 kind=$4 goal=$5
    local m t
    m=$(median <"$mine")
    t=$(median <"$theirs")
    awk -v r="$records" -v l="$(label "$name")" -v ms="$(spread <"$mine")" \
        -v ts="$(spread <"$theirs")" -v m="$m" -v t="$t" -v kind="$kind" -v goal="$goal" 'BEGIN {
        ratio = t > 0 ? m / t : 0
        ok = kind == "ms" ? m <= goal : ratio <= goal
        printf "%8s  %s %-24s %-24s %6.2f×  %-10s %s\n", r, l, ms, ts, ratio,
            (kind == "ms" ? "≤ " goal " ms" : "≤ " goal "×"), (ok ? "met" : "MISSED") }'
}
alive() { kill -0 "$pid" 2>/dev/null || { problem "the service ended: $(tail -n 3 "$data/log")"; exit 1; }; }
start() {
    "$server" --port 0 --data "$data" --records "$records" >"$data/log" 2>&1 &
    pid=$!
    for _ in $(seq 1 3000); do grep -q '^Listening on' "$data/log" && break; alive; sleep 0.02; done
    port=$(sed -n 's/^Listening on https:\/\/[^:]*:\([0-9]*\)\/.*/\1/p' "$data/log")
    [ -n "$port" ] || { cat "$data/log"; problem "the service did not start"; exit 1; }
    base="https://127.0.0.1:$port"
}
stop() { kill "$pid"; wait "$pid" 2>/dev/null || true; pid=; }
total_of() { curl -sk "$base/c/S/0?$1" | sed -n 's/^\[\(-\{0,1\}[0-9]*\),.*/\1/p'; }

for records in $sizes; do
    data="$scratch/$records"
    mkdir -p "$data"
    began=$(date +%s.%N)
    start
    generation=$(awk -v a="$began" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
    echo
    printf '%8s  %-36s %-24s %-24s %7s  %s\n' records figure "service ms (min/med/max)" \
        "SQLite directly" ratio goal
    goal=
    [ "$records" -lt 500000 ] || goal=30
    printf '%8s  %s %s s%s\n' "$records" "$(label "generation and start")" "$generation" \
        "$([ -z "$goal" ] || awk -v s="$generation" 'BEGIN { printf "  < 30 s %s", (s < 30 ? "met" : "MISSED") }')"

    # The first request after a start, each run a start of its own.
    : >"$scratch/mine"
    for _ in $(seq 1 "$runs"); do
        stop
        start
        ask "$base/c/S/0?$(q)" >>"$scratch/mine"
    done
    direct cold 0 "$(q)" >"$scratch/theirs"
    judge "first request after a start" "$scratch/mine" "$scratch/theirs" ms 25

    # Cold first asks, each search asked once.
    addresses=(садовая лесная пушкина гагарина набережная центральная шевченко)
    phones=(38044 4912 7495 1234 5678 2468 3579)
    for kind in address phone combined; do
        queries=()
        for ((i = 0; i < runs && i < 7; i++)); do
            case $kind in
            address) queries+=("$(q '' '' "${addresses[i]}")") ;;
            phone) queries+=("$(q '' '' '' "${phones[i]}")") ;;
            combined) queries+=("$(q '' '' "${addresses[i]:0:4}" "${phones[i]:0:2}")") ;;
            esac
        done
        urls=()
        for query in "${queries[@]}"; do urls+=("$base/c/S/0?$query"); done
        for url in "${urls[@]}"; do ask "$url"; done >"$scratch/mine"
        direct cold 0 "${queries[@]}" >"$scratch/theirs"
        judge "cold first ask, $kind" "$scratch/mine" "$scratch/theirs" ms 25
    done
    alive

    # Next to no hits, asked again and again (the first ask among them).
    for pair in 'Украина|99999' 'Россия|00000' 'Япония|555'; do
        query=$(q '' "${pair%%|*}" '' "${pair##*|}")
        urls=()
        for ((i = 0; i < runs; i++)); do urls+=("$base/c/S/0?$query"); done
        ask "${urls[@]}" >"$scratch/mine"
        direct warm 0 "$query" >"$scratch/theirs"
        judge "${pair%%|*} + phone \"${pair##*|}\" ($(total_of "$query") hits)" "$scratch/mine" \
            "$scratch/theirs" ms 5
    done

    # Deep pages of filtered searches: at 80 % of their hits, asked first without the pages
    # before them, then again.
    for search in 'country|Украина' 'address|ул' 'name|ов'; do
        case ${search%%|*} in
        country) query=$(q '' "${search##*|}") ;;
        address) query=$(q '' '' "${search##*|}") ;;
        name) query=$(q "${search##*|}") ;;
        esac
        hits=$(total_of "$query")
        deep=$((hits * 8 / 10 / 20 * 20))
        urls=()
        for ((i = 0; i < runs; i++)); do urls+=("$base/c/S/$deep?$query"); done
        ask "${urls[@]}" >"$scratch/mine"
        direct cold "$deep" "$query" >"$scratch/theirs"
        direct warm "$deep" "$query" >>"$scratch/theirs"
        judge "${search%%|*} \"${search##*|}\" at $deep of $hits" "$scratch/mine" \
            "$scratch/theirs" ms 10
    done

    # Warm pages: asked again, against the same SQL run warm.
    for search in 'name|kovalenko' 'address|садовая' 'words|шрам'; do
        case ${search%%|*} in
        name) query=$(q "${search##*|}") ;;
        address) query=$(q '' '' "${search##*|}") ;;
        words) query=$(q '' '' '' '' "${search##*|}") ;;
        esac
        urls=()
        for ((i = 0; i <= runs; i++)); do urls+=("$base/c/S/0?$query"); done
        ask "${urls[@]}" | tail -n +2 >"$scratch/mine"
        direct warm 0 "$query" >"$scratch/theirs"
        judge "warm page, ${search%%|*} \"${search##*|}\"" "$scratch/mine" "$scratch/theirs" \
            ratio 3
    done
    alive

    # Plain pages, a scroll, and the rates.
    deep=$((records * 8 / 10 / 20 * 20))
    urls=()
    for ((i = 0; i < runs; i++)); do urls+=("$base/c/S/$deep?$(q)"); done
    ask "${urls[@]}" >"$scratch/mine"
    direct warm "$deep" "$(q)" >"$scratch/theirs"
    judge "page at 80 %, no filter" "$scratch/mine" "$scratch/theirs" ms 5

    for what in 'ов' 'иванова'; do
        urls=()
        for ((o = 0; o < 1000; o += 20)); do urls+=("$base/c/S/$o?$(q "$what")"); done
        ask "${urls[@]}" >"$scratch/mine"
        printf '%8s  %s %9.0f ms in all, slowest page %.2f ms\n' "$records" \
            "$(label "scroll 1,000 hits, name \"$what\"")" \
            "$(awk '{ s += $1 } END { print s }' "$scratch/mine")" "$(sort -g "$scratch/mine" | tail -1)"
    done

    url="$base/c/S/20?$(q kovalenko)"
    rates16=() rates64=() handshakes=()
    for _ in 1 2 3; do
        rates16+=("$(wrk -t4 -c16 -d"${seconds}s" "$url" | sed -n 's/^Requests\/sec: *//p')")
        wrk -t4 -c64 -d"${seconds}s" "$url" >"$data/wrk64" &
        load=$!
        sleep 1
        for _ in 1 2 3 4 5; do
            handshakes+=("$(curl -sk -o /dev/null --max-time 30 -w '%{time_appconnect}' "$base/" |
                awk '{ printf "%.2f", $1 * 1000 }')")
            sleep 0.2
        done
        wait $load
        rates64+=("$(sed -n 's/^Requests\/sec: *//p' "$data/wrk64")")
    done
    alive
    r16=$(printf '%s\n' "${rates16[@]}" | median)
    r64=$(printf '%s\n' "${rates64[@]}" | median)
    printf '%8s  %s %9.0f requests/s (%s)\n' "$records" "$(label "16 connections")" "$r16" \
        "$(printf '%s\n' "${rates16[@]}" | spread)"
    printf '%8s  %s %9.0f requests/s (%s)  ≥ 16-connection rate %s\n' "$records" \
        "$(label "64 connections")" "$r64" "$(printf '%s\n' "${rates64[@]}" | spread)" \
        "$(awk -v a="$r64" -v b="$r16" 'BEGIN { print (a >= b ? "met" : "MISSED") }')"
    worst=$(printf '%s\n' "${handshakes[@]}" | sort -g | tail -1)
    printf '%8s  %s %s ms  < 50 ms %s\n' "$records" "$(label "handshake under 64 connections")" \
        "$(printf '%s\n' "${handshakes[@]}" | spread)" \
        "$(awk -v w="$worst" 'BEGIN { print (w < 50 ? "met" : "MISSED") }')"

    stop
    rm -rf "$data"
done
exit $failed
