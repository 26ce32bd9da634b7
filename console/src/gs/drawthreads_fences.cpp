// Fences and drains: a fence queued to every band orders what follows it
// after what it holds back, the sender going on; a drain, and the queue's
// end, wait for everything.
#include "gs/drawthreads_queue.h"

namespace console::gs::drawqueue {

Queue::~Queue()
{
    // The workers finish what is queued: the calling thread may be
    // leaving the process, its per-thread drawing caches already gone.
    Publish();
    while (!Idle()) {
        WakeAll();
        std::this_thread::yield();
    }
    StopWorkers();
}

void Queue::Fence()
{
    FoldRun();
    Job& j = Slot();
    j.kind = JobKind::kFence;
    for (u32 b = 0; b < kBands; ++b)
        j.body.fence_at[b] = tails_[b];
    Send(0, static_cast<s32>(kBands * kBandRows), 0);
    writer_.fill(0);
    read_.fill(0);
    written_blocks_.Clear();
    read_blocks_.Clear();
    ++marks_;
}

void Queue::FenceUntil(u64 count)
{
    if (count == 0)
        return;
    FoldRun();
    Advance();
    if (count > oldest_) {
        if (count >= sent_) {
            Fence();
            return;
        }
        Job& j = Slot();
        j.kind = JobKind::kFence;
        for (u32 b = 0; b < kBands; ++b)
            j.body.fence_at[b] = EntriesBefore(b, count);
        Send(0, static_cast<s32>(kBands * kBandRows), 0);
    }
    ForgetUntil(std::max(count, oldest_));
}

void Queue::Drain()
{
    Publish();
    if (!Idle())
        WakeAll();
    // A band whose worker is asleep, or is drawing other bands, is drawn
    // here; only a band being drawn elsewhere is waited for.
    for (int spin = 0;; ++spin) {
        const u32 word = drawn_word_.load(std::memory_order_seq_cst);
        bool pending = false, helped = false;
        for (Band& band : bands_) {
            if (band.head.load(std::memory_order_acquire) == tails_[&band - bands_.data()])
                continue;
            pending = true;
            helped = TryDraw(band, kSender) || helped;
        }
        if (!pending)
            break;
        if (!helped && spin > kSpinsBeforeRest)
            Rest(word, false);
    }
    oldest_ = sent_;
    writer_.fill(0);
    read_.fill(0);
    written_blocks_.Clear();
    read_blocks_.Clear();
    ++marks_;
    pinned_.clear();
    pinned_sweep_at_ = kPinnedSweep;
}

}  // namespace console::gs::drawqueue
