// The test programs' memory arrangement: the program break is blocked before
// anything allocates, so the host's heap lies above 4 GiB (see
// ee/memmap.h).  A host address that the code under test squeezes into a
// 32-bit word then names unmapped memory and faults where it is used,
// instead of passing for a console address.  Linked into every test
// program, never into the game.
#include "ee/memmap_internal.h"

namespace {

void BlockBreakBeforeAnyAllocation(int, char**, char**)
{
    console::BlockProgramBreak();
}

// The program's pre-initialisers run before the shared libraries'
// initialisers and every static constructor, all of which may allocate.
__attribute__((section(".preinit_array"), used)) void (*const kBlockBreak)(int, char**, char**) =
    BlockBreakBeforeAnyAllocation;

}  // namespace
