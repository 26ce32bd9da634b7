// The fuzzers' program: every target linked into one executable, which
// fuzzes the target its name says.  The build makes fuzz_<target> a link to
// it for each target, so that each fuzzer is run as fuzz_<target> (and
// libFuzzer's own runs of itself, -fork and -jobs, keep that name), while the
// game is linked once rather than once per target.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_target.h"

#include "core/diag.h"

namespace {

fuzz::Target g_target = nullptr;

// A fatal report of the console stand-in (its watchdog's above all: a loop
// that never reaches a safe point) ends the program by abort, which the
// fuzzer catches and saves the input that caused it, whether or not the
// fuzzer's own time-out would interrupt such a loop.
void AbortOnConsoleFatal(int)
{
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    std::string name = *argc > 0 ? (*argv)[0] : "";
    name = name.substr(name.find_last_of('/') + 1);
    const std::string prefix = "fuzz_";
    for (const fuzz::Entry& e : fuzz::Targets())
        if (name == prefix + e.name)
            g_target = e.target;
    if (g_target == nullptr) {
        std::fprintf(stderr, "%s: run this program as fuzz_<target>, the target one of:", name.c_str());
        for (const fuzz::Entry& e : fuzz::Targets())
            std::fprintf(stderr, " %s", e.name.c_str());
        std::fprintf(stderr, "\n");
        std::exit(2);
    }
    return 0;
}

// The game's own memory is searched by the leak checker from the moment it is
// mapped (ee/memmap.cpp), so what the game's objects hold is not reported.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    console::SetShutdownHook(&AbortOnConsoleFatal);
    g_target(data, size);
    return 0;
}
