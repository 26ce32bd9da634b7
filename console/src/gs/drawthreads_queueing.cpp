// Queueing sprites and triangles: whether a primitive is queued at all, the
// fences it needs behind the queued work that touches what it reads or
// writes, the texture decoded for it, its job written and sent to its bands.
#include "gs/drawthreads_queue.h"

#include <cstring>

#include "gs/texsample.h"

namespace console::gs {
namespace drawqueue {
namespace {

// What Queue1 works out from a state alone.
struct StateBlocks {
    u64 serial = 0;
    u32 frame_mapping = 0, depth_mapping = 0;
    bool texture_known = false;
    Blocks levels[7];
    u32 count = 0;
};

struct TriangleVertices {
    const Vertex* v;
};

struct SpriteBlocks {
    BlockSet written, read;
    bool listed = false;
};

// Whether a textured sprite reads none of the blocks it writes, block by
// block: its texels then stay as they were while it is drawn, and its rows
// may be drawn in any order.  For a sprite whose texels and pixels share a
// stretch of memory, as one reading its own buffer through another layout.
// Its blocks are those listed in `own`, when they are.
bool ReadsApartFromWrites(const DrawEnv& env, const SpriteSetup& s, const SpriteBlocks* own)
{
    if (own && own->listed)
        return !own->written.Meets(own->read);
    SpriteBlocks all;
    return SpriteBlockSets(env, s, all.written, all.read, kBlockCount) && !all.written.Meets(all.read);
}

// Checks and queues one primitive of box [px0, px1) x [py0, py1).
template <typename Setup>
bool Queue1(JobKind kind, const DrawEnv& env, const Setup& setup, s32 px0, s32 px1, s32 py0, s32 py1,
            LocalMemory& memory, const ClutBuffer& clut, const TargetBlocks* targets = nullptr)
{
    if (ChosenDrawThreads() == 0)
        return false;
    // Anything larger is queued, so that a stream of model triangles spreads
    // over the bands; a small one behind queued work is queued too, which
    // costs less than draining.
    // Triangles sent as vertices cost the sender less than drawing the
    // smallest of them.
    if constexpr (!std::is_same_v<Setup, TriangleVertices>)
        if (static_cast<s64>(px1 - px0) * (py1 - py0) < kSmallPixels && g_queue->Idle())
            return false;
    // A flat sprite costs little more per pixel than storing it: split over
    // workers it gains nothing and waits for them; with nothing queued it is
    // drawn here.
    if constexpr (std::is_same_v<Setup, SpriteSetup>)
        if (!env.prim.tme && g_queue->Idle())
            return false;
    Blocks frame, depth;
    if (targets) {
        // Worked out already when the triangle's writes were noted.
        if (!targets->known)
            return false;
        frame = {targets->frame_lo, targets->frame_hi};
        depth = {targets->depth_lo, targets->depth_hi};
        if (env.depth.used && depth.Overlaps(frame))
            return false;
    } else if (!WrittenBlocks(env, px0, px1, py0, py1, frame, depth)) {
        return false;
    }
    // What follows from the state alone is worked out once per state.
    thread_local StateBlocks cached;
    if (env.serial == 0 || cached.serial != env.serial) {
        cached.serial = env.serial;
        cached.frame_mapping = BufferMapping(env.frame.psm, env.frame.bp, env.frame.bw);
        cached.depth_mapping = BufferMapping(env.depth.psm, env.depth.bp, env.frame.bw);
        cached.texture_known = env.prim.tme && TextureBlocks(env.tex, cached.levels, cached.count);
    }
    const u32 frame_mapping = cached.frame_mapping, depth_mapping = cached.depth_mapping;
    const ClutBuffer& queued_clut = g_queue->ClutFor(clut);
    // A sprite's own blocks, listed once its pages clash with queued work:
    // the clash is looked at again block by block (a buffer converted in
    // place in strips, each reading what the one before left alone), and
    // its blocks are noted one by one.
    // The sets are kilobytes: kept from sprite to sprite, cleared when listed.
    thread_local SpriteBlocks own_blocks;
    SpriteBlocks* own = nullptr;
    auto clashes = [&](auto&& blocks_clash) {
        if constexpr (std::is_same_v<Setup, SpriteSetup>) {
            if (!own) {
                own = &own_blocks;
                own->written.Clear();
                own->read.Clear();
                own->listed = SpriteBlockSets(env, setup, own->written, own->read);
            }
            return !own->listed || blocks_clash(*own);
        }
        return true;
    };
    // The last queued primitive that writes or reads the frame's or Z's pages.
    const auto last_touching_pixels = [&] {
        return std::max({g_queue->LastWrite(frame), g_queue->LastWrite(depth), g_queue->LastRead(frame),
                         g_queue->LastRead(depth)});
    };
    // Queued work writing these pages through other buffers, or reading them,
    // is drawn first: a fence orders it before this primitive.
    if ((g_queue->Dirty(frame, frame_mapping) || g_queue->Dirty(depth, depth_mapping) || g_queue->Read(frame) ||
         g_queue->Read(depth)) &&
        clashes([](const SpriteBlocks& b) {
            return g_queue->BlocksWritten(b.written) || g_queue->BlocksRead(b.written) ||
                   g_queue->BlocksWritten(b.read);
        }))
        g_queue->FenceUntil(last_touching_pixels());
    bool whole = false;
    bool texels_pending = false;
    Blocks sprite_levels[7];
    const Blocks* levels = sprite_levels;
    u32 count = 0;
    if (env.prim.tme) {
        if constexpr (std::is_same_v<Setup, SpriteSetup>) {
            if (!SpriteTextureBlocks(env, setup, sprite_levels, count))
                return false;
        } else {
            if (!cached.texture_known)
                return false;
            levels = cached.levels;
            count = cached.count;
        }
        // Reading its own pixels depends on the order rows are drawn in.
        bool overlap = false;
        for (u32 n = 0; n < count; ++n)
            overlap = overlap || levels[n].Overlaps(frame) || levels[n].Overlaps(depth);
        bool apart = !overlap;
        if constexpr (std::is_same_v<Setup, SpriteSetup>)
            apart = apart || ReadsApartFromWrites(env, setup, own) || SpriteTexelsApartByBytes(env, setup);
        // One that does is drawn whole, in order, by one band between fences,
        // unless nothing is queued (then here).
        if (!apart) {
            if (!std::is_same_v<Setup, SpriteSetup> || g_queue->Idle())
                return false;
            whole = true;
        }
        for (u32 n = 0; n < count && !whole; ++n) {
            // Texels queued work may write: a sprite, or a triangle sent as
            // vertices, reads them once that work is drawn (behind a fence),
            // the triangle from memory rather than from a copy decoded here;
            // another triangle's texture may be decoded here, once that work
            // is drawn.
            if constexpr (std::is_same_v<Setup, SpriteSetup>) {
                if (g_queue->Dirty(levels[n]) &&
                    clashes([](const SpriteBlocks& b) { return g_queue->BlocksWritten(b.read); }))
                    g_queue->FenceUntil(g_queue->LastWrite(levels[n]));
            } else if constexpr (std::is_same_v<Setup, TriangleVertices>) {
                if (const u64 last = g_queue->LastWrite(levels[n])) {
                    texels_pending = true;
                    if (g_queue->Dirty(levels[n]))
                        g_queue->FenceUntil(last);
                }
            } else {
                g_queue->WaitUntilDrawn(g_queue->LastWrite(levels[n]));
            }
        }
    }
    // Drawn whole by one band, it waits for every queued primitive that
    // touches what it reads or writes.
    if (whole) {
        u64 last = last_touching_pixels();
        for (u32 n = 0; n < count; ++n)
            last = std::max(last, g_queue->LastWrite(levels[n]));
        g_queue->FenceUntil(last);
    }
    Job* job;
    if constexpr (std::is_same_v<Setup, TriangleVertices>) {
        DecodedTextureRef decoded;
        if (env.prim.tme && !texels_pending)
            decoded = DecodeTexture(env, memory, clut, setup.v[0].q, *targets,
                                    static_cast<u64>(px1 - px0) * static_cast<u64>(py1 - py0));
        py1 = CoveredRowsEnd(env, setup.v, PixelBox{px0, px1, py0, py1});
        job = &g_queue->Slot();
        job->shared_env = g_queue->SharedEnv(env);
        job->px_begin = px0;
        job->px_end = px1;
        job->decoded = decoded.get();
        job->targets = *targets;
        std::memcpy(job->body.vertices, setup.v, sizeof job->body.vertices);
        g_queue->Pin(std::move(decoded));
    } else if constexpr (std::is_same_v<Setup, TriangleSetup>) {
        DecodedTextureRef decoded;
        if (env.prim.tme)
            decoded = DecodeTexture(env, memory, clut, static_cast<float>(setup.planes[kAttrQ].a0), *targets,
                                    static_cast<u64>(px1 - px0) * static_cast<u64>(py1 - py0));
        job = &g_queue->Slot();
        // Prepared in its room: the record is large.
        TriangleRoom& room = g_queue->TakeTriangleRoom();
        job->body.room = &room;
        TriangleStateRef state;
        if (!PrepareTriangle(env, setup, memory, queued_clut, decoded.get(), *targets, room.triangle, &state)) {
            g_queue->ReturnTriangleRoom();
            return false;
        }
        g_queue->Pin(std::move(decoded));
        g_queue->Pin(std::move(state));
    } else {
        job = &g_queue->Slot();
        SpriteRoom& room = g_queue->TakeSpriteRoom();
        job->body.sprite_room = &room;
        room.env = g_queue->SharedEnv(env);
        room.sprite = setup;
        room.prepared.store(SpriteRoom::kUnprepared, std::memory_order_relaxed);
    }
    Job& j = *job;
    j.kind = whole ? JobKind::kSpriteWhole : kind;
    j.py_begin = py0;
    j.py_end = py1;
    j.memory = &memory;
    j.clut = &queued_clut;
    const bool listed = own && own->listed;
    for (u32 n = 0; n < count; ++n)
        g_queue->MarkRead(levels[n], !listed);
    g_queue->MarkDirty(frame, whole ? Queue::kWholeMapping : frame_mapping, !listed);
    g_queue->MarkDirty(depth, whole ? Queue::kWholeMapping : depth_mapping, !listed);
    if (listed)
        g_queue->NoteBlocks(own->written, own->read);
    if constexpr (std::is_same_v<Setup, SpriteSetup>)
        j.body.sprite_room->bands_left.store(whole ? 1 : py0 < py1 ? Queue::BandsTouched(py0, py1) : 0,
                                             std::memory_order_relaxed);
    g_queue->Send(py0, whole ? py0 + 1 : py1,
                  static_cast<u32>(std::min<s64>(static_cast<s64>(px1 - px0) * (py1 - py0), 1 << 20)));
    return true;
}

}  // namespace
}  // namespace drawqueue

using drawqueue::JobKind;
using drawqueue::Queue1;
using drawqueue::TriangleVertices;

bool QueueSprite(const DrawEnv& env, const SpriteSetup& s, LocalMemory& memory, const ClutBuffer& clut)
{
    // Whether the specialised pipelines take it is found by the band that
    // prepares it (DrawQueuedSprite), not here.
    return Queue1(JobKind::kSprite, env, s, s.px_begin, s.px_end, s.py_begin, s.py_end, memory, clut);
}

bool QueueTriangle(const DrawEnv& env, const TriangleSetup& t, LocalMemory& memory, const ClutBuffer& clut,
                   const TargetBlocks& targets)
{
    return Queue1(JobKind::kTriangle, env, t, t.px_begin, t.px_end, t.py_begin, t.py_end, memory, clut, &targets);
}

bool QueueTriangleVertices(const DrawEnv& env, const Vertex* v, const PixelBox& box, LocalMemory& memory,
                           const ClutBuffer& clut, const TargetBlocks& targets)
{
    return Queue1(JobKind::kVertices, env, TriangleVertices{v}, box.px_begin, box.px_end, box.py_begin, box.py_end,
                  memory, clut, &targets);
}

}  // namespace console::gs
