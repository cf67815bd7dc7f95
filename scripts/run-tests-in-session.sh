#!/usr/bin/env bash
# Runs inside a private D-Bus session: unlocks a keyring, checks it answers, runs ctest.
set -euo pipefail
build_dir=$1
shift

source "$(dirname "${BASH_SOURCE[0]}")/test-servers.sh"

keyring_home=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-keyring.XXXXXX")
trap 'qm_servers_stop; rm -rf "$keyring_home"; [ -n "${GKD_PID:-}" ] && kill "$GKD_PID" 2>/dev/null || true' EXIT
# A throwaway login keyring, unlocked with a throwaway password (an empty one makes the
# daemon ask a prompter, which hangs without a desktop).
eval "$(printf 'quillmere-test' | XDG_DATA_HOME="$keyring_home" \
    gnome-keyring-daemon --unlock --components=secrets --daemonize)"
export GNOME_KEYRING_CONTROL
# The daemon may claim its bus name after it returns; a request before that would make the bus
# start a second, locked daemon that asks a prompter.
for _ in $(seq 1 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null \
        | grep -q 'boolean true' && break
    sleep 0.1
done
# The daemon that owns the secrets name on this bus (never another session's daemon).
GKD_PID=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null \
    | awk '/uint32/ {print $2}' || true)

# A write/read/delete round trip with a time-out: a missing collection or prompter fails fast.
if command -v secret-tool >/dev/null; then
    if printf 'probe' | timeout 15 secret-tool store --label=quillmere-probe quillmere probe \
        && [ "$(timeout 15 secret-tool lookup quillmere probe)" = "probe" ] \
        && timeout 15 secret-tool clear quillmere probe; then
        echo "[quillmere] secret service: round trip ok"
    else
        echo "[quillmere] secret service: round trip FAILED" >&2
        exit 1
    fi
fi

# Checkouts that test at once start their servers one after another: each server takes the first
# free port, which another checkout's server starting in the same moment would also take.
exec 9>"${TMPDIR:-/tmp}/quillmere-servers-start.lock"
flock 9
qm_servers_start
flock -u 9
exec 9>&-

cd "$build_dir"
ctest --output-on-failure --parallel "${QM_TEST_JOBS:-$(nproc)}" --timeout 600 "$@"
