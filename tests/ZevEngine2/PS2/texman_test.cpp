/*
 * Checks how the texture manager shares out graphics memory and palette slots, and what it writes
 * to upload textures. Holding a texture locks its blocks and, if it isn't resident or is dirty,
 * adds an upload to a batch; releasing it leaves it cached until its room is needed. The drawing
 * chain carries slots, a MARK and a NOP with the interrupt bit, that start the batches at the
 * right point. The fixture opens a frame on the shared renderer and manager, the tests hold and
 * release textures, and the frame must be finished before its batches are decoded. The last tests
 * push records, batches and upload area to their limits.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ZevEngine2/PS2/Render.h"
#include "ZevEngine2/PS2/TexMan.h"
#include "ZevEngine2/PS2/render_support.h"
#include "ee/console_out.h"

using namespace render_test;
using chain::GifItem;

namespace {

// A small texture area: four pages (128 blocks) above the palette pool.
constexpr int kStart = 1024;
// A 32x32 texture takes a whole page of 32 blocks here, so four of them fill the area and a fifth
// needs an eviction.
constexpr int kPages = 4;
constexpr int kCount = kPages * 32 + TEXMAN_CLUT_BLOCKS;

struct Tex
{
    Pixels px;
    Texture t;
    // Room for twice the 32-bit pixels, which covers the 1.5 times of a mip chain, plus 1024 for a
    // palette of 256 four-byte colours.
    Tex(int w, int h, int format = PSMCT32, int clutsize = 0) : px(size_t(w) * h * 4 * 2 + 1024)
    {
        t.Set(format, w, h, clutsize, px.data());
    }
};

class TexManTest : public FrameTest
{
protected:
    // The manager is reset before the scene opens, because the start of the frame already places
    // the first slot in the chain. Console text is cleared last, so Printed finds only messages of
    // the test itself.
    void SetUp() override
    {
        ResetRenderer();
        ResetTexman(kStart, kCount);
        therenderer.BeginScene(dmabuff[0], gifbuff[0], true);
        console::ClearConsoleText();
    }

    // Alternates between two pairs of buffers, so a new frame doesn't overwrite the chain and
    // batches of the one just closed.
    void NextFrame(int i) { therenderer.BeginScene(dmabuff[i & 1], gifbuff[i & 1], false); }

    // Everything the upload batches of the frame just closed send, in order.
    std::vector<GifItem> Uploads(std::vector<chain::DmaTagSeen>* tags = nullptr)
    {
        std::vector<GifItem> all;
        // Closing the frame puts a null entry after the last batch. Walking the batches is only
        // meaningful once that has happened.
        EXPECT_EQ(Batches()[TexManBatchCount()], nullptr) << "the frame is not closed";
        for (int i = 0; i < TexManBatchCount(); i++) {
            bool ended = false;
            auto q = chain::WalkGif(Batches()[i], &ended, tags);
            EXPECT_TRUE(ended) << "batch without END";
            auto items = chain::DecodeGif(q);
            all.insert(all.end(), items.begin(), items.end());
        }
        return all;
    }

    // Writes n quadwords of VIF NOPs into the chain (drawing between locks).
    void Filler(int n)
    {
        // All-zero words are VIF NOPs. The source holds 64 quadwords, so n must not exceed 64.
        static u_long128 zero[64];
        therenderer.AddN(zero, n);
    }

    static bool Printed(const char* line) { return console::ConsoleText().find(line) != std::string::npos; }
};

}  // namespace

// -------------------------------------------------------- residency, cache

TEST_F(TexManTest, SameTextureInTwoFramesIsUploadedOnce)
{
    Tex a(32, 32);
    ASSERT_TRUE(a.t.Hold());
    EXPECT_EQ(TexManBatchCount(), 1);
    const int block = a.t.GetVRAM();
    a.t.Release();
    Finish();
    EXPECT_EQ(chain::Regs(Uploads(), GS_BITBLTBUF).size(), 1u);

    NextFrame(1);
    ASSERT_TRUE(a.t.Hold());
    // The released texture stayed in the cache with its blocks, so the second hold finds it there
    // and the frame gets no batch.
    EXPECT_EQ(a.t.GetVRAM(), block);
    a.t.Release();
    Finish();
    EXPECT_EQ(TexManBatchCount(), 0);
    EXPECT_EQ(Batches()[0], nullptr);
}

TEST_F(TexManTest, DirtyTextureIsUploadedAgainThoughCached)
{
    Tex a(32, 32);
    ASSERT_TRUE(a.t.Hold());
    a.t.Release();
    Finish();
    NextFrame(1);
    // Marks the pixels as changed while the texture is still cached. Hold must queue a new upload
    // and clear the bit, or each later hold would send the pixels again.
    a.t.format |= TEXF_DIRTY;
    ASSERT_TRUE(a.t.Hold());
    EXPECT_FALSE(a.t.IsDirty());
    a.t.Release();
    Finish();
    EXPECT_EQ(TexManBatchCount(), 1);
    EXPECT_EQ(chain::Regs(Uploads(), GS_BITBLTBUF).size(), 1u);
}

TEST_F(TexManTest, AdjacentFreedRecordsMergeIntoOneRange)
{
    Tex a(32, 32), b(32, 32), c(32, 32);
    ASSERT_TRUE(a.t.Hold());
    ASSERT_TRUE(b.t.Hold());
    ASSERT_TRUE(c.t.Hold());
    // The middle one first: it merges with neither; a and c then merge with it.
    b.t.Release();
    a.t.Release();
    c.t.Release();
    // Release only moves a record to the cache; its blocks become a free range here. After
    // merging, one record describes the whole area, so all but one are spare.
    texman.ClearCache();
    EXPECT_EQ(texman.NumFree(), 1);
    EXPECT_EQ(texman.NumCached(), 0);
    EXPECT_EQ(texman.NumSpare(), TEXMAN_RECORDS - 1);
    EXPECT_EQ(texman.free.next->block, kStart);
    EXPECT_EQ(texman.free.next->nblocks, kPages * 32);
}

TEST_F(TexManTest, EvictionTakesTheLeastRecentlyReleasedFirst)
{
    // Each Tex is built in place in the array, so the data pointers set in its constructor stay
    // valid; the manager uses them as tags.
    Tex t[kPages] = {Tex(32, 32), Tex(32, 32), Tex(32, 32), Tex(32, 32)};
    for (Tex& x : t)
        ASSERT_TRUE(x.t.Hold());
    // An order that matches neither the index nor the address, so only eviction by release order
    // picks t[1].
    const int order[kPages] = {1, 0, 3, 2};
    for (int i : order)
        t[i].t.Release();
    Tex e(32, 32);
    ASSERT_TRUE(e.t.Hold());
    EXPECT_FALSE(texman.IsResident(t[1].t.data));
    EXPECT_TRUE(texman.IsResident(t[0].t.data));
    EXPECT_TRUE(texman.IsResident(t[2].t.data));
    EXPECT_TRUE(texman.IsResident(t[3].t.data));
    EXPECT_EQ(e.t.GetVRAM(), t[1].t.GetVRAM());
    e.t.Release();
}

TEST_F(TexManTest, LockedTexturesAreNeverEvicted)
{
    Tex t[kPages] = {Tex(32, 32), Tex(32, 32), Tex(32, 32), Tex(32, 32)};
    for (Tex& x : t)
        ASSERT_TRUE(x.t.Hold());
    Tex e(32, 32);
    // With all four pages locked there is nothing to evict. The failed hold must leave refcount at
    // 0, since no release will follow it.
    EXPECT_FALSE(e.t.Hold());
    EXPECT_EQ(e.t.refcount, 0);
    EXPECT_FALSE(texman.IsResident(e.t.data));
    for (Tex& x : t)
        EXPECT_TRUE(texman.IsResident(x.t.data));
    EXPECT_TRUE(Printed("TexManager: no room in graphics memory"));
    for (Tex& x : t)
        x.t.Release();
}

TEST_F(TexManTest, UnlockOfATagThatIsNotLockedIsIgnored)
{
    Tex a(32, 32);
    int junk = 0;
    ASSERT_TRUE(a.t.Hold());
    // The address of junk was never locked, so the texture's own lock must survive this call.
    texman.Unlock(therenderer, &junk);
    EXPECT_EQ(texman.NumLocked(), 1);
    texman.Unlock(therenderer, a.t.data);
    // The first unlock moved the record to the cache; the second finds no locked record and must
    // not add it to the cache twice.
    texman.Unlock(therenderer, a.t.data);
    EXPECT_EQ(texman.NumLocked(), 0);
    EXPECT_EQ(texman.NumCached(), 1);
    // The manager was unlocked directly, behind the texture's back, so its own count is put right
    // by hand.
    a.t.refcount = 0;
}

// ------------------------------------------------------------------ palettes

TEST_F(TexManTest, PageAlignedPalettesLandOnlyInSlotsDivisibleBySixteen)
{
    std::vector<int> got;
    // Only slots 0, 16, 32 and 48 qualify out of 64, so the fifth request fails although the other
    // 60 are free.
    for (int i = 0; i < 5; i++)
        got.push_back(texman.ClutAllocFromPool(true));
    EXPECT_EQ(got, (std::vector<int>{0, 16, 32, 48, -1}));

    ResetTexman(kStart, kCount);
    Tex p(32, 32, PSMT8 | TEXF_CLUTPAGE, 256);
    ASSERT_TRUE(p.t.Hold());
    // CBP counts 256-byte blocks and a 256-colour palette takes 1024 bytes, so one slot is 4
    // blocks.
    const int slot = (p.t.GetCBP() - texman.clutblockbase) / 4;
    EXPECT_EQ(slot % 16, 0);
    EXPECT_EQ(p.t.GetCBP() % 32, texman.clutblockbase % 32);   // on a page bound
    p.t.Release();
}

TEST_F(TexManTest, PalettePoolServesAllSixtyFourSlots)
{
    std::set<int> seen;
    // 64 slots less the 4 page-aligned ones leaves 60, which must be used up first. Only then do
    // the next 4 requests get the page slots.
    for (int i = 0; i < 60; i++) {
        int s = texman.ClutAllocFromPool(false);
        EXPECT_NE(s % 16, 0) << "page slots are kept for page-aligned palettes";
        seen.insert(s);
    }
    for (int i = 0; i < 4; i++)
        seen.insert(texman.ClutAllocFromPool(false));
    // A set drops duplicates, so a size of 64 shows that no slot was handed out twice.
    EXPECT_EQ(seen.size(), 64u);
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), 63);
    EXPECT_EQ(texman.ClutAllocFromPool(false), -1);
    EXPECT_EQ(texman.clutpoolfreebits, 0u);
}

TEST_F(TexManTest, EvictedPaletteSlotIsHandedOnFromTheCache)
{
    for (int i = 0; i < TEXMAN_CLUT_SLOTS; i++)
        texman.ClutAllocFromPool(false);
    // Bit n of the mask stands for slot n, and a set bit means free. Slot 33 makes the expected
    // palette address the base plus 4 x 33 = 132 blocks.
    texman.clutpoolfreebits |= 1ull << 33;   // one slot for the first texture
    Tex a(16, 16, PSMT8, 256), b(16, 16, PSMT8, 256);
    ASSERT_TRUE(a.t.Hold());
    EXPECT_EQ(a.t.GetCBP(), texman.clutblockbase + 4 * 33);
    a.t.Release();
    ASSERT_TRUE(b.t.Hold());   // the pool is empty: a is evicted for its slot
    EXPECT_EQ(b.t.GetCBP(), texman.clutblockbase + 4 * 33);
    // The area still had room for both textures' pixels; the palette alone forced a out. Its slot
    // went straight to b, which is why the mask stays 0.
    EXPECT_FALSE(texman.IsResident(a.t.data));
    EXPECT_EQ(texman.clutpoolfreebits, 0u);
    b.t.Release();
}

TEST_F(TexManTest, FailedLockGivesItsPaletteSlotBack)
{
    Tex t[kPages] = {Tex(32, 32), Tex(32, 32), Tex(32, 32), Tex(32, 32)};
    for (Tex& x : t)
        ASSERT_TRUE(x.t.Hold());
    // A palette slot is free but no room is left for the pixels, so the lock fails. An unchanged
    // mask shows that the slot was not leaked.
    const u64 bits = texman.clutpoolfreebits;
    Tex p(32, 32, PSMT8, 256);
    EXPECT_FALSE(p.t.Hold());
    EXPECT_EQ(texman.clutpoolfreebits, bits);
    for (Tex& x : t)
        x.t.Release();
}

// ------------------------------------------------------------------ batches

TEST_F(TexManTest, FrameWithoutUploadsStillEndsWithTheEndOfFrameSlot)
{
    chain::Walk w = Finish();
    ASSERT_TRUE(w.ended) << w.error;
    EXPECT_EQ(Batches()[0], nullptr);
    auto marks = chain::Codes(w, 0x07);
    ASSERT_EQ(marks.size(), 1u);
    // The low 16 bits of a MARK carry its number. Upload slots carry the index of their batch; the
    // end of the frame carries 0xFFFF instead.
    EXPECT_EQ(marks[0]->code, 0x0700FFFFu);
    // The interrupt comes after everything else but the END tag.
    size_t i = size_t(marks[0] - &w.codes[0]);
    // The marks point into w.codes, so the difference from its first element is an index. The
    // bound is checked before the codes behind it are read.
    ASSERT_LT(i + 2, w.codes.size());
    EXPECT_EQ(w.codes[i + 2].code, 0x80000000u);
    for (size_t k = i + 3; k < w.codes.size(); k++)
        EXPECT_EQ(w.codes[k].code, 0u);
}

TEST_F(TexManTest, FirstUploadIsStartedFromTheSlotPlacedAtFrameStart)
{
    // Taken before the hold, because queuing the upload arms this slot and moves vif1_lastrequest
    // on to a new one.
    u32* slot = texman.vif1_lastrequest;
    Tex a(32, 32);
    ASSERT_TRUE(a.t.Hold());
    EXPECT_EQ(slot[0], 0x07000000u);   // MARK 0
    EXPECT_EQ(slot[1], 0x80000000u);   // NOP with the interrupt bit
    EXPECT_NE(texman.vif1_lastrequest, slot);
    chain::Walk w = Finish();
    ASSERT_TRUE(w.ended) << w.error;

    // After the armed slot: FLUSHA, a TEXFLUSH block, a new (unarmed) slot.
    size_t i = 0;
    while (i < w.codes.size() && w.codes[i].at != slot)
        ++i;
    ASSERT_LT(i + 4, w.codes.size());
    // Skips the slot's own two codes, then searches for FLUSHA (command 0x13). It must come before
    // the DIRECT block (0x50) with the TEXFLUSH, so that drawing with the old texture is finished
    // first.
    size_t f = i + 2;
    while (f < w.codes.size() && w.codes[f].Cmd() != 0x13)
        ++f;
    ASSERT_LT(f + 1, w.codes.size());
    EXPECT_EQ(w.codes[f + 1].Cmd(), 0x50u);
    // Wraps the single DIRECT code in a walk of its own, so that only its packet is decoded and
    // not the rest of the frame's.
    auto regs = chain::DecodeGif(chain::DirectData(chain::Walk{{}, {w.codes[f + 1]}, true, ""}));
    ASSERT_EQ(regs.size(), 1u);
    EXPECT_EQ(regs[0].reg, u32(GS_TEXFLUSH));

    // The batch: the transfer registers, the image with its end of packet, END.
    ASSERT_NE(Batches()[0], nullptr);
    EXPECT_EQ(Batches()[1], nullptr);
    std::vector<chain::DmaTagSeen> tags;
    auto items = Uploads(&tags);
    auto blt = chain::Regs(items, GS_BITBLTBUF);
    ASSERT_EQ(blt.size(), 1u);
    // In BITBLTBUF the destination address starts at bit 32, the buffer width in units of 64
    // pixels at bit 48 and the pixel format at bit 56.
    EXPECT_EQ(blt[0].value >> 32 & 0x3FFF, u64(a.t.GetVRAM()));
    EXPECT_EQ(blt[0].value >> 56 & 0x3F, u64(PSMCT32));
    EXPECT_EQ(blt[0].value >> 48 & 0x3F, 1u);   // 32 pixels: one 64-pixel buffer width
    EXPECT_EQ(chain::Regs(items, GS_TRXREG)[0].value, 32u | 32ull << 32);
    ASSERT_EQ(items.back().kind, GifItem::kImage);
    // 32 x 32 pixels of 4 bytes are 4096 bytes, or 256 quadwords of 16.
    EXPECT_EQ(items.back().qwc, 256u);
    EXPECT_TRUE(items.back().eop);
    // The tag's id is in bits 4 to 6, and 7 there (0x70) is END, which stops the channel after
    // this batch.
    EXPECT_EQ(tags.back().id & 0x70, 0x70);
    a.t.Release();
}

TEST_F(TexManTest, UploadsCloseToTheLastSlotShareItsBatch)
{
    Tex a(32, 32), b(32, 32);
    ASSERT_TRUE(a.t.Hold());
    ASSERT_TRUE(b.t.Hold());
    // Nothing was drawn between the two holds, so both uploads can start from the same slot.
    EXPECT_EQ(TexManBatchCount(), 1);
    Finish();
    auto items = Uploads();
    std::vector<GifItem> images;
    for (const GifItem& g : items)
        if (g.kind == GifItem::kImage)
            images.push_back(g);
    ASSERT_EQ(images.size(), 2u);
    // Only the last image of a batch may end the GIF packet; when b joins the batch, a's image
    // must no longer carry the flag.
    EXPECT_FALSE(images[0].eop);
    EXPECT_TRUE(images[1].eop);
    a.t.Release();
    b.t.Release();
}

TEST_F(TexManTest, UploadsFurtherOnOpenANewBatchAtTheLastSlot)
{
    Tex a(32, 32), b(32, 32);
    ASSERT_TRUE(a.t.Hold());
    // The slot placed behind the first upload. It is unarmed until a later upload needs it; then
    // it gets the MARK of batch 1 and the interrupt.
    u32* second = texman.vif1_lastrequest;
    // Puts 16 quadwords between that slot and the next hold, too far for b to share a's batch.
    Filler(16);
    ASSERT_TRUE(b.t.Hold());
    EXPECT_EQ(TexManBatchCount(), 2);
    EXPECT_EQ(second[0], 0x07000001u);
    EXPECT_EQ(second[1], 0x80000000u);
    Finish();
    ASSERT_NE(Batches()[1], nullptr);
    EXPECT_EQ(Batches()[2], nullptr);
    // Each batch's first tag names its place in the list.
    EXPECT_EQ(reinterpret_cast<DMAtag*>(Batches()[0])->p[0], 0u);
    EXPECT_EQ(reinterpret_cast<DMAtag*>(Batches()[1])->p[0], 1u);
    a.t.Release();
    b.t.Release();
}

// A texture released earlier in the frame is still drawn from its blocks by
// the chain before its release: an upload into them starts from a slot after
// that drawing, behind a FLUSHA, never from an earlier slot.
TEST_F(TexManTest, UploadIntoRoomReleasedThisFrameStartsAfterItsDrawing)
{
    Tex t[kPages] = {Tex(32, 32), Tex(32, 32), Tex(32, 32), Tex(32, 32)};
    for (Tex& x : t)
        ASSERT_TRUE(x.t.Hold());
    Filler(4);   // drawing with t[0]
    t[0].t.Release();
    // The release notes its place in the drawing chain. The cache holds only t[0] at this point,
    // so its first record is the one wanted.
    const u32* released = texman.cached.next->vif1_unlocked;
    ASSERT_NE(released, nullptr);
    Tex e(32, 32);
    ASSERT_TRUE(e.t.Hold());
    EXPECT_EQ(e.t.GetVRAM(), t[0].t.GetVRAM());
    const int batch = TexManBatchCount() - 1;
    chain::Walk w = Finish();
    ASSERT_TRUE(w.ended) << w.error;
    bool flushed = false, started = false;
    // Looks only at codes from the release onwards. The MARK of e's batch must turn up there, with
    // a FLUSHA already seen between the release and it.
    for (const chain::VifCode& c : w.codes) {
        if (c.at < released)
            continue;
        flushed = flushed || c.Cmd() == 0x13;
        if (c.code == (0x07000000u | u32(batch))) {
            started = true;
            EXPECT_TRUE(flushed) << "the upload may start before the drawing ahead of it is done";
        }
    }
    EXPECT_TRUE(started) << "e's batch starts from a slot before t[0]'s drawing";
    const auto blt = chain::Regs(Uploads(), GS_BITBLTBUF);
    // Four uploads for the first textures and one for e, which must be the last one sent.
    ASSERT_EQ(blt.size(), 5u);
    EXPECT_EQ(blt.back().value >> 32 & 0x3FFF, u64(e.t.GetVRAM()));
    for (int i = 1; i < kPages; i++)
        t[i].t.Release();
    e.t.Release();
}

TEST_F(TexManTest, FourBitPaletteGoesUpAsEightByTwoBeforeThePixels)
{
    Tex a(32, 32, PSMT4, 16);
    ASSERT_TRUE(a.t.Hold());
    Finish();
    std::vector<chain::DmaTagSeen> tags;
    auto items = Uploads(&tags);
    auto blt = chain::Regs(items, GS_BITBLTBUF);
    auto reg = chain::Regs(items, GS_TRXREG);
    ASSERT_EQ(blt.size(), 2u);
    EXPECT_EQ(blt[0].value >> 32 & 0x3FFF, u64(a.t.GetCBP()));
    EXPECT_EQ(blt[0].value >> 56 & 0x3F, u64(PSMCT32));
    // 16 colours go up as 8 x 2, laid out as the GS reads a 16-entry palette, and ahead of the
    // pixels that use them.
    EXPECT_EQ(reg[0].value, 8u | 2ull << 32);
    EXPECT_EQ(blt[1].value >> 56 & 0x3F, u64(PSMT4));
    EXPECT_EQ(blt[1].value >> 48 & 0x3F, 2u);
    EXPECT_EQ(reg[1].value, 32u | 32ull << 32);
    // The pixels follow the 16 colours (64 bytes) of the palette.
    bool found = false;
    // An id of 0x30 is a REF tag, which points at data elsewhere in memory. 32 x 32 pixels at 4
    // bits are 512 bytes, or 32 quadwords, which picks out the pixel transfer.
    for (const auto& t : tags)
        if ((t.id & 0x70) == 0x30 && t.qwc == 32)
            found = t.next == a.t.data.Word() + 64;
    EXPECT_TRUE(found);
    a.t.Release();
}

TEST_F(TexManTest, MipChainGoesUpAsOnePageWideImage)
{
    Tex a(64, 64, PSMCT32 | 0x200);
    ASSERT_TRUE(a.t.Hold());
    Finish();
    auto items = Uploads();
    auto reg = chain::Regs(items, GS_TRXREG);
    // A single TRXREG shows that the levels are not sent one by one.
    ASSERT_EQ(reg.size(), 1u);
    // 1.5 x 64 x 64 pixels in rows 64 wide: 96 rows (at least a page's 32).
    EXPECT_EQ(reg[0].value, 64u | 96ull << 32);
    EXPECT_EQ(chain::Regs(items, GS_BITBLTBUF)[0].value >> 48 & 0x3F, 1u);
    a.t.Release();
}

TEST_F(TexManTest, RawTextureGoesUpAsOneRowPerBlock)
{
    Tex a(64, 32, PSMT8 | TEXF_RAW);
    ASSERT_TRUE(a.t.Hold());
    Finish();
    auto items = Uploads();
    auto blt = chain::Regs(items, GS_BITBLTBUF);
    ASSERT_EQ(blt.size(), 1u);
    EXPECT_EQ(blt[0].value >> 56 & 0x3F, u64(PSMCT32));
    // A row of 64 pixels at 32 bits is 256 bytes, exactly one block, so the 32 rows cover the 32
    // blocks of one page.
    EXPECT_EQ(chain::Regs(items, GS_TRXREG)[0].value, 64u | 32ull << 32);
    a.t.Release();
}

// ------------------------------------------------------------------- limits

TEST_F(TexManTest, RecordLimitFailsTheLockAndKeepsTheFreeRange)
{
    // The area is made large here, so that the records run out before the blocks do.
    ResetTexman(0, 16384);
    int tags[TEXMAN_RECORDS];
    int ok = 0;
    for (int i = 0; i < TEXMAN_RECORDS; i++) {
        int block, clut;
        // Locks directly by tag, without a Texture; each array element only lends its address as a
        // distinct tag.
        if (texman.Lock(therenderer, &tags[i], 32, 0, false, block, clut))
            ++ok;
    }
    EXPECT_EQ(ok, TEXMAN_RECORDS - 1);   // one record holds the free range
    EXPECT_EQ(texman.NumFree(), 1);
    EXPECT_EQ(texman.NumSpare(), 0);
    EXPECT_TRUE(Printed("TexManager: out of records"));
    // Unlocking alone would leave the record in the cache. Clearing the cache returns it, and the
    // tag that failed in the loop can then be locked.
    texman.Unlock(therenderer, &tags[0]);
    texman.ClearCache();
    int block, clut;
    EXPECT_TRUE(texman.Lock(therenderer, &tags[TEXMAN_RECORDS - 1], 32, 0, false, block, clut));
}

TEST_F(TexManTest, BatchLimitFailsTheLock)
{
    // Large enough for the limit on batches to be reached before the upload area is full.
    static u_long128 bigGif[12000];
    Finish();
    therenderer.BeginScene(dmabuff[1], bigGif, false, RENDER_CHAIN_QWC, 12000);
    Tex a(8, 8);
    int ok = 0;
    for (int i = 0; i < TEXMAN_BATCHES + 5; i++) {
        // The dirty bit forces an upload although the texture is cached, and the filler below
        // keeps it from joining the previous batch, so each successful round uses up one entry of
        // the list.
        a.t.format |= TEXF_DIRTY;   // uploaded again every time
        Filler(16);
        if (a.t.Hold()) {
            ++ok;
            a.t.Release();
        }
    }
    EXPECT_EQ(ok, TEXMAN_BATCHES - 1);   // the list keeps one entry for its end
    EXPECT_TRUE(Printed("TexManager: too many upload batches in one frame"));
    therenderer.EndScene();
    // Ending the scene switches the fill index, so the list just closed is the other one. Its last
    // entry must still be the null that ends it.
    EXPECT_EQ(TexManBatchList(iGIF3Fill ^ 1)[TEXMAN_BATCHES - 1], nullptr);
}

TEST_F(TexManTest, FullUploadAreaFailsTheLockButCachedTexturesStillLock)
{
    static u_long128 smallGif[20];
    // Uploaded in the previous frame, so holding it again in the small frame needs no room in the
    // upload area.
    Tex cachedTex(32, 32);
    ASSERT_TRUE(cachedTex.t.Hold());
    cachedTex.t.Release();
    Finish();
    // An upload area of 20 quadwords: enough for two of the small textures' batches but not for a
    // third.
    therenderer.BeginScene(dmabuff[1], smallGif, false, RENDER_CHAIN_QWC, 20);
    Tex t[3] = {Tex(8, 8), Tex(8, 8), Tex(8, 8)};
    int ok = 0;
    for (Tex& x : t) {
        Filler(16);
        if (x.t.Hold())
            ++ok;
    }
    EXPECT_EQ(ok, 2);
    // The failed hold must undo everything: no count to release, and no record claiming that
    // pixels which were never sent are resident.
    EXPECT_EQ(t[2].t.refcount, 0);
    EXPECT_FALSE(texman.IsResident(t[2].t.data));
    EXPECT_TRUE(Printed("TexManager: upload area full"));
    EXPECT_TRUE(cachedTex.t.Hold());
    therenderer.EndScene();
    // Nothing was written past the area.
    bool ended = false;
    // Follows the list to its null entry and walks each batch. A batch cut off by the end of the
    // area would have no END tag.
    for (u_long128* const* b = TexManBatchList(iGIF3Fill ^ 1); *b; ++b)
        chain::WalkGif(*b, &ended);
    EXPECT_TRUE(ended);
    for (Tex& x : t)
        if (x.t.refcount)
            x.t.Release();
    cachedTex.t.Release();
}

TEST_F(TexManTest, RenderTargetReservesSpaceWithoutUpload)
{
    Surface s;
    s.Set(PSMCT32, 64, 32);
    ASSERT_TRUE(s.GetSurface());
    // A render target is filled by drawing, so its blocks are reserved but no batch is opened.
    EXPECT_EQ(TexManBatchCount(), 0);
    // The surface has no pixel data in main memory, so its own address serves as the tag.
    EXPECT_TRUE(texman.IsResident(&s));
    EXPECT_EQ(s.GetVRAM(), kStart);
    s.FreeSurface();
    EXPECT_EQ(texman.NumLocked(), 0);
}
