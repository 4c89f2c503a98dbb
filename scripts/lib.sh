# Shared by the README's commands. Source it; it defines helpers and sets $root.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Installs whatever of scripts/packages.txt is missing (as root, or through sudo).
ensure_packages() {
    local wanted missing=()
    wanted=$(grep -v '^\s*#' "$root/scripts/packages.txt" | grep -v '^\s*$')
    for pkg in $wanted; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}

# TALLOWMERE_JOBS caps the build and test parallelism (several builds on one machine).
jobs() {
    if [ -n "${TALLOWMERE_JOBS:-}" ]; then
        echo "$TALLOWMERE_JOBS"
    else
        nproc 2>/dev/null || echo 2
    fi
}
