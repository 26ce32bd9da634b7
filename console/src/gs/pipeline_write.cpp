// The choice of a state's writers (pipeline_write.h); the SSE2 writers are
// in pipeline_write_spans.h.
#include "gs/pipeline_write.h"

#include <array>

#include "gs/pipeline_write_spans.h"
#include "gs/simd.h"

namespace console::gs {

using namespace pipeline;

namespace pipeline {

int BlendEqOf(const DrawEnv& env)
{
    if (!env.blend)
        return kNoBlend;
    return env.sel_a == 0 && env.sel_b == 1 && env.sel_c == 0 && env.sel_d == 1 && !env.pabe ? kBlendMix : kBlendAny;
}

namespace {

// Per PSM code, whether its layout has pixels of `unit` and every run of
// `run` pixels starting at a multiple of `run` in a page row passes
// `fits(table entries of the run)`.
template <class Fits>
std::array<bool, 64> LayoutsWhoseRuns(Unit unit, u32 run, Fits fits)
{
    std::array<bool, 64> t{};
    for (Psm p : kAllPsms) {
        const Layout& l = LayoutOf(p);
        bool ok = l.unit == unit && (1u << l.page_shift_x) >= run;
        const u32 w = 1u << l.page_shift_x, h = 1u << l.page_shift_y;
        for (u32 y = 0; ok && y < h; ++y)
            for (u32 x = 0; ok && x < w; x += run)
                ok = fits(l.table + (y << l.page_shift_x) + x);
        t[static_cast<u32>(p)] = ok;
    }
    return t;
}

}  // namespace

// Layouts whose four pixels x .. x + 3 (x a multiple of four) are the words
// o, o + 1, o + 4 and o + 5 of their column, o being pixel x's offset: the
// 32-bit colour and depth layouts.  Such a quad is two 64-bit loads or stores.
bool QuadColumns(Psm psm)
{
    static const auto table = LayoutsWhoseRuns(Unit::kWord, 4, [](const u16* r) {
        return r[1] == r[0] + 1 && r[2] == r[0] + 4 && r[3] == r[0] + 5;
    });
    return table[static_cast<u32>(psm) & 63];
}

// Layouts whose eight pixels x .. x + 7 (x a multiple of eight) are the
// words o, o + 1, o + 4, o + 5, o + 8, o + 9, o + 12 and o + 13 of their
// column: four 64-bit loads or stores, none past the column's last word.
bool OctetColumns(Psm psm)
{
    static const auto table = LayoutsWhoseRuns(Unit::kWord, 8, [](const u16* r) {
        constexpr u16 kWords[8] = {0, 1, 4, 5, 8, 9, 12, 13};
        bool ok = (r[0] & 15) == 0 || (r[0] & 15) == 2;
        for (u32 k = 0; ok && k < 8; ++k)
            ok = r[k] == r[0] + kWords[k];
        return ok;
    });
    return table[static_cast<u32>(psm) & 63];
}

// OctetColumns layouts whose rows pair up in their columns: the eight pixels
// x .. x + 7 of an even row at word o with o & 15 == 0 and those of the row
// below at o + 2, so that the two rows' octets are the sixteen words of one
// 64-byte line, qwords 0, 2, 4, 6 the upper row's and 1, 3, 5, 7 the lower's.
bool PairedColumns(Psm psm)
{
    static const auto table = [] {
        std::array<bool, 64> t{};
        for (Psm p : kAllPsms) {
            const Layout& l = LayoutOf(p);
            const u32 w = 1u << l.page_shift_x, h = 1u << l.page_shift_y;
            bool ok = OctetColumns(p) && h % 2 == 0;
            for (u32 y = 0; ok && y < h; y += 2)
                for (u32 x = 0; ok && x < w; x += 8) {
                    const u16* const r = l.table + (y << l.page_shift_x) + x;
                    ok = (r[0] & 15) == 0 && r[w] == r[0] + 2;
                }
            t[static_cast<u32>(p)] = ok;
        }
        return t;
    }();
    return table[static_cast<u32>(psm) & 63];
}

// Layouts of 16-bit pixels whose sixteen pixels x .. x + 15 (x a multiple of
// 16) lie in the words w, w + 1, w + 4, w + 5, w + 8, w + 9, w + 12, w + 13,
// pixels x .. x + 7 in their low halves and x + 8 .. x + 15 in their high
// ones, w being the word of pixel x: the 16-bit colour and depth layouts.
bool HalfColumns(Psm psm)
{
    static const auto table = LayoutsWhoseRuns(Unit::kHalf, 16, [](const u16* r) {
        constexpr u16 kWords[8] = {0, 1, 4, 5, 8, 9, 12, 13};
        bool ok = (r[0] & 1) == 0;
        for (u32 k = 0; ok && k < 8; ++k)
            ok = r[k] == r[0] + 2 * kWords[k] && r[k + 8] == r[k] + 1;
        return ok;
    });
    return table[static_cast<u32>(psm) & 63];
}

int FrameClassOf(Psm psm)
{
    switch (psm) {
    case Psm::kCT32:
    case Psm::kZ32: return kFrame32;
    case Psm::kCT24:
    case Psm::kZ24: return kFrame24;
    default: return kFrame16;
    }
}

int DepthClassOf(const DepthTarget& d)
{
    if (!d.used)
        return kNoDepth;
    switch (d.psm) {
    case Psm::kZ32:
    case Psm::kCT32: return kDepth32;
    case Psm::kZ24:
    case Psm::kCT24: return kDepth24;
    default: return kDepth16;
    }
}

bool MakeWriter(const DrawEnv& env, LocalMemory& memory, Writer& w, s32 alpha)
{
    if (env.date && env.frame.has_alpha)
        return false;
    const DepthTarget& d = env.depth;
    WriterState& s = w.state;
    bool zwrite = d.write;
    u32 mask = env.frame.fbmsk;
    if (env.ate) {
        bool fails;
        if (env.atst == AlphaTest::kNever || env.atst == AlphaTest::kAlways)
            fails = env.atst == AlphaTest::kNever;
        else if (alpha >= 0)
            fails = !AlphaPasses(env.atst, alpha, env.aref);
        else
            return false;
        if (fails)
            switch (env.afail) {
            case AlphaFail::kKeep: w.nothing = true; break;
            case AlphaFail::kFbOnly: zwrite = false; break;
            case AlphaFail::kZbOnly: w.frame_write = false; break;
            case AlphaFail::kRgbOnly:
                zwrite = false;
                mask |= 0xFF000000u;
                break;
            }
    }
    s.words = memory.DrawWords();
    s.halves = memory.DrawHalves();
    s.zmax = d.max;
    s.zwrite = zwrite;
    constexpr s64 kPassAll = s64{1} << 40;
    if (!d.test)
        s.zbias = kPassAll;
    else
        switch (d.method) {
        case DepthTest::kNever: s.zbias = -kPassAll; break;
        case DepthTest::kAlways: s.zbias = kPassAll; break;
        case DepthTest::kGequal: s.zbias = 0; break;
        case DepthTest::kGreater: s.zbias = -1; break;
        }
    s.zall = s.zbias == kPassAll ? ~0u : 0u;
    s.zgt = s.zbias == 0 || s.zbias == -1 ? ~0u : 0u;
    s.zeq = s.zbias == 0 ? ~0u : 0u;
    s.colclamp = env.colclamp;
    s.fba = env.fba ? 0x80000000u : 0u;
    s.sel_a = env.sel_a;
    s.sel_b = env.sel_b;
    s.sel_c = env.sel_c;
    s.sel_d = env.sel_d;
    s.fix = static_cast<s32>(env.fix);
    s.pabe = env.pabe;
    s.dimx = env.dimx;
    MakeVectors(s);
    const int frame = FrameClassOf(env.frame.psm);
    // A depth test that passes every pixel without a Z write is no stage at
    // all: such a writer touches only the frame.
    const int depth = s.zbias == kPassAll && !zwrite ? kNoDepth : DepthClassOf(d);
    s.keep = frame == kFrame16 ? Narrow16(mask) : frame == kFrame24 ? mask & 0xFFFFFF : mask;
    if (!w.frame_write) {
        // Only Z can change.
        static constexpr WriteFn depth_only[4] = {WriteDepthOnly<kNoDepth>, WriteDepthOnly<kDepth32>,
                                                  WriteDepthOnly<kDepth24>, WriteDepthOnly<kDepth16>};
        w.nothing = w.nothing || depth == kNoDepth || !zwrite;
        w.write = depth_only[depth];
        return true;
    }
    const bool masked = s.keep != 0;
    const int eq = BlendEqOf(env);
    const FrameWriterFns fns = frame == kFrame32   ? FrameWriters32(depth, eq, env.blend, env.dither, masked)
                               : frame == kFrame24 ? FrameWriters24(depth, eq, env.blend, env.dither, masked)
                                                   : FrameWriters16(depth, eq, env.blend, env.dither, masked);
    w.write = fns.write;
    // Frame and Z layouts whose rows are walked a column quad at a time.
    const bool frame_quads = frame == kFrame16 ? HalfColumns(env.frame.psm) : QuadColumns(env.frame.psm);
    const bool depth_quads =
        depth == kNoDepth || (depth == kDepth16 ? HalfColumns(d.psm) : QuadColumns(d.psm));
    if (frame_quads && depth_quads) {
        w.quads = fns.quads;
        w.quad_pieces = fns.quad_pieces;
        if (ActiveSimdLevel() >= SimdLevel::kAvx2 && !env.dither && !masked &&
            frame != kFrame16 && OctetColumns(env.frame.psm) &&
            (depth == kNoDepth || (depth != kDepth16 && OctetColumns(d.psm)))) {
            if (const PiecesFn octets = PickOctetPiecesAvx2(frame, depth, eq))
                w.quad_pieces = octets;
            const Layout& fl = LayoutOf(env.frame.psm);
            const Layout& dl = LayoutOf(d.psm);
            if (ActiveSimdLevel() >= SimdLevel::kAvx512 && PairedColumns(env.frame.psm) &&
                (depth == kNoDepth || (PairedColumns(d.psm) && dl.page_shift_x == fl.page_shift_x &&
                                       dl.unit_shift == fl.unit_shift))) {
                if (const PiecesFn lines = PickLinePiecesAvx512(frame, depth, eq))
                    w.quad_pieces = lines;
            }
        }
        // Without a depth stage the frame is all a quad touches, wherever
        // the Z buffer lies.
        if (depth == kNoDepth)
            w.write = w.quads;
    }
    if ((depth == kNoDepth || s.zbias == kPassAll) && !env.blend && !env.dither) {
        w.flat_fill = true;
        w.fill = fns.fill;
    }
    return true;
}

bool FrameAndDepthApart(const DrawEnv& env, s32 x0, s32 x1, s32 y0, s32 y1)
{
    if (!env.depth.used)
        return true;
    u32 flo, fhi, zlo, zhi;
    const u32 ux0 = static_cast<u32>(x0), ux1 = static_cast<u32>(x1);
    const u32 uy0 = static_cast<u32>(y0), uy1 = static_cast<u32>(y1);
    return BlockRange(env.frame.psm, env.frame.bp, env.frame.bw, ux0, ux1, uy0, uy1, flo, fhi) &&
           BlockRange(env.depth.psm, env.depth.bp, env.frame.bw, ux0, ux1, uy0, uy1, zlo, zhi) &&
           (fhi <= zlo || zhi <= flo);
}

}  // namespace pipeline

PageGrid GridOf(Psm psm, u32 bp, u32 bw)
{
    const Layout& layout = LayoutOf(psm);
    return PageGrid{bp, PagesAcross(layout, bw), layout.page_shift_x, layout.page_shift_y};
}

bool BlockRange(Psm psm, u32 bp, u32 bw, u32 x0, u32 x1, u32 y0, u32 y1, u32& lo, u32& hi)
{
    return GridRange(GridOf(psm, bp, bw), x0, x1, y0, y1, lo, hi);
}

}  // namespace console::gs
