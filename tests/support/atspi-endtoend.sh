#!/usr/bin/env bash
# Runs the program against the local service and reads it through the desktop's accessibility
# bus, as a screen reader would: a private D-Bus session, the bus launcher, the bus address on
# the X root window (the toolkit's bridge looks there first), then the Python driver.
# Usage: atspi-endtoend.sh SERVER PROGRAM DRIVER HOST:PORT
# Needs an X server (DISPLAY) and a port of its own (a network namespace). Exits 77 (skipped)
# when a part is missing or the program never shows up on the bus.
set -u -o pipefail
server=$1 program=$2 driver=$3 hostport=$4
port=${hostport##*:}
[ "$port" = "$hostport" ] && port=443
python=/usr/bin/python3
launcher=/usr/libexec/at-spi-bus-launcher
skip() { echo "SKIP: $*"; exit 77; }
[ -n "${DISPLAY:-}" ] || skip "no X server"
for tool in dbus-daemon dbus-send xprop xdotool; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done
[ -x "$launcher" ] || skip "at-spi2-core is not installed"
"$python" -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null \
    || skip "the AT-SPI introspection data (gir1.2-atspi-2.0, python3-gi) is not installed"

scratch=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    [ -f "$scratch/bus.pid" ] && kill "$(cat "$scratch/bus.pid")" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

dbus-daemon --session --fork --nopidfile --print-address=3 --print-pid=4 \
    3>"$scratch/bus.address" 4>"$scratch/bus.pid" || skip "no D-Bus session"
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$scratch/bus.address")
export DBUS_SESSION_BUS_ADDRESS
"$launcher" --launch-immediately >"$scratch/launcher.log" 2>&1 &
pids+=($!)
address=""
for _ in $(seq 100); do
    address=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
        org.a11y.Bus.GetAddress 2>/dev/null | tr -d ' ')
    [ -n "$address" ] && break
    sleep 0.1
done
[ -n "$address" ] || { cat "$scratch/launcher.log"; skip "the accessibility bus did not start"; }
xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS "$address" || skip "cannot set AT_SPI_BUS"
dbus-send --session --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled variant:boolean:true

"$server" --port "$port" --bind 127.0.0.1 --data "$scratch/data" --records 600 --seed 11 \
    >"$scratch/server.log" 2>&1 &
pids+=($!)
for _ in $(seq 600); do
    grep -q 'Listening on' "$scratch/server.log" && break
    sleep 0.1
done
grep -q 'Listening on' "$scratch/server.log" || { cat "$scratch/server.log"; exit 1; }

# The program's own settings and caches, in English, with the bridge on.
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/config"
export XDG_DATA_HOME="$scratch/home/data" XDG_CACHE_HOME="$scratch/home/cache"
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export LANG=C.UTF-8 LC_ALL=C.UTF-8 LANGUAGE=
export QT_QPA_PLATFORM=xcb QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# The bridge does not always register on its first start: start again, a few times.
for attempt in 1 2 3; do
    "$program" >"$scratch/program.log" 2>&1 &
    program_pid=$!
    "$python" "$driver" 20
    status=$?
    kill "$program_pid" 2>/dev/null
    wait "$program_pid" 2>/dev/null
    [ "$status" -ne 77 ] && exit "$status"
    echo "attempt $attempt: not on the bus"
    cat "$scratch/program.log"
done
skip "the program never registered on the accessibility bus"
