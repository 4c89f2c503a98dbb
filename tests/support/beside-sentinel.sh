#!/usr/bin/env bash
# beside-sentinel.sh SENTINEL "ADDRESS..." COMMAND...: runs COMMAND while SENTINEL listens on the
# build's own addresses, and fails if COMMAND (or anything it started) connected to one of them.
# Meant to run inside in-netns.sh, where those ports are free whatever the machine runs.
set -u -o pipefail
sentinel=$1
read -r -a addresses <<< "$2"
shift 2
log=$(mktemp)
exec 3> >(exec "$sentinel" "${addresses[@]}" > "$log" 2>&1)
watcher=$!
for _ in $(seq 200); do
    grep -q '^ready$' "$log" && break
    grep -q '^nothing' "$log" && { cat "$log"; echo "SKIP: no address to watch"; exit 77; }
    sleep 0.05
done
grep -q '^ready$' "$log" || { cat "$log"; echo "the sentinel did not start"; exit 1; }
"$@"
status=$?
exec 3>&-
wait "$watcher"
if grep -q '^contact' "$log"; then
    echo "FAIL: the tests connected to the build's own addresses, which are not theirs:"
    grep '^contact' "$log"
    status=1
fi
rm -f "$log"
exit $status
