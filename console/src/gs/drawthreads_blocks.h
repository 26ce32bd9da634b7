// Which blocks of local memory a job touches: the frame and Z blocks of a
// box, the blocks each level of a texture or a sprite's texels may lie in,
// sets of blocks listed one by one for a sprite whose pages clash with
// queued work, and a name for the way a buffer maps rows to memory.  Each
// answer covers every block the job may touch, or says it cannot tell (a
// stretch running past the end of memory), never fewer.
#pragma once

#include <algorithm>
#include <array>

#include "gs/drawenv.h"
#include "gs/gsmem.h"
#include "gs/pipeline.h"
#include "gs/setup.h"
#include "gs/texsample.h"

namespace console::gs::drawqueue {

// The largest coordinate a wrap mode gives on a level of 2^size texels.
inline u32 WrapLimit(u32 mode, u32 size_log2, u32 min, u32 max)
{
    switch (mode) {
    case kWrapRepeat:
    case kWrapClamp: return (1u << size_log2) - 1;
    case kWrapRegionClamp: return std::max(min, max);
    default: return min | max;
    }
}

struct Blocks {
    u32 lo = 0, hi = 0;
    bool Overlaps(const Blocks& o) const { return lo < o.hi && o.lo < hi; }
};

// The frame and Z buffer blocks of the box [px0, px1) x [py0, py1), and
// whether the rows of different bands are different memory there (see
// BlockRange).
inline bool WrittenBlocks(const DrawEnv& env, s32 px0, s32 px1, s32 py0, s32 py1, Blocks& frame, Blocks& depth)
{
    const u32 x0 = static_cast<u32>(px0), x1 = static_cast<u32>(px1);
    const u32 y0 = static_cast<u32>(py0), y1 = static_cast<u32>(py1);
    if (!BlockRange(env.frame.psm, env.frame.bp, env.frame.bw, x0, x1, y0, y1, frame.lo, frame.hi))
        return false;
    depth = {};
    if (env.depth.used) {
        if (!BlockRange(env.depth.psm, env.depth.bp, env.frame.bw, x0, x1, y0, y1, depth.lo, depth.hi))
            return false;
        if (depth.Overlaps(frame))
            return false;
    }
    return true;
}

// The blocks each mip level the texture may read can lie in; false when a
// level runs past the end of memory.
inline bool TextureBlocks(const TextureEnv& tex, Blocks* levels, u32& count)
{
    count = tex.mmin >= 2 ? std::min<u32>(tex.mxl, 6) + 1 : 1;
    const Layout& layout = LayoutOf(tex.psm);
    for (u32 n = 0; n < count; ++n) {
        const u32 tw = tex.tw > n ? tex.tw - n : 0, th = tex.th > n ? tex.th - n : 0;
        const u32 mu = WrapLimit(tex.wms, tw, tex.minu >> n, tex.maxu >> n);
        const u32 mv = WrapLimit(tex.wmt, th, tex.minv >> n, tex.maxv >> n);
        const u32 across = std::max<u32>(PagesAcross(layout, tex.level_tbw[n]), 1);
        const u64 end = tex.level_tbp[n] +
                        (static_cast<u64>(mv >> layout.page_shift_y) * across + (mu >> layout.page_shift_x) + 1) *
                            kPageBlocks;
        if (end > kBlockCount)
            return false;
        levels[n] = {tex.level_tbp[n], static_cast<u32>(end)};
    }
    return true;
}

// The blocks of the texels a sprite reads on each level it may use.  False
// when a level's texels do not lie in one stretch of memory (see BlockRange).
inline bool SpriteTextureBlocks(const DrawEnv& env, const SpriteSetup& s, Blocks* levels, u32& count)
{
    const TextureEnv& tex = env.tex;
    SpriteTexels rects[2];
    count = SpriteTexelRects(env, s, rects);
    for (u32 i = 0; i < count; ++i) {
        const SpriteTexels& r = rects[i];
        if (!BlockRange(tex.psm, tex.level_tbp[r.level], tex.level_tbw[r.level], r.x0, r.x1 + 1, r.y0, r.y1 + 1,
                        levels[i].lo, levels[i].hi))
            return false;
    }
    return true;
}

// A set of blocks, one bit each.  Words outside [lo, hi) are zero: a set
// of a few nearby blocks is cleared, added and compared a few words at a
// time.
struct BlockSet {
    std::array<u64, kBlockCount / 64> words{};
    u32 lo = kBlockCount / 64, hi = 0;

    void Add(u32 block)
    {
        const u32 w = block / 64;
        words[w] |= u64{1} << (block % 64);
        Widen(w, w + 1);
    }
    // Blocks [b.lo, b.hi), those past the end of memory left out.
    void Add(const Blocks& b)
    {
        const u32 lo_block = b.lo, hi_block = std::min(b.hi, kBlockCount);
        if (lo_block >= hi_block)
            return;
        const u32 first = lo_block / 64, last = (hi_block - 1) / 64;
        const u64 head = ~u64{0} << (lo_block % 64), tail = ~u64{0} >> (63 - (hi_block - 1) % 64);
        Widen(first, last + 1);
        if (first == last) {
            words[first] |= head & tail;
            return;
        }
        words[first] |= head;
        for (u32 w = first + 1; w < last; ++w)
            words[w] = ~u64{0};
        words[last] |= tail;
    }
    void Add(const BlockSet& o)
    {
        for (u32 w = o.lo; w < o.hi; ++w)
            words[w] |= o.words[w];
        Widen(o.lo, o.hi);
    }
    bool Meets(const BlockSet& o) const
    {
        u64 any = 0;
        for (u32 w = std::max(lo, o.lo), end = std::min(hi, o.hi); w < end; ++w)
            any |= words[w] & o.words[w];
        return any != 0;
    }
    // Blocks base + i for each bit i of `mask`, past the end of memory
    // wrapping to its start.
    void AddMask(u32 base, u32 mask)
    {
        if (mask == 0)
            return;
        const u32 w = base / 64, shift = base % 64;
        words[w] |= u64{mask} << shift;
        Widen(w, w + 1);
        if (shift > 32 && (u64{mask} >> (64 - shift)) != 0) {
            const u32 next = (w + 1) % (kBlockCount / 64);
            words[next] |= u64{mask} >> (64 - shift);
            Widen(next, next + 1);
        }
    }
    void Clear()
    {
        if (lo < hi)
            std::fill(words.begin() + lo, words.begin() + hi, u64{0});
        lo = kBlockCount / 64;
        hi = 0;
    }

private:
    void Widen(u32 from, u32 to)
    {
        if (from < to) {
            lo = std::min(lo, from);
            hi = std::max(hi, to);
        }
    }
};

// Sprites whose blocks are listed one by one (see SpriteBlockSets): a few
// microseconds of work at most.
constexpr u64 kListedBlocks = 4096;

// The blocks a sprite writes (frame, and Z when written) and those it reads
// (its texels, and Z when only tested), one by one; false when a rectangle
// of them has more than `limit` blocks (or the box is empty), with the sets
// partly filled.
bool SpriteBlockSets(const DrawEnv& env, const SpriteSetup& s, BlockSet& written, BlockSet& read,
                     u64 limit = kListedBlocks);

// A non-zero name for the way a buffer maps rows to memory: its layout, base
// and width.
inline u32 BufferMapping(Psm psm, u32 bp, u32 bw)
{
    // Per PSM code, the first mode with the same layout.
    static const auto families = [] {
        std::array<u8, 64> f{};
        for (Psm p : kAllPsms)
            for (u32 i = 0; i < kAllPsms.size(); ++i)
                if (&LayoutOf(kAllPsms[i]) == &LayoutOf(p)) {
                    f[static_cast<u32>(p) & 63] = static_cast<u8>(i + 1);
                    break;
                }
        return f;
    }();
    return (u32{families[static_cast<u32>(psm) & 63]} << 26) | ((bw & 63) << 20) | ((bp & 0x3FFF) << 2) | 1;
}

}  // namespace console::gs::drawqueue
