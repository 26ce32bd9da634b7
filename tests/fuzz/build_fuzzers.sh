#!/usr/bin/env bash
# build_fuzzers.sh SOURCE BUILD TARGET...: builds the fuzzers of tests/fuzz with clang
# and its libFuzzer in the build directory BUILD (unoptimised, to keep
# it quick; the sanitizers as in a fuzzing build), then runs each fuzzer once
# on each of its saved inputs and our writers' files.  The test suite runs it, so
# that the fuzzers keep building with clang as the loaders change.
#
# Exit status 77 (a skipped test) when clang or its libFuzzer is not
# installed: `./dev test` installs them (clang, libclang-rt-14-dev).
set -euo pipefail
SOURCE=$1
BUILD=$2
shift 2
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
fuzzers=()
for t in "${targets[@]}"; do
    fuzzers+=("fuzz_$t")
done
# At low priority: the suite starts this build first, beside the other tests,
# and it takes the cores they leave idle.
nice -n 10 cmake --build "$BUILD" -j "$JOBS" --target fuzz_seeds "${fuzzers[@]}"

seeds="$BUILD/fuzz-seeds"
rm -rf "$seeds"
"$BUILD/tests/fuzz/fuzz_seeds" "$seeds"
for t in "${targets[@]}"; do
    # Each input named on its own, run once (nothing new is written).  A
    # loader the fuzzer has found nothing in has no saved inputs.
    mapfile -t inputs < <(find "$seeds/$t" "$SOURCE/tests/fuzz/corpus/$t" -type f 2>/dev/null | sort)
    if [ ${#inputs[@]} -eq 0 ]; then
        echo "fuzz_$t: no inputs to run"
        exit 1
    fi
    if ! "$BUILD/tests/fuzz/fuzz_$t" -close_fd_mask=1 "${inputs[@]}" \
            > "$BUILD/fuzz_$t.log" 2>&1; then
        tail -40 "$BUILD/fuzz_$t.log"
        echo "fuzz_$t failed on its saved inputs"
        exit 1
    fi
    echo "fuzz_$t: built, ran $(grep -c '^Executed ' "$BUILD/fuzz_$t.log") of ${#inputs[@]} inputs"
done
