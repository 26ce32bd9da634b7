#include "ee/memmap.h"

#include <sys/mman.h>
#include <unistd.h>
#include <xmmintrin.h>
#include <pmmintrin.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/config.h"
#include "ee/memmap_internal.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

extern "C" {
extern char __executable_start;
extern char _end;
}

namespace console {
namespace {

size_t g_arena_size = 0;

// The arena is mapped before the options are read: its size is read from
// the arguments the constructor gets, by the options' own parser.
size_t ArenaMiB(int argc, char** argv)
{
    char reason[120];
    std::snprintf(reason, sizeof reason, "the arena at 0x%08x may not reach the IOP RAM at 0x%08x", EE_ARENA_BASE,
                  IOP_RAM_BASE);
    return static_cast<size_t>(OptionBeforeConfigure(argc, argv, "ee-heap-mib", 32, reason)) << 20;
}

bool Inside(uintptr_t p, size_t size, uintptr_t begin, uintptr_t end)
{
    return p >= begin && p <= end && size <= end - p;
}

uintptr_t ImageBegin() { return reinterpret_cast<uintptr_t>(&__executable_start); }
uintptr_t ImageEnd() { return reinterpret_cast<uintptr_t>(&_end); }

// Under AddressSanitizer the host's malloc hands out mapped memory instead of
// growing the program break; the sanitizer knows the block p lies in.
bool InSanitizerHeap(uintptr_t p, size_t size)
{
#if defined(__SANITIZE_ADDRESS__)
    void* region = nullptr;
    size_t region_size = 0;
    const char* kind = __asan_locate_address(reinterpret_cast<void*>(p), nullptr, 0, &region, &region_size);
    uintptr_t begin = reinterpret_cast<uintptr_t>(region);
    return kind != nullptr && std::strcmp(kind, "heap") == 0 && Inside(p, size, begin, begin + region_size);
#else
    (void)p;
    (void)size;
    return false;
#endif
}

// Runs before every other static initialiser, so the game's heap (itself set
// up from a static initialiser) finds its arena mapped.  The C library calls
// it with main's arguments.
// The kernel starts the host's heap (the program break) at a random place up
// to 1 GiB past the end of the image, and the shared libraries' initialisers
// grow it a little before the arena is mapped.  The image must end low enough
// that this stays below the arena, or a run would now and then find the heap
// where the arena goes.  (Once the arena is mapped the break cannot grow
// into it, and the host's malloc takes its memory elsewhere.)
// Under AddressSanitizer nothing grows the break: its allocator serves every
// malloc from its own mappings far above 4 GiB, so wherever the break starts
// it stays an empty range, and the image (larger by the instrumentation)
// need only end below the arena.
#if defined(__SANITIZE_ADDRESS__)
constexpr uintptr_t kBreakRoom = 0;
constexpr const char* kBreakRoomReason = "it would lie over";
#else
constexpr uintptr_t kBreakRoom = (uintptr_t{1} << 30) + (uintptr_t{64} << 20);
constexpr const char* kBreakRoomReason = "the host's heap may start anywhere up to 1 GiB past it, over";
#endif

__attribute__((constructor(101))) void MapConsoleMemory(int argc, char** argv, char**)
{
    if (ImageEnd() > EE_ARENA_BASE - kBreakRoom) {
        std::fprintf(stderr, "console: the program image ends at 0x%08lx; %s the EE heap arena at 0x%08x\n",
                     static_cast<unsigned long>(ImageEnd()), kBreakRoomReason, EE_ARENA_BASE);
        std::fflush(stderr);
        std::_Exit(4);
    }
    g_arena_size = ArenaMiB(argc, argv);
    MapFixed(EE_ARENA_BASE, g_arena_size, "EE heap arena");
    MapFixed(IOP_RAM_BASE, IOP_RAM_SIZE, "IOP RAM");
    MapFixed(EE_SPR_BASE, EE_SPR_SIZE, "scratchpad");
#if defined(__SANITIZE_ADDRESS__)
    // The leak checker searches the host's heap, stacks and data for
    // pointers, not mappings of our own: what the game's objects hold (a
    // controller's displays, a world's lists) would all look leaked.
    __lsan_register_root_region(reinterpret_cast<void*>(uintptr_t(EE_ARENA_BASE)), g_arena_size);
    __lsan_register_root_region(reinterpret_cast<void*>(uintptr_t(IOP_RAM_BASE)), IOP_RAM_SIZE);
    __lsan_register_root_region(reinterpret_cast<void*>(uintptr_t(EE_SPR_BASE)), EE_SPR_SIZE);
#endif
    // The vector units flush denormals to zero; this is the nearest SSE match.
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
}

}  // namespace

void MapFixed(uintptr_t address, size_t size, const char* what)
{
    void* want = reinterpret_cast<void*>(address);
    void* got = mmap(want, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (got == MAP_FAILED || got != want) {
        int err = errno;
        if (got != MAP_FAILED)
            munmap(got, size);
        std::fprintf(stderr, "console: cannot map the %s (%zu bytes) at 0x%08lx: %s\n", what, size,
                     static_cast<unsigned long>(address), got == MAP_FAILED ? std::strerror(err) : "placed elsewhere");
        std::fflush(stderr);
        std::_Exit(4);
    }
}

void BlockProgramBreak()
{
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's allocator maps the heap itself, far above 4 GiB, and
    // never moves the break: there is nothing to do.
#else
    const uintptr_t page = static_cast<uintptr_t>(getpagesize());
    const uintptr_t at = (reinterpret_cast<uintptr_t>(sbrk(0)) + page - 1) & ~(page - 1);
    void* want = reinterpret_cast<void*>(at);
    void* got = mmap(want, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    if (got != want) {
        // Nothing the program relies on: only the tests' trap is missing.
        static const char kMessage[] = "console: cannot block the program break; the host's heap stays below 4 GiB\n";
        if (got != MAP_FAILED)
            munmap(got, page);
        (void)!write(2, kMessage, sizeof kMessage - 1);
    }
#endif
}

std::string DescribeHostAddress(const void* ptr)
{
    const uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
    if (FILE* f = std::fopen("/proc/self/maps", "r")) {
        char line[512];
        std::string found;
        while (found.empty() && std::fgets(line, sizeof line, f)) {
            unsigned long begin = 0, end = 0;
            int name_at = 0;
            if (std::sscanf(line, "%lx-%lx %*s %*s %*s %*s %n", &begin, &end, &name_at) < 2 || p < begin || p >= end)
                continue;
            std::string name = line + name_at;
            while (!name.empty() && (name.back() == '\n' || name.back() == ' '))
                name.pop_back();
            if (name == "[heap]")
                found = "the host's heap";
            else if (name == "[stack]")
                found = "a stack: the main thread's";
            else if (name.empty())
                found = "anonymous host memory: the host's heap or a thread's stack";
            else
                found = "a shared library or file mapping: " + name;
        }
        std::fclose(f);
        if (!found.empty())
            return found;
    }
    return "unmapped";
}

Region ClassifyAddress(const void* ptr, size_t size)
{
    uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
    if (Inside(p, size, EE_SPR_BASE, EE_SPR_BASE + EE_SPR_SIZE))
        return Region::kScratchpad;
    if (Inside(p, size, EE_ARENA_BASE, EE_ARENA_BASE + g_arena_size))
        return Region::kEeArena;
    if (Inside(p, size, IOP_RAM_BASE, IOP_RAM_BASE + IOP_RAM_SIZE))
        return Region::kIopRam;
    if (Inside(p, size, ImageBegin(), ImageEnd()))
        return Region::kProgram;
    uintptr_t brk = reinterpret_cast<uintptr_t>(sbrk(0));
    if (Inside(p, size, ImageEnd(), brk) || InSanitizerHeap(p, size))
        return Region::kHostHeap;
    return Region::kInvalid;
}

const char* RegionName(Region region)
{
    switch (region) {
    case Region::kInvalid: return "invalid";
    case Region::kProgram: return "program";
    case Region::kHostHeap: return "host heap";
    case Region::kEeArena: return "EE arena";
    case Region::kScratchpad: return "scratchpad";
    case Region::kIopRam: return "IOP RAM";
    }
    return "?";
}

uint8_t* ScratchpadBase()
{
    return reinterpret_cast<uint8_t*>(EE_SPR_BASE);
}

uint8_t* IopRamBase()
{
    return reinterpret_cast<uint8_t*>(IOP_RAM_BASE);
}

size_t EeArenaSize()
{
    return g_arena_size;
}

bool Addressable(Region region)
{
    return region != Region::kInvalid && region != Region::kHostHeap;
}

}  // namespace console

bool ee_addressable(const void* p)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    using console::Inside;
    return a == 0 || Inside(a, 0, EE_ARENA_BASE, EE_ARENA_BASE + console::g_arena_size) ||
           Inside(a, 0, EE_SPR_BASE, EE_SPR_BASE + EE_SPR_SIZE) || Inside(a, 0, IOP_RAM_BASE, IOP_RAM_BASE + IOP_RAM_SIZE) ||
           Inside(a, 0, console::ImageBegin(), console::ImageEnd());
}

u32 ee_addr(const void* p)
{
    if (__builtin_expect(ee_addressable(p), 1))
        return static_cast<u32>(reinterpret_cast<uintptr_t>(p));
    std::fprintf(stderr,
                 "console: a 32-bit console pointer cannot hold %p (%s): only the program image, the EE arena, "
                 "the scratchpad and the IOP RAM lie where the console's records may point\n",
                 p, console::DescribeHostAddress(p).c_str());
    std::fflush(stderr);
    std::abort();
}

void* ee_heap_arena_begin()
{
    return reinterpret_cast<void*>(EE_ARENA_BASE);
}

void* ee_heap_arena_end()
{
    return reinterpret_cast<void*>(EE_ARENA_BASE + console::EeArenaSize());
}
