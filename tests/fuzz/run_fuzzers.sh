#!/usr/bin/env bash
# run_fuzzers.sh SOURCE BUILD SEEDWRITER TARGET...: runs each fuzzer that
# build_fuzzers.sh built in BUILD once on each of its saved inputs and our
# writers' files, which SEEDWRITER (the main build's fuzz_seeds) writes.
#
# Exit status 77 (a skipped test) when clang or its libFuzzer was missing,
# with the reason build_fuzzers.sh left, or when the fuzzers were not built
# at all (a build made by CMake alone, without ./dev test): said in a line.
# ./dev test fails on its own when their build fails.
set -euo pipefail
SOURCE=$1
BUILD=$2
SEEDWRITER=$3
shift 3
targets=("$@")
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

if [ -f "$BUILD/fuzzers.missing" ]; then
    echo "SKIPPED: $(cat "$BUILD/fuzzers.missing")"
    exit 77
fi
if [ ! -x "$BUILD/tests/fuzz/fuzz_loaders" ]; then
    echo "SKIPPED: the fuzzers are not built in $BUILD: ./dev test builds them beside the main build"
    exit 77
fi

seeds="$BUILD/fuzz-seeds"
rm -rf "$seeds"
"$SEEDWRITER" "$seeds"

# Runs fuzz_$1 once on each of its saved inputs and our writers' files (each
# input named on its own, nothing new written) and says how it went in
# $BUILD/fuzz_$1.result.  A loader the fuzzer has found nothing in has no
# saved inputs.
run_fuzzer() {
    local t=$1 result="$BUILD/fuzz_$1.result"
    local inputs
    mapfile -t inputs < <(find "$seeds/$t" "$SOURCE/tests/fuzz/corpus/$t" -type f 2>/dev/null | sort)
    if [ ${#inputs[@]} -eq 0 ]; then
        echo "fuzz_$t: no inputs to run" > "$result"
        return 1
    fi
    if ! "$BUILD/tests/fuzz/fuzz_$t" -close_fd_mask=1 "${inputs[@]}" > "$BUILD/fuzz_$t.log" 2>&1; then
        { tail -40 "$BUILD/fuzz_$t.log"; echo "fuzz_$t failed on its saved inputs"; } > "$result"
        return 1
    fi
    echo "fuzz_$t: ran $(grep -c '^Executed ' "$BUILD/fuzz_$t.log") of ${#inputs[@]} inputs" > "$result"
}

# The fuzzers run side by side, $JOBS at a time; their reports follow in
# the targets' order.
running=0
for t in "${targets[@]}"; do
    rm -f "$BUILD/fuzz_$t.result"
done
for t in "${targets[@]}"; do
    if [ $running -ge "$JOBS" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    run_fuzzer "$t" &
    running=$((running + 1))
done
wait || true
status=0
for t in "${targets[@]}"; do
    cat "$BUILD/fuzz_$t.result"
    grep -q ': ran ' "$BUILD/fuzz_$t.result" || status=1
done
exit $status
