#!/usr/bin/env bash
# Runs ctest on an existing build with the services test.sh starts (Xvfb, a private D-Bus
# session with an unlocked keyring). Arguments go to ctest, e.g. `scripts/test-only.sh -R live`.
# The build folder is $QM_BUILD_DIR (default: build/ of this checkout).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

xvfb_pid=
trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true' EXIT
# Several checkouts may start displays at once: take the first number whose server comes up.
for n in $(shuf -i 130-400 -n 40); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 50); do
        [ -e "/tmp/.X11-unix/X$n" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$xvfb_pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
        export DISPLAY=":$n"
        break
    fi
    xvfb_pid=
done
[ -n "$xvfb_pid" ] || { echo "Xvfb did not start" >&2; exit 1; }
dbus-run-session -- bash "$QM_ROOT/scripts/run-tests-in-session.sh" "$QM_BUILD_DIR" "$@"
