// The draw threads' entry points: choosing the number of workers, draining,
// running work beside the drawing, and the waits of what draws or reads
// local memory on the calling thread.
//
// The rest, one concept a file: what a job is (drawthreads_job.h) and the
// records it points to (drawthreads_rooms.h, drawthreads_records.h); which
// blocks jobs touch (drawthreads_blocks.*) and the page marks
// (drawthreads_marks.h); the bands and their workers (drawthreads_bands.*);
// the sender's side of the ring (drawthreads_sender.*); the queue tying
// them together (drawthreads_queue.h), its fences and drains
// (drawthreads_fences.cpp) and runs of triangles (drawthreads_runs.cpp);
// queueing sprites and triangles (drawthreads_queueing.cpp); transfers
// (drawthreads_transfers.cpp).  The queue's classes are layers, each built on
// the one before: DrawBands, Sender, JobRecords, PageMarks, Queue.
#include "gs/drawthreads.h"

#include <pthread.h>

#include <algorithm>
#include <thread>

#include "core/config.h"
#include "core/png.h"
#include "gs/drawthreads_queue.h"

namespace console::gs {
namespace drawqueue {

int g_threads = -1;  // not chosen yet
std::unique_ptr<Queue> g_queue;

}  // namespace drawqueue

using namespace drawqueue;

void SetDrawThreads(int n)
{
    // A forked child (a death test) has none of the workers: the queue is
    // drained before the fork and forgotten in the child, which starts its
    // own when it draws.
    static const bool at_fork = pthread_atfork(
        [] { DrainDrawQueue(); }, nullptr,
        [] {
            (void)g_queue.release();
            g_threads = -1;
        }) == 0;
    (void)at_fork;
    n = std::clamp(n, 0, kMaxThreads);
    if (n == g_threads)
        return;
    g_queue.reset();
    g_threads = n;
    if (n > 0)
        g_queue = std::make_unique<Queue>(n);
}

int DefaultDrawThreads()
{
    if (HasOption("gs-threads"))
        return static_cast<int>(GetInt("gs-threads", 0));  // 0..8, as the options check
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()) - 1, 0, kMaxThreads);
}

int DrawThreads()
{
    return ChosenDrawThreads();
}

void DrainDrawQueue()
{
    if (g_queue)
        g_queue->Drain();
}

void RunBesideDrawing(u32 parts, void (*fn)(void* context, u32 part), void* context)
{
    if (!g_queue || parts < 2) {
        for (u32 part = 0; part < parts; ++part)
            fn(context, part);
        return;
    }

    const DrawTask task{fn, context, std::min(parts, DrawTask::kMostParts)};
    g_queue->RunBeside(task);
    for (u32 part = DrawTask::kMostParts; part < parts; ++part)
        fn(context, part);
}

u32 Crc32OnDrawThreads(std::span<const u8> data)
{
    // Pieces of a few tens of kilobytes at least: a smaller one costs more
    // to hand out than to read.
    constexpr size_t kPieces = 16, kLeast = 32 * 1024;
    if (!g_queue || data.size() < kPieces * kLeast)
        return Crc32(data);
    const size_t piece = (data.size() + kPieces - 1) / kPieces;
    u32 crcs[kPieces];
    RunBesideDrawing(kPieces, [&](u32 part) {
        const size_t at = std::min(data.size(), part * piece);
        crcs[part] = Crc32(data.subspan(at, std::min(piece, data.size() - at)));
    });
    u32 crc = crcs[0];
    for (size_t part = 1; part < kPieces; ++part) {
        const size_t at = std::min(data.size(), part * piece);
        crc = Crc32Combine(crc, crcs[part], std::min(piece, data.size() - at));
    }

    return crc;
}

namespace {

// Drains the queue unless a primitive writing `targets` and reading `levels`
// may be drawn on the calling thread while the queued ones are drawn.
void WaitToDrawHere(const TargetBlocks& targets, const Blocks* levels, u32 count)
{
    if (!g_queue || g_queue->Idle())
        return;
    if (!targets.known) {
        g_queue->Drain();
        return;
    }

    // The queued work that touches them is waited for.
    const Blocks frame{targets.frame_lo, targets.frame_hi}, depth{targets.depth_lo, targets.depth_hi};
    u64 last = std::max({g_queue->LastWrite(frame), g_queue->LastWrite(depth), g_queue->LastRead(frame),
                         g_queue->LastRead(depth)});
    for (u32 n = 0; n < count; ++n)
        last = std::max(last, g_queue->LastWrite(levels[n]));
    g_queue->WaitUntilDrawn(last);
}

}  // namespace

void WaitToDrawSpriteHere(const DrawEnv& env, const SpriteSetup& sprite, const TargetBlocks& targets)
{
    if (!g_queue)
        return;
    Blocks levels[7];
    u32 count = 0;
    if (env.prim.tme && !SpriteTextureBlocks(env, sprite, levels, count)) {
        g_queue->Drain();
        return;
    }

    WaitToDrawHere(targets, levels, count);
}

void WaitToDrawTriangleHere(const DrawEnv& env, const TargetBlocks& targets)
{
    if (!g_queue)
        return;
    Blocks levels[7];
    u32 count = 0;
    if (env.prim.tme && !TextureBlocks(env.tex, levels, count)) {
        g_queue->Drain();
        return;
    }

    WaitToDrawHere(targets, levels, count);
}

void WaitForWritesTo(u32 block_lo, u32 block_hi)
{
    if (!g_queue)
        return;
    if (block_hi > kBlockCount) {
        g_queue->WaitForWrites({0, block_hi - kBlockCount});
        block_hi = kBlockCount;
    }

    g_queue->WaitForWrites({block_lo, block_hi});
}

bool TextureApartFromTargets(const DrawEnv& env, s32 px0, s32 px1, s32 py0, s32 py1)
{
    Blocks frame, depth, levels[7];
    u32 count;
    if (!WrittenBlocks(env, px0, px1, py0, py1, frame, depth) || !TextureBlocks(env.tex, levels, count))
        return false;
    for (u32 n = 0; n < count; ++n)
        if (levels[n].Overlaps(frame) || levels[n].Overlaps(depth))
            return false;
    return true;
}

}  // namespace console::gs
