#!/usr/bin/env bash
# Runs one test with HOME, the XDG folders and the runtime folder in a fresh temporary folder,
# so no test ever reads or writes the real user's files.
set -u
root=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-test.XXXXXX")
xvfb_pid=
trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$root"' EXIT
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
# Under X, each test gets an X server of its own: windows of tests running side by side would
# take each other's input focus (a window that loses it has no focused item, and keys sent to
# it go nowhere) and each other's held keys.
if [ -n "${DISPLAY:-}" ] && [ "${QUILLMERE_SHARED_DISPLAY:-0}" != 1 ] && command -v Xvfb >/dev/null; then
    Xvfb -displayfd 9 -screen 0 1920x1080x24 -nolisten tcp 9>"$root/display" >/dev/null 2>&1 &
    xvfb_pid=$!
    # The server writes its display number once it takes connections.
    for _ in $(seq 1 400); do
        [ "$(wc -l <"$root/display")" -ge 1 ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.05
    done
    if [ "$(wc -l <"$root/display")" -ge 1 ]; then
        export DISPLAY=":$(head -n 1 "$root/display")"
    else
        echo "run_isolated: no X server of its own came up; the test shares $DISPLAY" >&2
        kill "$xvfb_pid" 2>/dev/null
        xvfb_pid=
    fi
fi
# A test that puts its own services on the session bus gets a bus of its own, so tests running
# side by side never meet there.
if [ "${QUILLMERE_PRIVATE_BUS:-0}" = 1 ]; then
    dbus-run-session -- "$@"
    exit $?
fi
"$@"
