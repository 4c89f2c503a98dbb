#!/usr/bin/env bash
# check-windows-resources.sh WINDRES RC MANIFEST VERSION: the version resource and the manifest
# compile with mingw-w64's resource compiler, as a Windows build would link them, and the
# resource carries the version. Without the mingw-w64 compiler and headers, the host's
# preprocessor and the few constants of winver.h beside this script stand in.
set -u -o pipefail
windres=$1
rc=$2
manifest=$3
version=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
preprocess=()
if ! command -v x86_64-w64-mingw32-gcc >/dev/null 2>&1; then
    command -v cpp >/dev/null 2>&1 || { echo "SKIP: no C preprocessor"; exit 77; }
    preprocess=(--preprocessor=cpp -I "$(dirname "$0")/windows")
fi
"$windres" "${preprocess[@]}" --input-format=rc --output-format=res -i "$rc" \
    -o "$scratch/version.res" || exit 1
# The manifest goes in as resource 1 of type 24, as the toolchain embeds one.
printf '1 24 "%s"\n' "$manifest" > "$scratch/manifest.rc"
"$windres" "${preprocess[@]}" --input-format=rc --output-format=coff -i "$scratch/manifest.rc" \
    -o "$scratch/manifest.o" || exit 1
# Version strings are UTF-16 in a version resource.
wide=$(printf '%s' "ProductVersion" | iconv -f UTF-8 -t UTF-16LE | od -An -tx1 | tr -d ' \n')
wideVersion=$(printf '%s.0' "$version" | iconv -f UTF-8 -t UTF-16LE | od -An -tx1 | tr -d ' \n')
bytes=$(od -An -tx1 "$scratch/version.res" | tr -d ' \n')
case "$bytes" in
*"$wide"*) ;;
*) echo "FAIL: no ProductVersion in the version resource"; exit 1 ;;
esac
case "$bytes" in
*"$wideVersion"*) ;;
*) echo "FAIL: the version resource does not carry $version.0"; exit 1 ;;
esac
grep -q "asInvoker" "$manifest" || { echo "FAIL: the manifest lost its execution level"; exit 1; }
echo "windres: version resource and manifest compiled"
