#include "gs/undrawn.h"

#include <algorithm>
#include <array>
#include <bitset>

#include "gs/drawenv.h"
#include "gs/pipeline.h"

namespace console::gs {
namespace {

constexpr u32 kPageCount = kBlockCount / kPageBlocks;

std::bitset<kPageCount> g_marks;
// Per marked page, which 64ths of its width have been drawn over in every
// one of its rows since it was marked: a picture drawn as strips narrower
// than a page (a clear, a copy) covers its pages strip by strip.
std::array<u64, kPageCount> g_covered{};
// The state whose pages the last skipped primitive marked: the next ones
// under it mark the same pages.  Forgotten whenever a mark may go.
u64 g_marked_serial = 0;

// The blocks [lo, hi) a buffer's rectangle [x0, x1) x [y0, y1) may lie in:
// from its base to the end of memory when it is not one stretch.
bool Blocks(Psm psm, u32 bp, u32 bw, s64 x0, s64 x1, s64 y0, s64 y1, u32& lo, u32& hi)
{
    if (x1 <= x0 || y1 <= y0 || x0 < 0 || y0 < 0)
        return false;
    if (!BlockRange(psm, bp, bw, u32(x0), u32(x1), u32(y0), u32(y1), lo, hi)) {
        lo = std::min(bp, kBlockCount);
        hi = kBlockCount;
    }
    return lo < hi;
}

void Mark(Psm psm, u32 bp, u32 bw, s64 x0, s64 x1, s64 y0, s64 y1)
{
    u32 lo, hi;
    if (!Blocks(psm, bp, bw, x0, x1, y0, y1, lo, hi))
        return;
    for (u32 p = lo / kPageBlocks; p < (hi + kPageBlocks - 1) / kPageBlocks; ++p) {
        g_marks.set(p);
        g_covered[p] = 0;
    }
}

bool Marked(Psm psm, u32 bp, u32 bw, s64 x0, s64 x1, s64 y0, s64 y1)
{
    u32 lo, hi;
    return Blocks(psm, bp, bw, x0, x1, y0, y1, lo, hi) && Undrawn(lo, hi);
}

// The pages wholly inside [x0, x1) x [y0, y1) of a buffer that starts on a
// page are drawn over: their marks go.  Pages whose rows lie wholly inside
// and whose columns in part count the columns covered, until all are.
void Unmark(Psm psm, u32 bp, u32 bw, s64 x0, s64 x1, s64 y0, s64 y1)
{
    if (bp % kPageBlocks != 0 || x0 < 0 || y0 < 0 || x1 <= x0)
        return;
    const Layout& layout = LayoutOf(psm);
    const s64 pw = s64{1} << layout.page_shift_x, ph = s64{1} << layout.page_shift_y;
    const s64 across = PagesAcross(layout, bw);
    const s64 c0 = x0 / pw, c1 = std::min((x1 + pw - 1) / pw, across);
    for (s64 r = (y0 + ph - 1) / ph; r < y1 / ph; ++r)
        for (s64 c = c0; c < c1; ++c) {
            const s64 page = bp / kPageBlocks + r * across + c;
            if (page >= kPageCount)
                return;
            if (!g_marks.test(size_t(page)))
                continue;
            // The 64ths of the page's width wholly inside [x0, x1).
            const s64 from = std::max<s64>(0, x0 - c * pw), to = std::min<s64>(pw, x1 - c * pw);
            const s64 b0 = (from * 64 + pw - 1) / pw, b1 = to * 64 / pw;
            if (b1 <= b0)
                continue;
            const u64 bits = (b1 - b0 == 64 ? ~u64{0} : ((u64{1} << (b1 - b0)) - 1)) << b0;
            u64& covered = g_covered[size_t(page)];
            covered |= bits;
            if (covered == ~u64{0}) {
                g_marks.reset(size_t(page));
                covered = 0;
            }
        }
}

// The scissored window of the state's frame and depth buffers.
void MarkTargets(const DrawEnv& env)
{
    const s64 x0 = env.scax0, x1 = s64{env.scax1} + 1, y0 = env.scay0, y1 = s64{env.scay1} + 1;
    Mark(env.frame.psm, env.frame.bp, env.frame.bw, x0, x1, y0, y1);
    if (env.depth.write)
        Mark(env.depth.psm, env.depth.bp, env.frame.bw, x0, x1, y0, y1);
}

// Whether the primitive reads a marked page: its texture's levels or the
// depth it tests.
bool ReadsMarked(const DrawEnv& env)
{
    const s64 x0 = env.scax0, x1 = s64{env.scax1} + 1, y0 = env.scay0, y1 = s64{env.scay1} + 1;
    if (env.depth.test && Marked(env.depth.psm, env.depth.bp, env.frame.bw, x0, x1, y0, y1))
        return true;
    if (!env.prim.tme)
        return false;
    const TextureEnv& t = env.tex;
    for (u32 level = 0; level <= std::min<u32>(t.mxl, 6); ++level) {
        const s64 w = std::max<s64>(1, (s64{1} << t.tw) >> level), h = std::max<s64>(1, (s64{1} << t.th) >> level);
        if (Marked(t.psm, t.level_tbp[level], t.level_tbw[level], 0, w, 0, h))
            return true;
    }
    return false;
}

// Whether every pixel the primitive covers is written whole, whatever the
// frame held: no blending, no destination alpha test, no mask, and an alpha
// test that passes all or writes the frame where it fails.
bool OverwritesFrame(const DrawEnv& env)
{
    return !env.blend && !env.date && env.frame.fbmsk == 0 &&
           (!env.ate || env.atst == AlphaTest::kAlways || env.afail == AlphaFail::kFbOnly);
}

}  // namespace

void ForgetUndrawn()
{
    g_marks.reset();
    g_covered.fill(0);
    g_marked_serial = 0;
}

void NoteSkipped(const DrawEnv& env)
{
    if (env.serial != 0 && env.serial == g_marked_serial)
        return;
    g_marked_serial = env.serial;
    MarkTargets(env);
}

void NoteDrawn(const DrawEnv& env, PrimType type, const Vertex* v)
{
    g_marked_serial = 0;
    if (g_marks.none())
        return;
    if (ReadsMarked(env)) {
        MarkTargets(env);
        return;
    }
    if (type != PrimType::kSprite || !OverwritesFrame(env))
        return;
    // The pixels the sprite covers, in the scissor.
    const s64 ax = s64{v[0].x} - env.ofx, bx = s64{v[1].x} - env.ofx;
    const s64 ay = s64{v[0].y} - env.ofy, by = s64{v[1].y} - env.ofy;
    const s64 x0 = std::max<s64>((std::min(ax, bx) + 15) >> 4, env.scax0);
    const s64 x1 = std::min<s64>(std::max(ax, bx) >> 4, s64{env.scax1} + 1);
    const s64 y0 = std::max<s64>((std::min(ay, by) + 15) >> 4, env.scay0);
    const s64 y1 = std::min<s64>(std::max(ay, by) >> 4, s64{env.scay1} + 1);
    Unmark(env.frame.psm, env.frame.bp, env.frame.bw, x0, x1, y0, y1);
    if (env.depth.write && !env.depth.test && (!env.ate || env.atst == AlphaTest::kAlways))
        Unmark(env.depth.psm, env.depth.bp, env.frame.bw, x0, x1, y0, y1);
}

void NoteTransfer(const RegisterFile& regs, u32 xdir)
{
    g_marked_serial = 0;
    if (g_marks.none() || (xdir != 0 && xdir != 2))
        return;
    const GsBitbltbuf buf{regs.Get(GsReg::BITBLTBUF)};
    const GsTrxpos pos{regs.Get(GsReg::TRXPOS)};
    const GsTrxreg reg{regs.Get(GsReg::TRXREG)};
    const auto dpsm = PsmFromCode(buf.DPSM());
    if (!dpsm)
        return;
    const s64 dx = pos.DSAX(), dy = pos.DSAY(), w = reg.RRW(), h = reg.RRH();
    if (xdir == 2) {
        const auto spsm = PsmFromCode(buf.SPSM());
        if (!spsm || Marked(*spsm, buf.SBP(), buf.SBW(), pos.SSAX(), s64{pos.SSAX()} + w, pos.SSAY(),
                            s64{pos.SSAY()} + h)) {
            Mark(*dpsm, buf.DBP(), buf.DBW(), dx, dx + w, dy, dy + h);
            return;
        }
    }
    // From the host, or from pages drawn with pixels.
    Unmark(*dpsm, buf.DBP(), buf.DBW(), dx, dx + w, dy, dy + h);
}

bool Undrawn(u32 block_lo, u32 block_hi)
{
    block_hi = std::min(block_hi, kBlockCount);
    for (u32 p = block_lo / kPageBlocks; p < (block_hi + kPageBlocks - 1) / kPageBlocks; ++p)
        if (g_marks.test(p))
            return true;
    return false;
}

}  // namespace console::gs
