#!/usr/bin/env bash
# Installs what is missing, builds and runs every test. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

t0=$(qm_now)
qm_install_deps
t1=$(qm_now)
qm_configure
t2=$(qm_now)
qm_build
t3=$(qm_now)

# Services the tests need: a display, a D-Bus session with an unlocked keyring.
cleanup() {
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
}
trap cleanup EXIT

for n in $(seq 90 120); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
        DISPLAY_NUM=$n
        break
    fi
done
Xvfb ":$DISPLAY_NUM" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
export DISPLAY=":$DISPLAY_NUM"
for _ in $(seq 1 50); do
    [ -e "/tmp/.X11-unix/X$DISPLAY_NUM" ] && break
    sleep 0.1
done
[ -e "/tmp/.X11-unix/X$DISPLAY_NUM" ] || { echo "Xvfb did not start"; exit 1; }

rc=0
dbus-run-session -- bash "$QM_ROOT/scripts/run-tests-in-session.sh" "$QM_BUILD_DIR" || rc=$?
t4=$(qm_now)

printf '[quillmere] durations: install %ss, configure %ss, build %ss, test %ss\n' \
    $((t1 - t0)) $((t2 - t1)) $((t3 - t2)) $((t4 - t3))
exit $rc
