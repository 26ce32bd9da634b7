// The writing stage with 512-bit vectors: row pieces written a 64-byte line
// of two rows at a time (pipeline_write.h).
#include <algorithm>
#include <array>

#include "gs/pipeline_write.h"

namespace console::gs::pipeline {

namespace {

// WriteOctetPiecesAvx2 a line of two rows at a time: a piece of an even row
// followed by one of the row below is walked in the groups of eight of both
// pieces' columns together, each group one 64-byte line of Z values and one
// of pixels, loaded, tested and stored as single vectors; a piece with no
// such neighbour is walked alone, the other row's lanes of its lines left
// out.  A line is stored whole, the lanes outside the pieces or failing the
// test as they were read: the next primitive of a strip mostly reads the
// same lines, and a load takes a whole store's value at once where it would
// wait for a masked store to reach the cache.  Nobody else writes a line
// meanwhile: its two rows lie in the same band of the draw threads, and
// queued primitives write apart from one another's bands (drawthreads.h).
// Frame and Z pages are alike (see PickLinePiecesAvx512): a pixel's page
// and row table differ between them, not how x picks its page and entry.
template <int kFrame, int kDepth, int kEq>
__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl"))) void WriteLinePiecesAvx512(
    const WriterState& w, const SpanPiece* pieces, int count, const u32* colors, const u32* depths)
{
    if (count <= 0)
        return;
    u32* const words = w.words;
    const RowCursor& cursor0 = pieces[0].row->FrameRow();
    const u32 mx = cursor0.MaskX(), sx = cursor0.ShiftX(), ps = cursor0.PageShift(), units = cursor0.UnitsMask();
    const __m512i maxv = _mm512_set1_epi32(static_cast<int>(w.zmax));
    const __m512i zadd = _mm512_broadcast_i32x4(w.depth_quad.zadd);
    const __mmask16 zgt = w.zgt ? 0xFFFF : 0, zeq = w.zeq ? 0xFFFF : 0, zall = w.zall ? 0xFFFF : 0;
    const __m512i low24 = _mm512_set1_epi32(0xFFFFFF);
    const __m512i fba = _mm512_set1_epi32(static_cast<int>(w.fba));
    // Octets of the upper row in qwords 0, 2, 4, 6, of the lower in 1, 3, 5, 7.
    const __m512i interleave = _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11);
    const bool zwrite = w.zwrite;
    const BlendQuad& blend = w.blend_quad;
    for (int k = 0; k < count;) {
        // The upper row's piece and the lower's; an absent one is given the
        // other's, with no pixels.
        const SpanPiece& first_piece = pieces[k];
        const u32 y = first_piece.row->Y();
        const bool odd = y & 1;
        const bool pair = !odd && k + 1 < count && pieces[k + 1].row->Y() == y + 1;
        const SpanPiece& up = first_piece;
        const SpanPiece& down = pieces[pair ? k + 1 : k];
        k += pair ? 2 : 1;
        const s32 ux0 = up.px, uend = odd ? ux0 : ux0 + up.n;
        const s32 dx0 = down.px, dend = pair || odd ? dx0 + down.n : dx0;
        // The line of pixel x of the row walked is its octet's offset less
        // `lift`.
        const u32 lift = odd ? 2 : 0;
        const RowCursor& fr = first_piece.row->FrameRow();
        const RowCursor& dr = first_piece.row->DepthRow();
        const u16* const ftab = fr.RowTable();
        const u16* const dtab = dr.RowTable();
        const u32 fpage = fr.PageBase(0) - lift, dpage = dr.PageBase(0) - lift;
        // Colours and depths of pixel x: entry x of these.
        const u32* const cu = colors + (up.at - ux0);
        const u32* const zu = depths + (up.at - ux0);
        const u32* const cd = colors + (down.at - dx0);
        const u32* const zd = depths + (down.at - dx0);
        const s32 last = std::max(uend, dend);
        // Each piece's columns [x0, end) as bounds of an octet's lanes and of
        // a line's (the upper row's lanes then the lower's, two by two).
        const __m256i u_lo = _mm256_set1_epi32(ux0), u_hi = _mm256_set1_epi32(uend);
        const __m256i d_lo = _mm256_set1_epi32(dx0), d_hi = _mm256_set1_epi32(dend);
        const __m512i line_lo = _mm512_mask_blend_epi32(0xCCCC, _mm512_set1_epi32(ux0), _mm512_set1_epi32(dx0));
        const __m512i line_hi = _mm512_mask_blend_epi32(0xCCCC, _mm512_set1_epi32(uend), _mm512_set1_epi32(dend));
        for (s32 g = std::min(ux0, dx0) & ~7; g < last; g += 8) {
            const u32 x = static_cast<u32>(g);
            const __m256i octet = _mm256_add_epi32(_mm256_set1_epi32(g), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
            const __mmask8 mu = _mm256_mask_cmplt_epi32_mask(_mm256_cmpge_epi32_mask(octet, u_lo), octet, u_hi);
            const __mmask8 md = _mm256_mask_cmplt_epi32_mask(_mm256_cmpge_epi32_mask(octet, d_lo), octet, d_hi);
            // Lane k of a line holds column (k / 4) x 2 + k % 2 of the octet.
            const __m512i columns = _mm512_add_epi32(
                _mm512_set1_epi32(g), _mm512_setr_epi32(0, 1, 0, 1, 2, 3, 2, 3, 4, 5, 4, 5, 6, 7, 6, 7));
            const __mmask16 inside =
                _mm512_mask_cmplt_epi32_mask(_mm512_cmpge_epi32_mask(columns, line_lo), columns, line_hi);
            const u32 page = (x >> sx) << ps;
            __mmask16 m = inside;
            if constexpr (kDepth != kNoDepth) {
                const u32 zo = (dpage + page + dtab[x & mx]) & units;
                const __m512i raw = _mm512_loadu_si512(words + zo);
                const __m512i zv = _mm512_permutex2var_epi64(_mm512_castsi256_si512(_mm256_maskz_loadu_epi32(mu, zu + g)),
                                                             interleave,
                                                             _mm512_castsi256_si512(_mm256_maskz_loadu_epi32(md, zd + g)));
                // Clamped to ZMAX: the unsigned minimum.
                const __m512i zs = _mm512_min_epu32(zv, maxv);
                if constexpr (kDepth != kDepth32) {
                    m = _mm512_mask_cmpgt_epi32_mask(inside, _mm512_add_epi32(zs, zadd), _mm512_and_si512(raw, low24));
                } else {
                    m = static_cast<__mmask16>((_mm512_mask_cmpgt_epu32_mask(inside, zs, raw) & zgt) |
                                               (_mm512_mask_cmpeq_epi32_mask(inside, zs, raw) & zeq) |
                                               (inside & zall));
                }
                if (!m)
                    continue;
                if (zwrite) {
                    // A 24-bit buffer keeps its top byte.
                    const __m512i z = kDepth == kDepth24 ? _mm512_ternarylogic_epi32(low24, zs, raw, 0xCA) : zs;
                    _mm512_storeu_si512(words + zo, _mm512_mask_blend_epi32(m, raw, z));
                }
            }
            const u32 fo = (fpage + page + ftab[x & mx]) & units;
            __m512i cv = _mm512_permutex2var_epi64(_mm512_castsi256_si512(_mm256_maskz_loadu_epi32(mu, cu + g)),
                                                   interleave,
                                                   _mm512_castsi256_si512(_mm256_maskz_loadu_epi32(md, cd + g)));
            const __m512i old = _mm512_loadu_si512(words + fo);
            if constexpr (kEq != kNoBlend) {
                // A 24-bit frame's pixels are blended with an alpha of 0x80.
                const __m512i dest =
                    kFrame == kFrame24
                        ? _mm512_ternarylogic_epi32(old, low24, _mm512_set1_epi32(static_cast<int>(0x80000000u)), 0xEA)
                        : old;
                const __m256i lo = BlendEight<kEq>(blend, _mm512_castsi512_si256(cv), _mm512_castsi512_si256(dest));
                const __m256i hi =
                    BlendEight<kEq>(blend, _mm512_extracti64x4_epi64(cv, 1), _mm512_extracti64x4_epi64(dest, 1));
                cv = _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1);
            }
            cv = _mm512_or_si512(cv, fba);
            // The frame's top byte is kept.
            if constexpr (kFrame == kFrame24)
                cv = _mm512_ternarylogic_epi32(low24, cv, old, 0xCA);
            _mm512_storeu_si512(words + fo, _mm512_mask_blend_epi32(m, old, cv));
        }
        // The line after the last one walked, which the next primitive of a
        // strip mostly writes, is fetched meanwhile.
        {
            const u32 x = static_cast<u32>((last + 7) & ~7);
            const u32 page = (x >> sx) << ps;
            _mm_prefetch(reinterpret_cast<const char*>(words + ((fpage + page + ftab[x & mx]) & units)), _MM_HINT_T0);
            if constexpr (kDepth != kNoDepth)
                _mm_prefetch(reinterpret_cast<const char*>(words + ((dpage + page + dtab[x & mx]) & units)), _MM_HINT_T0);
        }
    }
}

template <int kFrame, int kDepth>
constexpr std::array<PiecesFn, 3> kLinePiecesByEq = {WriteLinePiecesAvx512<kFrame, kDepth, kNoBlend>,
                                                     WriteLinePiecesAvx512<kFrame, kDepth, kBlendAny>,
                                                     WriteLinePiecesAvx512<kFrame, kDepth, kBlendMix>};

}  // namespace

PiecesFn PickLinePiecesAvx512(int frame, int depth, int eq)
{
    static constexpr std::array<PiecesFn, 3> table[2][3] = {
        {kLinePiecesByEq<kFrame32, kNoDepth>, kLinePiecesByEq<kFrame32, kDepth32>, kLinePiecesByEq<kFrame32, kDepth24>},
        {kLinePiecesByEq<kFrame24, kNoDepth>, kLinePiecesByEq<kFrame24, kDepth32>, kLinePiecesByEq<kFrame24, kDepth24>},
    };
    if ((frame != kFrame32 && frame != kFrame24) || (depth != kNoDepth && depth != kDepth32 && depth != kDepth24) ||
        eq < kNoBlend || eq > kBlendMix)
        return nullptr;
    return table[frame == kFrame24][depth == kNoDepth ? 0 : depth == kDepth32 ? 1 : 2][eq];
}

}  // namespace console::gs::pipeline
