// The bands drawn: what a worker does with each kind of job, how it finds
// a band to draw, and when it sleeps.
#include "gs/drawthreads_bands.h"

#include <pthread.h>
#include <sched.h>

#include "core/scheduler.h"
#include "gs/raster.h"

namespace console::gs::drawqueue {
namespace {

// Sets up and draws the rows of `rows` of a triangle queued as vertices.
void DrawVertices(const Job& j, const RowBands& rows)
{
    PreparedTriangle p;
    if (PrepareTriangleVertices(*j.shared_env, j.body.vertices, j.px_begin, j.px_end, j.py_begin, j.py_end, *j.memory,
                                *j.clut, j.decoded, j.targets, p)) {
        DrawPreparedTriangle(p, rows);
        return;
    }
    // Only triangles the pipelines take are queued (see raster.cpp); the
    // few whose rows need a whole set-up take one.
    TriangleSetup t;
    if (SetupTriangle(*j.shared_env, j.body.vertices[0], j.body.vertices[1], j.body.vertices[2], t) &&
        PrepareTriangle(*j.shared_env, t, *j.memory, *j.clut, j.decoded, j.targets, p, nullptr))
        DrawPreparedTriangle(p, rows);
}

// Prepares the sprite of `room` for every band unless a band has begun
// to: true when this call prepared it.  `state` is where it stands then.
bool PrepareQueuedSprite(SpriteRoom& room, LocalMemory& memory, const ClutBuffer& clut, u32& state)
{
    state = room.prepared.load(std::memory_order_acquire);
    if (state != SpriteRoom::kUnprepared ||
        !room.prepared.compare_exchange_strong(state, SpriteRoom::kPreparing, std::memory_order_acq_rel))
        return false;
    if (!room.plan)
        room.plan = MakeSpritePlan();
    state = PrepareSprite(*room.env, room.sprite, memory, clut, *room.plan) ? SpriteRoom::kPrepared : SpriteRoom::kLeft;
    room.prepared.store(state, std::memory_order_release);
    return true;
}

// Draws the rows of `rows` of a queued sprite.  The first band to reach it
// prepares it for all, or finds that the specialised pipelines leave it to
// the per-pixel path; a band finding it being prepared elsewhere prepares
// the sprites queued after it meanwhile (`prepare_ahead`, false when there
// is none left to prepare), so that a run of sprites over every band (a
// full-screen pass drawn in strips) is prepared by the bands in turn rather
// than each waiting for each.  Having waited a while, it sets the sprite up
// for itself.
template <typename PrepareAhead>
void DrawQueuedSprite(SpriteRoom& room, LocalMemory& memory, const ClutBuffer& clut, const RowBands& rows,
                      PrepareAhead&& prepare_ahead)
{
    u32 state;
    PrepareQueuedSprite(room, memory, clut, state);
    constexpr int kSpins = 4096;
    for (int spin = 0; state == SpriteRoom::kPreparing && spin < kSpins; ++spin) {
        if (!prepare_ahead())
            _mm_pause();
        state = room.prepared.load(std::memory_order_acquire);
    }
    if (state == SpriteRoom::kPrepared)
        DrawPreparedSprite(*room.plan, rows);
    else if (state == SpriteRoom::kLeft || !DrawSpriteSpecialised(*room.env, room.sprite, memory, clut, rows))
        DrawSpriteRows(*room.env, room.sprite, memory, clut, rows);
}

}  // namespace

std::unique_ptr<BandStorage> BandStorage::Take()
{
    if (!spare_)
        return std::make_unique<BandStorage>();
    std::unique_ptr<BandStorage> storage(spare_);
    spare_ = nullptr;
    for (Band& band : storage->bands) {
        band.tail.store(0, std::memory_order_relaxed);
        band.head.store(0, std::memory_order_relaxed);
        band.busy.store(false, std::memory_order_relaxed);
        band.drawer.store(kMaxThreads, std::memory_order_relaxed);
    }
    return storage;
}

void BandStorage::Keep(std::unique_ptr<BandStorage> storage)
{
    delete spare_;
    spare_ = storage.release();
}

DrawBands::DrawBands(int workers)
    : workers_(workers), storage_(BandStorage::Take()), jobs_(storage_->jobs), rooms_(storage_->rooms),
      sprite_rooms_(storage_->sprite_rooms), bands_(storage_->bands)
{
    for (int i = 0; i < workers_; ++i)
        threads_.emplace_back([this, i] { Work(i); });
}

void DrawBands::StopWorkers()
{
    stop_.store(true, std::memory_order_seq_cst);
    Wake(wake_word_, workers_);
    for (auto& t : threads_)
        t.join();
    for (TriangleRoom& room : rooms_)
        room.prepared_state.reset();
    BandStorage::Keep(std::move(storage_));
}

bool DrawBands::TryDraw(Band& band, u32 drawer)
{
    if (band.busy.load(std::memory_order_relaxed) || band.busy.exchange(true, std::memory_order_acquire))
        return false;
    if (band.drawer.load(std::memory_order_relaxed) != drawer)
        band.drawer.store(drawer, std::memory_order_relaxed);
    const u32 index = static_cast<u32>(&band - bands_.data());
    const RowBands rows{kBandShift, kBands, index};
    u32 head = band.head.load(std::memory_order_relaxed);
    bool drew = false, fenced = false;
    for (u32 tail = band.tail.load(std::memory_order_acquire); head != tail && !fenced;
         tail = band.tail.load(std::memory_order_acquire)) {
        for (; head != tail; ++head) {
            Job& j = jobs_[band.entries[head % kQueueSize] % kQueueSize];
            // The sender wrote the next records, and another band may
            // have prepared the next triangle: they are fetched while
            // this one is drawn.
            if (head + 1 != tail) {
                if (head + 2 != tail)
                    Prefetch<0>(jobs_[band.entries[(head + 2) % kQueueSize] % kQueueSize]);
                PrefetchPrepared(jobs_[band.entries[(head + 1) % kQueueSize] % kQueueSize]);
            }
            if (j.kind == JobKind::kFence) {
                // Two bands arriving at once each see the other's head:
                // the last to arrive goes on.
                std::atomic_thread_fence(std::memory_order_seq_cst);
                if (!FenceReached(j)) {
                    fenced = true;
                    break;
                }
                // Bands waiting at it may go on: workers asleep look again.
                released_.fetch_add(1, std::memory_order_seq_cst);
                WakeAll();
            } else if (j.kind == JobKind::kVertices) {
                DrawVertices(j, rows);
                const u32 number = band.entries[head % kQueueSize];
                for (u32 f = 1; f <= j.followers; ++f) {
                    if (f + 1 < j.followers)
                        Prefetch<0>(jobs_[(number + f + 2) % kQueueSize]);
                    DrawVertices(jobs_[(number + f) % kQueueSize], rows);
                }
            } else if (j.kind == JobKind::kUpload) {
                const UploadRoom& up = *j.body.upload_room;
                j.memory->DrawRect(up.psm, up.bp, up.bw, up.rect, up.bytes);
            } else if (j.kind == JobKind::kSprite) {
                DrawQueuedSprite(*j.body.sprite_room, *j.memory, *j.clut, rows,
                                 [&] { return PrepareAhead(band, head, tail); });
                j.body.sprite_room->bands_left.fetch_sub(1, std::memory_order_release);
            } else if (j.kind == JobKind::kSpriteWhole) {
                SpriteRoom& room = *j.body.sprite_room;
                if (!DrawSpriteSpecialised(*room.env, room.sprite, *j.memory, *j.clut, RowBands{}))
                    DrawSpriteRows(*room.env, room.sprite, *j.memory, *j.clut, RowBands{});
                room.bands_left.fetch_sub(1, std::memory_order_release);
            } else {
                DrawPreparedTriangle(j.body.room->triangle, rows);
            }
            band.head.store(head + 1, std::memory_order_release);
            drew = true;
            // A sender waiting for this primitive looks again now
            // rather than when the band is done.
            if (resting_.load(std::memory_order_relaxed) == kRestingForPrimitive &&
                resting_.exchange(kAwake) != kAwake)
                Wake(drawn_word_, 1);
        }
    }
    band.busy.store(false, std::memory_order_release);
    if (drew) {
        drawn_word_.fetch_add(1, std::memory_order_seq_cst);
        if (resting_.load(std::memory_order_seq_cst) != kAwake && resting_.exchange(kAwake) != kAwake)
            WakeSleepersOn(drawn_word_, 1);
    }
    return drew;
}

bool DrawBands::PrepareAhead(const Band& band, u32 at, u32 tail)
{
    constexpr u32 kLookAhead = 32;
    for (u32 e = at + 1; e != tail && e - at <= kLookAhead; ++e) {
        Job& j = jobs_[band.entries[e % kQueueSize] % kQueueSize];
        if (j.kind == JobKind::kFence || j.kind == JobKind::kUpload || j.kind == JobKind::kSpriteWhole)
            return false;
        if (j.kind == JobKind::kSprite &&
            j.body.sprite_room->prepared.load(std::memory_order_relaxed) == SpriteRoom::kUnprepared) {
            u32 state;
            if (PrepareQueuedSprite(*j.body.sprite_room, *j.memory, *j.clut, state))
                return true;
        }
    }
    return false;
}

void DrawBands::Work(int index)
{
    // A worker woken does not take the processor from the thread that
    // woke it (the sender, most often, which every band waits for) when
    // there are more threads to run than processors.
    const sched_param batch{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
    // Workers look at the bands from different places, so that they
    // rarely reach for the same one.
    const u32 first = static_cast<u32>(index) * kBands / static_cast<u32>(workers_);
    using Clock = std::chrono::steady_clock;
    // Since when nothing was found to draw, and whether to look for
    // long before sleeping: yes while work has come back soon after the
    // worker ran out of it (a frame drawn, drained, and the next begun),
    // so that it is not woken, late, for each; no once it has slept
    // long, so that idle spells between rarer work cost no processor.
    bool idle = false, look_long = false;
    Clock::time_point idle_since{};
    for (;;) {
        const u32 seen = Progress();
        bool drew = false;
        while (RunSidePart())
            drew = true;
        // The bands this worker drew last come first: their rows'
        // frame and Z lines may still be in its processor's cache.
        for (int pass = 0; pass < 2 && !drew; ++pass)
            for (u32 k = 0; k < kBands; ++k) {
                Band& band = bands_[(first + k) % kBands];
                if (band.head.load(std::memory_order_relaxed) != band.tail.load(std::memory_order_acquire) &&
                    (pass == 1 || band.drawer.load(std::memory_order_relaxed) == static_cast<u32>(index)))
                    drew = TryDraw(band, static_cast<u32>(index)) || drew;
            }
        if (drew) {
            idle = false;
            continue;
        }
        if (!idle) {
            idle = true;
            idle_since = Clock::now();
        }
        // Primitives usually come in runs: look again for a while before
        // sleeping.
        u32 available = seen;
        const bool paced =
            idle_since.time_since_epoch() - std::chrono::nanoseconds(LastRealTimeSleep()) < kPacedWithin;
        const auto long_spin =
            std::chrono::microseconds(paced ? kPacedLongSpinMicroseconds : kLongSpinMicroseconds);
        const auto until = idle_since + (look_long ? long_spin : std::chrono::microseconds(kSpinMicroseconds));
        for (int spin = 1; available == seen && !SidePartsLeft(); ++spin) {
            _mm_pause();
            available = Progress();
            if ((spin & 63) == 0 && Clock::now() > until)
                break;
        }
        if (available != seen || SidePartsLeft())
            continue;
        // Sleeps unless work came meanwhile; a sender that publishes
        // after this count is raised sees it and changes the word.
        const u32 word = wake_word_.load(std::memory_order_seq_cst);
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        if (Progress() == seen && !SidePartsLeft() && !stop_.load(std::memory_order_seq_cst))
            SleepOn(wake_word_, word, kSleepNanoseconds);
        sleepers_.fetch_sub(1, std::memory_order_seq_cst);
        look_long = Clock::now() - idle_since < long_spin;
        // A wake under way is over once a sleeper runs.
        if (waking_.load(std::memory_order_relaxed))
            waking_.store(false, std::memory_order_relaxed);
        PassWakeOn();
        if (stop_.load(std::memory_order_seq_cst))
            return;
    }
}

void DrawBands::PassWakeOn()
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_relaxed) == 0 || waking_.load(std::memory_order_relaxed) ||
        BandsWaiting() < 2)
        return;
    waking_.store(true, std::memory_order_relaxed);
    if (Wake(wake_word_, 1) <= 0)
        waking_.store(false, std::memory_order_relaxed);
}

bool DrawBands::RunSidePart()
{
    u64 word = side_word_.load(std::memory_order_acquire);
    for (;;) {
        const u32 next = static_cast<u32>(word & kSidePartMask);
        if (next >= ((word >> kSidePartsShift) & kSidePartMask))
            return false;
        if (side_word_.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel)) {
            side_task_.fn(side_task_.context, next);
            side_done_.fetch_add(1, std::memory_order_release);
            return true;
        }
    }
}

}  // namespace console::gs::drawqueue
