// What the triangle set-ups of setup.cpp and setup_vectors.cpp share.
#pragma once

#include <emmintrin.h>

#include <cstddef>

#include "gs/drawenv.h"
#include "gs/setup.h"

namespace console::gs {

// The window coordinates of a triangle's vertices side by side in vector
// lanes: x0 y0 x1 y1 in `a`, x2 y2 twice in `c`.
inline __attribute__((always_inline)) void WindowCoordinates(const DrawEnv& env, const Vertex* v, __m128i& a,
                                                             __m128i& c)
{
    static_assert(offsetof(Vertex, y) == offsetof(Vertex, x) + 4 &&
                  offsetof(DrawEnv, ofy) == offsetof(DrawEnv, ofx) + 4);
    auto load2 = [](const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); };
    const __m128i offset = _mm_unpacklo_epi64(load2(&env.ofx), load2(&env.ofx));
    a = _mm_sub_epi32(_mm_unpacklo_epi64(load2(&v[0].x), load2(&v[1].x)), offset);
    c = _mm_sub_epi32(_mm_unpacklo_epi64(load2(&v[2].x), load2(&v[2].x)), offset);
}

}  // namespace console::gs
