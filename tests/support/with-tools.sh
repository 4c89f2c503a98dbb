#!/usr/bin/env bash
# Runs a command when every tool named before "--" is installed; else exits 77 (test skipped).
#   with-tools.sh TOOL... -- COMMAND [ARGS...]
set -u
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    command -v "$1" >/dev/null 2>&1 || { echo "SKIP: $1 is not installed"; exit 77; }
    shift
done
shift
exec "$@"
