#!/usr/bin/env bash
# build_fuzzers.sh SOURCE BUILD: builds the fuzzers of tests/fuzz with clang
# and its libFuzzer in the build directory BUILD (unoptimised, to keep it
# quick; the sanitizers as in a fuzzing build).  `./dev test` starts it at
# low priority beside the main build and fails when it fails; the test
# FuzzersRunOnTheirSavedInputs (run_fuzzers.sh) then runs what it built.
#
# Where clang or its libFuzzer is not installed it says so, leaves the reason
# in BUILD/fuzzers.missing (the test is then skipped with it) and succeeds:
# `./dev test` installs them (clang, libclang-rt-14-dev).
set -euo pipefail
SOURCE=$1
BUILD=$2
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

mkdir -p "$BUILD"
missing="$BUILD/fuzzers.missing"
rm -f "$missing"
not_built() {
    echo "$1; the fuzzers are not built" | tee "$missing"
    exit 0
}
if ! command -v clang++ >/dev/null || ! command -v clang >/dev/null; then
    not_built "clang is not installed (apt-get install clang libclang-rt-14-dev)"
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' > "$probe/p.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" 2>/dev/null; then
    not_built "clang has no libFuzzer (apt-get install libclang-rt-14-dev)"
fi

cmake -S "$SOURCE" -B "$BUILD" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DKORVALIS_FUZZ=ON -DCMAKE_BUILD_TYPE=FuzzCheck -DCMAKE_C_FLAGS_FUZZCHECK=-O0 \
      -DCMAKE_CXX_FLAGS_FUZZCHECK=-O0 >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target fuzz_loaders
