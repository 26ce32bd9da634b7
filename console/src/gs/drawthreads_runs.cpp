// Runs of triangles: a stream of triangles sent as vertices in one state
// has its frame and Z blocks noted once for the union of their boxes, and
// its texture found apart from them once; each triangle inside is then
// queued with no more checks than whether the state, memory, CLUT and marks
// are still those the run was found with.
#include "gs/drawthreads_queue.h"

#include <bit>

namespace console::gs {
namespace drawqueue {

bool Queue::MakeRunKey(const DrawEnv& env, RunKey& key)
{
    key = RunKey{};
    key.frame_mapping = BufferMapping(env.frame.psm, env.frame.bp, env.frame.bw);
    key.depth_used = env.depth.used;
    if (env.depth.used)
        key.depth_mapping = BufferMapping(env.depth.psm, env.depth.bp, env.frame.bw);
    return !env.prim.tme || TextureBlocks(env.tex, key.levels, key.count);
}

bool Queue::Cover(const DrawEnv& env, const PixelBox& box, LocalMemory& memory, bool grow, bool& refused)
{
    refused = true;
    if (box.px_begin < 0 || box.py_begin < 0 || box.px_begin >= box.px_end || box.py_begin >= box.py_end)
        return false;
    Blocks frame, depth;
    if (!WrittenBlocks(env, box.px_begin, box.px_end, box.py_begin, box.py_end, frame, depth))
        return false;
    const RunKey& key = run_.key;
    for (u32 n = 0; n < key.count; ++n)
        if (key.levels[n].Overlaps(frame) || key.levels[n].Overlaps(depth))
            return false;
    refused = false;
    // Only the blocks not noted yet are checked and noted: a box inside
    // another has its blocks inside the other's.
    Blocks frame_new[2] = {frame, {}}, depth_new[2] = {depth, {}};
    grow = grow && frame.lo <= run_.frame.lo && frame.hi >= run_.frame.hi && depth.lo <= run_.depth.lo &&
           depth.hi >= run_.depth.hi;
    if (grow) {
        frame_new[0] = {frame.lo, std::min(frame.hi, run_.frame.lo)};
        frame_new[1] = {std::max(frame.lo, run_.frame.hi), frame.hi};
        depth_new[0] = {depth.lo, std::min(depth.hi, run_.depth.lo)};
        depth_new[1] = {std::max(depth.lo, run_.depth.hi), depth.hi};
    }
    // Work queued through other buffers, or reading these pages, is drained
    // by the checked path.
    for (int i = 0; i < 2; ++i)
        if (Dirty(frame_new[i], key.frame_mapping) || Dirty(depth_new[i], key.depth_mapping) || Read(frame_new[i]) ||
            Read(depth_new[i]))
            return false;
    // Texels queued work may still write are read once it is drawn (a fence
    // has ordered it before), from memory: no copy is decoded here meanwhile.
    bool texels_pending = grow && run_.texels_pending;
    if (!grow)
        for (u32 n = 0; n < key.count; ++n) {
            if (Dirty(key.levels[n]))
                return false;
            texels_pending = texels_pending || LastWrite(key.levels[n]) != 0;
        }
    for (int i = 0; i < 2; ++i) {
        if (frame_new[i].lo < frame_new[i].hi)
            memory.NoteWrite(frame_new[i].lo, frame_new[i].hi);
        if (depth_new[i].lo < depth_new[i].hi)
            memory.NoteWrite(depth_new[i].lo, depth_new[i].hi);
        MarkDirty(frame_new[i], key.frame_mapping);
        MarkDirty(depth_new[i], key.depth_mapping);
    }
    if (!grow)
        for (u32 n = 0; n < key.count; ++n)
            MarkRead(key.levels[n]);
    run_.texels_pending = texels_pending;
    run_.box = box;
    run_.frame = frame;
    run_.depth = depth;
    run_.targets = TargetBlocks{true, frame.lo, frame.hi, depth.lo, depth.hi};
    run_.marks = marks_;
    run_.stamp = memory.Stamp();
    return true;
}

namespace {

// Writes the record of a triangle queued as vertices to `slot` past the
// caches, as StreamRecord would the record made whole, each 16 bytes put
// together in registers: a record made on the stack first is read back in
// pieces that straddle the stores that made it, and each such read waits
// for them to leave the store buffer.
inline void StreamVerticesRecord(Job& slot, s32 py_begin, s32 py_end, s32 px_begin, s32 px_end, LocalMemory* memory,
                                 const ClutBuffer* clut, const DrawEnv* shared_env, const DecodedTexture* decoded,
                                 const TargetBlocks& targets, const Vertex* v)
{
    static_assert(offsetof(Job, kind) == 0 && offsetof(Job, followers) == 2 && offsetof(Job, py_begin) == 4 &&
                  offsetof(Job, py_end) == 8 && offsetof(Job, px_begin) == 12 && offsetof(Job, px_end) == 16 &&
                  offsetof(Job, targets) == 20 && offsetof(TargetBlocks, known) == 0 &&
                  offsetof(TargetBlocks, frame_lo) == 4 && offsetof(TargetBlocks, depth_lo) == 12 &&
                  sizeof(TargetBlocks) == 20 && offsetof(Job, memory) == 40 && offsetof(Job, clut) == 48 &&
                  offsetof(Job, shared_env) == 56 && offsetof(Job, decoded) == 64 && offsetof(Job, body) == 72 &&
                  sizeof(Vertex) * 3 == 120);
    static_assert(sizeof(JobKind) == 1 && std::is_trivially_copyable_v<TargetBlocks>);
    auto word = [](auto w) { return static_cast<int>(w); };
    // A link's 8 bytes: the address, widened (zero above a 4-byte one).
    auto link = [](const void* p) { return static_cast<long long>(reinterpret_cast<uintptr_t>(p)); };
    auto pair = [](u32 lo, u32 hi) { return static_cast<long long>((u64{hi} << 32) | lo); };
    auto* to = reinterpret_cast<__m128i*>(&slot);
    // The kind in the first byte and no followers; the padding byte zero, as
    // are the three after the targets' flag.
    _mm_stream_si128(to, _mm_setr_epi32(word(JobKind::kVertices), py_begin, py_end, px_begin));
    _mm_stream_si128(to + 1, _mm_setr_epi32(px_end, word(targets.known), word(targets.frame_lo),
                                            word(targets.frame_hi)));
    _mm_stream_si128(to + 2, _mm_set_epi64x(link(memory), pair(targets.depth_lo, targets.depth_hi)));
    _mm_stream_si128(to + 3, _mm_set_epi64x(link(shared_env), link(clut)));
    const auto* from = reinterpret_cast<const unsigned char*>(v);
    _mm_stream_si128(to + 4, _mm_unpacklo_epi64(_mm_set_epi64x(0, link(decoded)),
                                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from))));
    for (int i = 0; i < 7; ++i)
        _mm_stream_si128(to + 5 + i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 8 + 16 * i)));
}

}  // namespace

bool Queue::QueueInRun(const DrawEnv& env, const Vertex* v, const PixelBox& box, LocalMemory& memory,
                       const ClutBuffer& clut)
{
    Run& r = run_;
    const ClutBuffer& queued_clut = ClutFor(clut);
    const u32 q_bits = env.prim.tme && env.tex.lod_matters && !env.prim.fst ? std::bit_cast<u32>(v[0].q) : 0u;
    // The CLUT's generation is read where it lies rather than kept: a 64-bit
    // value kept on the stack is stored as two words and read back whole,
    // which waits for every store before it to leave the store buffer (the
    // records just written, to lines the workers read).
    bool same = r.marks == marks_ && r.stamp == memory.Stamp() && r.memory == &memory && r.clut == &queued_clut &&
                r.generation == clut.Generation() && r.q_bits == q_bits;
    if (same && r.serial != env.serial) {
        // A new state writing the same buffers and reading the same blocks
        // goes on with the run; its texture is found again.
        if (env.serial == refused_serial_)
            return false;
        RunKey key;
        same = MakeRunKey(env, key) && key == r.key;
        if (same) {
            Pin(r.env);
            Pin(r.decoded);
            r.decoded.reset();
            r.env = SharedEnvRef(env);
            r.serial = env.serial;
        }
    }
    if (!same || box.px_begin < r.box.px_begin || box.px_end > r.box.px_end || box.py_begin < r.box.py_begin ||
        box.py_end > r.box.py_end) {
        bool refused = false;
        bool covered = false;
        if (same) {
            // The box grows to take this one in.
            const PixelBox grown{std::min(box.px_begin, r.box.px_begin), std::max(box.px_end, r.box.px_end),
                                 std::min(box.py_begin, r.box.py_begin), std::max(box.py_end, r.box.py_end)};
            covered = Cover(env, grown, memory, true, refused);
        }
        if (!covered) {
            // A new run, from this box alone.
            if (env.serial == refused_serial_)
                return false;
            EndRun();
            if (!MakeRunKey(env, r.key))
                refused = true;
            else
                covered = Cover(env, box, memory, false, refused);
            if (!covered) {
                if (refused)
                    refused_serial_ = env.serial;
                EndRun();
                return false;
            }
            r.serial = env.serial;
            r.memory = &memory;
            r.clut = &queued_clut;
            r.generation = clut.Generation();
            r.q_bits = q_bits;
            r.env = SharedEnvRef(env);
        }
    }
    const s64 pixels = static_cast<s64>(box.px_end - box.px_begin) * (box.py_end - box.py_begin);
    if (env.prim.tme && !r.decoded && !r.texels_pending)
        r.decoded = DecodeTexture(env, memory, clut, v[0].q, r.targets, static_cast<u64>(pixels));
    const s32 py_end = CoveredRowsEnd(env, v, box);
    Job& j = SlotToStream();
    StreamVerticesRecord(j, box.py_begin, py_end, box.px_begin, box.px_end, &memory, &queued_clut, r.env.get(),
                         r.decoded.get(), r.targets, v);
    SendVertices(j, box.py_begin, py_end, static_cast<u32>(std::min<s64>(pixels, kRunPublishPixels)));
    run_last_ = sent_;
    return true;
}

}  // namespace drawqueue

bool QueueTriangleInRun(const DrawEnv& env, const Vertex* v, const PixelBox& box, LocalMemory& memory,
                        const ClutBuffer& clut)
{
    using drawqueue::g_queue;
    return g_queue && g_queue->QueueInRun(env, v, box, memory, clut);
}

}  // namespace console::gs
