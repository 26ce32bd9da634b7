#include "spu2/voice.h"

#include <immintrin.h>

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
    samples_[0] = previous_;
    DecodeAdpcmBlock(block, history_, samples_ + 1);
    block_flags_ = block[1];
    if (block_flags_ & kAdpcmLoopStart)
        loop_address_ = block_address_;
    index_ = 0;
}

void Voice::KeyOn(const uint8_t* ram)
{
    history_ = AdpcmHistory{};
    loop_address_ = WrapAddress(start_address);
    previous_ = 0;
    LoadBlock(ram, start_address);
    counter_ = 0;
    current_ = samples_[1];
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
    current_ = samples_[index_ + 1];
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

namespace {

// `count` outputs of a level-steady run inside one block: the source samples
// (the one before the block first) at positions position, position + step,
// ... interpolated, then scaled by the envelope level.
void BlockRun(const int32_t* samples, uint32_t position, uint32_t step, int32_t level, int32_t* out, int count)
{
    for (int i = 0; i < count; ++i, position += step) {
        const uint32_t at = position >> 12;
        const int32_t prev = samples[at];
        const int32_t cur = samples[at + 1];
        const int32_t fraction = static_cast<int32_t>(position & 0x0FFF);
        const int32_t sample = prev + (((cur - prev) * fraction) >> 12);
        out[i] = (sample * level) >> 15;
    }
}

// BlockRun eight outputs at a time.
__attribute__((target("avx2"))) void BlockRunAvx2(const int32_t* samples, uint32_t position, uint32_t step,
                                                  int32_t level, int32_t* out, int count)
{
    const __m256i steps = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                             _mm256_set1_epi32(static_cast<int32_t>(step)));
    const __m256i advance = _mm256_set1_epi32(static_cast<int32_t>(step * 8));
    const __m256i fraction_mask = _mm256_set1_epi32(0x0FFF);
    const __m256i levels = _mm256_set1_epi32(level);
    __m256i positions = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(position)), steps);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i at = _mm256_srli_epi32(positions, 12);
        const __m256i prev = _mm256_i32gather_epi32(samples, at, 4);
        const __m256i cur = _mm256_i32gather_epi32(samples + 1, at, 4);
        const __m256i fraction = _mm256_and_si256(positions, fraction_mask);
        const __m256i delta = _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(cur, prev), fraction), 12);
        const __m256i sample = _mm256_add_epi32(prev, delta);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_srai_epi32(_mm256_mullo_epi32(sample, levels), 15));
        positions = _mm256_add_epi32(positions, advance);
    }
    BlockRun(samples, position + static_cast<uint32_t>(i) * step, step, level, out + i, count - i);
}

const bool g_avx2 = __builtin_cpu_supports("avx2");

}  // namespace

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
            // The steps from positions below `last`.
            int count = n - i;
            if (step != 0)
                count = static_cast<int>(
                    std::min<uint32_t>(static_cast<uint32_t>(count), (last - position + step - 1) / step));
            if (g_avx2 && count >= 8)
                BlockRunAvx2(samples_, position, step, level, out + i, count);
            else
                BlockRun(samples_, position, step, level, out + i, count);
            i += count;
            position += static_cast<uint32_t>(count) * step;
            const uint32_t at = position >> 12;
            if (at != index_) {
                previous_ = samples_[at];
                current_ = samples_[at + 1];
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
