#!/usr/bin/env bash
# Runs a command in a private network and mount namespace: only the loopback interface (up),
# and a hosts file of its own over /etc/hosts: "localhost", and the test host
# "quillmere-test.example" with ::1 first and 127.0.0.1 second. Every other name fails at once
# (no resolver is reachable), and nothing leaves the machine.
set -euo pipefail
hosts=$(mktemp "${TMPDIR:-/tmp}/quillmere-hosts.XXXXXX")
trap 'rm -f "$hosts"' EXIT
printf '%s\n' "127.0.0.1 localhost" "::1 localhost ip6-localhost" \
    "::1 quillmere-test.example" "127.0.0.1 quillmere-test.example" > "$hosts"
unshare --net --mount --propagation private bash -c \
    'ip link set lo up && mount --bind "$0" /etc/hosts && exec "$@"' "$hosts" "$@"
