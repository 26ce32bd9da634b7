// The stand-in's view of the main processor's memory map: fixed mappings and
// the classification of addresses that DMA may touch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace console {

enum class Region {
    kInvalid,     // stack, shared libraries, unmapped: never a DMA address
    kProgram,     // the program image (code, data, bss)
    kHostHeap,    // the host's heap below the current break: named only in messages
    kEeArena,     // the game's heap arena
    kScratchpad,  // the 16 KiB scratchpad at 0x70000000
    kIopRam,      // the I/O processor's 2 MiB
};

// Maps `size` bytes of zeroed memory at exactly `address`, refusing to replace
// an existing mapping.  A failure stops start-up with a message naming `what`.
void MapFixed(uintptr_t address, size_t size, const char* what);

// The region `size` bytes starting at `p` lie in, or kInvalid when they are not
// wholly inside one known region.
Region ClassifyAddress(const void* p, size_t size = 1);
const char* RegionName(Region region);
// Whether a console pointer may name memory of this region: the host's heap
// may lie anywhere in a 64-bit process, so it never may.
bool Addressable(Region region);

// What host memory `p` lies in, for messages: "the host's heap", "a stack:
// the main thread's", a shared library's or file's path, "unmapped".
std::string DescribeHostAddress(const void* p);

// Keeps the host's heap away from the addresses a console pointer may hold:
// a page mapped at the program break stops the break from growing, so the
// host's malloc maps its memory elsewhere, above 4 GiB in a 64-bit process.
// A host address then cut to 32 bits names unmapped memory and faults at
// its first use.  Called by the test programs before anything allocates
// (console/host/test_heap.cpp); under AddressSanitizer, whose allocator maps
// its heap that high itself, it does nothing.
void BlockProgramBreak();

// Host pointers of the fixed regions.
uint8_t* ScratchpadBase();
uint8_t* IopRamBase();
size_t EeArenaSize();

}  // namespace console
