#!/usr/bin/env bash
# check-man-page.sh PAGE [PROGRAM]: the manual page formats without a warning from man, and
# names every option that PROGRAM --help lists.
set -u -o pipefail
page=$1
program=${2:-}
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
    echo "FAIL: $page: $warnings"
    exit 1
fi
[ -n "$program" ] || exit 0
status=0
for option in $(QT_QPA_PLATFORM=offscreen "$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    roff=${option//-/\\-}
    if ! grep -qF -- "$roff" "$page"; then
        echo "FAIL: $page does not describe $option"
        status=1
    fi
done
exit $status
