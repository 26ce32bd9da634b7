// The main processor's memory as the game sees it.  The game's heap arena, the
// I/O processor's RAM and the 16 KiB scratchpad are real mappings at fixed
// addresses, made before any static initialiser runs, so the game's literal
// scratchpad addresses work unchanged and pointers repeat from run to run.
//
// Where they lie decides what a console pointer (ee/eeptr.h) is: the program
// is linked at a fixed low address (not position-independent) and these
// regions are mapped below 2 GiB, so every address the game's records, packets
// and chains may hold fits in 32 bits and is used as it is, with no base to
// add.  A pointer is then a 4-byte word, as on the console, and the records
// read from files or sent to the hardware keep the console's layouts.
//
// The host's own memory lies elsewhere and is refused when stored: a 64-bit
// process's stacks and shared libraries lie far above 4 GiB, and so does its
// heap, except the part that follows the program image (the program break),
// which the kernel starts anywhere up to 1 GiB past the image.  The regions
// therefore start at 1.25 GiB, above that range (start-up refuses an image
// ending too high for it), and end below 2 GiB, under the address space a
// sanitised build keeps for its shadow memory.  (AddressSanitizer shadows
// all of the memory below 0x7FFF8000 as ordinary memory, so the regions are
// checked as any other; its allocator maps the host's heap far above 4 GiB
// and never grows the break.)
//
// A host address cut to 32 bits by code that does not go through ee_addr
// would pass unnoticed while the host's heap lies below 4 GiB.  The test
// programs therefore block the program break before anything allocates
// (console/host/test_heap.cpp): the host's malloc then takes its memory from
// mappings above 4 GiB, where such a cut address names unmapped memory and
// faults at its first use.  (Under AddressSanitizer the heap lies that high
// anyway.)
#pragma once

#include "ee/eeptr.h"
#include "ee/types.h"

// Physical and uncached views are the same memory on this host: both are the
// identity, kept so the game's code states which view it means.
#define EE_PHYS(p) (p)
#define EE_UNCACHED(p) (p)

constexpr u32 EE_SPR_BASE = 0x70000000u;
constexpr u32 EE_SPR_SIZE = 16 * 1024;
constexpr u32 EE_ARENA_BASE = 0x50000000u;
constexpr u32 EE_ARENA_MAX_MIB = 256;
constexpr u32 IOP_RAM_BASE = 0x64000000u;
constexpr u32 IOP_RAM_SIZE = 2 * 1024 * 1024;

static_assert(EE_ARENA_BASE + (u64{EE_ARENA_MAX_MIB} << 20) <= IOP_RAM_BASE &&
                  IOP_RAM_BASE + u64{IOP_RAM_SIZE} <= EE_SPR_BASE,
              "the fixed regions do not overlap");
static_assert(EE_SPR_BASE + u64{EE_SPR_SIZE} <= 0x7FFF8000u,
              "the fixed regions lie below AddressSanitizer's shadow memory");

// Bounds of the arena the game's own heap manages (32 MiB unless configured
// with --ee-heap-mib or CONSOLE_EE_HEAP_MIB, 1 to EE_ARENA_MAX_MIB).  Valid
// from before main.
void* ee_heap_arena_begin();
void* ee_heap_arena_end();

// A busy wait of N empty loop iterations: a safe point that advances the
// virtual clock by N bus cycles.
void ee_spin(u32 n);
