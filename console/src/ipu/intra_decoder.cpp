/*
 * Decodes one intra macroblock of an MPEG-1 or MPEG-2 style stream into Y, Cb and Cr samples and
 * packs such samples into 32-bit or 16-bit pixels. DecodeIntraMacroblock reads the macroblock
 * header, then runs DecodeBlock and InverseDct for each of the six blocks, with the DC predictors
 * and quantiser code carried in SliceState. It works on copies of the reader and the state and
 * commits them only once the whole macroblock has been read. Coefficient codes are resolved
 * through two 65,536-entry tables built on first use. The converters take finished samples and
 * handle eight pixels at a time through ToRgb8.
 */
#include "ipu/intra_decoder.h"

#include <algorithm>
#include <ee/libm.h>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include <immintrin.h>

#include "gs/simd.h"
#include "ipu/mpeg_tables.h"

namespace console::ipu {
namespace {

// One slot of a 16-bit lookup of a DCT coefficient table.
enum class DctKind : u8 { kNone, kCoefficient, kEndOfBlock, kEscape };

struct DctEntry {
    // Slots that no code reaches keep this default, which is how DecodeBlock notices an undefined
    // code.
    DctKind kind = DctKind::kNone;
    // Bits to skip for the code itself, without the sign bit that follows a coefficient code.
    u8 length = 0;
    u8 run = 0;
    // Magnitude only; the sign comes from the stream.
    u8 level = 0;
};

// Must not be less than the longest code in either table, or the shifts in BuildLookup would go
// negative.
constexpr int kLookupBits = 16;

std::vector<DctEntry> BuildLookup(DctTable table)
{
    std::vector<DctEntry> lookup(size_t{1} << kLookupBits);
    auto fill = [&lookup](Vlc vlc, DctEntry entry) {
        // A code of length L is the prefix of 2^(16 - L) slots. A two-bit code 10, for instance,
        // starts at 2 << 14 = 32768 and fills 16384 slots, so the lookup finds it whatever bits
        // follow it in the peek.
        const u32 first = u32{vlc.code} << (kLookupBits - vlc.length);
        const u32 count = 1u << (kLookupBits - vlc.length);
        for (u32 i = 0; i < count; ++i)
            lookup[first + i] = entry;
    };
    for (const DctVlc& c : DctCodes(table))
        fill({c.code, c.length}, {DctKind::kCoefficient, c.length, c.run, c.level});
    const Vlc eob = DctEndOfBlock(table);
    fill(eob, {DctKind::kEndOfBlock, eob.length, 0, 0});
    fill(kDctEscape, {DctKind::kEscape, kDctEscape.length, 0, 0});
    return lookup;
}

const std::vector<DctEntry>& Lookup(DctTable table)
{
    // Both tables are built on the first call, whichever one is asked for, and stay for the life
    // of the program. At four bytes an entry each takes 256 KiB.
    static const std::vector<DctEntry> zero = BuildLookup(DctTable::kZero);
    static const std::vector<DctEntry> one = BuildLookup(DctTable::kOne);
    return table == DctTable::kOne ? one : zero;
}

// The longest DC size code is 10 bits, the longest address increment 11.
int ReadDcSize(BitReader& bits, bool luma)
{
    // The position of a code in the table is the size it stands for, 0 to 11.
    const std::array<Vlc, 12>& codes = luma ? DcSizeLuma() : DcSizeChroma();
    const u32 peek = bits.Peek(10);
    for (int size = 0; size < 12; ++size) {
        const Vlc& c = codes[size];
        // Compares just the leading c.length bits: for a three-bit code the ten peeked bits are
        // shifted down by 7.
        if ((peek >> (10 - c.length)) == c.code) {
            bits.Skip(c.length);
            return size;
        }
    }
    // Nothing has been skipped at this point, so BitsLeft still counts from the start of the code
    // when DecodeBlock uses it to tell a truncation from a bad code.
    return -1;
}

// The increment (1 or more), or -1 for no code.
int ReadAddressIncrement(BitReader& bits)
{
    // Escapes add up and stuffing adds nothing: two escapes followed by the code for 5 give 33 +
    // 33 + 5 = 71.
    int increment = 0;
    for (;;) {
        const u32 peek = bits.Peek(11);
        const MbaiVlc* found = nullptr;
        for (const MbaiVlc& c : MacroblockAddressIncrementCodes()) {
            if ((peek >> (11 - c.length)) == c.code) {
                found = &c;
                break;
            }
        }
        // The overrun test covers the codes skipped on earlier passes and keeps a chain of escapes
        // from running on past the data. A last code that itself crosses the end is caught by the
        // final check in DecodeIntraMacroblock.
        if (!found || bits.Overrun())
            return -1;
        bits.Skip(found->length);
        if (found->value == kMbaiEscape)
            increment += 33;
        else if (found->value != kMbaiStuffing)
            return increment + found->value;
    }
}

// Two's complement widening; `value` must have no bits set above the lowest `bits`. With 8 bits,
// 0xFF ^ 0x80 = 0x7F, less 0x80 gives -1, while 0x7F becomes 0xFF - 0x80 = 127.
int SignExtend(u32 value, int bits)
{
    const u32 sign = 1u << (bits - 1);
    return static_cast<int>((value ^ sign) - sign);
}

// Reads and dequantises one block into `coefficients` (raster order).
// `component` is 0 for luma, 1 for Cb, 2 for Cr.
bool DecodeBlock(BitReader& bits, const PictureControl& pc, int component, SliceState& state,
                 int (&coefficients)[64], DecodeResult& result)
{
    // `near_end`: zero bits read past the end make no code; that is a
    // truncation, not a bad code.
    auto fail = [&](const char* what, bool near_end) {
        result.status = near_end ? DecodeStatus::kOverrun : DecodeStatus::kBadCode;
        result.what = what;
        return false;
    };

    const int size = ReadDcSize(bits, component == 0);
    if (size < 0)
        return fail("dct_dc_size", bits.BitsLeft() < 10);
    // The differential has `size` bits, and a leading 0 bit marks a negative value. For size 3,
    // the bits 101 are 5 and stay 5, while 010 is 2, below 4, and becomes 2 - 7 = -5. Size 0 means
    // no bits and no change.
    int diff = 0;
    if (size > 0) {
        const int v = static_cast<int>(bits.Read(size));
        diff = v < (1 << (size - 1)) ? v - ((1 << size) - 1) : v;
    }
    // The predictor changes even if the block fails later on, which is why the caller passes a
    // scratch copy of the state.
    state.dc_pred[component] += diff;

    std::fill(std::begin(coefficients), std::end(coefficients), 0);
    const int dc_mult = pc.mpeg1 ? 8 : IntraDcMultiplier(pc.idp);
    int dc = state.dc_pred[component] * dc_mult;
    // Only the coefficient is clamped; the predictor keeps its full value for the next block of
    // this component.
    if (!pc.mpeg1)
        dc = std::clamp(dc, -2048, 2047);
    coefficients[0] = dc;
    // Mismatch control needs the sum of all coefficients as stored, after clamping and with the DC
    // included.
    int sum = dc;

    // The table choice bit counts for MPEG-2 only; an MPEG-1 picture uses table zero whatever the
    // bit says.
    const std::vector<DctEntry>& lookup = Lookup(pc.intra_vlc_format && !pc.mpeg1 ? DctTable::kOne : DctTable::kZero);
    const std::array<u8, 64>& scan = pc.alternate_scan ? AlternateScan() : ZigzagScan();
    const std::array<u8, 64>& matrix = DefaultIntraMatrix();
    const int qs = QuantiserScale(state.quantiser_code, pc.non_linear_q, pc.mpeg1);

    // Position in scan order, with 0 already taken by the DC. Each code moves it by run + 1, so a
    // first code with run 2 skips positions 1 and 2 and lands on 3.
    int index = 0;
    for (;;) {
        const DctEntry& e = lookup[bits.Peek(kLookupBits)];
        int run = 0;
        int level = 0;
        switch (e.kind) {
        case DctKind::kNone:
            return fail("DCT coefficient", bits.BitsLeft() < kLookupBits);
        case DctKind::kEndOfBlock:
            bits.Skip(e.length);
            break;
        case DctKind::kEscape:
            bits.Skip(e.length);
            run = static_cast<int>(bits.Read(6));
            // MPEG-1 levels take 8 bits, or 16 when the first byte is 0x00 or 0x80. The bytes 0x00
            // 0xC8 give 200, and 0x80 0x38 gives 56 - 256 = -200. MPEG-2 has a single 12-bit form.
            if (pc.mpeg1) {
                level = SignExtend(bits.Read(8), 8);
                if (level == 0)
                    level = static_cast<int>(bits.Read(8));
                else if (level == -128)
                    level = static_cast<int>(bits.Read(8)) - 256;
            } else {
                level = SignExtend(bits.Read(12), 12);
            }
            if (level == 0)
                return fail("escaped DCT level (0 is forbidden)", bits.Overrun());
            break;
        case DctKind::kCoefficient:
            // The sign bit is not part of the table code, so it has to be read after this skip.
            bits.Skip(e.length);
            run = e.run;
            level = bits.Read(1) ? -e.level : e.level;
            break;
        }
        // The break in the switch leaves only the switch; this one ends the loop over the
        // coefficients.
        if (e.kind == DctKind::kEndOfBlock)
            break;
        index += run + 1;
        if (index > 63)
            return fail("DCT coefficient past the end of the block", bits.Overrun());
        // From here on the raster position is used, for the weighting matrix as well as for the
        // output.
        const int pos = scan[index];
        int value;
        if (pc.mpeg1) {
            // The division truncates toward zero and the correction below also moves toward zero.
            // Level 1 with scale 2 and weight 16 gives 64 / 16 = 4, stored as 3; level -1 gives
            // -4, stored as -3.
            value = 2 * level * qs * matrix[pos] / 16;
            // MPEG-1 keeps reconstructed AC coefficients odd.
            if ((value & 1) == 0 && value != 0)
                value -= value > 0 ? 1 : -1;
        } else {
            value = 2 * level * matrix[pos] * qs / 32;
        }
        // The clamp has to come before the sum, as the parity must be that of the stored values.
        value = std::clamp(value, -2048, 2047);
        coefficients[pos] = value;
        sum += value;
    }
    // MPEG-2 mismatch control: an even sum toggles the last coefficient's
    // lowest bit.
    if (!pc.mpeg1 && (sum & 1) == 0)
        coefficients[63] ^= 1;
    return true;
}

// The same cosine table in two layouts: by_u puts the eight x values of one frequency side by side
// for the vector loads of the row pass, and basis supplies the single weights of the column pass.
struct IdctBasis {
    // basis[x][u] = C(u) / 2 * cos((2x + 1) u pi / 16), C(0) = 1 / sqrt(2);
    // by_u[u][x] the same numbers, for sums over x two at a time.
    alignas(16) double basis[8][8];
    alignas(16) double by_u[8][8];

    IdctBasis()
    {
        for (int x = 0; x < 8; ++x)
            for (int u = 0; u < 8; ++u) {
                basis[x][u] = (u == 0 ? std::sqrt(0.5) : 1.0) * 0.5 *
                              ee::cos((2 * x + 1) * u * std::numbers::pi / 16.0);
                by_u[u][x] = basis[x][u];
            }
    }
};

const IdctBasis& Basis()
{
    // Computed once, on the first call, and read-only afterwards.
    static const IdctBasis basis;
    return basis;
}

u8 ClampSample(int v)
{
    return static_cast<u8>(std::clamp(v, 0, 255));
}

// The GS's default dither matrix, indexed [y & 3][x & 3].
constexpr int kDither[4][4] = {
    {-4, 2, -3, 3},
    {0, -2, 1, -1},
    {-3, 3, -4, 2},
    {1, -1, 0, -2},
};

}  // namespace

// Masking idp to two bits keeps it in 0 to 3, which bounds the shift in SliceState::Start.
PictureControl PictureControl::FromCtrl(u32 ctrl)
{
    PictureControl pc;
    pc.idp = static_cast<int>((ctrl >> 16) & 3);
    pc.alternate_scan = (ctrl >> 20) & 1;
    pc.intra_vlc_format = (ctrl >> 21) & 1;
    pc.non_linear_q = (ctrl >> 22) & 1;
    pc.mpeg1 = (ctrl >> 23) & 1;
    return pc;
}

SliceState SliceState::Start(const PictureControl& pc, int quantiser_code)
{
    SliceState s;
    // The predictor is held in quantised units, so mid-grey scales with the DC precision: idp 2
    // starts at 128 << 2 = 512. MPEG-1 ignores idp. There 128 times the multiplier 8 is a DC of
    // 1024, which InverseDct scales by 1/8 back to a flat 128.
    const int mid = pc.mpeg1 ? 128 : 128 << pc.idp;
    s.dc_pred[0] = s.dc_pred[1] = s.dc_pred[2] = mid;
    s.quantiser_code = quantiser_code & 31;
    return s;
}

// A failure leaves `bits` and `state` untouched, so the caller can try the same macroblock again
// when more data has come in. `out` gives no such promise: blocks decoded before the failure have
// already been written to it.
DecodeResult DecodeIntraMacroblock(BitReader& bits, const PictureControl& pc, bool dct_type_present,
                                   SliceState& state, MacroblockSamples& out)
{
    DecodeResult result;
    BitReader reader = bits;
    SliceState next = state;
    auto fail = [&](const char* what) {
        result.status = reader.BitsLeft() == 0 ? DecodeStatus::kOverrun : DecodeStatus::kBadCode;
        result.what = what;
        return result;
    };

    if (ReadAddressIncrement(reader) < 0)
        return fail("macroblock_address_increment");
    bool quant = false;
    if (reader.Peek(1) == kMbTypeIntra.code) {
        reader.Skip(kMbTypeIntra.length);
    } else if (reader.Peek(2) == kMbTypeIntraQuant.code) {
        reader.Skip(kMbTypeIntraQuant.length);
        quant = true;
    } else {
        return fail("macroblock_type (not an intra type)");
    }
    if (dct_type_present)
        result.field_dct = reader.Read(1) != 0;
    if (quant) {
        // The new code applies to this macroblock and, once `state` is committed, to the following
        // ones until another replaces it.
        next.quantiser_code = static_cast<int>(reader.Read(5));
        if (next.quantiser_code == 0)
            return fail("quantiser_scale_code (0 is forbidden)");
    }

    int coefficients[64];
    u8 samples[64];
    for (int block = 0; block < 6; ++block) {
        // Blocks 0 to 3 share the luma predictor, block 4 uses Cb's and block 5 Cr's.
        const int component = block < 4 ? 0 : block - 3;
        if (!DecodeBlock(reader, pc, component, next, coefficients, result))
            return result;
        InverseDct(coefficients, samples);
        if (block < 4) {
            const int x0 = (block & 1) * 8;
            for (int r = 0; r < 8; ++r) {
                // Field DCT: the block holds every other line of one field.
                const int y = result.field_dct ? (block >> 1) + 2 * r : (block >> 1) * 8 + r;
                std::copy_n(samples + r * 8, 8, out.y + y * 16 + x0);
            }
        } else {
            std::copy_n(samples, 64, block == 4 ? out.cb : out.cr);
        }
    }
    // Zero bits supplied past the end can complete a valid code, and the header fields are read
    // without a check of their own. This test keeps such a macroblock from being committed.
    if (reader.Overrun()) {
        result.status = DecodeStatus::kOverrun;
        result.what = "macroblock";
        return result;
    }
    bits = reader;
    state = next;
    return result;
}

namespace {

// InverseDct four x at a time: every lane does the multiplications and
// additions of the two-lane version, in the same order, and rounds by
// floor(s + 0.5) as it does.
__attribute__((target("avx2"))) void InverseDctAvx2(const int (&coefficients)[64], u8 (&samples)[64])
{
    // This function holds AVX2 instructions, so it may be called only after the check of the SIMD
    // level in InverseDct.
    const IdctBasis& b = Basis();
    // Aligned to 32 bytes for the aligned loads and stores of whole vectors. The basis tables
    // promise only 16, hence the unaligned loads from them.
    alignas(32) double rows[64];
    int live_rows[8];
    int row_count = 0;
    for (int v = 0; v < 8; ++v) {
        const int* c = coefficients + v * 8;
        __m256d s0 = _mm256_setzero_pd();
        __m256d s1 = _mm256_setzero_pd();
        bool any = false;
        for (int u = 0; u < 8; ++u) {
            if (c[u] == 0)
                continue;
            any = true;
            const __m256d coefficient = _mm256_set1_pd(static_cast<double>(c[u]));
            s0 = _mm256_add_pd(s0, _mm256_mul_pd(_mm256_loadu_pd(&b.by_u[u][0]), coefficient));
            s1 = _mm256_add_pd(s1, _mm256_mul_pd(_mm256_loadu_pd(&b.by_u[u][4]), coefficient));
        }
        if (!any)
            continue;
        // Rows without a coefficient are not written to `rows` at all, so the column pass must
        // visit only the ones listed here.
        live_rows[row_count++] = v;
        _mm256_store_pd(&rows[v * 8], s0);
        _mm256_store_pd(&rows[v * 8 + 4], s1);
    }
    const __m256d half = _mm256_set1_pd(0.5);
    for (int y = 0; y < 8; ++y) {
        __m256d s0 = _mm256_setzero_pd();
        __m256d s1 = _mm256_setzero_pd();
        for (int i = 0; i < row_count; ++i) {
            const int v = live_rows[i];
            const __m256d weight = _mm256_set1_pd(b.basis[y][v]);
            s0 = _mm256_add_pd(s0, _mm256_mul_pd(weight, _mm256_load_pd(&rows[v * 8])));
            s1 = _mm256_add_pd(s1, _mm256_mul_pd(weight, _mm256_load_pd(&rows[v * 8 + 4])));
        }
        const __m128i r0 = _mm256_cvttpd_epi32(_mm256_floor_pd(_mm256_add_pd(s0, half)));
        const __m128i r1 = _mm256_cvttpd_epi32(_mm256_floor_pd(_mm256_add_pd(s1, half)));
        // The two packs do the clamping: the first saturates to signed 16 bits, the second to
        // 0..255. A sum of -3.7 becomes floor(-3.2) = -4 and is stored as 0.
        const __m128i words = _mm_packs_epi32(r0, r1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(samples + y * 8), _mm_packus_epi16(words, words));
    }
}

}  // namespace

void InverseDct(const int (&coefficients)[64], u8 (&samples)[64])
{
    // Both paths must give identical samples, so a change to the arithmetic of one has to be made
    // in the other.
    if (gs::ActiveSimdLevel() >= gs::SimdLevel::kAvx2) {
        InverseDctAvx2(coefficients, samples);
        return;
    }
    // Separable sums in double precision, rows first.  Most coefficients of a
    // block are zero and a zero term adds nothing to a sum (the sums start at
    // +0, so not even the sign of a zero changes): only the non-zero terms are
    // added, in the same order as a full sum would add them.  Each sum is
    // worked for two neighbouring x at once; every lane does the very
    // multiplications and additions, in the same order, of the sum alone.
    const IdctBasis& b = Basis();
    alignas(16) double rows[64];
    int live_rows[8];
    int row_count = 0;
    for (int v = 0; v < 8; ++v) {
        const int* c = coefficients + v * 8;
        int live[8];
        int count = 0;
        for (int u = 0; u < 8; ++u) {
            if (c[u] != 0)
                live[count++] = u;
        }
        if (count == 0)
            continue;
        // As in the AVX2 version, `rows` is filled for the listed rows alone. With none listed
        // every sum is 0 and the block comes out as zeros.
        live_rows[row_count++] = v;
        __m128d s[4] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
        for (int i = 0; i < count; ++i) {
            const int u = live[i];
            const __m128d coefficient = _mm_set1_pd(static_cast<double>(c[u]));
            for (int x = 0; x < 4; ++x)
                s[x] = _mm_add_pd(s[x], _mm_mul_pd(_mm_load_pd(&b.by_u[u][2 * x]), coefficient));
        }
        for (int x = 0; x < 4; ++x)
            _mm_store_pd(&rows[v * 8 + 2 * x], s[x]);
    }
    for (int y = 0; y < 8; ++y) {
        __m128d s[4] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
        for (int i = 0; i < row_count; ++i) {
            const int v = live_rows[i];
            const __m128d weight = _mm_set1_pd(b.basis[y][v]);
            for (int x = 0; x < 4; ++x)
                s[x] = _mm_add_pd(s[x], _mm_mul_pd(weight, _mm_load_pd(&rows[v * 8 + 2 * x])));
        }
        alignas(16) double sums[8];
        for (int x = 0; x < 4; ++x)
            _mm_store_pd(&sums[2 * x], s[x]);
        for (int x = 0; x < 8; ++x) {
            // floor(s + 0.5) without the library call: truncation toward
            // zero, one down for a negative fraction.
            const double t = sums[x] + 0.5;
            // For t = -3.2 the cast gives -3, which is above t, so it steps down to -4. For 3.7
            // the cast is already the floor, and a whole number such as -3.0 is left alone.
            int rounded = static_cast<int>(t);
            if (t < rounded)
                --rounded;
            samples[y * 8 + x] = ClampSample(rounded);
        }
    }
}

namespace {

// The conversion itself, inlined into the macroblock loops.
inline __attribute__((always_inline)) Rgb ToRgb(int y, int cb, int cr)
{
    // ITU-R BT.601 with studio swing (Y 16..235, Cb and Cr 16..240 about
    // 128), coefficients in 8-bit fixed point.
    const int c = y - 16;
    const int d = cb - 128;
    const int e = cr - 128;
    // Adding 128 before the shift rounds to nearest. White, Y 235 with neutral chroma, gives (298
    // * 219 + 128) >> 8 = 255, and Y 16 gives 0. Values outside the studio range can leave 0..255,
    // hence the clamps.
    return {ClampSample((298 * c + 409 * e + 128) >> 8), ClampSample((298 * c - 100 * d - 208 * e + 128) >> 8),
            ClampSample((298 * c + 516 * d + 128) >> 8)};
}

}  // namespace

Rgb YCbCrToRgb(int y, int cb, int cr)
{
    // The macroblock converters use ToRgb8 instead of this path, so the coefficients in the two
    // must be changed together.
    return ToRgb(y, cb, cr);
}

namespace {

// ToRgb for eight pixels of a row in 16-bit lanes, already clamped to
// 0..255: `luma` points at their eight Y samples, `cb` and `cr` at the four
// chroma samples they share in pairs.  The sums are the same integers as
// ToRgb's, each made by one multiply-add of two products.
struct Rgb8 {
    __m128i r, g, b;
};

inline __attribute__((always_inline)) Rgb8 ToRgb8(const u8* luma, const u8* cb, const u8* cr)
{
    const __m128i zero = _mm_setzero_si128();
    auto four = [](const u8* p) {
        u32 v;
        // Copies exactly four bytes, so the last group of a chroma plane is not read past its end,
        // and the pointer needs no alignment.
        std::memcpy(&v, p, 4);
        return _mm_cvtsi32_si128(static_cast<int>(v));
    };
    const __m128i y8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(luma));
    const __m128i c = _mm_sub_epi16(_mm_unpacklo_epi8(y8, zero), _mm_set1_epi16(16));
    const __m128i cb4 = four(cb);
    const __m128i cr4 = four(cr);
    // Interleaving the samples with themselves doubles each one, a b c d to a a b b c c d d, to
    // match two luma pixels per chroma sample. The second unpack widens them to 16 bits.
    const __m128i d = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_unpacklo_epi8(cb4, cb4), zero), _mm_set1_epi16(128));
    const __m128i e = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_unpacklo_epi8(cr4, cr4), zero), _mm_set1_epi16(128));
    const __m128i one = _mm_set1_epi16(1);
    const __m128i round = _mm_set1_epi32(128);
    // Pairs of 16-bit factors for the interleaved (c, e), (c, d) and (e, 1).
    auto pair = [](short a, short b) { return _mm_setr_epi16(a, b, a, b, a, b, a, b); };
    const __m128i k_r = pair(298, 409);
    const __m128i k_gcd = pair(298, -100);
    // Green has three products plus the rounding term, too many for one multiply-add. The second
    // one therefore pairs e with a constant 1, and 1 * 128 is the rounding.
    const __m128i k_ge = pair(-208, 128);
    const __m128i k_b = pair(298, 516);
    auto channel = [](__m128i lo, __m128i hi) {
        // The low half holds pixels 0 to 3 and the high half 4 to 7, so the pack restores their
        // order. The extremes after the shift are about -277 and 534, well inside 16 bits, so its
        // saturation does not alter a value.
        const __m128i v = _mm_packs_epi32(_mm_srai_epi32(lo, 8), _mm_srai_epi32(hi, 8));
        return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(255));
    };
    const __m128i ce_lo = _mm_unpacklo_epi16(c, e), ce_hi = _mm_unpackhi_epi16(c, e);
    const __m128i cd_lo = _mm_unpacklo_epi16(c, d), cd_hi = _mm_unpackhi_epi16(c, d);
    const __m128i e1_lo = _mm_unpacklo_epi16(e, one), e1_hi = _mm_unpackhi_epi16(e, one);
    Rgb8 out;
    out.r = channel(_mm_add_epi32(_mm_madd_epi16(ce_lo, k_r), round), _mm_add_epi32(_mm_madd_epi16(ce_hi, k_r), round));
    out.g = channel(_mm_add_epi32(_mm_madd_epi16(cd_lo, k_gcd), _mm_madd_epi16(e1_lo, k_ge)),
                    _mm_add_epi32(_mm_madd_epi16(cd_hi, k_gcd), _mm_madd_epi16(e1_hi, k_ge)));
    out.b = channel(_mm_add_epi32(_mm_madd_epi16(cd_lo, k_b), round), _mm_add_epi32(_mm_madd_epi16(cd_hi, k_b), round));
    return out;
}

}  // namespace

void ConvertRgb32(const MacroblockSamples& mb, u8* out)
{
    // Puts 0x80 in the upper byte of each 16-bit lane, above the blue value.
    const __m128i alpha = _mm_set1_epi16(static_cast<short>(0x80 << 8));
    for (int y = 0; y < 16; ++y) {
        for (int half = 0; half < 2; ++half) {
            // Two lines and two columns share a chroma sample. For y = 5 and the right half, the
            // index is 2 * 8 + 4 = 20, the fifth sample of chroma row 2.
            const int ci = (y >> 1) * 8 + half * 4;
            const Rgb8 p = ToRgb8(mb.y + y * 16 + half * 8, mb.cb + ci, mb.cr + ci);
            // Interleaving these lanes with `ba` forms the pixels: R 0x12, G 0x34, B 0x56 give
            // 0x3412 and 0x8056, joined as 0x80563412.
            const __m128i rg = _mm_or_si128(p.r, _mm_slli_epi16(p.g, 8));
            const __m128i ba = _mm_or_si128(p.b, alpha);
            u8* o = out + (y * 16 + half * 8) * 4;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi16(rg, ba));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_unpackhi_epi16(rg, ba));
        }
    }
}

void ConvertRgb16(const MacroblockSamples& mb, bool dither, u8* out)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_set1_epi16(255);
    const __m128i opaque = _mm_set1_epi16(static_cast<short>(0x8000));
    for (int y = 0; y < 16; ++y) {
        const int* row = kDither[y & 3];
        // The four-wide pattern is repeated to fill eight lanes. Both halves of a line start at a
        // multiple of 4, so one vector serves for both.
        const __m128i d = dither ? _mm_setr_epi16(static_cast<short>(row[0]), static_cast<short>(row[1]),
                                                  static_cast<short>(row[2]), static_cast<short>(row[3]),
                                                  static_cast<short>(row[0]), static_cast<short>(row[1]),
                                                  static_cast<short>(row[2]), static_cast<short>(row[3]))
                                 : zero;
        auto five = [&](__m128i c) {
            // The clamp has to sit between the dither and the shift: 254 + 3 = 257 would shift to
            // 32 and spill into the next colour field, whereas 255 gives 31. In the same way 2 - 4
            // is held at 0.
            return _mm_srli_epi16(_mm_min_epi16(_mm_max_epi16(_mm_add_epi16(c, d), zero), top), 3);
        };
        for (int half = 0; half < 2; ++half) {
            const int ci = (y >> 1) * 8 + half * 4;
            const Rgb8 p = ToRgb8(mb.y + y * 16 + half * 8, mb.cb + ci, mb.cr + ci);
            const __m128i v = _mm_or_si128(_mm_or_si128(five(p.r), _mm_slli_epi16(five(p.g), 5)),
                                           _mm_or_si128(_mm_slli_epi16(five(p.b), 10), opaque));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (y * 16 + half * 8) * 2), v);
        }
    }
}

}  // namespace console::ipu
