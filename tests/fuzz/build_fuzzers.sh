#!/usr/bin/env bash
# build_fuzzers.sh SOURCE BUILD SEEDWRITER TARGET...: builds the fuzzers of
# tests/fuzz with clang and its libFuzzer in the build directory BUILD
# (unoptimised, to keep it quick; the sanitizers as in a fuzzing build), then
# runs each fuzzer once on each of its saved inputs and our writers' files,
# which SEEDWRITER (a fuzz_seeds already built) writes.  The test suite runs
# it, so that the fuzzers keep building with clang as the loaders change.
#
# Exit status 77 (a skipped test) when clang or its libFuzzer is not
# installed: `./dev test` installs them (clang, libclang-rt-14-dev).
set -euo pipefail
SOURCE=$1
BUILD=$2
SEEDWRITER=$3
shift 3
targets=("$@")
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

if ! command -v clang++ >/dev/null || ! command -v clang >/dev/null; then
    echo "SKIPPED: clang is not installed; the fuzzers are not built (apt-get install clang libclang-rt-14-dev)"
    exit 77
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' > "$probe/p.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" 2>/dev/null; then
    echo "SKIPPED: clang has no libFuzzer; the fuzzers are not built (apt-get install libclang-rt-14-dev)"
    exit 77
fi

cmake -S "$SOURCE" -B "$BUILD" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DKORVALIS_FUZZ=ON -DCMAKE_BUILD_TYPE=FuzzCheck -DCMAKE_C_FLAGS_FUZZCHECK=-O0 \
      -DCMAKE_CXX_FLAGS_FUZZCHECK=-O0 >/dev/null
# At low priority: the suite starts this build first, beside the other tests,
# and it takes the cores they leave idle.
nice -n 10 cmake --build "$BUILD" -j "$JOBS" --target fuzz_loaders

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
    echo "fuzz_$t: built, ran $(grep -c '^Executed ' "$BUILD/fuzz_$t.log") of ${#inputs[@]} inputs" > "$result"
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
    grep -q ': built, ran ' "$BUILD/fuzz_$t.result" || status=1
done
exit $status
