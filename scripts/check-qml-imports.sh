#!/usr/bin/env bash
# Checks that every QML module the application and the tests load comes from a Debian package
# listed in scripts/deps.txt: the import trace of a short offscreen run of the application,
# plus every import statement of the project's QML files, each mapped with dpkg -S.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
qmlroot=$(qtpaths6 --query QT_INSTALL_QML 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/qml)

dirs=$(mktemp)
trap 'rm -f "$dirs"' EXIT

# 1. Import trace of the application (it keeps running; a few seconds is enough to load the root).
if [ -x "$build/quillmere" ]; then
    QML_IMPORT_TRACE=1 QT_QPA_PLATFORM=offscreen timeout 6 "$root/tests/run_isolated.sh" "$build/quillmere" 2>&1 \
        | grep -oE "$qmlroot/[^ \"']*" | sed -E 's#/(qmldir|[^/]*\.so)$##' >>"$dirs"
else
    echo "no application binary in $build" >&2
    exit 1
fi
# 2. Every import statement of our QML files (outside our own Quillmere modules).
grep -rhoE '^\s*import\s+Qt[A-Za-z0-9.]*' --include='*.qml' "$root/app" "$root/tests" \
    | awk '{print $2}' | sort -u | while read -r module; do
        echo "$qmlroot/${module//.//}" >>"$dirs"
    done

missing=0
listed=$(grep -v '^\s*#' "$root/scripts/deps.txt" | awk 'NF {print $1}')
for d in $(sort -u "$dirs"); do
    if [ ! -f "$d/qmldir" ]; then
        echo "MISSING module folder: $d"
        missing=1
        continue
    fi
    pkg=$(dpkg -S "$d/qmldir" 2>/dev/null | head -n1 | cut -d: -f1)
    if [ -z "$pkg" ]; then
        echo "UNOWNED: $d/qmldir"
        missing=1
    elif ! grep -qx "$pkg" <<<"$listed"; then
        echo "NOT LISTED: ${d#"$qmlroot"/} comes from $pkg, which scripts/deps.txt lacks"
        missing=1
    else
        echo "ok: ${d#"$qmlroot"/} <- $pkg"
    fi
done
exit $missing
