#!/usr/bin/env bash
# Runs a command in a fresh network namespace of its own: loopback up, plus the test host
# address 10.201.0.1 on it, which the toolkit does not treat as local (so proxies apply to it).
# With --dns FILE, dnsmasq answers inside the namespace on 127.0.0.1:53 with the records of
# FILE (dnsmasq configuration lines) and the namespace's resolver points at it.
# Exits 77 (test skipped) when not root or a part is missing.
set -u -o pipefail
dns=""
if [ "${1:-}" = "--dns" ]; then
    dns=$2
    shift 2
fi
[ "$(id -u)" -eq 0 ] || { echo "SKIP: network namespaces need root"; exit 77; }
command -v ip >/dev/null 2>&1 || { echo "SKIP: iproute2 is not installed"; exit 77; }
if [ -n "$dns" ]; then
    command -v dnsmasq >/dev/null 2>&1 || { echo "SKIP: dnsmasq is not installed"; exit 77; }
fi

name="tallowmere-$$-$RANDOM"
scratch=$(mktemp -d)
cleanup() {
    [ -f "$scratch/dnsmasq.pid" ] && kill "$(cat "$scratch/dnsmasq.pid")" 2>/dev/null
    ip netns del "$name" 2>/dev/null
    rm -rf "/etc/netns/$name" "$scratch"
}
trap cleanup EXIT

ip netns add "$name" || { echo "SKIP: cannot create a network namespace"; exit 77; }
ip netns exec "$name" ip link set lo up
ip netns exec "$name" ip addr add 10.201.0.1/32 dev lo

if [ -n "$dns" ]; then
    # ip netns exec bind-mounts this over /etc/resolv.conf for the command.
    mkdir -p "/etc/netns/$name"
    echo "nameserver 127.0.0.1" > "/etc/netns/$name/resolv.conf"
    ip netns exec "$name" dnsmasq --conf-file="$dns" --no-resolv --no-hosts --port=53 \
        --listen-address=127.0.0.1 --bind-interfaces --pid-file="$scratch/dnsmasq.pid" \
        --user=root --log-facility="$scratch/dnsmasq.log" \
        || { echo "SKIP: dnsmasq did not start"; exit 77; }
fi

export TALLOWMERE_TEST_HOST=10.201.0.1
[ -n "$dns" ] && export TALLOWMERE_TEST_DNS=1
ip netns exec "$name" "$@"
