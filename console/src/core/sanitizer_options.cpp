// What a sanitised build (KORVALIS_ASAN, the fuzzers) reports and how: the
// sanitizer runtimes ask these hooks before they read ASAN_OPTIONS and
// UBSAN_OPTIONS, so the environment still overrides each setting.
//
// Every report ends the program with status 70, one no program of ours
// exits with: a test that runs the game and expects the status of a run
// that failed on purpose (1) cannot take a sanitizer's report for it.
// The leak check runs at exit; the game's own memory (arena, IOP RAM,
// scratchpad) is searched for pointers too (see ee/memmap.cpp), so what the
// game's objects hold is not taken for a leak.  An undefined-behaviour
// report stops the program (the build compiles with -fno-sanitize-recover)
// and says where it was called from.  The fixed mappings below 2 GiB need no
// setting: they lie in the low memory the address sanitizer shadows as
// ordinary memory, away from its shadow and its allocator's heap.
#if defined(__SANITIZE_ADDRESS__)

extern "C" {

__attribute__((used, visibility("default"))) const char* __asan_default_options()
{
    return "detect_leaks=1:exitcode=70";
}

__attribute__((used, visibility("default"))) const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1:exitcode=70";
}

}  // extern "C"

#endif
