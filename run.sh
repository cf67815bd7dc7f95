#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it. Needs a display.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

case "${QT_QPA_PLATFORM:-}" in
    offscreen* | minimal* | vnc*) ;;
    *)
        if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
            echo "Quillmere needs a graphical display: neither DISPLAY nor WAYLAND_DISPLAY is set." >&2
            exit 1
        fi
        ;;
esac

qm_install_deps
qm_configure
qm_build --target quillmere
exec "$QM_BUILD_DIR/quillmere" "$@"
