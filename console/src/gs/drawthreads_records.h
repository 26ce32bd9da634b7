// The records queued jobs read besides their own: the state (one shared copy
// per state), the CLUT buffer's entries as they were when the job was
// queued, decoded textures and triangle states.  Each is kept alive until
// the jobs queued with it are drawn (Pin), so that jobs point to them
// without the workers counting references.
#pragma once

#include <memory>
#include <vector>

#include "gs/drawthreads_sender.h"

namespace console::gs::drawqueue {

class JobRecords : public Sender {
public:
    using Sender::Sender;

    // Keeps `record` alive until the primitive being queued is drawn, so that
    // jobs may point to it without counting references from several threads.
    template <typename T>
    void Pin(const std::shared_ptr<T>& record)
    {
        if (!record)
            return;
        for (size_t i = pinned_.size(); i > 0 && i + 4 > pinned_.size(); --i)
            if (pinned_[i - 1].record.get() == record.get()) {
                pinned_[i - 1].until = sent_ + 1;
                return;
            }
        // Records every queued job is past are let go now and then: once
        // the list has doubled since the last time, so that many records
        // still in use cost no look at all of them at each new one.
        if (pinned_.size() >= pinned_sweep_at_) {
            Advance();
            std::erase_if(pinned_, [&](const PinnedRecord& p) { return p.until <= oldest_; });
            pinned_sweep_at_ = std::max<size_t>(kPinnedSweep, 2 * pinned_.size());
        }
        pinned_.push_back({record, sent_ + 1});
    }

    // The CLUT buffer as queued primitives read it: a copy of `live`'s
    // entries, made again whenever they change, so that loading the buffer
    // need not wait for the primitives queued before.  Each copy is kept
    // until the primitives queued with it are drawn.
    __attribute__((always_inline)) const ClutBuffer& ClutFor(const ClutBuffer& live)
    {
        if (clut_source_ != &live || !clut_copy_ || clut_copy_->Generation() != live.Generation())
            CopyClut(live);
        return *clut_copy_;
    }

    __attribute__((noinline)) void CopyClut(const ClutBuffer& live)
    {
        Pin(clut_copy_);
        clut_source_ = &live;
        // The game switches between a few palettes many times a field, and
        // a copy of the same generation holds the same entries.
        for (const auto& kept : kept_cluts_)
            if (kept && kept->Generation() == live.Generation()) {
                clut_copy_ = kept;
                return;
            }
        clut_copy_ = std::make_shared<const ClutBuffer>(live.EntriesCopy());
        kept_cluts_[kept_cluts_taken_++ % kKeptCluts] = clut_copy_;
    }

    // The state as queued primitives keep it: one copy per state, kept
    // alive until the primitives queued with it are drawn.
    const DrawEnv* SharedEnv(const DrawEnv& env)
    {
        Pin(SharedEnvRef(env));
        return shared_env_.get();
    }

    const std::shared_ptr<const DrawEnv>& SharedEnvRef(const DrawEnv& env)
    {
        // Serial 0 is a state built outside the registers: copied each time.
        if (!shared_env_ || env.serial == 0 || shared_env_->serial != env.serial)
            shared_env_ = KeptEnv(env);
        return shared_env_;
    }

    // A copy of `env`: the kept copy made kKeptEnvs states ago, written
    // again when nothing holds it any more (the primitives queued with it
    // are drawn, their pins let go), else a new one kept in its place.
    std::shared_ptr<const DrawEnv> KeptEnv(const DrawEnv& env)
    {
        std::shared_ptr<DrawEnv>& kept = kept_envs_[kept_envs_taken_++ % kKeptEnvs];
        if (kept && kept.use_count() == 1) {
            std::atomic_thread_fence(std::memory_order_acquire);
            *kept = env;
        } else {
            kept = std::make_shared<DrawEnv>(env);
        }
        return kept;
    }

protected:
    // Decoded textures and triangle states queued jobs read, each with the
    // job count once the last job reading it is drawn.
    struct PinnedRecord {
        std::shared_ptr<const void> record;
        u64 until;
    };
    alignas(64) std::vector<PinnedRecord> pinned_;
    static constexpr size_t kPinnedSweep = 64;
    size_t pinned_sweep_at_ = kPinnedSweep;
    std::shared_ptr<const DrawEnv> shared_env_;
    static constexpr size_t kKeptEnvs = 64;
    std::array<std::shared_ptr<DrawEnv>, kKeptEnvs> kept_envs_;
    size_t kept_envs_taken_ = 0;
    const ClutBuffer* clut_source_ = nullptr;
    std::shared_ptr<const ClutBuffer> clut_copy_;
    // The last few copies made, for palettes taken again.
    static constexpr u32 kKeptCluts = 16;
    std::array<std::shared_ptr<const ClutBuffer>, kKeptCluts> kept_cluts_;
    u32 kept_cluts_taken_ = 0;
};

}  // namespace console::gs::drawqueue
