#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with a notification service on it and
# dbus-monitor writing what is said to that service into $TALLOWMERE_DBUS_LOG. Exits 77 (test
# skipped) when the parts are not there.
set -u -o pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
for tool in dbus-run-session dbus-monitor dbus-send; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
# Debian's python3-dbus is the system interpreter's, whatever else comes first in PATH.
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3) || { echo "SKIP: python3 is not installed"; exit 77; }
"$python" -c 'import dbus, gi; from gi.repository import GLib' 2>/dev/null \
    || { echo "SKIP: python3-dbus or python3-gi is not installed"; exit 77; }
scratch=$(mktemp -d)
export TALLOWMERE_DBUS_LOG="$scratch/monitor.log" TALLOWMERE_NOTIFICATIONS="$here/notification-service.py" \
    TALLOWMERE_PYTHON="$python"
dbus-run-session -- bash -c '
    dbus-monitor --session "interface='"'"'org.freedesktop.Notifications'"'"'" \
        >"$TALLOWMERE_DBUS_LOG" 2>&1 &
    monitor=$!
    "$TALLOWMERE_PYTHON" "$TALLOWMERE_NOTIFICATIONS" >/dev/null 2>&1 &
    service=$!
    tries=0
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null \
            | grep -q "boolean true" && grep -q . "$TALLOWMERE_DBUS_LOG"; do
        tries=$((tries + 1))
        [ $tries -gt 200 ] && { echo "SKIP: the notification service did not start"; kill $service $monitor; exit 77; }
        sleep 0.05
    done
    "$@"
    rc=$?
    kill $service $monitor 2>/dev/null
    wait $service $monitor 2>/dev/null
    exit $rc' bash "$@"
rc=$?
rm -rf "$scratch"
exit $rc
