// The page marks: for each page of local memory, through which buffer
// queued jobs may write it and whether they read it as texels, and the
// number of the last queued job to write or read it; and, since the last
// whole fence, the blocks queued work touches, one by one.  Whoever sends
// or reads local memory asks these whether it must be ordered behind queued
// work (Dirty, Read, the block sets), and notes what it touches itself
// (MarkDirty, MarkRead).  A mark may say a page is touched when it is not;
// never the reverse.
#pragma once

#include <emmintrin.h>

#include <cstring>
#include <utility>

#include "gs/drawthreads_blocks.h"
#include "gs/drawthreads_records.h"

namespace console::gs::drawqueue {

class PageMarks : public JobRecords {
public:
    using JobRecords::JobRecords;

    // The mapping noted for pages a primitive drawn whole by one band writes
    // (an upload, a sprite reading what it writes), and for pages written
    // through two buffers: no buffer's (see BufferMapping), so that whatever
    // touches them later is fenced behind.
    static constexpr u32 kWholeMapping = 2;

    // True when `b` holds pages queued primitives write, through any buffer
    // (`mapping` 0), or through a buffer other than `mapping`.
    bool Dirty(const Blocks& b, u32 mapping = 0) const
    {
        // Every page looked at, four or sixteen at a time, with no early way
        // out: a large sprite's rows of pages are tens of pages.
        auto [page, end] = PagesOf(b);
        const __m128i zero = _mm_setzero_si128(), m = _mm_set1_epi32(static_cast<int>(mapping));
        __m128i hit = zero;
        for (; page + 4 <= end; page += 4) {
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&writer_[page]));
            hit = _mm_or_si128(hit, _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi32(w, zero), _mm_cmpeq_epi32(w, m)),
                                                     _mm_set1_epi32(-1)));
        }
        u32 tail = 0;
        for (; page < end; ++page)
            tail |= static_cast<u32>(writer_[page] != 0) & static_cast<u32>(writer_[page] != mapping);
        return tail != 0 || _mm_movemask_epi8(hit) != 0;
    }

    // Pages queued primitives may read as texels: a texel row may belong to
    // another band than the pixel reading it, so a write there drains first.
    bool Read(const Blocks& b) const
    {
        auto [page, end] = PagesOf(b);
        __m128i hit = _mm_setzero_si128();
        for (; page + 16 <= end; page += 16)
            hit = _mm_or_si128(hit, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&read_[page])));
        u8 tail = 0;
        for (; page < end; ++page)
            tail |= read_[page];
        return tail != 0 || _mm_movemask_epi8(_mm_cmpeq_epi8(hit, _mm_setzero_si128())) != 0xFFFF;
    }

    // Both note the primitive about to be sent as the last to touch `b`,
    // and add `b` to the blocks queued work reads or writes unless the
    // caller adds those it touches itself (NoteBlocks).
    void MarkRead(const Blocks& b, bool blocks = true)
    {
        if (b.hi <= b.lo)
            return;
        if (blocks)
            read_blocks_.Add(b);
        const auto [first, end] = PagesOf(b);
        std::memset(read_.data() + first, 1, end - first);
        FillLast(last_read_, first, end, sent_ + 1);
    }

    void MarkDirty(const Blocks& b, u32 mapping, bool blocks = true)
    {
        if (b.hi <= b.lo)
            return;
        if (blocks)
            written_blocks_.Add(b);
        auto [page, end] = PagesOf(b);
        FillLast(last_write_, page, end, sent_ + 1);
        // A page written through two buffers with no fence between (their
        // blocks found apart) is ordered for neither.
        const __m128i zero = _mm_setzero_si128(), m = _mm_set1_epi32(static_cast<int>(mapping)),
                      whole = _mm_set1_epi32(kWholeMapping);
        __m128i same_all = _mm_set1_epi32(-1);
        for (; page + 4 <= end; page += 4) {
            __m128i* const at = reinterpret_cast<__m128i*>(&writer_[page]);
            const __m128i w = _mm_loadu_si128(at);
            const __m128i same = _mm_cmpeq_epi32(w, m), empty = _mm_cmpeq_epi32(w, zero);
            const __m128i other = _mm_or_si128(_mm_and_si128(empty, m), _mm_andnot_si128(empty, whole));
            _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(same, w), _mm_andnot_si128(same, other)));
            same_all = _mm_and_si128(same_all, same);
        }
        u32 changed = _mm_movemask_epi8(same_all) != 0xFFFF;
        for (; page < end; ++page) {
            const u32 w = writer_[page];
            changed |= static_cast<u32>(w != mapping);
            writer_[page] = w == mapping ? w : w == 0 ? mapping : kWholeMapping;
        }
        marks_ += changed;
    }

    void NoteBlocks(const BlockSet& written, const BlockSet& read)
    {
        written_blocks_.Add(written);
        read_blocks_.Add(read);
    }

    // Whether queued work since the last whole fence may write any of
    // `blocks`, or read any as texels: a page-level clash found apart block
    // by block.
    bool BlocksWritten(const BlockSet& blocks) const { return written_blocks_.Meets(blocks); }
    bool BlocksRead(const BlockSet& blocks) const { return read_blocks_.Meets(blocks); }

protected:
    // Unmarks the pages that only the first `count` primitives touch: what
    // is queued next is ordered behind those already.
    void ForgetUntil(u64 count)
    {
        for (u32 page = 0; page < kPages; ++page) {
            if (writer_[page] != 0 && last_write_[page] <= count)
                writer_[page] = 0;
            if (read_[page] && last_read_[page] <= count)
                read_[page] = 0;
        }
        ++marks_;
    }

    // Changes to writer_ (and drains and waits).
    u64 marks_ = 1;
    // Per page, the buffer through which queued primitives may write it since
    // the last drain (0: none).  Bands order the writes to one buffer row; the
    // same memory reached as a row of another buffer (another base, width or
    // layout) may belong to another band, so such a write drains first.
    static constexpr u32 kPages = kBlockCount / kPageBlocks;
    std::array<u32, kPages> writer_{};
    std::array<u8, kPages> read_{};  // 0 or 1
    static void FillLast(std::array<u64, kPages>& last, u32 first, u32 end, u64 count)
    {
        const __m128i c = _mm_set1_epi64x(static_cast<long long>(count));
        u32 page = first;
        for (; page + 2 <= end; page += 2)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&last[page]), c);
        if (page < end)
            last[page] = count;
    }
    // The pages [first, end) that blocks `b` lie in.
    static std::pair<u32, u32> PagesOf(const Blocks& b)
    {
        if (b.hi <= b.lo)
            return {0, 0};
        return {std::min(b.lo / kPageBlocks, kPages), std::min((b.hi - 1) / kPageBlocks + 1, kPages)};
    }
    // The blocks queued work may write, or read as texels, since the last
    // whole fence or drain, in all (partial fences leave them).
    BlockSet written_blocks_, read_blocks_;
    // Per page, the number of primitives after which no queued one writes
    // it (reads it as texels), whatever fences came between; the run's
    // triangles are counted in when it ends or a fence or wait comes.
    std::array<u64, kPages> last_write_{};
    std::array<u64, kPages> last_read_{};
};

}  // namespace console::gs::drawqueue
