#include "gs/unseen.h"

#include <algorithm>
#include <cstdint>

#include "gs/texsample.h"

namespace console::gs {

void UnseenPages::Clear()
{
    unseen_.fill(0);
    pending_ = Pending{};
}

template <typename Each>
void UnseenPages::ForPages(Psm psm, u32 bp, u32 bw, u32 x0, u32 x1, u32 y0, u32 y1, Each each)
{
    const Layout& layout = LayoutOf(psm);
    const u32 across = std::max<u32>(PagesAcross(layout, bw), 1);
    for (u32 py = y0 >> layout.page_shift_y; py <= y1 >> layout.page_shift_y; ++py)
        for (u32 px = x0 >> layout.page_shift_x; px <= x1 >> layout.page_shift_x; ++px) {
            // A base off a page boundary puts each page of the buffer across
            // two of memory.
            const u32 block = bp + (py * across + px) * kPageBlocks;
            each((block / kPageBlocks) % kPages);
            if (block % kPageBlocks != 0)
                each((block / kPageBlocks + 1) % kPages);
        }
}

void UnseenPages::Flush()
{
    if (!pending_.any)
        return;
    const Pending p = pending_;
    pending_.any = false;
    const u32 mark = p.pixels ? 0 : p.field;
    ForPages(p.psm, p.bp, p.bw, static_cast<u32>(p.x0), static_cast<u32>(p.x1), static_cast<u32>(p.y0),
             static_cast<u32>(p.y1), [&](u32 page) { unseen_[page] = mark; });
}

void UnseenPages::Drawn(const DrawEnv& env, PrimType type, const Vertex* v, u32 field, bool pixels)
{
    // Nothing written to the frame: every bit masked, or a test that fails
    // every pixel and keeps the frame.
    if (env.frame.fbmsk == 0xFFFFFFFFu ||
        (env.ate && env.atst == AlphaTest::kNever && env.afail != AlphaFail::kFbOnly &&
         env.afail != AlphaFail::kRgbOnly))
        return;
    const int n = VerticesPerPrimitive(type);
    if (n == 0)
        return;
    s32 x0 = INT32_MAX, x1 = INT32_MIN, y0 = INT32_MAX, y1 = INT32_MIN;
    for (int i = 0; i < n; ++i) {
        const s32 x = static_cast<s32>(v[i].x) - static_cast<s32>(env.ofx);
        const s32 y = static_cast<s32>(v[i].y) - static_cast<s32>(env.ofy);
        x0 = std::min(x0, x >> 4);
        x1 = std::max(x1, (x + 15) >> 4);
        y0 = std::min(y0, y >> 4);
        y1 = std::max(y1, (y + 15) >> 4);
    }
    x0 = std::max(x0, env.scax0);
    x1 = std::min(x1, env.scax1);
    y0 = std::max(y0, env.scay0);
    y1 = std::min(y1, env.scay1);
    if (x0 > x1 || y0 > y1 || x1 < 0 || y1 < 0)
        return;
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    Pending& p = pending_;
    if (p.any && p.psm == env.frame.psm && p.bp == env.frame.bp && p.bw == env.frame.bw && p.field == field &&
        p.pixels == pixels) {
        p.x0 = std::min(p.x0, x0);
        p.x1 = std::max(p.x1, x1);
        p.y0 = std::min(p.y0, y0);
        p.y1 = std::max(p.y1, y1);
        return;
    }
    Flush();
    p = Pending{true, env.frame.psm, env.frame.bp, env.frame.bw, field, pixels, x0, x1, y0, y1};
}

void UnseenPages::Written(Psm psm, u32 bp, u32 bw, u32 x, u32 y, u32 w, u32 h, u32 unseen_source)
{
    Flush();
    if (w == 0 || h == 0)
        return;
    ForPages(psm, bp, bw, x, x + w - 1, y, y + h - 1, [&](u32 page) { unseen_[page] = unseen_source; });
}

u32 UnseenPages::UnseenIn(Psm psm, u32 bp, u32 bw, u32 x, u32 y, u32 w, u32 h)
{
    Flush();
    u32 earliest = 0;
    if (w == 0 || h == 0)
        return 0;
    ForPages(psm, bp, bw, x, x + w - 1, y, y + h - 1, [&](u32 page) {
        const u32 f = unseen_[page];
        if (f != 0 && (earliest == 0 || f < earliest))
            earliest = f;
    });
    return earliest;
}

u32 UnseenPages::TextureUnseen(const DrawEnv& env, PrimType type, const Vertex* v)
{
    const TextureEnv& tex = env.tex;
    const u32 levels = tex.mmin >= 2 ? std::min<u32>(tex.mxl, 6) + 1 : 1;
    u32 earliest = 0;
    for (u32 n = 0; n < levels; ++n) {
        const u32 tw = tex.tw > n ? tex.tw - n : 0, th = tex.th > n ? tex.th - n : 0;
        // The largest texel coordinate the wrap modes give.
        const auto limit = [](u32 mode, u32 size_log2, u32 min, u32 max) {
            switch (mode) {
            case kWrapRepeat:
            case kWrapClamp: return (1u << size_log2) - 1;
            case kWrapRegionClamp: return std::max(min, max);
            default: return min | max;
            }
        };
        u32 u0 = 0, u1 = limit(tex.wms, tw, tex.minu >> n, tex.maxu >> n);
        u32 v0 = 0, v1 = limit(tex.wmt, th, tex.minv >> n, tex.maxv >> n);
        // A sprite addressed by UV and clamped reads the texels between its
        // corners' (and the next, for the filter), not the whole texture:
        // the case of a frame shown as a texture.
        if (n == 0 && levels == 1 && type == PrimType::kSprite && env.prim.fst && tex.wms == kWrapClamp &&
            tex.wmt == kWrapClamp) {
            u0 = std::min({v[0].u, v[1].u}) >> 4;
            v0 = std::min({v[0].v, v[1].v}) >> 4;
            u1 = std::min(u1, (std::max({v[0].u, v[1].u}) >> 4) + 1);
            v1 = std::min(v1, (std::max({v[0].v, v[1].v}) >> 4) + 1);
            u0 = std::min(u0, u1);
            v0 = std::min(v0, v1);
        }
        const u32 f = UnseenIn(tex.psm, tex.level_tbp[n], tex.level_tbw[n], u0, v0, u1 - u0 + 1, v1 - v0 + 1);
        if (f != 0 && (earliest == 0 || f < earliest))
            earliest = f;
    }
    return earliest;
}

}  // namespace console::gs
