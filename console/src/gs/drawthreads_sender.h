// The sender's side of the ring, and its handing of jobs to the bands.
// The thread that sends primitives takes the next slot of the ring (waiting,
// and drawing bands itself, only when the ring is full), writes the job,
// and appends its number to each band its rows touch.  What it sends is
// shown to the workers a few jobs at a time (Publish), and sleeping workers
// are woken for bands that wait; `oldest_` follows the first job some band
// has yet to draw, which is how the sender knows what is drawn without the
// workers counting jobs.  The rooms jobs point to are taken here too, each
// once the job that last took it is drawn.
#pragma once

#include "gs/drawthreads_bands.h"

namespace console::gs::drawqueue {

class Sender : public DrawBands {
public:
    using DrawBands::DrawBands;

    // The slot of the next primitive, once every band has drawn the one it
    // held; meanwhile the sender draws bands no worker is drawing.
    __attribute__((always_inline)) Job& Slot()
    {
        if (sent_ - oldest_ >= kQueueSize)
            WaitForSlot();
        // The record a few primitives on is fetched for writing meanwhile:
        // the bands last read it, on other processors.
        Prefetch<1>(jobs_[(sent_ + kPrefetchJobs) % kQueueSize]);
        Job& j = jobs_[sent_ % kQueueSize];
        j.followers = 0;
        return j;
    }

    static constexpr u64 kPrefetchJobs = 16;

    // The slot of the next primitive, for a record written whole by
    // StreamRecord: neither fetched nor touched here.
    __attribute__((always_inline)) Job& SlotToStream()
    {
        if (sent_ - oldest_ >= kQueueSize)
            WaitForSlot();
        return jobs_[sent_ % kQueueSize];
    }

    // Writes `record` to `slot` past the caches.  A slot was last read by
    // the workers, on other processors; storing to it through the cache
    // would first take its lines back from them, and the sender's stores
    // queue behind each such wait.  Publish orders these stores before the
    // counts that show them.
    static void StreamRecord(Job& slot, const Job& record)
    {
        static_assert(sizeof(Job) % 16 == 0 && alignof(Job) % 16 == 0);
        auto* to = reinterpret_cast<__m128i*>(&slot);
        const auto* from = reinterpret_cast<const __m128i*>(&record);
        for (size_t i = 0; i < sizeof(Job) / 16; ++i)
            _mm_stream_si128(to + i, _mm_load_si128(from + i));
    }

    // The next room, for the primitive about to be sent, once the primitive
    // that held it is drawn; meanwhile the sender draws as in Slot.
    TriangleRoom& TakeTriangleRoom() { return TakeRoom(rooms_, room_until_, rooms_taken_); }
    SpriteRoom& TakeSpriteRoom() { return TakeRoom(sprite_rooms_, sprite_room_until_, sprite_rooms_taken_); }

    // Gives back the triangle room just taken, the primitive not being sent.
    void ReturnTriangleRoom()
    {
        --rooms_taken_;
        room_until_[rooms_taken_ % kTriangleRooms] = 0;
    }

    // Whether rows [y0, y1) lie in more than one band.
    static bool SeveralBands(s32 y0, s32 y1)
    {
        return (static_cast<u32>(y0) >> kBandShift) != (static_cast<u32>(y1 - 1) >> kBandShift);
    }

    // Publishes the primitive in the slot to the bands of rows [y0, y1).
    // Sleeping workers are woken every few primitives rather than at each
    // (a wake is a system call); they also wake by themselves after a short
    // while, and a drain wakes them at once.
    // Pixels are the box's, clamped: only a count towards publishing.
    // `in_run`: a triangle of a run (see Sent).
    __attribute__((always_inline)) void Send(s32 y0, s32 y1, u32 pixels, bool in_run = false)
    {
        CloseBatch();
        if (y0 < y1) {
            const u32 first = static_cast<u32>(y0) >> kBandShift;
            const u32 count = BandsTouched(y0, y1);
            last_band_ = first % kBands;
            for (u32 i = 0, b = first % kBands; i < count; ++i, b = (b + 1) % kBands) {
                // The entries a few lines on are fetched for writing: the
                // band's drawer last read them.
                PrefetchForWrite(&bands_[b].entries[(tails_[b] + 32) % kQueueSize]);
                bands_[b].entries[tails_[b]++ % kQueueSize] = static_cast<u32>(sent_);
                unpublished_bands_ |= 1u << b;
            }
            undrawn_bands_ |= unpublished_bands_;
        }
        Sent(pixels, in_run);
    }

    // The bands Send gives rows [y0, y1) to (y0 < y1): each band once, all
    // of them when the rows go round.
    static u32 BandsTouched(s32 y0, s32 y1)
    {
        const u32 first = static_cast<u32>(y0) >> kBandShift, last = static_cast<u32>(y1 - 1) >> kBandShift;
        return std::min(last - first + 1, kBands);
    }

    // Sends the triangle in the slot (queued as vertices, touching rows
    // [y0, y1), y0 < y1) as a follower of the one before when that one is
    // not published yet and goes to the same bands; otherwise as Send, the
    // triangle then taking followers.
    __attribute__((always_inline)) void SendVertices(Job& j, s32 y0, s32 y1, u32 pixels)
    {
        const u32 first = static_cast<u32>(y0) >> kBandShift, last = static_cast<u32>(y1 - 1) >> kBandShift;
        if (batch_ && first == batch_first_ && last == batch_last_ && batch_followers_ < kMaxFollowers) {
            ++batch_followers_;
            Sent(pixels, true);
            return;
        }
        Send(y0, y1, pixels, true);
        if (published_ != sent_) {
            batch_ = &j;
            batch_followers_ = 0;
            batch_first_ = first;
            batch_last_ = last;
        }
    }

    // Triangles of a run cost the sender so little that it shows them
    // less often (see kRunPublishJobs).
    __attribute__((always_inline)) void Sent(u32 pixels, bool in_run = false)
    {
        ++sent_;
        unpublished_pixels_ += pixels;
        unwoken_pixels_ += pixels;
        if (sent_ - published_ >= (in_run ? kRunPublishJobs : kPublishJobs) ||
            unpublished_pixels_ >= (in_run ? kRunPublishPixels : kPublishPixels))
            Publish();
    }

    // Shows the workers what was queued since the last time.  Done for a
    // few primitives at once: the counts are read by every worker, and each
    // change takes their cache lines from them.
    void Publish()
    {
        if (published_ == sent_)
            return;
        // What the workers may see takes no more followers.
        CloseBatch();
        // The records streamed since the last time are seen before the counts.
        _mm_sfence();
        for (u32 bits = unpublished_bands_; bits != 0; bits &= bits - 1) {
            const u32 b = static_cast<u32>(__builtin_ctz(bits));
            bands_[b].tail.store(tails_[b], std::memory_order_release);
        }
        unpublished_bands_ = 0;
        unpublished_pixels_ = 0;
        published_ = sent_;
        produced_.store(static_cast<u32>(sent_), std::memory_order_release);
        // Whether a worker sleeps is looked at only every few dozen
        // primitives: seeing it takes a fence, which waits for every store
        // the sender has under way (the records, to lines the workers read).
        // A worker that goes to sleep just now sleeps until the next look,
        // or wakes by itself.  A few large primitives are as much work as
        // many small ones.
        if (sent_ - last_sleep_check_ >= kWakeEvery || unwoken_pixels_ >= kWakePixels) {
            last_sleep_check_ = sent_;
            unwoken_pixels_ = 0;
            WakeForWaitingBands();
        }
    }

    // The last triangle sent takes no more followers: their count goes in
    // its record.
    __attribute__((always_inline)) void CloseBatch()
    {
        if (batch_) {
            if (batch_followers_ != 0)
                batch_->followers = batch_followers_;
            batch_ = nullptr;
        }
    }

    bool Idle()
    {
        // Most often answered by one look: the band the last primitive went
        // to is still drawing.
        if ((undrawn_bands_ >> last_band_ & 1) != 0 &&
            bands_[last_band_].head.load(std::memory_order_acquire) != tails_[last_band_])
            return false;
        Advance();
        return oldest_ == sent_;
    }

protected:
    static constexpr u64 kWakeEvery = 64;
    static constexpr u32 kLooksWhileWaking = 4;
    static constexpr u32 kWakePixels = 1u << 14;
    // Queued work is shown to the workers after this many primitives or
    // pixels, or when the sender waits.
    static constexpr u64 kPublishJobs = 8;
    static constexpr u32 kPublishPixels = 4096;
    // The same for triangles queued in a run.  Each showing stores to lines
    // every idle worker keeps reading, and the sender waits for each store
    // to take them back; a few dozen such triangles are sent in a few
    // microseconds.
    static constexpr u64 kRunPublishJobs = 32;
    static constexpr u32 kRunPublishPixels = 16384;

    // How many of band `b`'s entries hold primitives among the first
    // `count`: entries hold them in the order they were queued.
    u32 EntriesBefore(u32 b, u64 count) const
    {
        u32 lo = bands_[b].head.load(std::memory_order_acquire), hi = tails_[b];
        while (lo != hi) {
            const u32 mid = lo + (hi - lo) / 2;
            // Entries hold the primitives' numbers modulo 2^32.
            const u64 number = sent_ - (static_cast<u32>(sent_) - bands_[b].entries[mid % kQueueSize]);
            if (number < count)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

    __attribute__((noinline)) void WaitForSlot();

    static bool RoomDrawn(const SpriteRoom& room) { return room.bands_left.load(std::memory_order_acquire) == 0; }
    template <typename R>
    static bool RoomDrawn(const R&)
    {
        return false;
    }

    template <typename R, size_t N>
    R& TakeRoom(std::array<R, N>& rooms, std::array<u64, N>& until, u64& taken)
    {
        const size_t at = taken % N;
        if (until[at] > oldest_ && !RoomDrawn(rooms[at])) {
            Advance();
            if (until[at] > oldest_) {
                Publish();
                WakeAll();
            }
            for (int spin = 0;; ++spin) {
                const u32 word = drawn_word_.load(std::memory_order_seq_cst);
                Advance();
                if (until[at] <= oldest_ || RoomDrawn(rooms[at]))
                    break;
                if (!Help() && spin > kSpinsBeforeRest)
                    Rest(word);
            }
        }
        ++taken;
        until[at] = sent_ + 1;
        return rooms[at];
    }

    // Wakes a sleeping worker for each band holding work nobody is drawing,
    // as the sender goes on, unless a wake is under way: a wake is a system
    // call, more so for each thread it wakes, and the sender is the one
    // thread every band waits for.  A wake still under way at a few looks
    // in a row is taken as lost (the woken worker has no processor yet):
    // the sender wakes others.
    // The fence that orders the counts just published before the look at
    // the sleepers waits for every store under way, and is paid only when
    // someone sleeps: a worker going to sleep just as this looks, each
    // missing the other's store, is seen at the next look (or woken by a
    // drain, or wakes by itself).
    void WakeForWaitingBands();

    // Moves `oldest_` past the primitives every band has drawn: to the
    // first a band has yet to draw.  Workers count only what each band drew,
    // so that a primitive over several bands is no line they all write.
    // Only the heads of bands last seen behind, or sent to since, are read:
    // each is a line a worker writes.
    void Advance()
    {
        u64 oldest = sent_;
        for (u32 bits = undrawn_bands_; bits != 0; bits &= bits - 1) {
            const u32 b = static_cast<u32>(__builtin_ctz(bits));
            const u32 head = bands_[b].head.load(std::memory_order_acquire);
            if (head != tails_[b]) {
                // Entries hold the primitives' numbers modulo 2^32.
                const u32 behind = static_cast<u32>(sent_) - bands_[b].entries[head % kQueueSize];
                oldest = std::min(oldest, sent_ - behind);
            } else {
                undrawn_bands_ &= ~(1u << b);
            }
        }
        oldest_ = oldest;
    }

    // The sender draws what is queued for bands nobody is drawing; false
    // when there was none.
    bool Help();

    // Waits until the first `count` primitives queued are drawn, drawing
    // bands nobody is drawing meanwhile.
    void WaitFor(u64 count);

    // What follows is the sender's own: kept off the lines of the bands'
    // records above, which every worker reads for each primitive it draws.
    alignas(64) u64 rooms_taken_ = 0;
    u64 sprite_rooms_taken_ = 0;
    // Per room, the number of the primitive that took it, plus one.
    std::array<u64, kTriangleRooms> room_until_{};
    std::array<u64, kSpriteRooms> sprite_room_until_{};
    // Uploads' data, kept as the sender's own (the records are reused, their
    // storage with them).
    static constexpr u32 kUploadRooms = 64;
    std::array<UploadRoom, kUploadRooms> upload_rooms_{};
    std::array<u64, kUploadRooms> upload_room_until_{};
    u64 upload_rooms_taken_ = 0;
    u64 sent_ = 0;    // the sender's own count
    u64 oldest_ = 0;  // the first primitive not known to be drawn
    u64 last_sleep_check_ = 0;
    u32 looks_while_waking_ = 0;  // WakeForWaitingBands passed by, a wake under way
    u32 unwoken_pixels_ = 0;  // sent since then
    // The last triangle sent, while it may take followers, and its bands.
    Job* batch_ = nullptr;
    u16 batch_followers_ = 0;
    u32 batch_first_ = 0, batch_last_ = 0;
    static constexpr u16 kMaxFollowers = 0xFFFF;
    u64 published_ = 0;  // sent_ when last published
    u32 unpublished_pixels_ = 0;
    std::array<u32, kBands> tails_{};  // entries appended per band
    u32 unpublished_bands_ = 0;  // one bit a band
    u32 undrawn_bands_ = 0;      // bands not seen to have drawn all they were sent
    u32 last_band_ = 0;          // the first band of the last primitive sent
    static_assert(kBands <= 32);
};

}  // namespace console::gs::drawqueue
