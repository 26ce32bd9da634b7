// The main processor's memory as the game sees it.  The game's heap arena, the
// I/O processor's RAM and the 16 KiB scratchpad are real mappings at fixed
// addresses, made before any static initialiser runs, so the game's literal
// scratchpad addresses work unchanged and pointers repeat from run to run.
//
// Where they lie decides what a console pointer (ee/eeptr.h) is: the program
// is linked at a fixed low address (not position-independent) and these
// regions are mapped below 2 GB, so every address the game's records, packets
// and chains may hold fits in 32 bits and is used as it is, with no base to
// add.  The host's own memory lies elsewhere and is refused when stored: a
// 64-bit process's heap, stacks and shared libraries lie far above 4 GB, except
// the heap that follows the program image, which the kernel starts anywhere
// up to 1 GB past it.  The regions therefore start at 1.25 GB, above that
// range, and end below 2 GB, under the address space a sanitised build keeps
// for its shadow memory.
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

static_assert(EE_ARENA_BASE + (EE_ARENA_MAX_MIB << 20) <= IOP_RAM_BASE && IOP_RAM_BASE + IOP_RAM_SIZE <= EE_SPR_BASE,
              "the fixed regions do not overlap");

// Bounds of the arena the game's own heap manages (32 MiB unless configured
// with --ee-heap-mib or CONSOLE_EE_HEAP_MIB, 1 to EE_ARENA_MAX_MIB).  Valid
// from before main.
void* ee_heap_arena_begin();
void* ee_heap_arena_end();

// A busy wait of N empty loop iterations: a safe point that advances the
// virtual clock by N bus cycles.
void ee_spin(u32 n);
