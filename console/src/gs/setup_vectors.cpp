// The triangle set-up from vectors: a triangle's edges and attribute planes
// worked out with the three edges side by side in AVX2 lanes, for the
// walker or for the spans of a small box, to the very integers and doubles
// the scalar set-up in setup.cpp gives.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "gs/pipeline.h"
#include "gs/raster.h"
#include "gs/setup.h"
#include "gs/setup_local.h"

namespace console::gs {
namespace {

// The walker's lanes for each way three edges fall into left edges (bits 0
// to 2 of the index) and right ones (bits 3 to 5): the first and second
// left edge, then the first and second right one, lane 3 standing in for a
// missing left edge and lane 4 for a missing right one.
struct EdgeLanes {
    alignas(16) s32 lanes[64][4];
};

constexpr EdgeLanes MakeEdgeLanes()
{
    EdgeLanes t{};
    for (int m = 0; m < 64; ++m) {
        int left[2] = {3, 3}, right[2] = {4, 4}, lefts = 0, rights = 0;
        for (int e = 0; e < 3; ++e) {
            if ((m >> e) & 1 && lefts < 2)
                left[lefts++] = e;
            if ((m >> (e + 3)) & 1 && rights < 2)
                right[rights++] = e;
        }
        t.lanes[m][0] = left[0];
        t.lanes[m][1] = left[1];
        t.lanes[m][2] = right[0];
        t.lanes[m][3] = right[1];
    }
    return t;
}

constexpr EdgeLanes kEdgeLanes = MakeEdgeLanes();

// A row of at most four pixels from its mask: the first pixel and the one
// after the last, 32 and 0 for no pixel (as countr_zero and 32 - countl_zero
// give them).
struct NibbleSpan {
    u8 begin, end;
};
constexpr std::array<NibbleSpan, 16> kNibbleSpans = [] {
    std::array<NibbleSpan, 16> t{};
    for (u32 m = 0; m < 16; ++m)
        t[m] = {static_cast<u8>(std::countr_zero(m)), static_cast<u8>(32 - std::countl_zero(m))};
    return t;
}();

}  // namespace

// SetupTriangleWalkerAndPlanes with the three edges side by side in vector
// lanes and the plane pairs two at a time.  The walker's integers are the
// same whatever computes them: each quotient floor(k / g) is the floor of the
// correctly rounded k / g in double precision, which is exact here (|k| <
// 2^38, so the rounding error stays below 1 / g, the least distance from a
// quotient that is not whole to the next whole number), and every product and
// sum below is exact in double precision.  The planes take the very
// operations of EdgesAndPlanes, lane for lane (no contraction into fused
// multiply-adds).
struct WalkerFromVectors {
    // With kWalker the walker is placed; without it, the spans of a small
    // box are found instead (SetupSmallTriangleAvx2).
    template <bool kWalker>
    __attribute__((target("avx2"), always_inline)) static SmallSetup Setup(const DrawEnv& env, const Vertex* v,
                                                                           s32 px_begin, s32 px_end, s32 py_begin,
                                                                           s32 py_end, TriangleRowWalker* walker,
                                                                           SmallBoxSpans* spans, TrianglePlanes& planes)
    {
        // x0 y0 x1 y1 and x2 y2 x2 y2, and the differences from the first
        // vertex x1 - x0, y1 - y0, x2 - x0, y2 - y0, as integers and doubles.
        __m128i v01, v22;
        WindowCoordinates(env, v, v01, v22);
        const __m128i dv = _mm_sub_epi32(_mm_unpackhi_epi64(v01, v22), _mm_unpacklo_epi64(v01, v01));
        const __m256d dvd = _mm256_cvtepi32_pd(dv);
        // (x1 - x0)(y2 - y0) - (y1 - y0)(x2 - x0), exact.
        const __m128d cross = _mm_mul_pd(_mm256_castpd256_pd128(dvd),
                                         _mm_cvtepi32_pd(_mm_shuffle_epi32(dv, _MM_SHUFFLE(1, 0, 2, 3))));
        const double area2 = _mm_cvtsd_f64(_mm_sub_sd(cross, _mm_unpackhi_pd(cross, cross)));
        if (area2 == 0)
            return SmallSetup::kNoArea;
        static_assert(offsetof(TrianglePlanes, y0) == offsetof(TrianglePlanes, x0) + 4);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&planes.x0), v01);

        // Edges from A to B, the inside on their positive side: (0 1), (1 2),
        // (2 0) or (0 2), (2 1), (1 0).  Lane 3 is an edge from a vertex to
        // itself, which counts as neither side nor level.
        const bool positive = area2 > 0;
        // x0 x1 x2 x2 and y0 y1 y2 y2, the middle lanes swapped for (0 2 1).
        const __m128 v01f = _mm_castsi128_ps(v01), v22f = _mm_castsi128_ps(v22);
        __m128i xs = _mm_castps_si128(_mm_shuffle_ps(v01f, v22f, _MM_SHUFFLE(0, 0, 2, 0)));
        __m128i ys = _mm_castps_si128(_mm_shuffle_ps(v01f, v22f, _MM_SHUFFLE(1, 1, 3, 1)));
        if (!positive) {
            xs = _mm_shuffle_epi32(xs, _MM_SHUFFLE(3, 1, 2, 0));
            ys = _mm_shuffle_epi32(ys, _MM_SHUFFLE(3, 1, 2, 0));
        }
        const __m128i ax = xs, ay = ys;
        const __m128i bx = _mm_shuffle_epi32(xs, _MM_SHUFFLE(3, 0, 2, 1));
        const __m128i by = _mm_shuffle_epi32(ys, _MM_SHUFFLE(3, 0, 2, 1));
        const __m128i zero = _mm_setzero_si128();
        const __m128i gx = _mm_sub_epi32(ay, by), gy = _mm_sub_epi32(bx, ax);
        const __m128i level = _mm_cmpeq_epi32(gx, zero);
        const __m128i left = _mm_cmpgt_epi32(gx, zero), right = _mm_cmpgt_epi32(zero, gx);
        // Samples on the edge kept on left and top edges: drop is 0 there, 1
        // elsewhere.
        const __m128i keep = _mm_or_si128(left, _mm_and_si128(level, _mm_cmpgt_epi32(gy, zero)));
        const __m128i drop = _mm_add_epi32(keep, _mm_set1_epi32(1));
        // The divisor: |16 gx|, or |16 gy| for level edges (1 in lane 3).
        const __m128i d = _mm_max_epi32(_mm_slli_epi32(_mm_abs_epi32(_mm_blendv_epi8(gx, gy, level)), 4),
                                        _mm_set1_epi32(1));
        const __m128i dk = _mm_slli_epi32(gy, 4);

        if constexpr (kWalker) {
            // k = gy 16 py + c, c = -gx ax - gy ay - drop, all exact.
            const __m256d gxd = _mm256_cvtepi32_pd(gx), gyd = _mm256_cvtepi32_pd(gy);
            const __m256d c = _mm256_sub_pd(_mm256_sub_pd(_mm256_mul_pd(_mm256_sub_pd(_mm256_setzero_pd(), gxd),
                                                                        _mm256_cvtepi32_pd(ax)),
                                                          _mm256_mul_pd(gyd, _mm256_cvtepi32_pd(ay))),
                                            _mm256_cvtepi32_pd(drop));
            const __m256d k = _mm256_add_pd(_mm256_mul_pd(gyd, _mm256_set1_pd(16.0 * py_begin)), c);
            const __m256d dd = _mm256_cvtepi32_pd(d), dkd = _mm256_cvtepi32_pd(dk);
            const __m256d q = _mm256_floor_pd(_mm256_div_pd(k, dd));
            const __m256d step = _mm256_floor_pd(_mm256_div_pd(dkd, dd));
            const __m256d rest = _mm256_sub_pd(k, _mm256_mul_pd(q, dd));
            const __m256d step_rest = _mm256_sub_pd(dkd, _mm256_mul_pd(step, dd));

            // Bounds that could leave the 32-bit range: |q| above 2^29, or
            // (|step| + 1) rows above it.
            const s32 rows = std::max(1, py_end - py_begin);
            const __m256d sign = _mm256_set1_pd(-0.0), limit = _mm256_set1_pd(static_cast<double>(1 << 29));
            const __m256d far = _mm256_or_pd(
                _mm256_cmp_pd(_mm256_andnot_pd(sign, q), limit, _CMP_GT_OQ),
                _mm256_cmp_pd(_mm256_mul_pd(_mm256_add_pd(_mm256_andnot_pd(sign, step), _mm256_set1_pd(1.0)),
                                            _mm256_set1_pd(static_cast<double>(rows))),
                              limit, _CMP_GT_OQ));
            const int sided = _mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(left, right)));
            if (_mm256_movemask_pd(far) & sided & 7) {
                walker->alone_ = true;
                return SmallSetup::kDone;
            }

            const __m128i qi = _mm256_cvtpd_epi32(q);
            const __m128i lane3 = _mm_setr_epi32(0, 0, 0, -1);
            // The edges in lanes 0 to 2, the stand-ins for missing left and right
            // edges in lanes 3 and 4, each field moved to its walker lanes.
            const int m = (_mm_movemask_ps(_mm_castsi128_ps(left)) & 7) | (_mm_movemask_ps(_mm_castsi128_ps(right)) & 7) << 3;
            const __m256i lanes = _mm256_castsi128_si256(
                _mm_load_si128(reinterpret_cast<const __m128i*>(kEdgeLanes.lanes[m])));
            auto place = [&](__m128i edges, s32 left_fill, s32 right_fill) __attribute__((always_inline, target("avx2"))) {
                const __m128i lo = _mm_blendv_epi8(edges, _mm_set1_epi32(left_fill), lane3);
                return _mm256_castsi256_si128(
                    _mm256_permutevar8x32_epi32(_mm256_set_m128i(_mm_set1_epi32(right_fill), lo), lanes));
            };
            walker->bound_ = place(_mm_sub_epi32(zero, qi), px_begin, 1 - px_end);
            walker->rest_ = place(_mm256_cvtpd_epi32(rest), 0, 0);
            walker->g_ = place(d, 1, 1);
            walker->step_ = place(_mm_sub_epi32(zero, _mm256_cvtpd_epi32(step)), 0, 0);
            walker->carry_ = place(_mm_set1_epi32(-1), 0, 0);
            walker->step_rest_ = place(_mm256_cvtpd_epi32(step_rest), 0, 0);
            walker->box_ = _mm_setr_epi32(px_begin, px_begin, 1 - px_end, 1 - px_end);
            walker->py_ = py_begin;
            walker->alone_ = false;
            walker->setup_ = nullptr;
            // Level edges, q = floor(k / |16 gy|): where k grows from row to row
            // they let rows through from py + max(0, -q), where it falls up to
            // py + max(-1, q).
            const __m128i py = _mm_set1_epi32(py_begin);
            const __m128i grows = _mm_and_si128(level, _mm_cmpgt_epi32(gy, zero));
            const __m128i falls = _mm_and_si128(level, _mm_cmpgt_epi32(zero, gy));
            __m128i first = _mm_blendv_epi8(py, _mm_add_epi32(py, _mm_max_epi32(zero, _mm_sub_epi32(zero, qi))), grows);
            __m128i last = _mm_blendv_epi8(_mm_set1_epi32(py_end),
                                           _mm_add_epi32(py, _mm_max_epi32(_mm_set1_epi32(-1), qi)), falls);
            first = _mm_max_epi32(first, _mm_shuffle_epi32(first, _MM_SHUFFLE(1, 0, 3, 2)));
            last = _mm_min_epi32(last, _mm_shuffle_epi32(last, _MM_SHUFFLE(1, 0, 3, 2)));
            walker->first_row_ = _mm_cvtsi128_si32(_mm_max_epi32(first, _mm_shuffle_epi32(first, _MM_SHUFFLE(2, 3, 0, 1))));
            walker->last_row_ = _mm_cvtsi128_si32(_mm_min_epi32(last, _mm_shuffle_epi32(last, _MM_SHUFFLE(2, 3, 0, 1))));
        } else {
            // Each edge's value E = gx X + gy Y + c at the box's first
            // sample, exactly in double precision (products below 2^39), and
            // its steps along a row and down a column.  Values anywhere in
            // the box lie within |E| + |16 gx| (w - 1) + |16 gy| (h - 1) of
            // 0: when that fits 32 bits, so does every value the rows add up
            // (lanes past the box's columns, which may wrap, are masked off).
            // A last column or row lying exactly at the greatest vertex's
            // x or y holds no pixel: its only samples in the triangle are
            // that vertex or an upright right edge (a level bottom edge),
            // and of the edges meeting at the vertex one is a right edge or
            // a level bottom edge, either of which drops the samples on it.
            // Such a column or row is left out of the masks.
            const __m128i top2 = _mm_max_epi32(v01, v22);
            const __m128i top = _mm_max_epi32(top2, _mm_shuffle_epi32(top2, _MM_SHUFFLE(1, 0, 3, 2)));
            const s32 max_x = _mm_cvtsi128_si32(top), max_y = _mm_cvtsi128_si32(_mm_srli_si128(top, 4));
            const s32 w = px_end - px_begin - ((max_x & 15) == 0 && px_end == (max_x >> 4) + 1 && px_end - px_begin > 1);
            const s32 h = py_end - py_begin - ((max_y & 15) == 0 && py_end == (max_y >> 4) + 1 && py_end - py_begin > 1);
            const __m256d gxd = _mm256_cvtepi32_pd(gx), gyd = _mm256_cvtepi32_pd(gy);
            const __m256d e = _mm256_sub_pd(
                _mm256_add_pd(_mm256_mul_pd(gxd, _mm256_sub_pd(_mm256_set1_pd(16.0 * px_begin), _mm256_cvtepi32_pd(ax))),
                              _mm256_mul_pd(gyd, _mm256_sub_pd(_mm256_set1_pd(16.0 * py_begin), _mm256_cvtepi32_pd(ay)))),
                _mm256_cvtepi32_pd(drop));
            const __m256d sign = _mm256_set1_pd(-0.0);
            const __m256d reach = _mm256_add_pd(
                _mm256_andnot_pd(sign, e),
                _mm256_add_pd(_mm256_mul_pd(_mm256_andnot_pd(sign, gxd), _mm256_set1_pd(16.0 * (w - 1))),
                              _mm256_mul_pd(_mm256_andnot_pd(sign, gyd), _mm256_set1_pd(16.0 * (h - 1)))));
            if (_mm256_movemask_pd(_mm256_cmp_pd(reach, _mm256_set1_pd(2147483648.0), _CMP_GE_OQ)) & 7)
                return SmallSetup::kTooFar;
            const __m128i e32 = _mm256_cvtpd_epi32(e);
            const __m128i sx = _mm_slli_epi32(gx, 4), sy = _mm_slli_epi32(gy, 4);
            if (w <= 4 && h <= 4) {
                // At most four rows of four: the whole box in two vectors,
                // lane 4 r + k pixel k of row r (rows 2 and 3 in the second),
                // each row's span read from a table by its four bits.
                const __m256i k = _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3), r = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
                __m256i out01 = _mm256_setzero_si256(), out23 = _mm256_setzero_si256();
                auto edge = [&](__m128i lane_e, __m128i lane_x, __m128i lane_y) __attribute__((always_inline, target("avx2"))) {
                    const __m256i dy = _mm256_broadcastd_epi32(lane_y);
                    const __m256i v = _mm256_add_epi32(
                        _mm256_broadcastd_epi32(lane_e),
                        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_broadcastd_epi32(lane_x), k), _mm256_mullo_epi32(dy, r)));
                    out01 = _mm256_or_si256(out01, v);
                    out23 = _mm256_or_si256(out23, _mm256_add_epi32(v, _mm256_add_epi32(dy, dy)));
                };
                edge(e32, sx, sy);
                edge(_mm_srli_si128(e32, 4), _mm_srli_si128(sx, 4), _mm_srli_si128(sy, 4));
                edge(_mm_srli_si128(e32, 8), _mm_srli_si128(sx, 8), _mm_srli_si128(sy, 8));
                const u32 outside = static_cast<u32>(_mm256_movemask_ps(_mm256_castsi256_ps(out01))) |
                                    static_cast<u32>(_mm256_movemask_ps(_mm256_castsi256_ps(out23))) << 8;
                const u32 inside = ~outside & (((1u << w) - 1) * 0x1111u) & ((1u << (4 * h)) - 1);
                u32 begins = 0, ends = 0, nonempty = 0;
#pragma GCC unroll 4
                for (u32 row = 0; row < 4; ++row) {
                    const u32 bits = inside >> (4 * row) & 15;
                    begins |= u32{kNibbleSpans[bits].begin} << (8 * row);
                    ends |= u32{kNibbleSpans[bits].end} << (8 * row);
                    nonempty |= static_cast<u32>(bits != 0) << row;
                }
                // One store each: the rows' first read takes them whole.
                std::memcpy(spans->begin, &begins, 4);
                std::memcpy(spans->end, &ends, 4);
                spans->px_begin = px_begin;
                spans->py_begin = py_begin;
                spans->columns = w;
                spans->first_row = py_begin + std::countr_zero(nonempty);
                spans->last_row = py_begin + 31 - std::countl_zero(nonempty);
                return PlanesOf(env, v, dvd, area2, planes);
            }
            const __m256i columns = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
            const __m256i x0 = _mm256_broadcastd_epi32(sx), x1 = _mm256_broadcastd_epi32(_mm_srli_si128(sx, 4)),
                          x2 = _mm256_broadcastd_epi32(_mm_srli_si128(sx, 8));
            const __m256i d0 = _mm256_broadcastd_epi32(sy), d1 = _mm256_broadcastd_epi32(_mm_srli_si128(sy, 4)),
                          d2 = _mm256_broadcastd_epi32(_mm_srli_si128(sy, 8));
            __m256i l0 = _mm256_add_epi32(_mm256_broadcastd_epi32(e32), _mm256_mullo_epi32(x0, columns));
            __m256i l1 = _mm256_add_epi32(_mm256_broadcastd_epi32(_mm_srli_si128(e32, 4)), _mm256_mullo_epi32(x1, columns));
            __m256i l2 = _mm256_add_epi32(_mm256_broadcastd_epi32(_mm_srli_si128(e32, 8)), _mm256_mullo_epi32(x2, columns));
            __m256i h0 = _mm256_add_epi32(l0, _mm256_slli_epi32(x0, 3)), h1 = _mm256_add_epi32(l1, _mm256_slli_epi32(x1, 3)),
                    h2 = _mm256_add_epi32(l2, _mm256_slli_epi32(x2, 3));
            // A pixel is inside when no edge's value is negative.
            const u32 box = (1u << w) - 1;
            u32 nonempty = 0;
            // Rows of at most eight pixels step only their first vector.
            auto rows = [&]<bool kWide>() __attribute__((always_inline, target("avx2"))) {
                for (s32 r = 0; r < h; ++r) {
                    u32 outside = static_cast<u32>(
                        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(_mm256_or_si256(l0, l1), l2))));
                    if constexpr (kWide)
                        outside |= static_cast<u32>(_mm256_movemask_ps(
                                       _mm256_castsi256_ps(_mm256_or_si256(_mm256_or_si256(h0, h1), h2))))
                                   << 8;
                    const u32 inside = ~outside & box;
                    // 32 and 0 for a row without pixels.
                    spans->begin[r] = static_cast<u8>(std::countr_zero(inside));
                    spans->end[r] = static_cast<u8>(32 - std::countl_zero(inside));
                    nonempty |= static_cast<u32>(inside != 0) << r;
                    l0 = _mm256_add_epi32(l0, d0);
                    l1 = _mm256_add_epi32(l1, d1);
                    l2 = _mm256_add_epi32(l2, d2);
                    if constexpr (kWide) {
                        h0 = _mm256_add_epi32(h0, d0);
                        h1 = _mm256_add_epi32(h1, d1);
                        h2 = _mm256_add_epi32(h2, d2);
                    }
                }
            };
            if (w > 8)
                rows.template operator()<true>();
            else
                rows.template operator()<false>();
            const s32 first = std::countr_zero(nonempty), last = 31 - std::countl_zero(nonempty);
            spans->px_begin = px_begin;
            spans->py_begin = py_begin;
            spans->columns = w;
            spans->first_row = py_begin + first;
            spans->last_row = py_begin + last;
        }
        return PlanesOf(env, v, dvd, area2, planes);
    }

    // The plane pairs from the vertices, the differences of the second and
    // third vertex's coordinates from the first's (x1 - x0, y1 - y0, x2 -
    // x0, y2 - y0) and twice the area.
    __attribute__((target("avx2"), always_inline)) static SmallSetup PlanesOf(const DrawEnv& env, const Vertex* v,
                                                                              __m256d dvd, double area2,
                                                                              TrianglePlanes& planes)
    {
        // The plane pairs, R G B A and Z F with S T or U V four lanes at a
        // time, Q in both lanes of its own.
        const __m256d dx1 = _mm256_permute4x64_pd(dvd, 0x00), dy1 = _mm256_permute4x64_pd(dvd, 0x55);
        const __m256d dx2 = _mm256_permute4x64_pd(dvd, 0xAA), dy2 = _mm256_permute4x64_pd(dvd, 0xFF);
        const __m256d inv_area2 = _mm256_set1_pd(1.0 / area2);
        struct Quad {
            __m256d a0, gx, gy;
        };
        auto plane_quad = [&](__m256d a0, __m256d a1, __m256d a2) __attribute__((always_inline, target("avx2"))) {
            const __m256d da1 = _mm256_sub_pd(a1, a0), da2 = _mm256_sub_pd(a2, a0);
            const __m256d pgx = _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(da1, dy2), _mm256_mul_pd(da2, dy1)), inv_area2);
            const __m256d pgy = _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(da2, dx1), _mm256_mul_pd(da1, dx2)), inv_area2);
            return Quad{a0, pgx, pgy};
        };
        auto low = [](const Quad& p) __attribute__((always_inline, target("avx2"))) {
            return PlanePair{_mm256_castpd256_pd128(p.a0), _mm256_castpd256_pd128(p.gx), _mm256_castpd256_pd128(p.gy)};
        };
        auto high = [](const Quad& p) __attribute__((always_inline, target("avx2"))) {
            return PlanePair{_mm256_extractf128_pd(p.a0, 1), _mm256_extractf128_pd(p.gx, 1),
                             _mm256_extractf128_pd(p.gy, 1)};
        };
        if (env.prim.iip) {
            auto rgba = [&](const Vertex& w) __attribute__((always_inline, target("avx2"))) {
                return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(w.rgba))));
            };
            const Quad p = plane_quad(rgba(v[0]), rgba(v[1]), rgba(v[2]));
            planes.rg = low(p);
            planes.ba = high(p);
        }
        // Z and F are unsigned 32-bit: each as a signed value less 2^31, then
        // 2^31 added back, exactly.
        auto zf = [](const Vertex& w) __attribute__((always_inline, target("avx2"))) {
            const __m128i zf32 = _mm_xor_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&w.z)),
                                               _mm_set1_epi32(static_cast<int>(0x80000000u)));
            return _mm_add_pd(_mm_cvtepi32_pd(zf32), _mm_set1_pd(2147483648.0));
        };
        auto st = [&](const Vertex& w) __attribute__((always_inline, target("avx2"))) {
            if (env.prim.fst)
                return _mm_set_pd(static_cast<double>(w.v), static_cast<double>(w.u));
            return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&w.s))));
        };
        auto zfst = [&](const Vertex& w) __attribute__((always_inline, target("avx2"))) {
            return _mm256_set_m128d(st(w), zf(w));
        };
        const Quad p = plane_quad(zfst(v[0]), zfst(v[1]), zfst(v[2]));
        planes.zf = low(p);
        if (env.prim.tme) {
            planes.st = high(p);
            if (!env.prim.fst) {
                auto qq = [](const Vertex& w) __attribute__((always_inline)) { return _mm_set1_pd(static_cast<double>(w.q)); };
                const __m128d a0 = qq(v[0]), da1 = _mm_sub_pd(qq(v[1]), a0), da2 = _mm_sub_pd(qq(v[2]), a0);
                const __m128d inv = _mm256_castpd256_pd128(inv_area2);
                planes.q = PlanePair{
                    a0,
                    _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(da1, _mm256_castpd256_pd128(dy2)),
                                          _mm_mul_pd(da2, _mm256_castpd256_pd128(dy1))),
                               inv),
                    _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(da2, _mm256_castpd256_pd128(dx1)),
                                          _mm_mul_pd(da1, _mm256_castpd256_pd128(dx2))),
                               inv)};
            }
        }
        return SmallSetup::kDone;
    }
};

__attribute__((target("avx2"))) bool SetupTriangleWalkerAndPlanesAvx2(const DrawEnv& env, const Vertex* v,
                                                                      s32 px_begin, s32 px_end, s32 py_begin,
                                                                      s32 py_end, TriangleRowWalker& walker,
                                                                      TrianglePlanes& planes)
{
    return WalkerFromVectors::Setup<true>(env, v, px_begin, px_end, py_begin, py_end, &walker, nullptr, planes) ==
           SmallSetup::kDone;
}

__attribute__((target("avx2"))) SmallSetup SetupSmallTriangleAvx2(const DrawEnv& env, const Vertex* v, s32 px_begin,
                                                                  s32 px_end, s32 py_begin, s32 py_end,
                                                                  SmallBoxSpans& spans, TrianglePlanes& planes)
{
    return WalkerFromVectors::Setup<false>(env, v, px_begin, px_end, py_begin, py_end, nullptr, &spans, planes);
}

}  // namespace console::gs
