/*
 * Checks the IOP heap through its public calls: where blocks land, how sizes are rounded, how
 * freed space merges and what is refused. The tests compare returned addresses with offsets from
 * the top of IOP RAM, so they depend on each one starting with an empty heap of the default size.
 */
#include <gtest/gtest.h>

#include <memory>

#include <ee/memmap.h>
#include <iop/kernel.h>

#include "console/sif/iop_test_util.h"
#include "core/config.h"
#include "iop/sysmem.h"

namespace {

class IopHeap : public iop_test::IopTest {
protected:
    // The option outlives a test, so the default is put back: 1664 KiB is the 0x1A0000 bytes the
    // other tests count on.
    void TearDown() override
    {
        console::SetOption("iop-free-kib", "1664");
        IopTest::TearDown();
    }
    static uintptr_t Addr(void* p) { return reinterpret_cast<uintptr_t>(p); }
};

// One past the last byte of IOP RAM, where the free area ends.
constexpr uintptr_t kTop = IOP_RAM_BASE + IOP_RAM_SIZE;

TEST_F(IopHeap, FreeAreaIsTheTopOfIopRam)
{
    EXPECT_EQ(QueryMaxFreeMemSize(), 0x1A0000);
    EXPECT_EQ(QueryTotalFreeMemSize(), 0x1A0000);
    void* p = AllocSysMemory(ALLOC_FIRST, 16, nullptr);
    EXPECT_EQ(Addr(p), kTop - 0x1A0000);
    console::SetOption("iop-free-kib", "512");
    // The new size takes effect when the heap is set up again by the reset.
    console::ResetScheduler();
    EXPECT_EQ(QueryMaxFreeMemSize(), 512 * 1024);
    EXPECT_EQ(Addr(AllocSysMemory(ALLOC_FIRST, 16, nullptr)), kTop - 512 * 1024);
}

// The blocks lie at offsets 0, 128 and 192 and end at 512. With a and c freed, 64 bytes go to
// offset 0; 200 bytes round up to 256, too much for the 64 left before b, so they go to 192.
TEST_F(IopHeap, FirstFitTakesTheLowestHoleInWholeSixtyFourByteUnits)
{
    void* a = AllocSysMemory(ALLOC_FIRST, 100, nullptr);  // 128 bytes
    void* b = AllocSysMemory(ALLOC_FIRST, 64, nullptr);
    void* c = AllocSysMemory(ALLOC_FIRST, 300, nullptr);  // 320 bytes
    EXPECT_EQ(Addr(b), Addr(a) + 128);
    EXPECT_EQ(Addr(c), Addr(b) + 64);
    EXPECT_EQ(Addr(a) % 64, 0u);
    EXPECT_EQ(FreeSysMemory(a), KE_OK);
    EXPECT_EQ(FreeSysMemory(c), KE_OK);
    // 64 bytes fit into a's old hole, which comes first.
    EXPECT_EQ(Addr(AllocSysMemory(ALLOC_FIRST, 64, nullptr)), Addr(a));
    // 200 bytes do not fit into the 64 bytes left there; c's hole merged with
    // the free rest is next.
    EXPECT_EQ(Addr(AllocSysMemory(ALLOC_FIRST, 200, nullptr)), Addr(c));
}

TEST_F(IopHeap, FreeingMergesNeighbours)
{
    void* a = AllocSysMemory(ALLOC_FIRST, 1024, nullptr);
    void* b = AllocSysMemory(ALLOC_FIRST, 1024, nullptr);
    // Stays allocated to keep the hole of a and b apart from the free rest. 2048 bytes then fit at
    // a only if the two 1024-byte holes became one.
    AllocSysMemory(ALLOC_FIRST, 64, nullptr);
    FreeSysMemory(a);
    FreeSysMemory(b);
    EXPECT_EQ(Addr(AllocSysMemory(ALLOC_FIRST, 2048, nullptr)), Addr(a));
}

TEST_F(IopHeap, LastAndAddressModes)
{
    void* last = AllocSysMemory(ALLOC_LAST, 100, nullptr);
    // 100 bytes round up to 128, and the block ends exactly at the top.
    EXPECT_EQ(Addr(last), kTop - 128);
    void* want = reinterpret_cast<void*>(kTop - 0x10000);
    EXPECT_EQ(AllocSysMemory(ALLOC_ADDRESS, 256, want), want);
    EXPECT_EQ(AllocSysMemory(ALLOC_ADDRESS, 64, want), nullptr);  // taken
    EXPECT_EQ(AllocSysMemory(ALLOC_ADDRESS, 64, reinterpret_cast<void*>(kTop - 0x10000 + 8)), nullptr);  // unaligned
    // The largest hole is the one below the block at `want`; the gap between the two blocks is
    // under 64 KiB.
    EXPECT_EQ(QueryMaxFreeMemSize(), 0x1A0000 - 0x10000);
}

TEST_F(IopHeap, RequestsThatCannotBeMetGiveNull)
{
    EXPECT_EQ(AllocSysMemory(ALLOC_FIRST, 0x1A0000 + 1, nullptr), nullptr);
    EXPECT_EQ(AllocSysMemory(ALLOC_FIRST, 0, nullptr), nullptr);
    EXPECT_EQ(AllocSysMemory(ALLOC_FIRST, -5, nullptr), nullptr);
    // The whole area can be taken as one block, after which even the smallest request fails.
    EXPECT_NE(AllocSysMemory(ALLOC_FIRST, 0x1A0000, nullptr), nullptr);
    EXPECT_EQ(AllocSysMemory(ALLOC_FIRST, 64, nullptr), nullptr);
    EXPECT_EQ(QueryMaxFreeMemSize(), 0);
}

TEST_F(IopHeap, FreeingWhatWasNotAllocatedIsRefused)
{
    void* a = AllocSysMemory(ALLOC_FIRST, 128, nullptr);
    // Only the start of a block is accepted. The refused call changes nothing, so freeing `a`
    // itself still works, once.
    EXPECT_EQ(FreeSysMemory(static_cast<char*>(a) + 64), KE_ERROR);
    EXPECT_EQ(FreeSysMemory(a), KE_OK);
    EXPECT_EQ(FreeSysMemory(a), KE_ERROR);
    EXPECT_TRUE(LogHas("not an allocated block"));
}

// Host memory is in no block, whatever the low 32 bits of its address.
TEST_F(IopHeap, HostMemoryIsNeitherTakenNorFreed)
{
    void* a = AllocSysMemory(ALLOC_FIRST, 64, nullptr);
    // Four 16-byte elements make 64 bytes, the size asked for below.
    auto host = std::make_unique<u128[]>(4);
    EXPECT_EQ(AllocSysMemory(ALLOC_ADDRESS, 64, host.get()), nullptr);
    EXPECT_EQ(FreeSysMemory(host.get()), KE_ERROR);
    EXPECT_TRUE(LogHas("which is host memory"));
    // The refused calls left the real block as it was.
    EXPECT_EQ(FreeSysMemory(a), KE_OK);
}

}  // namespace
