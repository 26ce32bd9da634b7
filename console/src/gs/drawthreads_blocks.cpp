// A sprite's blocks listed one by one, a page's blocks at a time.
#include "gs/drawthreads_blocks.h"

namespace console::gs::drawqueue {
namespace {

// A layout's 32 blocks of a page as bits: before[by][bx] holds the blocks
// of block row `by` left of block column `bx`.
struct PageBlockMasks {
    u32 across = 0, down = 0;  // blocks
    // The ninth column holds the whole row, so a range ending at the last block column needs no
    // special case.
    u32 before[8][9] = {};
};

const PageBlockMasks& PageBlockMasksOf(Psm psm)
{
    // Built on the first call, and a thread that calls meanwhile waits until the table is
    // complete. Codes not in kAllPsms keep zero sizes and empty masks.
    static const std::array<PageBlockMasks, 64> all = [] {
        std::array<PageBlockMasks, 64> masks{};
        for (const Psm p : kAllPsms) {
            const Layout& layout = LayoutOf(p);
            PageBlockMasks& m = masks[static_cast<u32>(p)];
            m.across = (1u << layout.page_shift_x) / layout.block_width;
            m.down = (1u << layout.page_shift_y) / layout.block_height;
            for (u32 by = 0; by < m.down; ++by)
                for (u32 bx = 0; bx < m.across; ++bx) {
                    const u32 in_page = ((by * layout.block_height) << layout.page_shift_x) | (bx * layout.block_width);
                    // Each entry adds one block's bit to the entry on its left, so a row's masks
                    // only grow from left to right.
                    m.before[by][bx + 1] = m.before[by][bx] | 1u << (layout.table[in_page] >> layout.unit_shift);
                }
        }
        return masks;
    }();
    return all[static_cast<u32>(psm) & 63];
}

}  // namespace

bool SpriteBlockSets(const DrawEnv& env, const SpriteSetup& s, BlockSet& written, BlockSet& read, u64 limit)
{
    // Every block holding a pixel of [x0, x1) x [y0, y1) goes in `set`, a
    // page's blocks at a time.
    auto add = [limit](BlockSet& set, Psm psm, u32 bp, u32 bw, u32 x0, u32 x1, u32 y0, u32 y1) {
        const Layout& layout = LayoutOf(psm);
        // Starts are rounded down to a block edge so that a partly covered block counts: with
        // blocks 8 wide, pixels [5, 17) give bx0 = 0 and (17 - 0 + 7) / 8 = 3 blocks. The product
        // is taken in 64 bits, before any page is walked, so the limit also bounds the loops
        // below.
        const u32 bx0 = x0 & ~(layout.block_width - 1u), by0 = y0 & ~(layout.block_height - 1u);
        if (static_cast<u64>((x1 - bx0 + layout.block_width - 1) / layout.block_width) *
                ((y1 - by0 + layout.block_height - 1) / layout.block_height) >
            limit)
            return false;
        const PageBlockMasks& m = PageBlockMasksOf(psm);
        const u32 sx = layout.page_shift_x, sy = layout.page_shift_y;
        const u32 mx = (1u << sx) - 1, my = (1u << sy) - 1;
        const u32 across = PagesAcross(layout, bw);
        for (u32 py = y0 >> sy; py <= (y1 - 1) >> sy; ++py) {
            // Only the first and last pages are cut short. With pages 32 high and blocks 8 high,
            // rows [40, 70) take block rows 1 to 3 of page 1 and block row 0 of page 2.
            const u32 row0 = py == y0 >> sy ? (y0 & my) / layout.block_height : 0;
            const u32 row1 = py == (y1 - 1) >> sy ? ((y1 - 1) & my) / layout.block_height : m.down - 1;
            for (u32 px = x0 >> sx; px <= (x1 - 1) >> sx; ++px) {
                const u32 col0 = px == x0 >> sx ? (x0 & mx) / layout.block_width : 0;
                const u32 col1 = px == (x1 - 1) >> sx ? ((x1 - 1) & mx) / layout.block_width : m.across - 1;
                // The mask left of col0 is contained in the one left of col1 + 1, so the exclusive
                // or leaves just the blocks of columns col0 to col1.
                u32 mask = 0;
                for (u32 by = row0; by <= row1; ++by)
                    mask |= m.before[by][col1 + 1] ^ m.before[by][col0];
                // A buffer running past the end of memory goes on from block 0 here, where
                // BlockRange's callers give up.
                set.AddMask((bp + (py * across + px) * kPageBlocks) % kBlockCount, mask);
            }
        }
        return true;
    };
    // Tested before the casts: a negative edge would turn into a huge unsigned one, and y1 - 1 in
    // the loops needs a box that isn't empty.
    if (s.px_begin < 0 || s.py_begin < 0 || s.px_begin >= s.px_end || s.py_begin >= s.py_end)
        return false;
    const u32 x0 = static_cast<u32>(s.px_begin), x1 = static_cast<u32>(s.px_end);
    const u32 y0 = static_cast<u32>(s.py_begin), y1 = static_cast<u32>(s.py_end);
    // Z only tested is read, not written.
    if (!add(written, env.frame.psm, env.frame.bp, env.frame.bw, x0, x1, y0, y1) ||
        (env.depth.used && (env.depth.write || env.depth.test) &&
         !add(env.depth.write ? written : read, env.depth.psm, env.depth.bp, env.frame.bw, x0, x1, y0, y1)))
        return false;
    if (!env.prim.tme)
        return true;
    SpriteTexels rects[2];
    const u32 count = SpriteTexelRects(env, s, rects);
    for (u32 i = 0; i < count; ++i) {
        const SpriteTexels& r = rects[i];
        // Texel rectangles include their last texel, while add wants the end past it.
        if (!add(read, env.tex.psm, env.tex.level_tbp[r.level], env.tex.level_tbw[r.level], r.x0, r.x1 + 1, r.y0,
                 r.y1 + 1))
            return false;
    }
    return true;
}

}  // namespace console::gs::drawqueue
