// The records too large for a job, which jobs point to: a triangle the
// sender prepared, a sprite's state, set-up and the plan the first band to
// reach it makes for all, and an upload's data.  Each room is taken again
// once the job that last took it is drawn (see Sender::TakeRoom).
#pragma once

#include <atomic>
#include <vector>

#include "gs/drawthreads_job.h"
#include "gs/raster.h"

namespace console::gs::drawqueue {

// Records too large to keep for every queued primitive: a triangle prepared
// once for all the bands it touches, and a sprite's state and set-up.  The
// queue holds fewer of these than primitives; each is reused once the
// primitive that last took it is drawn (the sender keeps, apart from the
// rooms, the number of that primitive plus one: the workers write the rooms).
struct TriangleRoom {
    TriangleStateRef prepared_state;
    PreparedTriangle triangle;
};
struct UploadRoom {
    Psm psm = Psm::kCT32;
    u32 bp = 0, bw = 0;
    Rect rect;
    std::vector<u8> bytes;
};

struct SpriteRoom {
    const DrawEnv* env;  // the queue's shared copy, kept while the sprite is queued
    SpriteSetup sprite;
    // The first band to draw the sprite prepares it here for all of them.
    enum : u32 { kUnprepared, kPreparing, kPrepared, kLeft };
    std::atomic<u32> prepared{kUnprepared};
    SpritePlanPtr plan;
    // Bands yet to draw it: the room may be taken again at 0, without a
    // look at every band's progress.
    std::atomic<u32> bands_left{0};
};

}  // namespace console::gs::drawqueue
