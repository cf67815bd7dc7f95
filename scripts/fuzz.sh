#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/ (with the compiler cache) and runs each for
# QM_FUZZ_SECONDS seconds (default 600), starting from its saved corpus and the readers'
# fixtures. New inputs are kept in build-fuzz/corpus/<target>; a finding is written to
# build-fuzz/findings/<target>/ and the script exits non-zero. Once the reader is mended, copy
# the finding into tests/fuzz/corpus/<target>: test_readers replays it in every build.
# Usage: scripts/fuzz.sh [m3u|xmltv|xtream_list|share_listings ...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
build=${QM_FUZZ_BUILD_DIR:-"$PWD/build-fuzz"}
seconds=${QM_FUZZ_SECONDS:-600}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(m3u xmltv xtream_list share_listings)

qm_ccache_env
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQUILLMERE_FUZZ=ON -DQUILLMERE_BUILD_TESTS=OFF -DQUILLMERE_BUILD_BENCH=OFF
cmake --build "$build" --parallel "${QM_BUILD_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
rc=0
for t in "${targets[@]}"; do
    corpus="$build/corpus/$t"
    findings="$build/findings/$t"
    mkdir -p "$corpus" "$findings"
    seeds=("tests/fuzz/corpus/$t")
    case "$t" in xtream_list | share_listings) ;; *) seeds+=(tests/unit/readers/fixtures) ;; esac
    echo "[quillmere] fuzzing $t for ${seconds}s"
    "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=30 \
        -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "${seeds[@]}" || rc=1
done
exit $rc
