// The sender's waits: for a slot of the ring, for the first jobs to be
// drawn, and its waking of workers for bands that wait.
#include "gs/drawthreads_sender.h"

namespace console::gs::drawqueue {

void Sender::WaitForSlot()
{
    Advance();
    // Workers asleep since the last look are woken: the sender sends no
    // more until they have drawn.
    if (sent_ - oldest_ >= kQueueSize) {
        Publish();
        WakeAll();
    }
    for (int spin = 0;; ++spin) {
        const u32 word = drawn_word_.load(std::memory_order_seq_cst);
        Advance();
        if (sent_ - oldest_ < kQueueSize)
            break;
        if (!Help() && spin > kSpinsBeforeRest)
            Rest(word);
    }
}

void Sender::WakeForWaitingBands()
{
    if (sleepers_.load(std::memory_order_relaxed) == 0)
        return;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_relaxed) == 0)
        return;
    if (waking_.load(std::memory_order_relaxed) && ++looks_while_waking_ < kLooksWhileWaking)
        return;
    looks_while_waking_ = 0;
    if (const u32 waiting = BandsWaiting()) {
        // None woken (the sleepers were leaving): none to wait for.
        waking_.store(true, std::memory_order_relaxed);
        if (Wake(wake_word_, static_cast<int>(waiting)) <= 0)
            waking_.store(false, std::memory_order_relaxed);
    }
}

bool Sender::Help()
{
    Publish();
    bool helped = false;
    for (Band& band : bands_)
        if (band.head.load(std::memory_order_relaxed) != band.tail.load(std::memory_order_relaxed))
            helped = TryDraw(band, kSender) || helped;
    return helped;
}

void Sender::WaitFor(u64 count)
{
    Advance();
    if (oldest_ >= count)
        return;
    Publish();
    WakeAll();
    for (int spin = 0;; ++spin) {
        const u32 word = drawn_word_.load(std::memory_order_seq_cst);
        Advance();
        if (oldest_ >= count)
            return;
        if (!Help() && spin > kSpinsBeforeRest)
            Rest(word);
    }
}

}  // namespace console::gs::drawqueue
