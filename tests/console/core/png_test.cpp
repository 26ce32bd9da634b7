#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/png.h"

namespace {

std::span<const uint8_t> Bytes(const std::string& s)
{
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Bit-by-bit CRC-32, as the zlib and PNG documents define it, to check the
// table-driven one independently.
uint32_t SlowCrc(const uint8_t* p, size_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

std::vector<uint8_t> Pattern(uint32_t w, uint32_t h)
{
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
    return rgba;
}

}  // namespace

TEST(PngChecksums, KnownValues)
{
    EXPECT_EQ(console::Crc32(Bytes("123456789")), 0xCBF43926u);
    EXPECT_EQ(console::Crc32(Bytes("")), 0u);
    EXPECT_EQ(console::Crc32(Bytes("IEND")), 0xAE426082u);  // the CRC every PNG ends with
}

TEST(PngChecksums, ContinueAcrossPieces)
{
    const std::string text(20000, 'z');
    const std::string whole = text + "123456789";
    const uint32_t crc = console::Crc32(Bytes(whole.substr(9000)), console::Crc32(Bytes(whole.substr(0, 9000))));
    EXPECT_EQ(crc, console::Crc32(Bytes(whole)));
}

TEST(PngChecksums, CombinedPiecesGiveTheCrcOfTheWhole)
{
    std::vector<uint8_t> data(70000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    const uint32_t whole = SlowCrc(data.data(), data.size());
    for (size_t split : {size_t{0}, size_t{1}, size_t{4095}, size_t{65536}, data.size()}) {
        const uint32_t first = console::Crc32(std::span(data).first(split));
        const uint32_t second = console::Crc32(std::span(data).subspan(split));
        EXPECT_EQ(console::Crc32Combine(first, second, data.size() - split), whole) << split;
    }
}

TEST(PngWriter, SmallRgbaImageDecodesToItsPixels)
{
    const std::vector<uint8_t> rgba = Pattern(3, 2);
    std::vector<uint8_t> png;
    ASSERT_TRUE(console::EncodePng(3, 2, rgba, console::PngColor::kRgba, png));
    console::PngPicture d;
    std::string error;
    ASSERT_TRUE(console::DecodePng(png, d, &error)) << error;
    EXPECT_EQ(d.width, 3u);
    EXPECT_EQ(d.height, 2u);
    EXPECT_EQ(d.channels, 4);
    EXPECT_EQ(d.bytes, rgba);
}

// A 640 x 512 field of few colours, as the game's cards are, is compressed
// to a small part of its 983,040 bytes of RGB and reads back exactly.
TEST(PngWriter, LargeImageIsCompressedAndDecodesToItsPixels)
{
    std::vector<uint8_t> rgba(640 * 512 * 4);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = i % 4 == 3 ? 0xFF : static_cast<uint8_t>((i / 4 % 640) / 80 * 32 + (i / (4 * 640)) / 64);
    std::vector<uint8_t> png;
    ASSERT_TRUE(console::EncodePng(640, 512, rgba, console::PngColor::kRgba, png));
    EXPECT_LT(png.size(), 100'000u);
    console::PngPicture d;
    ASSERT_TRUE(console::DecodePng(png, d));
    EXPECT_EQ(d.bytes, rgba);
}

TEST(PngWriter, RgbDropsAlpha)
{
    const std::vector<uint8_t> rgba = Pattern(17, 5);
    std::vector<uint8_t> png;
    ASSERT_TRUE(console::EncodePng(17, 5, rgba, console::PngColor::kRgb, png));
    console::PngPicture d;
    ASSERT_TRUE(console::DecodePng(png, d));
    ASSERT_EQ(d.channels, 3);
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < rgba.size(); i += 4)
        rgb.insert(rgb.end(), rgba.begin() + i, rgba.begin() + i + 3);
    EXPECT_EQ(d.bytes, rgb);
}

TEST(PngWriter, RefusesBadSizesWithAMessage)
{
    std::vector<uint8_t> png;
    std::string error;
    EXPECT_FALSE(console::EncodePng(0, 4, {}, console::PngColor::kRgba, png, &error));
    EXPECT_NE(error.find("0x4"), std::string::npos) << error;
    const std::vector<uint8_t> rgba = Pattern(4, 4);
    EXPECT_FALSE(console::EncodePng(4, 5, rgba, console::PngColor::kRgba, png, &error));
    EXPECT_NE(error.find("expected 80"), std::string::npos) << error;
    EXPECT_FALSE(console::EncodePng(70000, 1, rgba, console::PngColor::kRgba, png, &error));
    EXPECT_TRUE(png.empty());
}

TEST(PngWriter, FileHoldsTheEncodedImage)
{
    const std::vector<uint8_t> rgba = Pattern(9, 9);
    const std::string path = ::testing::TempDir() + "png_writer_test.png";
    std::string error;
    ASSERT_TRUE(console::WritePng(path, 9, 9, rgba, console::PngColor::kRgba, &error)) << error;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> png;
    ASSERT_TRUE(console::EncodePng(9, 9, rgba, console::PngColor::kRgba, png));
    EXPECT_EQ(file, png);
    console::PngPicture read;
    ASSERT_TRUE(console::ReadPng(path, read, &error)) << error;
    EXPECT_EQ(read.bytes, rgba);
    std::remove(path.c_str());

    EXPECT_FALSE(console::WritePng("/nonexistent-dir/x.png", 9, 9, rgba, console::PngColor::kRgba, &error));
    EXPECT_NE(error.find("/nonexistent-dir/x.png"), std::string::npos) << error;
    EXPECT_FALSE(console::ReadPng("/nonexistent-dir/x.png", read, &error));
    EXPECT_NE(error.find("/nonexistent-dir/x.png"), std::string::npos) << error;
    // A PNG cut short, or something else, is refused with a message.
    const std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<ptrdiff_t>(file.size() / 2));
    EXPECT_FALSE(console::DecodePng(cut, read, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(console::DecodePng(Bytes("GIF89a, not a PNG"), read, &error));
    EXPECT_EQ(read.width, 0u);
}
