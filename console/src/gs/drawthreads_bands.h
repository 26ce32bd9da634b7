// The bands and their workers.  The screen is cut into kBandCount
// interleaved bands of rows; each band is a list of the numbers of the jobs
// that touch its rows, appended by the sender and drawn in order by
// whoever holds it (a worker, or the sender while it waits), so every pixel
// sees the primitives that touch it in the order they were sent.  Workers
// look for bands with work and nobody drawing them, sleep when there is
// none for a while, and wake one another as work spreads; a fence holds a
// band until every band has drawn what the fence holds back.  Work run
// beside the drawing (RunBesideDrawing) is handed out to idle workers too.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <emmintrin.h>

#include "gs/drawthreads_job.h"
#include "gs/drawthreads_rooms.h"

namespace console::gs::drawqueue {

// Sleeping and waking on a word, with no lock between the two: a sleeper
// sleeps only while the word still holds what it read before looking for
// work, and a waker changes the word first.
static_assert(sizeof(std::atomic<u32>) == sizeof(u32) && std::atomic<u32>::is_always_lock_free);

inline void SleepOn(std::atomic<u32>& word, u32 seen, long nanoseconds)
{
    timespec timeout{};
    timeout.tv_nsec = nanoseconds;
#ifdef SYS_futex_time64
    constexpr long kFutex = sizeof(timeout.tv_sec) == 8 ? SYS_futex_time64 : SYS_futex;
#else
    constexpr long kFutex = SYS_futex;
#endif
    syscall(kFutex, reinterpret_cast<u32*>(&word), FUTEX_WAIT_PRIVATE, seen, &timeout, nullptr, 0);
}

// Both give how many sleepers were woken.
inline long WakeSleepersOn(std::atomic<u32>& word, int count)
{
    return syscall(SYS_futex, reinterpret_cast<u32*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

inline long Wake(std::atomic<u32>& word, int count)
{
    word.fetch_add(1, std::memory_order_seq_cst);
    return WakeSleepersOn(word, count);
}

// Work run beside the drawing (RunBesideDrawing): fn(context, part) for
// each part.
struct DrawTask {
    // Parts past this many run on the calling thread alone.
    static constexpr u32 kMostParts = 0xFFFF;
    void (*fn)(void*, u32);
    void* context;
    u32 parts;
};

// One band: the numbers of the queued primitives that touch its rows,
// appended by the sender and drawn in order by whoever holds `busy`.  Its
// drawer is a worker's number, or kMaxThreads for the sender.
struct alignas(64) Band {
    std::atomic<u32> tail{0};  // entries published
    alignas(64) std::atomic<u32> head{0};  // entries drawn
    std::atomic<bool> busy{false};
    std::atomic<u32> drawer{kMaxThreads};  // the thread that drew it last
    alignas(64) u32 entries[kQueueSize];
};

// The records a queue works on.  They are megabytes and the draw thread
// count changes often in tests, so the last queue's are kept for the next.
struct BandStorage {
    std::array<Job, kQueueSize> jobs;
    std::array<TriangleRoom, kTriangleRooms> rooms;
    std::array<SpriteRoom, kSpriteRooms> sprite_rooms;
    std::array<Band, kBandCount> bands;

    // The records the last queue left, their bands emptied, or new ones.
    static std::unique_ptr<BandStorage> Take();
    // Keeps a stopped queue's records for the next.
    static void Keep(std::unique_ptr<BandStorage> storage);

private:
    static inline BandStorage* spare_ = nullptr;
};

class DrawBands {
public:
    // Starts `workers` threads drawing the bands.
    explicit DrawBands(int workers);

    // Runs the task's parts here and on workers free of bands while the
    // queued drawing goes on (RunBesideDrawing).  The parts are handed out
    // from one word: the run's number above, the parts and the next part
    // to take below; a worker takes one by changing the word from what it
    // read, so a word of an earlier run takes nothing.
    void RunBeside(const DrawTask& task)
    {
        side_task_ = task;
        side_done_.store(0, std::memory_order_relaxed);
        const u64 run = (side_word_.load(std::memory_order_relaxed) >> kSideRunShift) + 1;
        side_word_.store(run << kSideRunShift | u64{task.parts} << kSidePartsShift, std::memory_order_release);
        WakeAll();
        while (RunSidePart()) {
        }
        while (side_done_.load(std::memory_order_acquire) != task.parts)
            _mm_pause();
    }

protected:
    // How long an idle worker looks for more work before it sleeps (long
    // while work comes back soon, see Work), and sleeps before it looks
    // again unwoken.  A program running flat out leaves the workers idle
    // for a millisecond or two at each field's start, while it works out
    // the field; one held to real time sleeps there too, and a look as long
    // as that would only burn processor.
    static constexpr int kSpinMicroseconds = 5;
    static constexpr int kLongSpinMicroseconds = 2000;
    static constexpr int kPacedLongSpinMicroseconds = 300;
    static constexpr std::chrono::milliseconds kPacedWithin{100};
    static constexpr long kSleepNanoseconds = 2'000'000;
    // How many times a waiting sender looks at the bands before it rests,
    // and how long it rests at most.
    static constexpr int kSpinsBeforeRest = 64;
    static constexpr long kRestNanoseconds = 50'000;
    // The screen is shared by a fixed number of interleaved bands of 2^4
    // rows, whatever the number of workers: any worker draws any band that
    // has work and nobody is drawing, so a worker that is slow or without a
    // processor holds up one band rather than a share of the screen.
    static constexpr u32 kBands = kBandCount;
    static constexpr u32 kBandRows = 1u << kBandShift;

    // The sender's number as a band's drawer; workers are numbered from 0.
    static constexpr u32 kSender = kMaxThreads;

    static u32 BandOf(s32 y) { return (static_cast<u32>(y) >> kBandShift) % kBands; }

    // Stops the workers once the sender has seen every band drawn, and keeps
    // the records for the next queue.
    void StopWorkers();

    template <int kWrite>
    static void Prefetch(const Job& j)
    {
        const char* record = reinterpret_cast<const char*>(&j);
        if constexpr (kWrite) {
            if (g_prefetch_for_write) {
                for (size_t at = 0; at < sizeof(Job); at += 64)
                    asm volatile("prefetchw %0" : : "m"(record[at]));
            } else {
                for (size_t at = 0; at < sizeof(Job); at += 64)
                    __builtin_prefetch(record + at, 1);
            }
        } else {
            for (size_t at = 0; at < sizeof(Job); at += 64)
                __builtin_prefetch(record + at, 0);
        }
    }

    // The sender, waiting for bands others draw, sleeps until a worker
    // draws a primitive (`each_primitive`) or finishes a band after it read
    // `word` (workers change it then), or a short while passes.  The first
    // worker to see it resting wakes it.  A drain waits for whole bands: a
    // wake for each primitive would only have it look at bands still being
    // drawn, and cost their drawers a system call each.
    void Rest(u32 word, bool each_primitive = true)
    {
        resting_.store(each_primitive ? kRestingForPrimitive : kRestingForBand, std::memory_order_seq_cst);
        SleepOn(drawn_word_, word, kRestNanoseconds);
        resting_.store(kAwake, std::memory_order_relaxed);
    }

    // Wakes every sleeping worker, for a wait or a drain: work published
    // before is seen.
    void WakeAll()
    {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (sleepers_.load(std::memory_order_relaxed) != 0)
            Wake(wake_word_, workers_);
    }

    // Draws what band `band` has queued unless someone else is drawing it;
    // true when this call drew something.
    bool TryDraw(Band& band, u32 drawer);

    // Prepares the first sprite queued to `band` within a few entries after
    // `at` (before `tail`) that no band has begun preparing; false when
    // there is none before the next fence (or what is drawn behind fences).
    // Nothing queued between the two writes what the later one reads
    // without a fence between them, so it may be prepared before this band
    // draws the earlier, as the first band to reach it would.
    bool PrepareAhead(const Band& band, u32 at, u32 tail);

    // The triangle the sender prepared for `j`'s bands.
    static void PrefetchPrepared(const Job& j)
    {
        if (j.kind == JobKind::kTriangle) {
            const char* record = reinterpret_cast<const char*>(&j.body.room->triangle);
            for (size_t at = 0; at < sizeof(PreparedTriangle); at += 64)
                __builtin_prefetch(record + at, 0);
        }
    }

    // Whether every band has drawn all it holds before fence `j`.
    bool FenceReached(const Job& j) const
    {
        for (u32 b = 0; b < kBands; ++b)
            if (static_cast<s32>(bands_[b].head.load(std::memory_order_acquire) - j.body.fence_at[b]) < 0)
                return false;
        return true;
    }

    void Work(int index);

    // A worker just woken wakes another sleeper when more bands wait than
    // it will take: workers wake one another as work spreads over the
    // bands, rather than the sender paying for each wake.
    void PassWakeOn();

    // Whether a run beside the drawing has parts nobody has taken.
    bool SidePartsLeft() const
    {
        const u64 word = side_word_.load(std::memory_order_relaxed);
        return (word & kSidePartMask) < ((word >> kSidePartsShift) & kSidePartMask);
    }

    // Takes and runs a part of the run beside the drawing; false when none
    // was left.  The run's function is read once a part of it is taken:
    // the caller of RunBeside waits for that part, so it stays as it is.
    bool RunSidePart();

    // Bands holding work that nobody is drawing.
    u32 BandsWaiting() const
    {
        u32 n = 0;
        for (const Band& band : bands_)
            n += band.head.load(std::memory_order_relaxed) != band.tail.load(std::memory_order_relaxed) &&
                 !band.busy.load(std::memory_order_relaxed);
        return n;
    }

    // Changes whenever workers may find more to draw: work published, or a
    // fence passed.  Both counts are kept modulo 2^32: a word this target
    // stores and loads whole, with no wait for the stores before it.
    u32 Progress() const
    {
        return produced_.load(std::memory_order_seq_cst) + released_.load(std::memory_order_seq_cst);
    }

    const int workers_;
    std::unique_ptr<BandStorage> storage_;
    std::array<Job, kQueueSize>& jobs_;
    std::array<TriangleRoom, kTriangleRooms>& rooms_;
    std::array<SpriteRoom, kSpriteRooms>& sprite_rooms_;
    std::array<Band, kBands>& bands_;
    std::vector<std::thread> threads_;
    alignas(64) std::atomic<u32> produced_{0};
    alignas(64) std::atomic<int> sleepers_{0};
    alignas(64) std::atomic<u32> released_{0};  // fences passed
    // The run beside the drawing (RunBeside): its word, which only the
    // caller sets and takers step, its parts done, the task.
    static constexpr u32 kSidePartsShift = 16, kSideRunShift = 32;
    static constexpr u64 kSidePartMask = DrawTask::kMostParts;
    alignas(64) std::atomic<u64> side_word_{0};
    std::atomic<u32> side_done_{0};
    DrawTask side_task_{};
    alignas(64) std::atomic<u32> wake_word_{0};  // changed by each wake
    // A wake has been asked for and no sleeper has run since: the sender
    // does not ask again meanwhile.
    std::atomic<bool> waking_{false};
    alignas(64) std::atomic<u32> drawn_word_{0};  // changed as bands are drawn
    // Whether the sender sleeps on it, and for what.
    enum : u32 { kAwake, kRestingForBand, kRestingForPrimitive };
    std::atomic<u32> resting_{kAwake};
    std::atomic<bool> stop_{false};
};

}  // namespace console::gs::drawqueue
