// The SSE2 span writers of the writing stage (pipeline_write.h) as
// templates over the frame and depth classes.  Each frame class's writers are
// compiled in a source of their own (pipeline_write_frame32.cpp, _frame24,
// _frame16), which instantiates FrameWriters for its class: one source
// holding all of them took the longest of the build.
#pragma once

#include <algorithm>
#include <array>
#include <type_traits>

#include "gs/pipeline_write.h"

namespace console::gs::pipeline {
namespace {

// A value of the frame's format (16-bit ones already narrowed) stored at an
// offset of its layout; 24-bit targets keep the top byte.
// With kMasked the bits of `keep` come from the stored pixel: FBMSK merges
// the 32-bit colour with the widened old pixel before narrowing, and the
// narrowing maps each kept bit to one bit of the 16-bit pixel, so this is the
// same merge done after it.
template <int kFrame, bool kMasked = false>
__attribute__((always_inline)) inline void StoreFrame(const WriterState& w, u32 offset, u32 value)
{
    if constexpr (kFrame == kFrame32) {
        u32& word = w.words[offset & (kMemoryWords - 1)];
        word = kMasked ? (word & w.keep) | (value & ~w.keep) : value;
    } else if constexpr (kFrame == kFrame24) {
        u32& word = w.words[offset & (kMemoryWords - 1)];
        const u32 keep = kMasked ? w.keep | 0xFF000000u : 0xFF000000u;
        word = (word & keep) | (value & ~keep);
    } else {
        u16& half = w.halves[offset & (kMemoryBytes / 2 - 1)];
        half = static_cast<u16>(kMasked ? (half & w.keep) | (value & ~w.keep) : value);
    }
}

template <int kDepth>
__attribute__((always_inline)) inline void StoreDepth(const WriterState& w, u32 offset, u32 zs)
{
    if constexpr (kDepth == kDepth32)
        w.words[offset & (kMemoryWords - 1)] = zs;
    else if constexpr (kDepth == kDepth24)
        w.words[offset & (kMemoryWords - 1)] = (w.words[offset & (kMemoryWords - 1)] & 0xFF000000u) | (zs & 0xFFFFFF);
    else if constexpr (kDepth == kDepth16)
        w.halves[offset & (kMemoryBytes / 2 - 1)] = static_cast<u16>(zs);
}

// The depth test and Z write of pixel x: false when the pixel is dropped.
template <int kDepth>
__attribute__((always_inline)) inline bool DepthStage(const WriterState& w, const PixelRow& row, u32 x, u32 z)
{
    if constexpr (kDepth == kNoDepth) {
        return true;
    } else {
        const u32 offset = row.DepthOffset(x);
        const u32 zs = std::min(z, w.zmax);
        u32 stored;
        if constexpr (kDepth == kDepth32)
            stored = w.words[offset & (kMemoryWords - 1)];
        else if constexpr (kDepth == kDepth24)
            stored = w.words[offset & (kMemoryWords - 1)] & 0xFFFFFF;
        else
            stored = w.halves[offset & (kMemoryBytes / 2 - 1)];
        if (static_cast<s64>(zs) + w.zbias < static_cast<s64>(stored))
            return false;
        if (w.zwrite)
            StoreDepth<kDepth>(w, offset, zs);
        return true;
    }
}

// RowCursor::Offset of x .. x + 3 in four lanes: one walk of the row's
// table when the four pixels lie in one page.
__attribute__((always_inline)) inline __m128i Offsets4(const RowCursor& c, u32 x)
{
    const u32 in_page = x & c.MaskX();
    if (in_page + 3 > c.MaskX())
        return _mm_set_epi32(static_cast<int>(c.Offset(x + 3)), static_cast<int>(c.Offset(x + 2)),
                             static_cast<int>(c.Offset(x + 1)), static_cast<int>(c.Offset(x)));
    const __m128i t = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c.RowTable() + in_page)),
                                         _mm_setzero_si128());
    return _mm_and_si128(_mm_add_epi32(_mm_set1_epi32(static_cast<int>(c.PageBase(x))), t),
                         _mm_set1_epi32(static_cast<int>(c.UnitsMask())));
}

// The depth stage of the four pixels x .. x + 3 whose Z values are `z`, lanes
// from `lanes` on left out: the bits of the pixels that pass.  Only for
// primitives whose frame and Z buffer lie apart, so that Z may be written
// before the colours; the four Z values are different memory.
template <int kDepth>
__attribute__((always_inline)) inline int DepthFour(const WriterState& w, const PixelRow& row, u32 x, __m128i z,
                                                    int lanes)
{
    if constexpr (kDepth == kNoDepth) {
        return lanes;
    } else {
        alignas(16) u32 offs[4];
        const __m128i o = Offsets4(row.DepthRow(), x);
        _mm_store_si128(reinterpret_cast<__m128i*>(offs), o);
        __m128i raw;
        if constexpr (kDepth == kDepth16)
            raw = _mm_set_epi32(w.halves[offs[3]], w.halves[offs[2]], w.halves[offs[1]], w.halves[offs[0]]);
        else
            raw = _mm_set_epi32(static_cast<int>(w.words[offs[3]]), static_cast<int>(w.words[offs[2]]),
                                static_cast<int>(w.words[offs[1]]), static_cast<int>(w.words[offs[0]]));
        const __m128i stored = kDepth == kDepth24 ? _mm_and_si128(raw, _mm_set1_epi32(0xFFFFFF)) : raw;
        const __m128i sign = _mm_set1_epi32(static_cast<int>(0x80000000u));
        const __m128i zf = _mm_xor_si128(z, sign), maxf = _mm_set1_epi32(static_cast<int>(w.zmax ^ 0x80000000u));
        const __m128i over = _mm_cmpgt_epi32(zf, maxf);
        const __m128i zsf = _mm_or_si128(_mm_and_si128(over, maxf), _mm_andnot_si128(over, zf));
        const __m128i zs = _mm_xor_si128(zsf, sign);
        const __m128i pass = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi32(zsf, _mm_xor_si128(stored, sign)),
                                       _mm_set1_epi32(static_cast<int>(w.zgt))),
                         _mm_and_si128(_mm_cmpeq_epi32(zs, stored), _mm_set1_epi32(static_cast<int>(w.zeq)))),
            _mm_set1_epi32(static_cast<int>(w.zall)));
        const int bits = _mm_movemask_ps(_mm_castsi128_ps(pass)) & lanes;
        if (w.zwrite && bits) {
            alignas(16) u32 v[4];
            __m128i out = zs;
            if constexpr (kDepth == kDepth24) {
                const __m128i top = _mm_set1_epi32(static_cast<int>(0xFF000000u));
                out = _mm_or_si128(_mm_and_si128(raw, top), _mm_andnot_si128(top, zs));
            }
            _mm_store_si128(reinterpret_cast<__m128i*>(v), out);
            if (bits == 15) {
                for (int k = 0; k < 4; ++k) {
                    if constexpr (kDepth == kDepth16)
                        w.halves[offs[k]] = static_cast<u16>(v[k]);
                    else
                        w.words[offs[k]] = v[k];
                }
                return bits;
            }
            for (int k = 0; k < 4; ++k)
                if (bits & (1 << k)) {
                    if constexpr (kDepth == kDepth16)
                        w.halves[offs[k]] = static_cast<u16>(v[k]);
                    else
                        w.words[offs[k]] = v[k];
                }
        }
        return bits;
    }
}

// The unblended span: colours finished four at a time, then the depth test
// and the stores pixel by pixel.
template <int kFrame, int kDepth, bool kDither, bool kMasked>
void WriteSpanOpaque(const WriterState& w, const PixelRow& row, u32 x0, int n, const u32* colors, const u32* depths)
{
    alignas(16) u32 out[kChunk];
    __m128i dither_lo = _mm_setzero_si128(), dither_hi = _mm_setzero_si128();
    if constexpr (kDither)
        DitherFour(w, row, x0, dither_lo, dither_hi);
    const FinishQuad& finish = w.finish_quad;
    for (int i = 0; i < n; i += 4)
        _mm_store_si128(reinterpret_cast<__m128i*>(out + i),
                        FinishFour<kFrame, kDither>(finish, dither_lo, dither_hi,
                                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(colors + i))));
    if (w.disjoint && n >= 4) {
        for (int i = 0; i < n; i += 4) {
            const u32 x = x0 + static_cast<u32>(i);
            const int bits = DepthFour<kDepth>(w, row, x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(depths + i)),
                                               n - i >= 4 ? 15 : (1 << (n - i)) - 1);
            if (!bits)
                continue;
            alignas(16) u32 offs[4];
            const __m128i o = Offsets4(row.FrameRow(), x);
            _mm_store_si128(reinterpret_cast<__m128i*>(offs), o);
            if (bits == 15) {
                for (int k = 0; k < 4; ++k)
                    StoreFrame<kFrame, kMasked>(w, offs[k], out[i + k]);
                continue;
            }
            for (int k = 0; k < 4; ++k)
                if (bits & (1 << k))
                    StoreFrame<kFrame, kMasked>(w, offs[k], out[i + k]);
        }
        return;
    }
    for (int i = 0; i < n; ++i) {
        const u32 x = x0 + static_cast<u32>(i);
        if (!DepthStage<kDepth>(w, row, x, depths[i]))
            continue;
        StoreFrame<kFrame, kMasked>(w, row.FrameOffset(x), out[i]);
    }
}

// The destination as blending sees it, from the frame pixel at `offset`.
template <int kFrame>
__attribute__((always_inline)) inline u32 ReadDestination(const WriterState& w, u32 offset)
{
    if constexpr (kFrame == kFrame16)
        return Expand16(w.halves[offset & (kMemoryBytes / 2 - 1)]);
    else if constexpr (kFrame == kFrame24)
        return (w.words[offset & (kMemoryWords - 1)] & 0xFFFFFF) | 0x80000000u;
    else
        return w.words[offset & (kMemoryWords - 1)];
}


template <int kFrame, int kDepth, bool kBlend, bool kDither, bool kMasked>
void WriteSpan(const WriterState& w, const PixelRow& row, u32 x0, int n, const u32* colors, const u32* depths)
{
    u32* const words = w.words;
    u16* const halves = w.halves;
    if (kBlend && w.disjoint) {
        // Depth stages and destinations first, then the blend four pixels
        // at a time, then the frame writes.
        alignas(16) u32 dest[kChunk];
        alignas(16) u32 out[kChunk];
        alignas(16) u32 offsets[kChunk];
        int pass[kChunk / 4];
        for (int i = 0; i < n; i += 4) {
            const int bits = DepthFour<kDepth>(w, row, x0 + static_cast<u32>(i),
                                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(depths + i)),
                                               n - i >= 4 ? 15 : (1 << (n - i)) - 1);
            pass[i / 4] = bits;
            _mm_store_si128(reinterpret_cast<__m128i*>(offsets + i), Offsets4(row.FrameRow(), x0 + static_cast<u32>(i)));
            for (int k = 0; k < 4; ++k)
                dest[i + k] = ReadDestination<kFrame>(w, offsets[i + k]);
        }
        __m128i dither_lo = _mm_setzero_si128(), dither_hi = _mm_setzero_si128();
        if constexpr (kDither)
            DitherFour(w, row, x0, dither_lo, dither_hi);
        const BlendQuad& masks = w.blend_quad;
        const FinishQuad& finish = w.finish_quad;
        for (int i = 0; i < n; i += 4) {
            const __m128i c = BlendFour<kBlendAny, kDither>(masks, _mm_loadu_si128(reinterpret_cast<const __m128i*>(colors + i)),
                                                 _mm_load_si128(reinterpret_cast<const __m128i*>(dest + i)),
                                                 dither_lo, dither_hi);
            _mm_store_si128(reinterpret_cast<__m128i*>(out + i),
                            FinishFour<kFrame, false>(finish, dither_lo, dither_hi, c));
        }
        for (int i = 0; i < n; i += 4) {
            const int bits = pass[i / 4];
            for (int k = 0; k < 4; ++k)
                if (bits & (1 << k))
                    StoreFrame<kFrame, kMasked>(w, offsets[i + k], out[i + k]);
        }
        return;
    }
    for (int i = 0; i < n; ++i) {
        const u32 x = x0 + static_cast<u32>(i);
        if (!DepthStage<kDepth>(w, row, x, depths[i]))
            continue;
        const u32 foff = row.FrameOffset(x);
        u32 rgba = colors[i];
        if constexpr (kBlend || kDither) {
            Color out = UnpackColor(rgba);
            if constexpr (kBlend) {
                if (!(w.pabe && out.a < 0x80)) {
                    u32 dest;
                    if constexpr (kFrame == kFrame16)
                        dest = Expand16(halves[foff & (kMemoryBytes / 2 - 1)]);
                    else if constexpr (kFrame == kFrame24)
                        dest = (words[foff & (kMemoryWords - 1)] & 0xFFFFFF) | 0x80000000u;
                    else
                        dest = words[foff & (kMemoryWords - 1)];
                    out = BlendColor(w.sel_a, w.sel_b, w.sel_c, w.sel_d, w.fix, out, UnpackColor(dest));
                }
            }
            DitherAndClamp(kDither ? w.dimx[row.Y() & 3][x & 3] : 0, w.colclamp, out);
            rgba = PackColor(out);
        }
        rgba |= w.fba;
        StoreFrame<kFrame, kMasked>(w, foff, kFrame == kFrame16 ? Narrow16(rgba) : rgba);
    }
}

// The offset of pixel x (a multiple of four) of a row: quads never cross a page.
__attribute__((always_inline)) inline u32 QuadOffset(const RowCursor& c, u32 x)
{
    return (c.PageBase(x) + c.RowTable()[x & c.MaskX()]) & c.UnitsMask();
}

// Lanes of a quad as all-ones 32-bit masks: those from lane k on, and the
// first k.
alignas(16) constexpr s32 kLanesFrom[4][4] = {{-1, -1, -1, -1}, {0, -1, -1, -1}, {0, 0, -1, -1}, {0, 0, 0, -1}};
alignas(16) constexpr s32 kLanesBelow[5][4] = {
    {0, 0, 0, 0}, {-1, 0, 0, 0}, {-1, -1, 0, 0}, {-1, -1, -1, 0}, {-1, -1, -1, -1}};

__attribute__((always_inline)) inline __m128i LanesFrom(u32 k)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(kLanesFrom[k]));
}

__attribute__((always_inline)) inline __m128i LanesBelow(u32 k)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(kLanesBelow[k]));
}

// Expand16 of four 16-bit pixels, one in the low half of each lane.
inline __m128i Expand16Four(__m128i p)
{
    const __m128i r = _mm_slli_epi32(_mm_and_si128(p, _mm_set1_epi32(0x1F)), 3);
    const __m128i g = _mm_slli_epi32(_mm_and_si128(p, _mm_set1_epi32(0x3E0)), 6);
    const __m128i b = _mm_slli_epi32(_mm_and_si128(p, _mm_set1_epi32(0x7C00)), 9);
    const __m128i a = _mm_slli_epi32(_mm_and_si128(p, _mm_set1_epi32(0x8000)), 16);
    return _mm_or_si128(_mm_or_si128(r, g), _mm_or_si128(b, a));
}

// A span written in the quads of its row's columns (QuadColumns frame and
// depth layouts, frame and Z apart, or no depth stage): each aligned quad of
// pixels is loaded, tested, blended and stored whole, pixels of the quad
// outside the span or failing the test put back as they were.  The quads
// between the first and the last are whole, and are walked a page at a
// time.  `colors` and `depths` are read from three entries before the
// span's first to three after its last (lanes left unused).
template <int kFrame, int kDepth, int kBlend, bool kDither, bool kMasked>
class QuadSpanWriter {
    static constexpr bool k16 = kFrame == kFrame16;
    static constexpr bool kZ16 = kDepth == kDepth16;
    // Bits of the frame pixel a write keeps (FBMSK, a 24-bit frame's top byte).
    static constexpr bool kKeeps = kMasked || kFrame == kFrame24;

public:
    // What stays the same for every span of the writer's rows: the layouts'
    // masks and shifts and the vector constants.
    __attribute__((always_inline)) QuadSpanWriter(const WriterState& w, const PixelRow& row)
        : w_(w),
          words_(w.words),
          fmx_(row.FrameRow().MaskX()),
          dmx_(row.DepthRow().MaskX()),
          fsx_(row.FrameRow().ShiftX()),
          dsx_(row.DepthRow().ShiftX()),
          fps_(row.FrameRow().PageShift()),
          dps_(row.DepthRow().PageShift()),
          funits_(row.FrameRow().UnitsMask()),
          dunits_(row.DepthRow().UnitsMask()),
          // Quads are walked a page of both buffers at a time.
          pmx_(kDepth == kNoDepth ? fmx_ : std::min(fmx_, dmx_)),
          zwrite_(w.zwrite)
    {
    }

    // The span of n pixels from x0 of `row` (a row of the same layouts).
    __attribute__((always_inline)) void Span(const PixelRow& row, u32 x0, int n, const u32* colors,
                                             const u32* depths) const
    {
        if (n <= 0)
            return;
        // The rows' values are read before the stores, which the compiler
        // cannot tell apart from them; the vector constants are the writer's
        // own, read where they are used.
        const WriterState& w = w_;
        u32* const words = words_;
        const RowCursor& fr = row.FrameRow();
        const RowCursor& dr = row.DepthRow();
        const u16* const ftab = fr.RowTable();
        const u16* const dtab = dr.RowTable();
        const u32 fmx = fmx_, dmx = dmx_;
        const u32 fpage = fr.PageBase(0), dpage = dr.PageBase(0);
        const u32 fsx = fsx_, dsx = dsx_, fps = fps_, dps = dps_;
        const u32 funits = funits_, dunits = dunits_;
        const u32 pmx = pmx_;
        const __m128i keep_not = _mm_set1_epi32(
            static_cast<int>(~((kMasked ? w.keep : 0u) | (kFrame == kFrame24 ? 0xFF000000u : 0u))));
        const DepthQuadTest& depth_test = w.depth_quad;
        const bool zwrite = zwrite_;
        const BlendQuad& blend = w.blend_quad;
        const FinishQuad& finish = w.finish_quad;
        __m128i dither_lo = _mm_setzero_si128(), dither_hi = _mm_setzero_si128();
        if constexpr (kDither)
            DitherFour(w, row, 0, dither_lo, dither_hi);
        const __m128i low16 = _mm_set1_epi32(0xFFFF);
        const __m128i ones = _mm_set1_epi32(-1);

        // The quad at x, its lanes `lanes` (all of them when `whole`), in the
        // pages whose bases are fb and db.
        auto quad = [&](u32 x, __m128i lanes, bool whole, u32 fb, u32 db) __attribute__((always_inline)) {
            const int i = static_cast<int>(x - x0);
            __m128i m = lanes;
            if constexpr (kDepth != kNoDepth) {
                // 16-bit Z values are one half of each word (HalfColumns).
                u32 zo = (db + dtab[x & dmx]) & dunits;
                __m128i zshift = _mm_setzero_si128();
                if constexpr (kZ16) {
                    zshift = _mm_cvtsi32_si128(static_cast<int>((zo & 1) * 16));
                    zo >>= 1;
                }
                const __m128i raw = LoadQuad(words, zo);
                const __m128i stored = kDepth == kDepth24 ? _mm_and_si128(raw, _mm_set1_epi32(0xFFFFFF))
                                       : kZ16             ? _mm_and_si128(_mm_srl_epi32(raw, zshift), low16)
                                                          : raw;
                __m128i zs;
                const __m128i pass = depth_test.Test<kDepth>(
                    stored, _mm_loadu_si128(reinterpret_cast<const __m128i*>(depths + i)), zs);
                m = whole ? pass : _mm_and_si128(m, pass);
                if (_mm_movemask_ps(_mm_castsi128_ps(m)) == 0)
                    return;
                if (zwrite) {
                    __m128i zm = m;
                    if constexpr (kDepth == kDepth24)
                        zm = _mm_and_si128(zm, _mm_set1_epi32(0xFFFFFF));
                    if constexpr (kZ16) {
                        zm = _mm_and_si128(zm, _mm_sll_epi32(low16, zshift));
                        zs = _mm_sll_epi32(zs, zshift);
                    }
                    StoreQuad(words, zo, _mm_xor_si128(raw, _mm_and_si128(_mm_xor_si128(raw, zs), zm)));
                }
            }
            // 16-bit pixels likewise (HalfColumns): their half of each word is
            // merged into it.
            u32 fo = (fb + ftab[x & fmx]) & funits;
            __m128i fshift = _mm_setzero_si128();
            if constexpr (k16) {
                fshift = _mm_cvtsi32_si128(static_cast<int>((fo & 1) * 16));
                m = _mm_and_si128(m, _mm_sll_epi32(low16, fshift));
                fo >>= 1;
            }
            if constexpr (kKeeps)
                m = _mm_and_si128(m, k16 ? _mm_sll_epi32(keep_not, fshift) : keep_not);
            __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colors + i));
            if constexpr (kBlend != kNoBlend) {
                const __m128i old = LoadQuad(words, fo);
                __m128i cd = old;
                if constexpr (kFrame == kFrame24)
                    cd = _mm_or_si128(_mm_and_si128(old, _mm_set1_epi32(0xFFFFFF)),
                                      _mm_set1_epi32(static_cast<int>(0x80000000u)));
                else if constexpr (k16)
                    cd = Expand16Four(_mm_and_si128(_mm_srl_epi32(old, fshift), low16));
                c = FinishFour<kFrame, false>(finish, dither_lo, dither_hi,
                                              BlendFour<kBlend, kDither>(blend, c, cd, dither_lo, dither_hi));
                if constexpr (k16)
                    c = _mm_sll_epi32(c, fshift);
                StoreQuad(words, fo, _mm_xor_si128(old, _mm_and_si128(_mm_xor_si128(old, c), m)));
                return;
            }
            c = FinishFour<kFrame, kDither>(finish, dither_lo, dither_hi, c);
            if constexpr (!k16 && !kKeeps) {
                if ((kDepth == kNoDepth && whole) || _mm_movemask_ps(_mm_castsi128_ps(m)) == 15) {
                    StoreQuad(words, fo, c);
                    return;
                }
            }
            if constexpr (k16)
                c = _mm_sll_epi32(c, fshift);
            const __m128i old = LoadQuad(words, fo);
            StoreQuad(words, fo, _mm_xor_si128(old, _mm_and_si128(_mm_xor_si128(old, c), m)));
        };
        auto frame_base = [&](u32 x) { return fpage + ((x >> fsx) << fps); };
        auto depth_base = [&](u32 x) { return kDepth == kNoDepth ? 0u : dpage + ((x >> dsx) << dps); };

        const u32 end = x0 + static_cast<u32>(n);
        const u32 first = x0 & ~3u, last = (end - 1) & ~3u;
        const __m128i tail = LanesBelow(end - last);
        const u32 fb0 = frame_base(first), db0 = depth_base(first);
        if (first == last) {
            quad(first, _mm_and_si128(LanesFrom(x0 & 3), tail), false, fb0, db0);
            return;
        }
        quad(first, LanesFrom(x0 & 3), false, fb0, db0);
        u32 x = first + 4;
        if ((first | pmx) == (last | pmx)) {
            // The span lies in one page of both buffers.
            for (; x < last; x += 4)
                quad(x, ones, true, fb0, db0);
            quad(last, tail, false, fb0, db0);
            return;
        }
        while (x < last) {
            const u32 stop = std::min(last, (x | pmx) + 1);
            const u32 fb = frame_base(x), db = depth_base(x);
            for (; x < stop; x += 4)
                quad(x, ones, true, fb, db);
        }
        quad(last, tail, false, frame_base(last), depth_base(last));
    }

private:
    const WriterState& w_;
    u32* words_;
    u32 fmx_, dmx_, fsx_, dsx_, fps_, dps_, funits_, dunits_, pmx_;
    bool zwrite_;
};

template <int kFrame, int kDepth, int kBlend, bool kDither, bool kMasked>
void WriteSpanQuads(const WriterState& w, const PixelRow& row, u32 x0, int n, const u32* colors, const u32* depths)
{
    QuadSpanWriter<kFrame, kDepth, kBlend, kDither, kMasked>(w, row).Span(row, x0, n, colors, depths);
}

// WriteSpanQuads of several pieces of rows of the same frame and Z buffers,
// set up once.
template <int kFrame, int kDepth, int kBlend, bool kDither, bool kMasked>
void WriteQuadPieces(const WriterState& w, const SpanPiece* pieces, int count, const u32* colors, const u32* depths)
{
    if (count <= 0)
        return;
    const QuadSpanWriter<kFrame, kDepth, kBlend, kDither, kMasked> writer(w, *pieces[0].row);
    for (int k = 0; k < count; ++k) {
        const SpanPiece& pc = pieces[k];
        writer.Span(*pc.row, static_cast<u32>(pc.px), pc.n, colors + pc.at, depths + pc.at);
    }
}

// Depth only (an alpha test that always fails with ZB_ONLY): the test and
// the Z write, the frame left alone.
template <int kDepth>
void WriteDepthOnly(const WriterState& w, const PixelRow& row, u32 x0, int n, const u32*, const u32* depths)
{
    for (int i = 0; i < n; ++i)
        DepthStage<kDepth>(w, row, x0 + static_cast<u32>(i), depths[i]);
}

// A span of one colour and depth with no depth test, blending or dithering:
// a walk of the row's table, writing Z too when it is written.
template <int kFrame, int kDepth>
void FillSpan(const WriterState& w, const PixelRow& row, u32 x0, int n, u32 rgba, u32 z)
{
    rgba |= w.fba;
    const u32 value = kFrame == kFrame16 ? Narrow16(rgba) : rgba;
    const u32 zs = std::min(z, w.zmax);
    const bool zwrite = kDepth != kNoDepth && w.zwrite;
    for (int i = 0; i < n; ++i) {
        const u32 x = x0 + static_cast<u32>(i);
        if (zwrite)
            StoreDepth<kDepth>(w, row.DepthOffset(x), zs);
        if (w.keep != 0)
            StoreFrame<kFrame, true>(w, row.FrameOffset(x), value);
        else
            StoreFrame<kFrame>(w, row.FrameOffset(x), value);
    }
}

template <int kFrame, int kDepth, bool kMasked>
WriteFn PickWrite(bool blend, bool dither)
{
    if (blend)
        return dither ? WriteSpan<kFrame, kDepth, true, true, kMasked> : WriteSpan<kFrame, kDepth, true, false, kMasked>;
    return dither ? WriteSpanOpaque<kFrame, kDepth, true, kMasked> : WriteSpanOpaque<kFrame, kDepth, false, kMasked>;
}

template <int kFrame, int kDepth>
WriteFn PickWrite(bool blend, bool dither, bool masked)
{
    return masked ? PickWrite<kFrame, kDepth, true>(blend, dither) : PickWrite<kFrame, kDepth, false>(blend, dither);
}

// `pick` given the depth class as a compile-time constant.
template <class Pick>
WriteFn ForDepthClass(int depth, Pick pick)
{
    switch (depth) {
    case kDepth32: return pick(std::integral_constant<int, kDepth32>{});
    case kDepth24: return pick(std::integral_constant<int, kDepth24>{});
    case kDepth16: return pick(std::integral_constant<int, kDepth16>{});
    default: return pick(std::integral_constant<int, kNoDepth>{});
    }
}

template <int kFrame>
WriteFn PickWrite(int depth, bool blend, bool dither, bool masked)
{
    return ForDepthClass(depth, [&](auto d) { return PickWrite<kFrame, decltype(d)::value>(blend, dither, masked); });
}

template <int kFrame, int kDepth>
WriteFn PickQuadWrite(int eq, bool dither, bool masked)
{
    static constexpr WriteFn table[3][2][2] = {
        {{WriteSpanQuads<kFrame, kDepth, kNoBlend, false, false>, WriteSpanQuads<kFrame, kDepth, kNoBlend, false, true>},
         {WriteSpanQuads<kFrame, kDepth, kNoBlend, true, false>, WriteSpanQuads<kFrame, kDepth, kNoBlend, true, true>}},
        {{WriteSpanQuads<kFrame, kDepth, kBlendAny, false, false>, WriteSpanQuads<kFrame, kDepth, kBlendAny, false, true>},
         {WriteSpanQuads<kFrame, kDepth, kBlendAny, true, false>, WriteSpanQuads<kFrame, kDepth, kBlendAny, true, true>}},
        {{WriteSpanQuads<kFrame, kDepth, kBlendMix, false, false>, WriteSpanQuads<kFrame, kDepth, kBlendMix, false, true>},
         {WriteSpanQuads<kFrame, kDepth, kBlendMix, true, false>, WriteSpanQuads<kFrame, kDepth, kBlendMix, true, true>}},
    };
    return table[eq][dither][masked];
}

template <int kFrame>
WriteFn PickQuadWrite(int depth, int eq, bool dither, bool masked)
{
    return ForDepthClass(depth, [&](auto d) { return PickQuadWrite<kFrame, decltype(d)::value>(eq, dither, masked); });
}

// WriteQuadPieces for what PickQuadWrite picks WriteSpanQuads for, with or
// without dithering; null when the frame is masked.
template <int kFrame, int kDepth>
PiecesFn PickQuadPieces(int eq, bool dither)
{
    static constexpr PiecesFn table[3][2] = {
        {WriteQuadPieces<kFrame, kDepth, kNoBlend, false, false>, WriteQuadPieces<kFrame, kDepth, kNoBlend, true, false>},
        {WriteQuadPieces<kFrame, kDepth, kBlendAny, false, false>, WriteQuadPieces<kFrame, kDepth, kBlendAny, true, false>},
        {WriteQuadPieces<kFrame, kDepth, kBlendMix, false, false>, WriteQuadPieces<kFrame, kDepth, kBlendMix, true, false>},
    };
    return table[eq][dither];
}

template <int kFrame>
PiecesFn PickQuadPieces(int depth, int eq, bool dither, bool masked)
{
    if (masked)
        return nullptr;
    switch (depth) {
    case kDepth32: return PickQuadPieces<kFrame, kDepth32>(eq, dither);
    case kDepth24: return PickQuadPieces<kFrame, kDepth24>(eq, dither);
    case kDepth16: return PickQuadPieces<kFrame, kDepth16>(eq, dither);
    default: return PickQuadPieces<kFrame, kNoDepth>(eq, dither);
    }
}

// The writers of frame class kFrame for a state (FrameWriterFns).
template <int kFrame>
FrameWriterFns FrameWriters(int depth, int eq, bool blend, bool dither, bool masked)
{
    static constexpr FillFn fills[4] = {FillSpan<kFrame, kNoDepth>, FillSpan<kFrame, kDepth32>,
                                        FillSpan<kFrame, kDepth24>, FillSpan<kFrame, kDepth16>};
    return {PickWrite<kFrame>(depth, blend, dither, masked), PickQuadWrite<kFrame>(depth, eq, dither, masked),
            PickQuadPieces<kFrame>(depth, eq, dither, masked), fills[depth]};
}

}  // namespace
}  // namespace console::gs::pipeline
