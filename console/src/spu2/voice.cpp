#include "spu2/voice.h"

#include <algorithm>

#include "spu2/spu_ram.h"

namespace console::spu2 {

uint32_t WrapAddress(uint32_t address)
{
    return address & (kSoundRamSize - 1);
}

void Voice::LoadBlock(const uint8_t* ram, uint32_t address)
{
    block_address_ = WrapAddress(address);
    // A block that would run past the end of sound RAM reads its tail from
    // the start, as the address counter wraps.
    uint8_t wrapped[kAdpcmBlockBytes];
    const uint8_t* block = ram + block_address_;
    if (block_address_ + kAdpcmBlockBytes > kSoundRamSize) {
        for (uint32_t i = 0; i < kAdpcmBlockBytes; ++i)
            wrapped[i] = ram[WrapAddress(block_address_ + i)];
        block = wrapped;
    }
    DecodeAdpcmBlock(block, history_, block_);
    block_flags_ = block[1];
    if (block_flags_ & kAdpcmLoopStart)
        loop_address_ = block_address_;
    index_ = 0;
}

void Voice::KeyOn(const uint8_t* ram)
{
    history_ = AdpcmHistory{};
    loop_address_ = WrapAddress(start_address);
    LoadBlock(ram, start_address);
    counter_ = 0;
    previous_ = 0;
    current_ = block_[0];
    end_flag_ = false;
    envelope_.KeyOn();
}

void Voice::NextSourceSample(const uint8_t* ram)
{
    previous_ = current_;
    if (++index_ == kAdpcmBlockSamples) {
        if (block_flags_ & kAdpcmLoopEnd) {
            end_flag_ = true;
            if (!(block_flags_ & kAdpcmLoopRepeat)) {
                // The voice falls silent; its address rests on the loop
                // address it would have jumped to.
                envelope_.Silence();
                block_address_ = loop_address_;
                current_ = 0;
                return;
            }
            LoadBlock(ram, loop_address_);
        } else {
            LoadBlock(ram, block_address_ + kAdpcmBlockBytes);
        }
    }
    current_ = block_[index_];
}

int32_t Voice::Emit(const uint8_t* ram, int32_t level)
{
    const int32_t fraction = static_cast<int32_t>(counter_ & 0x0FFF);
    const int32_t sample = previous_ + (((current_ - previous_) * fraction) >> 12);
    const int32_t out = (sample * level) >> 15;
    counter_ += pitch > kMaxPitch ? kMaxPitch : pitch;
    while (counter_ >= 0x1000 && envelope_.Active()) {
        counter_ -= 0x1000;
        NextSourceSample(ram);
    }
    return out;
}

int Voice::EmitRun(const uint8_t* ram, int32_t level, int32_t* out, int n)
{
    const uint32_t step = pitch > kMaxPitch ? kMaxPitch : pitch;
    // Positions (source sample in the top bits, the counter's fraction in
    // the low 12) from which the advance stays inside the block.
    constexpr uint32_t kBlockEnd = kAdpcmBlockSamples << 12;
    const uint32_t last = kBlockEnd - step;
    // A voice silenced by its envelope's tick makes its one step as Emit does.
    if (n > 0 && !envelope_.Active()) {
        out[0] = Emit(ram, level);
        return 1;
    }
    int i = 0;
    while (i < n) {
        uint32_t position = (index_ << 12) | counter_;
        if (position < last) {
            // The sample before the block's first is previous_, which
            // position 0 can only be at on entry.
            const int32_t before = previous_;
            for (; i < n && position < last; ++i, position += step) {
                const uint32_t at = position >> 12;
                const int32_t prev = at ? block_[at - 1] : before;
                const int32_t cur = block_[at];
                const int32_t fraction = static_cast<int32_t>(position & 0x0FFF);
                const int32_t sample = prev + (((cur - prev) * fraction) >> 12);
                out[i] = (sample * level) >> 15;
            }
            const uint32_t at = position >> 12;
            if (at != index_) {
                previous_ = block_[at - 1];
                current_ = block_[at];
                index_ = at;
            }
            counter_ = position & 0x0FFF;
            continue;
        }
        // This step leaves the block.
        out[i++] = Emit(ram, level);
        if (!envelope_.Active())
            break;
    }
    return i;
}

int Voice::Render(const uint8_t* ram, int32_t* out, int n)
{
    int i = 0;
    while (i < n && envelope_.Active()) {
        const uint32_t still = envelope_.TickThenStill(adsr1, adsr2);
        const int32_t level = envelope_.Level();
        // This tick's step and the steps whose envelope only waits: the level
        // stays as it is.
        const uint32_t run = 1 + std::min<uint32_t>(still, static_cast<uint32_t>(n - i - 1));
        const int made = EmitRun(ram, level, out + i, static_cast<int>(run));
        i += made;
        // A voice that fell silent started its (off) phase afresh.
        if (envelope_.Active())
            envelope_.Wait(static_cast<uint32_t>(made - 1));
    }
    return i;
}

}  // namespace console::spu2
