#!/usr/bin/env bash
# Builds the tree with AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize/ (with the
# compiler cache) and runs the whole ctest suite under the services test.sh starts. Exits non-zero
# on any failed test or any sanitizer report, also one from a helper process the tests start.
# Arguments go to ctest (e.g. `scripts/sanitize.sh -R sync`); QM_SANITIZE_TARGETS (a list of build
# targets) builds only those, for a run limited to their tests. Not part of test.sh: it doubles
# the build.
set -euo pipefail
cd "$(dirname "$0")/.."
export QM_BUILD_DIR=${QM_SANITIZE_BUILD_DIR:-"$PWD/build-sanitize"}
source scripts/common.sh

qm_install_deps
# Sanitizer builds warn differently (inlining): warnings stay warnings here.
qm_configure -DQUILLMERE_SANITIZE=address,undefined -DQUILLMERE_BUILD_BENCH=OFF -DQUILLMERE_WERROR=OFF
qm_ccache_env
# shellcheck disable=SC2086
cmake --build "$QM_BUILD_DIR" --parallel "${QM_BUILD_JOBS:-$(nproc)}" ${QM_SANITIZE_TARGETS:+--target $QM_SANITIZE_TARGETS}

reports=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-sanitize.XXXXXX")
# Leaks are not reported: the toolkit, fontconfig and libmpv keep one-time allocations to exit.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:halt_on_error=1:log_path=$reports/asan:log_exe_name=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan:log_exe_name=1"

rc=0
scripts/test-only.sh "$@" || rc=$?
if compgen -G "$reports/*" >/dev/null; then
    echo "[quillmere] sanitizer reports:" >&2
    for f in "$reports"/*; do
        echo "==== $f" >&2
        cat "$f" >&2
    done
    rc=1
fi
rm -rf "$reports"
[ "$rc" -eq 0 ] && echo "[quillmere] sanitize: no report, every test passed"
exit $rc
