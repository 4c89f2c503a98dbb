#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring (Secret Service),
# in a fresh HOME. Exits 77 (test skipped) when the parts are not installed.
# TALLOWMERE_TEST_KEYRING_PID names the keyring's process: a test may stop it for a while to
# see a store that is slow to answer.
set -u -o pipefail
for tool in dbus-run-session gnome-keyring-daemon dbus-send; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
scratch=$(mktemp -d)
mkdir -p "$scratch/home" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" TALLOWMERE_TEST_KEYRING=1
unset DBUS_SESSION_BUS_ADDRESS
dbus-run-session -- sh -c '
    printf "unlock-me" | gnome-keyring-daemon --foreground --unlock --components=secrets \
        >/dev/null 2>&1 &
    keyring=$!
    tries=0
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null \
            | grep -q "boolean true"; do
        tries=$((tries + 1))
        [ $tries -gt 100 ] && { echo "SKIP: the keyring did not start"; kill $keyring; exit 77; }
        sleep 0.05
    done
    TALLOWMERE_TEST_KEYRING_PID=$keyring "$@"
    rc=$?
    kill $keyring 2>/dev/null
    wait $keyring 2>/dev/null
    exit $rc' sh "$@" 2>&1 | grep -v "Failed to set fd limit"
rc=$?
rm -rf "$scratch"
exit $rc
