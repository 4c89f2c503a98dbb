#!/usr/bin/env bash
# Runs a command on a virtual X server of its own (Xvfb, a large screen), with the toolkit's
# X11 platform. The server keeps its root window's properties when its last client leaves.
# Exits 77 (test skipped) when Xvfb is missing or does not start.
set -u -o pipefail
command -v Xvfb >/dev/null 2>&1 || { echo "SKIP: Xvfb is not installed"; exit 77; }
# The X keyboard library hands strndup counted buffers with no NUL after them, which the
# sanitizers' strict string checks (asan preset) take for overflows.
# The X11 platform's libraries (the X keyboard, the session bus) leave their own blocks at exit;
# the same tests check for leaks on the offscreen platform.
[ -n "${ASAN_OPTIONS:-}" ] && export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0:detect_leaks=0"
scratch=$(mktemp -d)
cleanup() {
    [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
# -displayfd: the server picks a free display number and writes it once it listens.
Xvfb -displayfd 3 -screen 0 3840x2160x24 -nolisten tcp -noreset 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
    [ -s "$scratch/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
done
[ -s "$scratch/display" ] || { echo "SKIP: Xvfb did not start"; cat "$scratch/xvfb.log"; exit 77; }
export DISPLAY=":$(head -n1 "$scratch/display")"
export QT_QPA_PLATFORM=xcb
"$@"
