#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <ee/memmap.h>

#include "ee/memmap_internal.h"

namespace {

// Read by a static initialiser of this file: the arena must already be mapped
// and writable when ordinary static initialisers run.
bool g_arena_ready_at_static_init = [] {
    auto* p = static_cast<volatile u32*>(ee_heap_arena_begin());
    p[0] = 0xC0FFEEu;
    return p[0] == 0xC0FFEEu && ee_heap_arena_end() > ee_heap_arena_begin();
}();

int g_data_word = 7;

}  // namespace

TEST(MemoryMap, ArenaIsReadyBeforeStaticInitialisers)
{
    EXPECT_TRUE(g_arena_ready_at_static_init);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ee_heap_arena_begin()), EE_ARENA_BASE);
    EXPECT_EQ(static_cast<char*>(ee_heap_arena_end()) - static_cast<char*>(ee_heap_arena_begin()), 32 << 20);
}

TEST(MemoryMap, ScratchpadIsAtItsFixedAddressAndReadsBack)
{
    auto* spr = reinterpret_cast<u8*>(0x70000000u);
    std::memset(spr, 0xA5, EE_SPR_SIZE);
    spr[EE_SPR_SIZE - 1] = 0x5A;
    EXPECT_EQ(spr[0], 0xA5);
    EXPECT_EQ(spr[EE_SPR_SIZE - 1], 0x5A);
}

TEST(MemoryMap, PhysicalAndUncachedViewsAreTheIdentity)
{
    int x = 0;
    EXPECT_EQ(EE_PHYS(&x), &x);
    EXPECT_EQ(EE_UNCACHED(&x), &x);
}

TEST(MemoryMap, ClassifiesDmaAddresses)
{
    using console::Region;
    int on_stack = 0;
    EXPECT_EQ(console::ClassifyAddress(&g_data_word), Region::kProgram);
    EXPECT_EQ(console::ClassifyAddress(ee_heap_arena_begin(), 64), Region::kEeArena);
    EXPECT_EQ(console::ClassifyAddress(reinterpret_cast<void*>(0x70003FF0u), 16), Region::kScratchpad);
    EXPECT_EQ(console::ClassifyAddress(reinterpret_cast<void*>(0x70003FF8u), 16), Region::kInvalid);
    EXPECT_EQ(console::ClassifyAddress(reinterpret_cast<void*>(IOP_RAM_BASE + 100), 16), Region::kIopRam);
    EXPECT_EQ(console::ClassifyAddress(&on_stack), Region::kInvalid);
}

TEST(MemoryMap, ConsolePointersHoldGameMemoryAsItsAddress)
{
    auto* arena = static_cast<u32*>(ee_heap_arena_begin());
    EEPtr<u32> p = arena + 3;
    EXPECT_EQ(p.Word(), EE_ARENA_BASE + 12);
    EXPECT_EQ(static_cast<u32*>(p), arena + 3);
    EXPECT_EQ(ee_addr(&g_data_word), reinterpret_cast<uintptr_t>(&g_data_word));
    EXPECT_EQ(ee_ptr<u8>(ee_addr(reinterpret_cast<void*>(0x70001000u))), reinterpret_cast<u8*>(0x70001000u));
    EEPtr<u32> unset = nullptr;
    EXPECT_EQ(unset.Word(), 0u);
    EXPECT_EQ(static_cast<u32*>(unset), nullptr);
    // One past the end of a region is a pointer the game may hold.
    EXPECT_TRUE(ee_addressable(ee_heap_arena_end()));
}

// A host address in a console pointer would be cut to 32 bits in a 64-bit
// process: storing one stops the program at the store, naming the address.
TEST(MemoryMapDeathTest, StoringAHostAddressInAConsolePointerIsRefused)
{
    int on_stack = 0;
    EXPECT_FALSE(ee_addressable(&on_stack));
    EXPECT_DEATH({ EEPtr<int> p = &on_stack; (void)p; },
                 "a 32-bit console pointer cannot hold 0x[0-9a-f]+ .a stack: the main thread's");
    auto host = std::make_unique<int[]>(4);
    EXPECT_FALSE(ee_addressable(host.get()));
    EXPECT_DEATH(ee_addr(host.get()), "cannot hold 0x[0-9a-f]+ .(the host's heap|anonymous host memory: the host's heap)");
    EXPECT_DEATH({ EEPtr<FILE> p = stdout; (void)p; }, "a shared library or file mapping: /");
    EXPECT_DEATH(ee_addr(reinterpret_cast<void*>(EE_SPR_BASE + EE_SPR_SIZE + 16)), "cannot hold 0x70004010 .unmapped");
}

// The test programs keep the host's heap above 4 GiB, where no 32-bit word
// reaches: a host address cut to 32 bits names unmapped memory and faults at
// its first use instead of passing for a console address.
TEST(MemoryMap, TheTestProgramsHostHeapLiesAboveFourGiB)
{
    auto small = std::make_unique<int>(1);
    std::vector<char> large(1 << 20);
    for (const void* p : {static_cast<const void*>(small.get()), static_cast<const void*>(large.data())}) {
        EXPECT_GT(uint64_t{reinterpret_cast<uintptr_t>(p)}, 0xFFFFFFFFu) << p;
        EXPECT_FALSE(ee_addressable(p)) << p;
    }
}

// The arena lies at 0x50000000 and the IOP RAM at 0x64000000: an arena of
// more than 320 MiB would run into it.  Such a size is refused at start-up,
// before anything is mapped, with the reason.
TEST(MemoryMapDeathTest, ArenaSizeReachingTheIopRamIsRefused)
{
    EXPECT_EXIT(
        {
            setenv("CONSOLE_EE_HEAP_MIB", "321", 1);
            execl("/proc/self/exe", "console_tests", "--gtest_list_tests", static_cast<char*>(nullptr));
            _exit(99);
        },
        testing::ExitedWithCode(2), "CONSOLE_EE_HEAP_MIB must be a whole number 1\\.\\.[0-9]+, not '321': the arena at "
                                    "0x50000000 may not reach the IOP RAM at 0x64000000");
    EXPECT_EXIT(
        {
            unsetenv("CONSOLE_EE_HEAP_MIB");
            execl("/proc/self/exe", "console_tests", "--ee-heap-mib", "4096", "--gtest_list_tests",
                  static_cast<char*>(nullptr));
            _exit(99);
        },
        testing::ExitedWithCode(2), "--ee-heap-mib must be a whole number 1\\.\\.[0-9]+, not '4096'");
}

TEST(MemoryMapDeathTest, FailedFixedMappingStopsWithClearMessage)
{
    EXPECT_EXIT(console::MapFixed(EE_SPR_BASE, EE_SPR_SIZE, "scratchpad"), testing::ExitedWithCode(4),
                "cannot map the scratchpad .* at 0x70000000");
}
