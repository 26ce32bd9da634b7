// The queue the entry points share: the layers below it (the bands and
// their workers, the sender's side of the ring, the records jobs point to,
// the page marks) with what ties them together, fences and drains, the
// number of the last queued job to touch a stretch of memory, and runs of
// triangles queued with no more checks.  One queue exists while workers
// draw (g_queue); none when the calling thread draws everything.
#pragma once

#include <algorithm>
#include <memory>

#include "gs/drawthreads.h"
#include "gs/drawthreads_marks.h"
#include "gs/raster.h"
#include "gs/transfer.h"

namespace console::gs::drawqueue {

class Queue final : public PageMarks {
public:
    using PageMarks::PageMarks;
    // The workers draw what is queued before they stop.
    ~Queue();

    // Queues a fence: what is queued after it is drawn after everything
    // queued before it, in every band, without the sender waiting.  The
    // pages marked so far are forgotten for ordering queued work, and kept
    // for what the sender itself reads or writes (last_write_ ...) until
    // the work that touches them is drawn.
    void Fence();

    // Queues a fence that only the first `count` primitives hold back: no
    // band goes past it before every band has drawn those, and what was
    // queued after them is not waited for.  None when they are drawn
    // already; a whole fence when `count` is everything queued.  Pages no
    // primitive past the first `count` touches are unmarked.
    void FenceUntil(u64 count);

    // For what the sender reads or writes itself: the number of primitives
    // after which no queued one writes `b` (or reads it as texels) once
    // those are drawn; 0 when none does.
    u64 LastWrite(const Blocks& b) const
    {
        return LastOf(last_write_, b, run_.frame.Overlaps(b) || run_.depth.Overlaps(b));
    }
    u64 LastRead(const Blocks& b) const
    {
        bool run = false;
        for (u32 n = 0; n < run_.key.count; ++n)
            run = run || run_.key.levels[n].Overlaps(b);
        return LastOf(last_read_, b, run);
    }

    // Waits until the first `count` primitives are drawn (none when 0);
    // then pages no primitive still queued touches are unmarked, so that
    // what is queued next need not be ordered behind them.
    void WaitUntilDrawn(u64 count)
    {
        if (count == 0)
            return;
        WaitFor(count);
        FoldRun();
        ForgetUntil(oldest_);
    }

    // Waits until every queued primitive is drawn; the marks are all let go.
    void Drain();

    // Queues `upload`, which writes blocks `written` of `memory`, behind a
    // fence for the primitives queued before that touch those blocks (see
    // QueueUpload); those queued after that touch them are fenced behind it.
    void Upload(LocalMemory& memory, const TransferUnit::WholeUpload& upload, const Blocks& written);

    // Waits for the queued primitives that may write blocks [lo, hi).
    void WaitForWrites(const Blocks& b) { WaitUntilDrawn(LastWrite(b)); }

    // A run of triangles sent as vertices in one state: the frame and Z
    // blocks of `box` (a union of their boxes) are noted as written, in
    // memory and here, and the texture was found apart from them and from
    // queued writes.  While nothing else notes a write or drains, a triangle
    // of the same state whose box lies inside is queued with no more checks.
    bool QueueInRun(const DrawEnv& env, const Vertex* v, const PixelBox& box, LocalMemory& memory,
                    const ClutBuffer& clut);

    // Lets go of the run's records once the primitives queued with them are
    // drawn.
    void EndRun()
    {
        FoldRun();
        Pin(run_.env);
        Pin(run_.decoded);
        run_ = Run{};
    }

private:
    u64 LastOf(const std::array<u64, kPages>& last, const Blocks& b, bool in_run) const
    {
        if (b.hi <= b.lo)
            return 0;
        u64 count = in_run ? run_last_ : 0;
        const auto [first, end] = PagesOf(b);
        for (u32 page = first; page < end; ++page)
            count = std::max(count, last[page]);
        return count > oldest_ ? count : 0;
    }
    static void NoteLast(std::array<u64, kPages>& last, const Blocks& b, u64 count)
    {
        if (b.hi <= b.lo)
            return;
        const auto [first, end] = PagesOf(b);
        for (u32 page = first; page < end; ++page)
            last[page] = std::max(last[page], count);
    }
    // Notes the run's triangles queued so far on the pages it touches.
    void FoldRun()
    {
        if (run_.serial == 0)
            return;
        NoteLast(last_write_, run_.frame, run_last_);
        NoteLast(last_write_, run_.depth, run_last_);
        for (u32 n = 0; n < run_.key.count; ++n)
            NoteLast(last_read_, run_.key.levels[n], run_last_);
    }

    // What a run's checks follow from in its state: the buffers it writes
    // and the blocks its texture may read.
    struct RunKey {
        u32 frame_mapping = 0, depth_mapping = 0;
        bool depth_used = false;
        u32 count = 0;
        Blocks levels[7] = {};
        bool operator==(const RunKey& o) const
        {
            if (frame_mapping != o.frame_mapping || depth_mapping != o.depth_mapping ||
                depth_used != o.depth_used || count != o.count)
                return false;
            for (u32 n = 0; n < count; ++n)
                if (levels[n].lo != o.levels[n].lo || levels[n].hi != o.levels[n].hi)
                    return false;
            return true;
        }
    };
    struct Run {
        u64 serial = 0;
        const LocalMemory* memory = nullptr;
        const ClutBuffer* clut = nullptr;
        u64 generation = 0;  // the CLUT's
        u32 q_bits = 0;      // Q, when the level of detail follows it
        u64 marks = 0;       // marks_ and memory's stamp when the box was noted
        u64 stamp = 0;
        RunKey key;
        // Its texture is still written by queued work: no copy is decoded.
        bool texels_pending = false;
        PixelBox box{};
        Blocks frame, depth;  // of box
        TargetBlocks targets;
        std::shared_ptr<const DrawEnv> env;
        DecodedTextureRef decoded;
    };
    Run run_;
    u64 run_last_ = 0;  // sent_ once the run's last triangle was queued
    // The state last found unable to run (its texture lies in its targets,
    // or a buffer is not one stretch of memory): its triangles take the
    // checked path.
    u64 refused_serial_ = 0;

    // False when the state cannot run: a texture level runs past memory.
    static bool MakeRunKey(const DrawEnv& env, RunKey& key);
    // Takes in `box` (inside which the run's box must lie, for a run going
    // on) and notes the blocks it adds; false, with nothing noted, when the
    // checked path must drain first, or (`refused`) cannot queue in a run.
    bool Cover(const DrawEnv& env, const PixelBox& box, LocalMemory& memory, bool grow, bool& refused);
};

// The draw threads chosen (-1: not yet) and their queue.
extern int g_threads;
extern std::unique_ptr<Queue> g_queue;

// DrawThreads, inlined where each primitive asks it.
inline int ChosenDrawThreads()
{
    if (g_threads < 0)
        SetDrawThreads(DefaultDrawThreads());
    return g_threads;
}

// One past the last row of `box` the triangle (v[0], v[1], v[2]) may cover.
// A last row lying exactly at the lowest vertex's height holds no pixel: its
// only samples in the triangle are that vertex or a level bottom edge, and
// of the edges meeting at the lowest vertex one is a level bottom edge or a
// right edge (the inside on its left), either of which drops the samples
// on it.  The band of such a row is spared the triangle.
inline s32 CoveredRowsEnd(const DrawEnv& env, const Vertex* v, const PixelBox& box)
{
    const s32 max_y = static_cast<s32>(std::max({v[0].y, v[1].y, v[2].y})) - static_cast<s32>(env.ofy);
    const bool on_row = (max_y & 15) == 0 && box.py_end == (max_y >> 4) + 1 && box.py_end - 1 > box.py_begin;
    return on_row ? box.py_end - 1 : box.py_end;
}

}  // namespace console::gs::drawqueue
