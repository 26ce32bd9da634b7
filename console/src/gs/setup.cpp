#include "gs/setup.h"

#include <emmintrin.h>
#include <immintrin.h>
#include <x86intrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "core/diag.h"
#include "gs/drawstats.h"
#include "gs/pipeline.h"
#include "gs/raster.h"
#include "gs/setup_local.h"
#include "gs/simd.h"

namespace console::gs {
namespace {

bool g_aa1_reported = false;

// The first pixel whose sample position 16 px is at or after `c` (1/16 pixel).
s32 FirstPixelAtOrAfter(s32 c)
{
    return (c + 15) >> 4;
}

// The pixel nearest a position in 1/16 pixel (halves round up).
s32 NearestPixel(s32 c)
{
    return (c + 8) >> 4;
}

s32 WindowX(const DrawEnv& env, const Vertex& v)
{
    return static_cast<s32>(v.x) - static_cast<s32>(env.ofx);
}

s32 WindowY(const DrawEnv& env, const Vertex& v)
{
    return static_cast<s32>(v.y) - static_cast<s32>(env.ofy);
}

// The edge from (ax, ay) to (bx, by) of a triangle whose vertices run so that
// the inside lies where the cross product with the edge is positive.  Window
// coordinates are 16-bit values less 16-bit offsets, so the gradients fit 18
// bits: their products with coordinates are single widening multiplications,
// and exact in double precision too.
// What a walker reads of an edge (as EdgeFunction has it), for set-ups that
// keep no edges.
struct WalkerEdge {
    s32 gx, gy;
    s64 c;
    double inv_g;
};

template <bool kRowEstimate, typename Edge>
inline __attribute__((always_inline)) Edge MakeEdge(s32 ax, s32 ay, s32 bx, s32 by)
{
    Edge e;
    // E(X, Y) = (bx - ax)(Y - ay) - (by - ay)(X - ax); its gradient points
    // into the triangle.
    const s32 gx = ay - by, gy = bx - ax;
    e.gx = gx;
    e.gy = gy;
    // Samples exactly on the edge: kept on left edges (gradient to the right)
    // and top edges (horizontal, gradient downwards), dropped otherwise.
    const bool top_left = gx > 0 || (gx == 0 && gy > 0);
    const s32 drop = top_left ? 0 : 1;
    e.c = static_cast<s64>(-gx) * ax - static_cast<s64>(gy) * ay - drop;
    if (gx != 0) {
        const double neg_inv_g16 = -1.0 / (16.0 * static_cast<double>(gx));
        // c as a double, exactly (below 2^37).
        [[maybe_unused]] const double c = -static_cast<double>(gx) * ax - static_cast<double>(gy) * ay - drop;
        if constexpr (kRowEstimate) {
            e.row_slope = static_cast<double>(gy) * neg_inv_g16;
            e.row_offset = c * neg_inv_g16;
        }
        e.inv_g = gx > 0 ? -neg_inv_g16 : neg_inv_g16;
    } else {
        e.inv_g = 0;
    }
    return e;
}

void SetupPoint(const DrawEnv& env, const Vertex& v, LocalMemory& memory, const ClutBuffer& clut)
{
    const s32 px = NearestPixel(WindowX(env, v));
    const s32 py = NearestPixel(WindowY(env, v));
    if (px < env.scax0 || px > env.scax1 || py < env.scay0 || py > env.scay1)
        return;
    double attributes[kAttributeCount];
    VertexAttributes(v, attributes);
    RasterizePoint(env, px, py, attributes, memory, clut);
}

}  // namespace

void VertexAttributes(const Vertex& v, double* out)
{
    const Color c = UnpackColor(v.rgba);
    out[kAttrR] = c.r;
    out[kAttrG] = c.g;
    out[kAttrB] = c.b;
    out[kAttrA] = c.a;
    out[kAttrZ] = v.z;
    out[kAttrF] = v.f;
    out[kAttrS] = v.s;
    out[kAttrT] = v.t;
    out[kAttrQ] = v.q;
    out[kAttrU] = v.u;
    out[kAttrV] = v.v;
}

bool SetupSprite(const DrawEnv& env, const Vertex& v0, const Vertex& v1, SpriteSetup& s)
{
    s.x0 = WindowX(env, v0);
    s.y0 = WindowY(env, v0);
    s.x1 = WindowX(env, v1);
    s.y1 = WindowY(env, v1);
    s.px_begin = std::max(FirstPixelAtOrAfter(std::min(s.x0, s.x1)), env.scax0);
    s.px_end = std::min(FirstPixelAtOrAfter(std::max(s.x0, s.x1)), env.scax1 + 1);
    s.py_begin = std::max(FirstPixelAtOrAfter(std::min(s.y0, s.y1)), env.scay0);
    s.py_end = std::min(FirstPixelAtOrAfter(std::max(s.y0, s.y1)), env.scay1 + 1);
    if (s.px_begin >= s.px_end || s.py_begin >= s.py_end)
        return false;
    s.u0 = static_cast<s32>(v0.u);
    s.u1 = static_cast<s32>(v1.u);
    s.v0 = static_cast<s32>(v0.v);
    s.v1 = static_cast<s32>(v1.v);
    s.s0 = v0.s;
    s.s1 = v1.s;
    s.t0 = v0.t;
    s.t1 = v1.t;
    s.q = v1.q;
    s.color = UnpackColor(v1.rgba);
    s.z = v1.z;
    s.fog = v1.f;
    return true;
}

namespace {

// The edges and plane pairs of a triangle with window coordinates (x, y)
// and twice its signed area area2 != 0; each pair the state reads goes to
// pair(k, planes), k the attribute of its first lane (R, B, Z, S or U, Q).
template <bool kRowEstimates, typename Edge, typename PairSink>
inline __attribute__((always_inline)) void EdgesAndPlanes(const DrawEnv& env, const Vertex& v0, const Vertex& v1,
                                                          const Vertex& v2, const s32 (&x)[3], const s32 (&y)[3],
                                                          double area2, Edge (&edges)[3], PairSink&& pair)
{
    // Edges taken in the order that puts the inside on the positive side.
    if (area2 > 0) {
        edges[0] = MakeEdge<kRowEstimates, Edge>(x[0], y[0], x[1], y[1]);
        edges[1] = MakeEdge<kRowEstimates, Edge>(x[1], y[1], x[2], y[2]);
        edges[2] = MakeEdge<kRowEstimates, Edge>(x[2], y[2], x[0], y[0]);
    } else {
        edges[0] = MakeEdge<kRowEstimates, Edge>(x[0], y[0], x[2], y[2]);
        edges[1] = MakeEdge<kRowEstimates, Edge>(x[2], y[2], x[1], y[1]);
        edges[2] = MakeEdge<kRowEstimates, Edge>(x[1], y[1], x[0], y[0]);
    }

    // Attribute planes through the three vertices: with d1 = P1 - P0 and
    // d2 = P2 - P0, the gradient solves a(P) = a0 + g . (P - P0) at P1, P2.
    // Two attributes at a time, each lane the same operations in the same
    // order as one attribute alone; only the pairs the state reads.
    const __m128d dx1 = _mm_set1_pd(static_cast<double>(x[1] - x[0]));
    const __m128d dy1 = _mm_set1_pd(static_cast<double>(y[1] - y[0]));
    const __m128d dx2 = _mm_set1_pd(static_cast<double>(x[2] - x[0]));
    const __m128d dy2 = _mm_set1_pd(static_cast<double>(y[2] - y[0]));
    const __m128d inv_area2 = _mm_set1_pd(1.0 / area2);
    auto plane_pair = [&](__m128d a0, __m128d a1, __m128d a2) __attribute__((always_inline)) {
        const __m128d da1 = _mm_sub_pd(a1, a0), da2 = _mm_sub_pd(a2, a0);
        const __m128d gx = _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(da1, dy2), _mm_mul_pd(da2, dy1)), inv_area2);
        const __m128d gy = _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(da2, dx1), _mm_mul_pd(da1, dx2)), inv_area2);
        return PlanePair{a0, gx, gy};
    };
    if (env.prim.iip) {
        __m128d rg[3], ba[3];
        const Vertex* v[3] = {&v0, &v1, &v2};
        for (int i = 0; i < 3; ++i) {
            // The four channels as 32-bit lanes, then two at a time as doubles.
            const __m128i zero = _mm_setzero_si128();
            const __m128i c = _mm_unpacklo_epi16(
                _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v[i]->rgba)), zero), zero);
            rg[i] = _mm_cvtepi32_pd(c);
            ba[i] = _mm_cvtepi32_pd(_mm_shuffle_epi32(c, 0xEE));
        }
        pair(kAttrR, plane_pair(rg[0], rg[1], rg[2]));
        pair(kAttrB, plane_pair(ba[0], ba[1], ba[2]));
    }
    // Z and F are unsigned 32-bit: each as a signed value less 2^31, then
    // 2^31 added back, exactly.
    static_assert(offsetof(Vertex, f) == offsetof(Vertex, z) + 4 && offsetof(Vertex, t) == offsetof(Vertex, s) + 4);
    auto zf = [](const Vertex& w) {
        const __m128i zf32 = _mm_xor_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&w.z)),
                                           _mm_set1_epi32(static_cast<int>(0x80000000u)));
        return _mm_add_pd(_mm_cvtepi32_pd(zf32), _mm_set1_pd(2147483648.0));
    };
    pair(kAttrZ, plane_pair(zf(v0), zf(v1), zf(v2)));
    if (env.prim.tme) {
        if (env.prim.fst) {
            auto uv = [](const Vertex& w) {
                return _mm_set_pd(static_cast<double>(w.v), static_cast<double>(w.u));
            };
            pair(kAttrU, plane_pair(uv(v0), uv(v1), uv(v2)));
        } else {
            auto st = [](const Vertex& w) {
                return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&w.s))));
            };
            auto q = [](const Vertex& w) { return _mm_set1_pd(static_cast<double>(w.q)); };
            pair(kAttrS, plane_pair(st(v0), st(v1), st(v2)));
            pair(kAttrQ, plane_pair(q(v0), q(v1), q(v2)));  // Q in both lanes
        }
    }
}

// Twice the signed area of the triangle with window coordinates (x, y),
// exact as a double: window coordinates have 17 bits at most, so each
// product is below 2^35.
inline double TwiceArea(const s32 (&x)[3], const s32 (&y)[3])
{
    return static_cast<double>(x[1] - x[0]) * (y[2] - y[0]) - static_cast<double>(y[1] - y[0]) * (x[2] - x[0]);
}

}  // namespace

bool SetupTriangleWalkerAndPlanes(const DrawEnv& env, const Vertex* v, s32 px_begin, s32 px_end, s32 py_begin,
                                  s32 py_end, TriangleRowWalker& walker, TrianglePlanes& planes)
{
    if (ActiveSimdLevel() >= SimdLevel::kAvx2)
        return SetupTriangleWalkerAndPlanesAvx2(env, v, px_begin, px_end, py_begin, py_end, walker, planes);
    const s32 x[3] = {WindowX(env, v[0]), WindowX(env, v[1]), WindowX(env, v[2])};
    const s32 y[3] = {WindowY(env, v[0]), WindowY(env, v[1]), WindowY(env, v[2])};
    const double area2 = TwiceArea(x, y);
    if (area2 == 0)
        return false;
    planes.x0 = x[0];
    planes.y0 = y[0];
    WalkerEdge edges[3];
    EdgesAndPlanes<false>(env, v[0], v[1], v[2], x, y, area2, edges,
                          [&](int k, const PlanePair& pp) __attribute__((always_inline)) {
                              switch (k) {
                              case kAttrR: planes.rg = pp; break;
                              case kAttrB: planes.ba = pp; break;
                              case kAttrZ: planes.zf = pp; break;
                              case kAttrQ: planes.q = pp; break;
                              default: planes.st = pp; break;
                              }
                          });
    walker.Place(edges, px_begin, px_end, py_end, py_begin);
    return true;
}

bool SetupTriangle(const DrawEnv& env, const Vertex& v0, const Vertex& v1, const Vertex& v2, TriangleSetup& s)
{
    const s32 x[3] = {WindowX(env, v0), WindowX(env, v1), WindowX(env, v2)};
    const s32 y[3] = {WindowY(env, v0), WindowY(env, v1), WindowY(env, v2)};
    const double area2 = TwiceArea(x, y);
    if (area2 == 0)
        return false;

    // Pixel bounds: sample positions 16 px from ceil(min / 16) to
    // floor(max / 16) (shifts round down).
    const s32 min_x = std::min({x[0], x[1], x[2]}), max_x = std::max({x[0], x[1], x[2]});
    const s32 min_y = std::min({y[0], y[1], y[2]}), max_y = std::max({y[0], y[1], y[2]});
    s.px_begin = std::max(-((-min_x) >> 4), env.scax0);
    s.px_end = std::min((max_x >> 4) + 1, env.scax1 + 1);
    s.py_begin = std::max(-((-min_y) >> 4), env.scay0);
    s.py_end = std::min((max_y >> 4) + 1, env.scay1 + 1);
    if (s.px_begin >= s.px_end || s.py_begin >= s.py_end)
        return false;

    // Q in both lanes of its pair: the second lane's plane is U's, which STQ
    // primitives do not read.
    EdgesAndPlanes<true>(env, v0, v1, v2, x, y, area2, s.edges,
                         [&](int k, const PlanePair& pp) __attribute__((always_inline)) {
                             AttributePlane& p = s.planes[k];
                             _mm_store_sd(&p.a0, pp.a0);
                             _mm_store_sd(&p.gx, pp.gx);
                             _mm_store_sd(&p.gy, pp.gy);
                             p.x0 = x[0];
                             p.y0 = y[0];
                             if (k + 1 < kAttributeCount) {
                                 AttributePlane& q = s.planes[k + 1];
                                 _mm_storeh_pd(&q.a0, pp.a0);
                                 _mm_storeh_pd(&q.gx, pp.gx);
                                 _mm_storeh_pd(&q.gy, pp.gy);
                                 q.x0 = x[0];
                                 q.y0 = y[0];
                             }
                         });
    // Q's value at the first vertex chooses the level of detail of
    // primitives whose Q is constant.
    s.planes[kAttrQ].a0 = v0.q;
    s.q_constant = v0.q == v1.q && v1.q == v2.q;
    s.flat = !env.prim.iip;
    s.flat_color = UnpackColor(v2.rgba);
    return true;
}

void TriangleRowSpan(const TriangleSetup& s, s32 py, s32& begin, s32& end)
{
    // Each edge bounds the row on one side: inside where 16 gx px + k >= 0.
    // The bound is estimated in double precision from the edge's slope and
    // offset (within a hair of the exact quotient -k / 16 gx) and then
    // settled with exact integer tests; bounds well outside the bounding box
    // are not settled at all (an estimate off by a hair there changes
    // nothing, the margin being two pixels).  This avoids 64-bit divisions,
    // which are library calls on this target, three times per row.  Window
    // coordinates are 16-bit, so gx, gy and 16 py fit 32 bits and their
    // products are single multiplications.
    s32 lo = s.px_begin, hi = s.px_end - 1;
    const s32 sample_y = 16 * py;
    for (const EdgeFunction& e : s.edges) {
        const s64 k = static_cast<s64>(static_cast<s32>(e.gy)) * sample_y + e.c;
        if (e.gx == 0) {
            if (k < 0)
                hi = lo - 1;
            continue;
        }
        const s32 g16 = 16 * static_cast<s32>(e.gx);
        auto inside = [&](s32 px) { return static_cast<s64>(g16) * px + k >= 0; };
        const double bound = e.row_slope * sample_y + e.row_offset;
        if (bound <= lo - 2.0 || bound >= hi + 2.0) {
            // Wholly one side of the box: either no limit or an empty row.
            if ((e.gx > 0) == (bound >= hi + 2.0))
                hi = lo - 1;
            continue;
        }
        s32 c = static_cast<s32>(bound);
        if (e.gx > 0) {
            // The first pixel inside.
            while (!inside(c))
                ++c;
            while (inside(c - 1))
                --c;
            lo = std::max(lo, c);
        } else {
            // The last pixel inside.
            while (!inside(c))
                --c;
            while (inside(c + 1))
                ++c;
            hi = std::min(hi, c);
        }
    }
    begin = lo;
    end = std::max(lo, hi + 1);
}

namespace {

// floor(n / g) and its remainder n - g floor(n / g), 0 <= rest < g, for
// |n| < kQuotientLimit and 0 < g < 2^23, from inv_g = 1 / g rounded: n inv_g
// lies within 2^-20 of n / g, so its truncation is the quotient or one off,
// which the remainder shows and one step mends.  No division.
constexpr s64 kQuotientLimit = s64{1} << 30;

inline s32 FloorQuotient(s32 n, s32 g, double inv_g, s32& rest)
{
    s32 q = static_cast<s32>(static_cast<double>(n) * inv_g);
    s32 r = n - q * g;
    if (r < 0) {
        --q;
        r += g;
    } else if (r >= g) {
        ++q;
        r -= g;
    }
    rest = r;
    return q;
}

}  // namespace

template <typename Edge>
inline void TriangleRowWalker::Place(const Edge (&edges)[3], s32 px_begin, s32 px_end, s32 py_end, s32 py)
{
    py_ = py;
    first_row_ = py;
    last_row_ = py_end;
    // Edge E's value at pixel px of the row is 16 gx px + k, k = gy Y + c,
    // and k grows by dk = 16 gy from one row to the next.
    constexpr s64 kLimit = s64{1} << 29;
    const u32 rows = static_cast<u32>(std::max(1, py_end - py));
    // The edges' fields, lane by lane (see bound_ ...): missing edges keep
    // the box's columns, with g 1 and no steps.
    alignas(16) s32 bound[4] = {px_begin, px_begin, 1 - px_end, 1 - px_end};
    alignas(16) s32 rest[4] = {}, g4[4] = {1, 1, 1, 1}, steps[4] = {}, carry[4] = {}, step_rests[4] = {};
    int lefts = 0, rights = 0;
    for (const Edge& e : edges) {
        // Gradients fit 18 bits (see MakeEdge) and 16 py 16 bits.
        const s32 gx = static_cast<s32>(e.gx), gy = static_cast<s32>(e.gy);
        const s64 k = static_cast<s64>(gy) * (16 * py) + e.c;
        const s32 dk = 16 * gy;
        if (gx == 0) {
            // A level edge lets rows through from where k turns non-negative
            // (k growing) or up to where it turns negative.
            if (dk > 0)
                first_row_ = static_cast<s32>(std::max<s64>(first_row_, py + (k >= 0 ? 0 : -FloorDiv(k, dk))));
            else if (k < 0)
                last_row_ = py - 1;
            else if (dk < 0)
                last_row_ = static_cast<s32>(std::min<s64>(last_row_, py + FloorDiv(k, -dk)));
            continue;
        }
        const s32 g = 16 * (gx > 0 ? gx : -gx);
        // floor(dk / g) and its remainder, 0 <= rest < g.
        s32 step_rest;
        const s32 step = FloorQuotient(dk, g, e.inv_g, step_rest);
        // The bound from q = floor(k / g) and the remainder k - g q: the
        // first pixel inside a left edge is ceil(-k / g) = -q, with g bound +
        // k = k - g q its remainder (as k grows the bound falls); the last
        // pixel inside a right edge is q, its remainder k - g q too.
        s64 q;
        s32 r;
        if (k < kQuotientLimit && k > -kQuotientLimit) {
            q = FloorQuotient(static_cast<s32>(k), g, e.inv_g, r);
        } else {
            q = FloorDiv(k, g);
            r = static_cast<s32>(k - g * q);
        }
        const s64 b = gx > 0 ? -q : q;
        // |b| <= kLimit as one unsigned comparison; |step| + 1 and the rows
        // fit 32 bits, so their product is one widening multiplication.
        if (static_cast<u64>(b + kLimit) > static_cast<u64>(2 * kLimit) ||
            u64{static_cast<u32>(std::abs(step) + 1)} * rows > static_cast<u64>(kLimit)) {
            alone_ = true;
            break;
        }
        // Two of one side at most (the third edge bounds the other side).
        const int i = gx > 0 ? lefts++ : 2 + rights++;
        // Right edges' bounds are kept negated: as k grows, every lane
        // falls.
        bound[i] = static_cast<s32>(gx > 0 ? b : -b);
        rest[i] = r;
        g4[i] = g;
        steps[i] = -step;
        carry[i] = -1;
        step_rests[i] = step_rest;
    }
    auto load = [](const s32* a) { return _mm_load_si128(reinterpret_cast<const __m128i*>(a)); };
    bound_ = load(bound);
    rest_ = load(rest);
    g_ = load(g4);
    step_ = load(steps);
    carry_ = load(carry);
    step_rest_ = load(step_rests);
    box_ = _mm_setr_epi32(px_begin, px_begin, 1 - px_end, 1 - px_end);
}

TriangleRowWalker::TriangleRowWalker(const TriangleSetup& s, s32 py)
{
    Place(s.edges, s.px_begin, s.px_end, s.py_end, py);
    if (alone_)
        setup_ = &s;
}

bool SetupLine(const DrawEnv& env, const Vertex& v0, const Vertex& v1, LineSetup& s)
{
    s.x0 = WindowX(env, v0);
    s.y0 = WindowY(env, v0);
    s.x1 = WindowX(env, v1);
    s.y1 = WindowY(env, v1);
    s.x_major = std::abs(s.x1 - s.x0) >= std::abs(s.y1 - s.y0);
    s.first = NearestPixel(s.x_major ? s.x0 : s.y0);
    s.last = NearestPixel(s.x_major ? s.x1 : s.y1);
    if (s.first == s.last)
        return false;
    VertexAttributes(v0, s.a0);
    VertexAttributes(v1, s.a1);
    s.flat = !env.prim.iip;
    s.flat_color = UnpackColor(v1.rgba);
    return true;
}

namespace {

// The triangle's bounding box inside the scissor, as SetupTriangle finds it;
// false when SetupTriangle would find no area or no pixel.  The three
// vertices' coordinates side by side in vector lanes.
bool TriangleBox(const DrawEnv& env, const Vertex* v, PixelBox& box)
{
    static_assert(offsetof(DrawEnv, scax1) == offsetof(DrawEnv, scax0) + 4 &&
                  offsetof(DrawEnv, scay0) == offsetof(DrawEnv, scax0) + 8 &&
                  offsetof(DrawEnv, scay1) == offsetof(DrawEnv, scax0) + 12 && sizeof(PixelBox) == 16 &&
                  offsetof(PixelBox, px_end) == 4 && offsetof(PixelBox, py_begin) == 8 &&
                  offsetof(PixelBox, py_end) == 12);
    __m128i a, c;
    WindowCoordinates(env, v, a, c);
    // No area: (x1 - x0)(y2 - y0) = (y1 - y0)(x2 - x0), exact in double
    // precision (window coordinates have 17 bits at most).
    const __m128i d = _mm_sub_epi32(_mm_unpackhi_epi64(a, c), _mm_unpacklo_epi64(a, a));
    const __m128d products =
        _mm_mul_pd(_mm_cvtepi32_pd(d), _mm_cvtepi32_pd(_mm_shuffle_epi32(d, _MM_SHUFFLE(1, 0, 2, 3))));
    if (_mm_movemask_pd(_mm_cmpeq_pd(products, _mm_shuffle_pd(products, products, 1))) != 0)
        return false;
    auto select = [](__m128i m, __m128i x, __m128i y) {
        return _mm_or_si128(_mm_and_si128(m, x), _mm_andnot_si128(m, y));
    };
    auto min = [&](__m128i x, __m128i y) { return select(_mm_cmpgt_epi32(x, y), y, x); };
    auto max = [&](__m128i x, __m128i y) { return select(_mm_cmpgt_epi32(x, y), x, y); };
    const __m128i lo2 = min(a, c), hi2 = max(a, c);
    const __m128i lo = min(lo2, _mm_shuffle_epi32(lo2, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128i hi = max(hi2, _mm_shuffle_epi32(hi2, _MM_SHUFFLE(1, 0, 3, 2)));
    // The first pixel at or after the least coordinate and one past the last
    // at or before the greatest, x then y, then the scissor's bounds so laid
    // out: the greater of the firsts and the lesser of the ends.
    const __m128i bounds = _mm_add_epi32(_mm_unpacklo_epi64(lo, hi), _mm_setr_epi32(15, 15, 0, 0));
    const __m128i ends = _mm_add_epi32(_mm_srai_epi32(bounds, 4), _mm_setr_epi32(0, 0, 1, 1));
    const __m128i scissor = _mm_add_epi32(
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&env.scax0)), _MM_SHUFFLE(3, 1, 2, 0)),
        _mm_setr_epi32(0, 0, 1, 1));
    const __m128i take = _mm_xor_si128(_mm_cmpgt_epi32(ends, scissor), _mm_setr_epi32(0, 0, -1, -1));
    const __m128i b = select(take, ends, scissor);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&box), _mm_shuffle_epi32(b, _MM_SHUFFLE(3, 1, 2, 0)));
    return (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(_mm_unpackhi_epi64(b, b), b))) & 3) == 3;
}

}  // namespace

namespace {

__attribute__((always_inline)) inline void DrawPrimitiveNow(PrimType type, const DrawEnv& env, LocalMemory& memory, const ClutBuffer& clut, const Vertex* v)
{
    switch (type) {
    case PrimType::kPoint: SetupPoint(env, v[0], memory, clut); return;
    case PrimType::kLine:
    case PrimType::kLineStrip: {
        LineSetup line;
        if (SetupLine(env, v[0], v[1], line))
            RasterizeLine(env, line, memory, clut);
        return;
    }
    case PrimType::kTriangle:
    case PrimType::kTriangleStrip:
    case PrimType::kTriangleFan: {
        // Only the box here: the triangle is set up where it is drawn.
        PixelBox box;
        if (TriangleBox(env, v, box))
            RasterizeTriangleVertices(env, v, box, memory, clut);
        return;
    }
    case PrimType::kSprite: {
        SpriteSetup sprite;
        if (SetupSprite(env, v[0], v[1], sprite))
            RasterizeSprite(env, sprite, memory, clut);
        return;
    }
    case PrimType::kReserved: return;
    }
}

// The pixels a primitive covers inside the scissor (before any test), for
// the draw accounts: a line's pixels along its major axis, a point's one.
u64 CoveredPixels(PrimType type, const DrawEnv& env, const Vertex* v)
{
    switch (type) {
    case PrimType::kPoint: {
        const s32 px = NearestPixel(WindowX(env, v[0])), py = NearestPixel(WindowY(env, v[0]));
        return px >= env.scax0 && px <= env.scax1 && py >= env.scay0 && py <= env.scay1 ? 1 : 0;
    }
    case PrimType::kLine:
    case PrimType::kLineStrip: {
        LineSetup line;
        return SetupLine(env, v[0], v[1], line) ? static_cast<u64>(std::abs(line.last - line.first)) : 0;
    }
    case PrimType::kTriangle:
    case PrimType::kTriangleStrip:
    case PrimType::kTriangleFan: {
        TriangleSetup t;
        u64 pixels = 0;
        if (SetupTriangle(env, v[0], v[1], v[2], t))
            for (s32 py = t.py_begin; py < t.py_end; ++py) {
                s32 begin, end;
                TriangleRowSpan(t, py, begin, end);
                pixels += static_cast<u64>(std::max(0, end - begin));
            }
        return pixels;
    }
    case PrimType::kSprite: {
        SpriteSetup s;
        return SetupSprite(env, v[0], v[1], s)
                   ? static_cast<u64>(s.px_end - s.px_begin) * static_cast<u64>(s.py_end - s.py_begin)
                   : 0;
    }
    case PrimType::kReserved: return 0;
    }
    return 0;
}

// DrawPrimitive with the draw accounts on: the primitive drawn and timed,
// then its pixels counted, untimed.
[[gnu::noinline]] void DrawPrimitiveCounted(PrimType type, const DrawEnv& env, LocalMemory& memory,
                                            const ClutBuffer& clut, const Vertex* v)
{
    StartDrawRecord();
    const u64 start = __rdtsc();
    DrawPrimitiveNow(type, env, memory, clut, v);
    const u64 ticks = __rdtsc() - start;
    RecordDraw(type, env, CoveredPixels(type, env, v), ticks);
}

}  // namespace

void DrawPrimitive(PrimType type, const DrawEnv& env, LocalMemory& memory, const ClutBuffer& clut, const Vertex* v)
{
    if (env.prim.aa1 && !g_aa1_reported) {
        g_aa1_reported = true;
        Trace("gs", "PRIM AA1 (antialiasing) is ignored");
    }
    if (DrawStatsOn()) [[unlikely]] {
        DrawPrimitiveCounted(type, env, memory, clut, v);
        return;
    }
    DrawPrimitiveNow(type, env, memory, clut, v);
}

void ResetSetupReports()
{
    g_aa1_reported = false;
}

}  // namespace console::gs
