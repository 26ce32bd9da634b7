// Runs that draw pixels in some fields only (--gs-pixels-from,
// --gs-pixels-for-kept) leave memory untouched where a field without pixels
// drew.  A field with pixels that reads such memory back as a texture shows
// something no run with pixels shows: right only when the read is the frame
// of the field just before the pixels began (a feedback that fades out over
// the fields drawn ahead of a kept one), wrong when it is a picture kept
// from long before (a frame saved as a texture and shown for many fields).
// UnseenPages keeps, for each page of local memory, the field that last
// wrote it without pixels, for as long as nothing wrote it since.
#pragma once

#include <array>

#include "gs/drawenv.h"
#include "gs/gsmem.h"
#include "gs/regs.h"

namespace console::gs {

class UnseenPages {
public:
    // Forgets every page: memory cleared, or a run starting.
    void Clear();
    // The primitive in `v` (VerticesPerPrimitive(type) vertices) under `env`
    // drew in `field`, with pixels or without them.  Boxes in one frame
    // buffer are gathered and their pages marked together.
    void Drawn(const DrawEnv& env, PrimType type, const Vertex* v, u32 field, bool pixels);
    // A transfer wrote the rectangle [x, x + w) x [y, y + h) of a buffer:
    // from the host (`unseen_source` 0), or copied from memory the field
    // `unseen_source` wrote without pixels.
    void Written(Psm psm, u32 bp, u32 bw, u32 x, u32 y, u32 w, u32 h, u32 unseen_source);
    // The earliest field that wrote, without pixels, memory in the rectangle
    // given; 0 when none did.
    u32 UnseenIn(Psm psm, u32 bp, u32 bw, u32 x, u32 y, u32 w, u32 h);
    // The same for the texels the primitive in `v` may read under `env`.
    u32 TextureUnseen(const DrawEnv& env, PrimType type, const Vertex* v);

private:
    static constexpr u32 kPages = kBlockCount / kPageBlocks;

    // Calls `each` with every page the pixel box [x0, x1] x [y0, y1]
    // (inclusive) of a buffer lies in.
    template <typename Each>
    static void ForPages(Psm psm, u32 bp, u32 bw, u32 x0, u32 x1, u32 y0, u32 y1, Each each);
    void Flush();

    std::array<u32, kPages> unseen_{};
    // The box gathered and the buffer and field it was drawn in.
    struct Pending {
        bool any = false;
        Psm psm = Psm::kCT32;
        u32 bp = 0, bw = 0, field = 0;
        bool pixels = false;
        s32 x0 = 0, x1 = 0, y0 = 0, y1 = 0;  // inclusive
    } pending_;
};

}  // namespace console::gs
