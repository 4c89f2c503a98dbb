#!/usr/bin/env bash
# The local service alone, at 50,000 and 500,000 records: generation time, the time of single
# pages over one kept-alive connection (median of BENCH_RUNS, and the first, cold asking), a
# scroll through 1,000 filtered hits, and the rates with 16 and 64 connections together with the
# handshake time of a fresh client meanwhile. Prints each figure beside its goal; a missed goal
# is reported, not failed. Needs wrk and curl and a build with the server (build/ci or the folder
# given as $1). BENCH_RECORDS lists the data set sizes, BENCH_SECONDS the length of a wrk run.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/ci}
server=${BENCH_SERVER_EXECUTABLE:-$build/bin/tallowmere-server}
seconds=${BENCH_SECONDS:-5}
runs=${BENCH_RUNS:-15}
sizes=${BENCH_RECORDS:-50000 500000}
for tool in wrk curl; do
    command -v $tool >/dev/null || { echo "$tool is not installed (apt-get install $tool)"; exit 1; }
done
scratch=$(mktemp -d)
pid=
cleanup() {
    [ -z "$pid" ] || { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true; }
    rm -rf "$scratch"
}
trap cleanup EXIT

enc() { # percent-encodes UTF-8 text
    local LC_ALL=C s=$1 i c out=
    for ((i = 0; i < ${#s}; i++)); do
        c=${s:i:1}
        case $c in [a-zA-Z0-9._~-]) out+=$c ;; *) out+=$(printf '%%%02X' "'$c") ;; esac
    done
    printf '%s' "$out"
}
q() { printf 'n=%s&c=&a=%s&p=%s&d=%s' "$(enc "$1")" "$(enc "${2:-}")" "$(enc "${3:-}")" \
    "$(enc "${4:-}")"; }

# Milliseconds per request over one connection: "cold median" for the given URL asked
# 1 + $runs times.
timed() {
    local url=$1 args=() i
    for ((i = 0; i <= runs; i++)); do args+=(-o /dev/null "$url"); done
    curl -sk --http1.1 -w '%{time_total} %{time_pretransfer}\n' "${args[@]}" \
        | awk '{ printf "%.3f\n", ($1 - $2) * 1000 }' >"$scratch/times"
    printf '%s %s\n' "$(head -1 "$scratch/times")" "$(tail -n +2 "$scratch/times" | median)"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
total_of() { curl -sk "$base/c/S/0?$1" | sed -n 's/^\[\(-\{0,1\}[0-9]*\),.*/\1/p'; }
label() { # padded to 34 characters, not bytes
    printf '%s%*s' "$1" $((34 - $(printf '%s' "$1" | wc -m))) ''
}
row() { # name, cold, median, goal (ms, or empty)
    local verdict=
    [ -z "$4" ] || verdict=$(awk -v m="$3" -v g="$4" 'BEGIN { print (m <= g ? "met" : "MISSED") }')
    printf '%8s  %s %9.2f %9.2f  %-8s %s\n' "$records" "$(label "$1")" "$2" "$3" "${4:+≤ $4}" \
        "$verdict"
}

for records in $sizes; do
    data="$scratch/$records"
    mkdir -p "$data"
    start=$(date +%s.%N)
    "$server" --port 0 --data "$data" --records "$records" >"$data/log" 2>&1 &
    pid=$!
    for _ in $(seq 1 3000); do grep -q '^Listening on' "$data/log" && break; sleep 0.05; done
    ready=$(date +%s.%N)
    port=$(sed -n 's/^Listening on https:\/\/[^:]*:\([0-9]*\)\/.*/\1/p' "$data/log")
    [ -n "$port" ] || { cat "$data/log"; exit 1; }
    base="https://127.0.0.1:$port"
    generation=$(awk -v a="$start" -v b="$ready" 'BEGIN { printf "%.1f", b - a }')
    goal=
    [ "$records" -lt 500000 ] || goal=30
    verdict=
    [ -z "$goal" ] || verdict=$(awk -v s="$generation" 'BEGIN { print (s < 30 ? "met" : "MISSED") }')
    echo
    printf '%8s  %-34s %9s %9s  %-8s\n' records "page (ms, one connection)" cold median goal
    printf '%8s  %-34s %9s s %19s %s\n' "$records" "generation and start" "$generation" \
        "${goal:+< $goal s}" "$verdict"

    deep=$((records * 8 / 10 / 20 * 20))
    name_total=$(total_of "$(q kovalenko)")
    name_deep=$((name_total * 6 / 10 / 20 * 20))
    read -r c m < <(timed "$base/c/S/0?$(q '')") && row "first page, no filter" "$c" "$m" ""
    read -r c m < <(timed "$base/c/S/$deep?$(q '')") && row "page at 80 %" "$c" "$m" 5
    read -r c m < <(timed "$base/c/S/0?$(q 'ов')") && row 'name contains "ов"' "$c" "$m" 10
    read -r c m < <(timed "$base/c/S/0?$(q kovalenko)") && row 'name "kovalenko"' "$c" "$m" 10
    read -r c m < <(timed "$base/c/S/0?$(q zzqqxx)") && row "name, no hit" "$c" "$m" 10
    read -r c m < <(timed "$base/c/S/0?$(q '' 'садовая')") && row 'address "садовая"' "$c" "$m" 10
    read -r c m < <(timed "$base/c/S/0?$(q '' '' '38044')") && row 'phone "38044"' "$c" "$m" 10
    read -r c m < <(timed "$base/c/S/0?$(q '' '' '' 'шрам')") && row 'full text "шрам"' "$c" "$m" 10
    read -r c m < <(timed "$base/c/S/$name_deep?$(q kovalenko)") &&
        row "name filter at offset 60 %" "$c" "$m" 10

    # A client scrolling: 50 pages of 20 in a row, as the result table asks for them.
    for what in 'ов' 'иванова'; do
        args=()
        for ((o = 0; o < 1000; o += 20)); do args+=(-o /dev/null "$base/c/S/$o?$(q "$what")"); done
        read -r c m < <(curl -sk --http1.1 -w '%{time_total} %{time_pretransfer}\n' "${args[@]}" |
            awk '{ s += ($1 - $2) * 1000; if ($1 - $2 > w) w = $1 - $2 }
                 END { printf "%.2f %.2f\n", s, w * 1000 }')
        printf '%8s  %s %9.0f ms, slowest page %.2f ms\n' "$records" \
            "$(label "scroll 1,000 hits, name \"$what\"")" "$c" "$m"
    done

    # Rates with 16 and 64 connections, alternately three times each (the median counts), and
    # a fresh client's handshake time during the 64-connection runs.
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
    r16=$(printf '%s\n' "${rates16[@]}" | median)
    r64=$(printf '%s\n' "${rates64[@]}" | median)
    worst=$(printf '%s\n' "${handshakes[@]}" | sort -g | tail -1)
    middle=$(printf '%s\n' "${handshakes[@]}" | median)
    printf '%8s  %-34s %9.0f requests/s\n' "$records" "16 connections" "$r16"
    printf '%8s  %-34s %9.0f requests/s  ≥ 16-connection rate %s\n' "$records" "64 connections" \
        "$r64" "$(awk -v a="$r64" -v b="$r16" 'BEGIN { print (a >= b ? "met" : "MISSED") }')"
    printf '%8s  %-34s %9.2f ms median, %.2f ms worst  < 50 ms %s\n' "$records" \
        "handshake under 64 connections" "$middle" "$worst" \
        "$(awk -v w="$worst" 'BEGIN { print (w < 50 ? "met" : "MISSED") }')"

    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=
    rm -rf "$data"
done
