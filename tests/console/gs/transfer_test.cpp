// Image transfers: host->local in IMAGE pieces, local->host, local->local.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/core/diag_support.h"
#include "console/gs/gs_draw_support.h"
#include "core/diag.h"
#include "gs/drawthreads.h"
#include "gs/gs.h"

using namespace gstest;
using console::gs::ImageTransferActive;
using console::gs::Psm;
using console::gs::ReadImageData;
using console::gs::ResetGs;
using console::gs::Vram;
using console::gs::WriteImageData;

namespace {

// These codes go into the register fields, while the Vram accessors take Psm enumerators, so a
// test names its format twice and the two must agree.
constexpr u32 kCT32 = 0x00, kCT24 = 0x01, kCT16 = 0x02, kT4 = 0x14;

using diagtest::LogHas;

// Opens a host->local transfer. TRXDIR comes last because writing it starts the transfer with
// whatever the other three registers hold. The width dbw counts units of 64 pixels, so a 640-pixel
// image uses 10.
void StartUpload(u32 dbp, u32 dbw, u32 psm, u32 x, u32 y, u32 w, u32 h)
{
    Write(GsReg::BITBLTBUF, BitBltBuf(0, 0, 0, dbp, dbw, psm));
    Write(GsReg::TRXPOS, TrxPos(0, 0, x, y));
    Write(GsReg::TRXREG, TrxReg(w, h));
    Write(GsReg::TRXDIR, 0);
}

// The mirror of StartUpload: the buffer and position go in the source fields, and direction 1
// makes the data available to ReadImageData.
void StartReadBack(u32 sbp, u32 sbw, u32 psm, u32 x, u32 y, u32 w, u32 h)
{
    Write(GsReg::BITBLTBUF, BitBltBuf(sbp, sbw, psm, 0, 0, 0));
    Write(GsReg::TRXPOS, TrxPos(x, y, 0, 0));
    Write(GsReg::TRXREG, TrxReg(w, h));
    Write(GsReg::TRXDIR, 1);
}

std::vector<u128> Quadwords(const std::vector<u8>& bytes)
{
    // Rounds up so that a partial last quadword is still sent: 63 bytes give (63 + 15) / 16 = 4
    // quadwords, the last holding 15 bytes of image.
    std::vector<u128> q((bytes.size() + 15) / 16);
    std::memcpy(q.data(), bytes.data(), bytes.size());
    return q;
}

// The standard fixes the mt19937 sequence, so a seed gives the same bytes on each run and failures
// repeat. The streaming test below also relies on this to rebuild one base image a hundred times.
std::vector<u8> RandomBytes(size_t n, u32 seed)
{
    std::mt19937 rng(seed);
    std::vector<u8> bytes(n);
    for (u8& b : bytes)
        b = static_cast<u8>(rng());
    return bytes;
}

// Sends `data` in IMAGE pieces of at most `piece` quadwords, as the packet
// writers split a large image.
void SendInPieces(const std::vector<u128>& data, size_t piece)
{
    for (size_t done = 0; done < data.size();) {
        const size_t n = std::min(piece, data.size() - done);
        // Checked before each piece, so a transfer that closes early fails here rather than at the
        // final comparison. A fatal assertion leaves just this function, which is why it returns
        // void; the caller's own checks still run.
        ASSERT_TRUE(ImageTransferActive());
        ASSERT_EQ(WriteImageData(&data[done], n), n);
        done += n;
    }
}

// Collects a local->host transfer opened by StartReadBack and drops the padding after the last
// image byte. The count check is an EXPECT because ASSERT cannot be used in a function that
// returns a value; the loop advances by n either way, so a short read cannot make it spin.
std::vector<u8> ReadBackBytes(size_t bytes, size_t piece)
{
    std::vector<u128> q((bytes + 15) / 16);
    for (size_t done = 0; done < q.size();) {
        const size_t n = std::min(piece, q.size() - done);
        EXPECT_EQ(ReadImageData(&q[done], n), n);
        done += n;
    }
    std::vector<u8> out(bytes);
    std::memcpy(out.data(), q.data(), bytes);
    return out;
}

}  // namespace

TEST(GsTransfer, FourBitImageInPiecesOf16383QuadwordsReadsBackExactly)
{
    ResetGs(true);
    const u32 w = 1024, h = 512, dbw = 16, dbp = 0x0400;
    const std::vector<u8> image = RandomBytes(w * h / 2, 1);
    const std::vector<u128> data = Quadwords(image);
    // 1024 x 512 pixels at half a byte are 262144 bytes, or 16384 quadwords: one more than a piece
    // holds, so the second piece is a single quadword.
    ASSERT_EQ(data.size(), 16384u);
    StartUpload(dbp, dbw, kT4, 0, 0, w, h);
    SendInPieces(data, 16383);
    EXPECT_FALSE(ImageTransferActive());
    // Pixel 2k is the low nibble of byte k, pixel 2k + 1 the high one.
    for (u32 i : {0u, 1u, 2u, 1023u, 1024u, 1025u, 300001u, w * h - 1}) {
        // For pixel 1025 this takes byte 512 and shifts by 4 for the high nibble; the pixel lies
        // at x = 1, y = 1.
        const u32 expected = (image[i / 2] >> ((i & 1) * 4)) & 0xF;
        EXPECT_EQ(Vram().ReadPixel(Psm::kT4, dbp, dbw, i % w, i / w), expected) << "pixel " << i;
    }
    StartReadBack(dbp, dbw, kT4, 0, 0, w, h);
    // Reading in pieces of 5000, 5000, 5000 and 1384 quadwords puts the breaks at other places
    // than the upload did.
    EXPECT_EQ(ReadBackBytes(image.size(), 5000), image);
}

TEST(GsTransfer, TwentyFourBitImageInPiecesOf16383QuadwordsReadsBackExactly)
{
    ResetGs(true);
    // Fills memory with a marker in each word's top byte, so that a 24-bit store spilling past bit
    // 23 is caught by the check after the upload.
    u32* words = Vram().Words();
    for (u32 i = 0; i < console::gs::kMemoryWords; ++i)
        words[i] = 0xAB000000u;
    const u32 w = 640, h = 448, dbw = 10;
    const std::vector<u8> image = RandomBytes(w * h * 3, 2);
    const std::vector<u128> data = Quadwords(image);
    ASSERT_EQ(data.size(), 53760u);
    StartUpload(0, dbw, kCT24, 0, 0, w, h);
    SendInPieces(data, 16383);
    EXPECT_FALSE(ImageTransferActive());
    // Pixel 5 spans bytes 15 to 17 and so crosses a quadword boundary. Pixel 87376 is the first of
    // the second piece: 16383 * 16 / 3 = 87376 exactly, so this piece size does not split a pixel
    // there.
    for (u32 i : {0u, 5u, 87376u, w * h - 1}) {
        const u32 expected = image[3 * i] | (image[3 * i + 1] << 8) | (image[3 * i + 2] << 16);
        // Read as CT32 rather than CT24 so that the marker byte is visible; this relies on both
        // formats placing a pixel in the same word.
        const u32 word = Vram().ReadPixel(Psm::kCT32, 0, dbw, i % w, i / w);
        EXPECT_EQ(word & 0xFFFFFF, expected) << "pixel " << i;
        EXPECT_EQ(word >> 24, 0xABu) << "the top byte is not part of a 24-bit pixel";
    }
    StartReadBack(0, dbw, kCT24, 0, 0, w, h);
    EXPECT_EQ(ReadBackBytes(image.size(), 16383), image);
}

TEST(GsTransfer, PixelsSplitBetweenPiecesAreJoined)
{
    ResetGs(true);
    // 7 x 3 pixels of 24 bits: 63 bytes, so pixel 5 straddles the first two
    // quadwords and the last quadword is partly unused.
    const std::vector<u8> image = RandomBytes(63, 3);
    const std::vector<u128> data = Quadwords(image);
    StartUpload(0, 1, kCT24, 2, 1, 7, 3);
    // Sending single quadwords cuts pixels both ways: pixel 5 has one byte before the break and
    // two after, pixel 10 (bytes 30 to 32) two before and one after. The third break, at byte 48,
    // falls between pixels.
    for (size_t i = 0; i < data.size(); ++i) {
        EXPECT_TRUE(ImageTransferActive());
        EXPECT_EQ(WriteImageData(&data[i], 1), 1u);
    }
    EXPECT_FALSE(ImageTransferActive());
    for (u32 i = 0; i < 21; ++i) {
        const u32 expected = image[3 * i] | (image[3 * i + 1] << 8) | (image[3 * i + 2] << 16);
        EXPECT_EQ(Vram().ReadPixel(Psm::kCT24, 0, 1, 2 + i % 7, 1 + i / 7), expected) << i;
    }
}

TEST(GsTransfer, SurplusQuadwordsAreReported)
{
    ResetGs(true);
    console::ScopedDiagCapture capture;
    // Emptying the log first keeps an earlier message from satisfying LogHas.
    console::ClearDiagLog();
    const std::vector<u128> data(3, u128{0x1111111122222222ull, 0x3333333344444444ull});
    StartUpload(0, 1, kCT32, 0, 0, 2, 2);
    // A 2 x 2 CT32 rectangle is 16 bytes, one quadword, so two of the three are surplus. They
    // still count as taken in the return value.
    EXPECT_EQ(WriteImageData(data.data(), 3), 3u);
    EXPECT_TRUE(LogHas("2 quadwords of image data beyond the end"));
    // Pixels come from the low end up, so the fourth one, at (1, 1), is the upper half of the high
    // word.
    EXPECT_EQ(Vram().ReadPixel(Psm::kCT32, 0, 1, 1, 1), 0x33333333u);
}

TEST(GsTransfer, DataWithNoTransferOpenIsRefused)
{
    ResetGs(true);
    console::ScopedDiagCapture capture;
    console::ClearDiagLog();
    const u128 q{1, 2};
    // Refusal shows in the return value as zero quadwords taken, as well as in the log; the read
    // direction below behaves alike.
    EXPECT_EQ(WriteImageData(&q, 1), 0u);
    EXPECT_TRUE(LogHas("no host->local transfer open"));
    u128 out{};
    EXPECT_EQ(ReadImageData(&out, 1), 0u);
    EXPECT_TRUE(LogHas("no local->host transfer open"));
}

TEST(GsTransfer, NewTrxdirEndsAnIncompleteTransferWithAWarning)
{
    ResetGs(true);
    console::ClearDiagLog();
    const u128 q{0x0102030405060708ull, 0x090A0B0C0D0E0F10ull};
    StartUpload(0, 1, kCT32, 0, 0, 4, 4);
    // One quadword carries 4 of the 16 pixels, which leaves the 12 that the warning counts.
    WriteImageData(&q, 1);
    // The new rectangle is one pixel at (0, 0) and gets no data, so pixel (1, 0) can still be
    // checked for what the first transfer stored.
    StartUpload(0, 1, kCT32, 0, 0, 1, 1);
    EXPECT_TRUE(LogHas("12 pixels not sent"));
    EXPECT_EQ(console::DiagErrorCount(), 0);
    EXPECT_TRUE(ImageTransferActive());
    EXPECT_EQ(Vram().ReadPixel(Psm::kCT32, 0, 1, 1, 0), 0x01020304u) << "what was sent stays";
}

TEST(GsTransfer, HwregFeedsTheOpenTransfer)
{
    ResetGs(true);
    StartUpload(0, 1, kCT16, 4, 0, 4, 1);
    // The 64 bits are four 16-bit pixels, lowest first, which exactly fill the 4 x 1 rectangle and
    // close the transfer. Pixel i = 2, at x = 6, gets 0x3333.
    Write(GsReg::HWREG, 0x4444333322221111ull);
    EXPECT_FALSE(ImageTransferActive());
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(Vram().ReadPixel(Psm::kCT16, 0, 1, 4 + i, 0), 0x1111u * (i + 1));
}

// An upload sent again whole, unchanged, to the same rectangle finds its
// pixels already there and need not store them; every write to the
// rectangle in between (drawing on the calling thread or on draw threads,
// raw access, a local->local copy, an overlapping upload), a change of one
// byte, and a rectangle whose blocks wrap past the end of memory must still
// give the uploaded pixels.
TEST(GsTransfer, RepeatedUploadLeavesItsPixelsWhateverWroteThemSince)
{
    constexpr u32 w = 64, h = 32;  // one CT32 page: 32 blocks from DBP
    for (int threads : {0, 2}) {
        SCOPED_TRACE(threads);
        console::gs::SetDrawThreads(threads);
        // From 0x3FF0 the page's last 16 blocks wrap to blocks 0-15.
        for (u32 dbp : {0x0400u, 0x3FF0u}) {
            SCOPED_TRACE(dbp);
            ResetGs(true);
            std::vector<u8> image = RandomBytes(w * h * 4, dbp);
            // Captures the image by reference, so the byte changed further down is both uploaded
            // and expected. The check reads memory directly with ReadRect, which keeps the
            // local->host path out of the result.
            auto upload_and_check = [&](const char* after) {
                SCOPED_TRACE(after);
                const std::vector<u128> data = Quadwords(image);
                StartUpload(dbp, 1, kCT32, 0, 0, w, h);
                ASSERT_EQ(WriteImageData(data.data(), data.size()), data.size());
                EXPECT_FALSE(ImageTransferActive());
                std::vector<u8> back(image.size());
                ASSERT_TRUE(Vram().ReadRect(Psm::kCT32, dbp, 1, {0, 0, w, h}, back));
                EXPECT_EQ(back, image);
            };
            upload_and_check("the first upload");
            // Comparing pixels cannot tell a skipped store from one that wrote the same values
            // again; an unchanged stamp can.
            const u64 stamp = Vram().Stamp();
            upload_and_check("nothing");
            EXPECT_EQ(Vram().Stamp(), stamp) << "an unchanged upload stores nothing";

            // Page `fbp` starts at block 0x400, or at block 0, the wrapped half.
            const u32 fbp = (dbp + 31) / 32 % 512;
            // Rounding up to a page gives 32 for DBP 0x0400, and for 0x3FF0 (16368 + 31) / 32 =
            // 512, which wraps to 0. Either way the page's first block belongs to the uploaded
            // rectangle, so the writes below do damage it.
            SetUpContext(0, fbp, 1, kCT32);
            FlatSprite(0, 0, 8, 8, Rgbaq(9, 9, 9, 9));
            upload_and_check("a sprite");

            // A page is 32 blocks of 64 words, so this is word 5 of the page's first block,
            // changed without going through any register.
            Vram().Words()[fbp * 32 * 64 + 5] = 0x12345678;
            upload_and_check("a raw write");

            // Block 0x2000 has not been written since the reset, so the copy replaces 8 x 8
            // uploaded pixels with zeros.
            Write(GsReg::BITBLTBUF, BitBltBuf(0x2000, 1, kCT32, fbp * 32, 1, kCT32));
            Write(GsReg::TRXPOS, TrxPos(0, 0, 0, 0));
            Write(GsReg::TRXREG, TrxReg(8, 8));
            Write(GsReg::TRXDIR, 2);
            upload_and_check("a local->local copy");

            const std::vector<u128> small = Quadwords(std::vector<u8>(8 * 8 * 4, 0x5A));
            StartUpload(fbp * 32, 1, kCT32, 0, 0, 8, 8);
            ASSERT_EQ(WriteImageData(small.data(), small.size()), small.size());
            upload_and_check("an overlapping upload");

            // Byte 1000 belongs to pixel 250, at column 58 of row 3: a single flipped bit well
            // inside the image must be enough to have it stored again.
            image[1000] ^= 1;
            upload_and_check("one byte changed");

            Vram().WritePixel(Psm::kCT32, 0x2000, 1, 0, 0, 7);
            upload_and_check("a write elsewhere");
        }
    }
    // The thread count outlives the test, so it is put back to 0 for those that follow.
    console::gs::SetDrawThreads(0);
}

// A place textures are streamed through gets a different upload each time:
// each must land whole, however long that goes on, and once the uploads
// stop changing they are found again to store nothing, within a few dozen.
TEST(GsTransfer, StreamedUploadsLandWholeAndRepeatsAreFoundAgain)
{
    constexpr u32 w = 16, h = 16;
    ResetGs(true);
    auto upload = [&](const std::vector<u8>& image) {
        const std::vector<u128> data = Quadwords(image);
        StartUpload(0x800, 1, kCT32, 0, 0, w, h);
        ASSERT_EQ(WriteImageData(data.data(), data.size()), data.size());
        std::vector<u8> back(image.size());
        ASSERT_TRUE(Vram().ReadRect(Psm::kCT32, 0x800, 1, {0, 0, w, h}, back));
        EXPECT_EQ(back, image);
    };
    for (u32 i = 0; i < 100; ++i) {
        std::vector<u8> image = RandomBytes(w * h * 4, 7);
        // The value 1 + i is never zero and each round alters a different byte, so no two images
        // are equal, yet successive ones differ in just two bytes.
        image[i] ^= static_cast<u8>(1 + i);  // a different texture each time
        upload(image);
    }
    const std::vector<u8> still = RandomBytes(w * h * 4, 8);
    int uploads = 1;
    upload(still);
    // The stamp is taken before each upload, and the loop stops at the first that leaves it
    // unchanged. If none does, uploads reaches 64 and the bound below fails.
    for (u64 stamp = Vram().Stamp(); uploads < 64; stamp = Vram().Stamp()) {
        upload(still);
        ++uploads;
        if (Vram().Stamp() == stamp)
            break;
    }
    EXPECT_LT(uploads, 40) << "an unchanged upload is found to store nothing again";
}

// A texture's place used again, as textures stream through a small part of
// memory: each texture is uploaded over the last while the sprites drawn
// with the last may still be queued, and each band of rows shows its own.
TEST(GsTransfer, UploadOverATextureQueuedSpritesReadShowsEachTextureWhereItWasDrawn)
{
    constexpr u32 kSize = 32, kSlot = 0x2000, kTextures = 6, kAcross = 20;
    for (int threads : {0, 3}) {
        SCOPED_TRACE(threads);
        console::gs::SetDrawThreads(threads);
        ResetGs(true);
        SetUpContext(0, 0, kSize * kAcross / 64, kCT32);
        Write(GsReg::TEX1_1, Tex1(false, 0));
        // Written once, before the first upload: the texture's contents then change six times with
        // no new TEX0 write to announce it.
        Write(GsReg::TEX0_1, Tex0({.tbp = kSlot, .tbw = 1, .psm = kCT32, .tw = 5, .th = 5}));
        std::vector<std::vector<u8>> textures;
        for (u32 k = 0; k < kTextures; ++k) {
            textures.push_back(RandomBytes(kSize * kSize * 4, 100 + k));
            const std::vector<u128> data = Quadwords(textures.back());
            StartUpload(kSlot, 1, kCT32, 0, 0, kSize, kSize);
            ASSERT_EQ(WriteImageData(data.data(), data.size()), data.size());
            Write(GsReg::PRIM, Prim({.tme = true}));
            for (u32 i = 0; i < kAcross; ++i) {
                // UV and XYZ2 both count sixteenths, so 32 texels map onto 32 pixels one to one.
                // Sprite i = 1 of texture k = 2 runs from (32, 64) to (64, 96).
                Write(GsReg::UV, Uv(0, 0));
                Write(GsReg::XYZ2, Xyz(i * kSize * 16, k * kSize * 16, 0));
                Write(GsReg::UV, Uv(kSize * 16, kSize * 16));
                Write(GsReg::XYZ2, Xyz((i + 1) * kSize * 16, (k + 1) * kSize * 16, 0));
            }
        }
        std::vector<u8> frame(kSize * kAcross * kSize * kTextures * 4);
        // Nothing before this waits for the draw threads, so the read itself has to see the queued
        // sprites finished.
        ASSERT_TRUE(Vram().ReadRect(Psm::kCT32, 0, kSize * kAcross / 64, {0, 0, kSize * kAcross, kSize * kTextures},
                                    frame));
        int wrong = 0;
        for (u32 y = 0; y < kSize * kTextures; ++y)
            for (u32 x = 0; x < kSize * kAcross; ++x) {
                const u8* got = &frame[(y * kSize * kAcross + x) * 4];
                // Pixel (40, 70) should come from texture 2, texel (8, 6), at byte (6 * 32 + 8) *
                // 4 = 800.
                const u8* want = &textures[y / kSize][((y % kSize) * kSize + x % kSize) * 4];
                // The counter moves on each mismatch, but just the first three are printed.
                if (std::memcmp(got, want, 4) != 0 && ++wrong <= 3)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
            }
        EXPECT_EQ(wrong, 0);
    }
    console::gs::SetDrawThreads(0);
}

TEST(GsTransfer, LocalToHostPacksPixelsAndPadsTheLastQuadword)
{
    ResetGs(true);
    for (u32 x = 0; x < 3; ++x)
        Vram().WritePixel(Psm::kT4, 0, 2, x, 0, x + 1);
    StartReadBack(0, 2, kT4, 0, 0, 3, 1);
    // Starting from all ones shows that the unused bits are really written as zero.
    u128 q{~0ull, ~0ull};
    EXPECT_EQ(ReadImageData(&q, 4), 1u);
    // Pixels 1, 2 and 3 are packed from the low nibble up, 12 bits in all.
    EXPECT_EQ(q.lo, 0x0321u);
    EXPECT_EQ(q.hi, 0u);

    Vram().WritePixel(Psm::kCT24, 0, 1, 0, 0, 0xAABBCC);
    Vram().WritePixel(Psm::kCT24, 0, 1, 1, 0, 0x112233);
    StartReadBack(0, 1, kCT24, 0, 0, 2, 1);
    EXPECT_EQ(ReadImageData(&q, 1), 1u);
    EXPECT_EQ(q.lo, 0x112233AABBCCull);
    EXPECT_EQ(q.hi, 0u);
}

TEST(GsTransfer, LocalToLocalCopiesARectangle)
{
    ResetGs(true);
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x)
            Vram().WritePixel(Psm::kCT32, 0, 1, x, y, y * 8 + x + 1);
    // The destination is two units wide because columns 70 to 77 lie beyond the first 64 pixels.
    Write(GsReg::BITBLTBUF, BitBltBuf(0, 1, kCT32, 0x100, 2, kCT32));
    Write(GsReg::TRXPOS, TrxPos(0, 0, 70, 3));
    Write(GsReg::TRXREG, TrxReg(8, 8));
    Write(GsReg::TRXDIR, 2);
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x)
            ASSERT_EQ(Vram().ReadPixel(Psm::kCT32, 0x100, 2, 70 + x, 3 + y), y * 8 + x + 1);
}

TEST(GsTransfer, OverlappingCopyStartsFromTheCornerDirSays)
{
    ResetGs(true);
    for (u32 x = 0; x < 8; ++x)
        Vram().WritePixel(Psm::kCT32, 0, 1, x, 0, x + 1);
    // Shift right by one inside the same row, copying from the right end.
    Write(GsReg::BITBLTBUF, BitBltBuf(0, 1, kCT32, 0, 1, kCT32));
    // The last argument picks the starting corner. Copying from the left would read pixels already
    // overwritten and smear the value 1 along the row.
    Write(GsReg::TRXPOS, TrxPos(0, 0, 1, 0, 2));
    Write(GsReg::TRXREG, TrxReg(7, 1));
    Write(GsReg::TRXDIR, 2);
    EXPECT_EQ(Vram().ReadPixel(Psm::kCT32, 0, 1, 0, 0), 1u);
    for (u32 x = 1; x < 8; ++x)
        EXPECT_EQ(Vram().ReadPixel(Psm::kCT32, 0, 1, x, 0), x) << x;
}

TEST(GsTransfer, LocalToLocalBetweenPixelSizesIsRefused)
{
    ResetGs(true);
    console::ScopedDiagCapture capture;
    console::ClearDiagLog();
    Vram().WritePixel(Psm::kCT32, 0, 1, 0, 0, 0x12345678);
    Write(GsReg::BITBLTBUF, BitBltBuf(0, 1, kCT32, 0x100, 1, kCT16));
    Write(GsReg::TRXPOS, TrxPos(0, 0, 0, 0));
    Write(GsReg::TRXREG, TrxReg(1, 1));
    Write(GsReg::TRXDIR, 2);
    EXPECT_TRUE(LogHas("pixel sizes differ"));
    // The destination is still zero from the reset, so a copy that converted or truncated the
    // source pixel would show.
    EXPECT_EQ(Vram().ReadPixel(Psm::kCT16, 0x100, 1, 0, 0), 0u);
}
