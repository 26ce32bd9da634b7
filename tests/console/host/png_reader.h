// PNG pictures read through the stand-in's reader (core/png.h) as tests
// look at them, pixel by pixel; a file that cannot be read fails the test
// with a message.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/png.h"

namespace png_reader {

// A decoded picture (3 or 4 channels) with its pixels at hand.
struct Picture : console::PngPicture {
    // The pixel as 0xAABBGGRR, alpha 0xFF for RGB pictures.
    uint32_t At(uint32_t x, uint32_t y) const
    {
        const uint8_t* p = &bytes[(size_t{y} * width + x) * channels];
        return p[0] | p[1] << 8 | p[2] << 16 | (channels == 4 ? uint32_t{p[3]} << 24 : 0xFF000000u);
    }
};

inline ::testing::AssertionResult Decode(const std::vector<uint8_t>& png, Picture& out)
{
    std::string error;
    if (!console::DecodePng(png, out, &error))
        return ::testing::AssertionFailure() << error;
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult Load(const std::string& path, Picture& out)
{
    std::string error;
    if (!console::ReadPng(path, out, &error))
        return ::testing::AssertionFailure() << error;
    return ::testing::AssertionSuccess();
}

// CRC-32 bit by bit, as the PNG and zlib documents define it.
inline uint32_t SlowCrc32(const uint8_t* p, size_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

}  // namespace png_reader
