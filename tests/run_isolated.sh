#!/usr/bin/env bash
# Runs one test with HOME, the XDG folders and the runtime folder in a fresh temporary folder,
# so no test ever reads or writes the real user's files.
set -u
root=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-test.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home" "$root/config" "$root/data" "$root/cache" "$root/runtime" "$root/tmp"
chmod 700 "$root/runtime"
export HOME="$root/home"
export XDG_CONFIG_HOME="$root/config"
export XDG_DATA_HOME="$root/data"
export XDG_CACHE_HOME="$root/cache"
export XDG_RUNTIME_DIR="$root/runtime"
export TMPDIR="$root/tmp"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export LC_NUMERIC=C
# A test that puts its own services on the session bus gets a bus of its own, so tests running
# side by side never meet there.
if [ "${QUILLMERE_PRIVATE_BUS:-0}" = 1 ]; then
    exec dbus-run-session -- "$@"
fi
"$@"
