// PNG pictures written and read through the host's libpng, compressed
// (screenshots, frame dumps, the tools' views of GS memory, the tests'
// golden pictures), and the CRC-32 the frame log and the sound's checks use.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace console {

// CRC-32 as PNG, zlib and gzip use it (reflected polynomial 0xEDB88320).
// Pass the previous result as `crc` to continue over several pieces.
uint32_t Crc32(std::span<const uint8_t> data, uint32_t crc = 0);

// The CRC-32 of two pieces one after the other, from the CRC of each and
// the length of the second: pieces' CRCs computed apart put together.
uint32_t Crc32Combine(uint32_t first, uint32_t second, uint64_t second_length);

enum class PngColor {
    kRgba,  // 8-bit RGBA, the alpha as given
    kRgb,   // 8-bit RGB, the alpha of the input dropped
};

// Encodes `width` x `height` pixels given as RGBA8 bytes, rows top to bottom,
// into `out`.  Fails with a message when a dimension is 0 or above 65,535,
// when `rgba` does not hold exactly width * height * 4 bytes, or when the
// image data would pass 256 MiB.
bool EncodePng(uint32_t width, uint32_t height, std::span<const uint8_t> rgba, PngColor color,
               std::vector<uint8_t>& out, std::string* error = nullptr);

// EncodePng, then writes the file; the message names the path on failure.
bool WritePng(const std::string& path, uint32_t width, uint32_t height, std::span<const uint8_t> rgba,
              PngColor color, std::string* error = nullptr);

// A picture read from a PNG file: 8-bit RGB when the file has no alpha,
// 8-bit RGBA when it has, whatever the file's own depth and colour type.
struct PngPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    int channels = 0;            // 3 or 4
    std::vector<uint8_t> bytes;  // rows of width * channels bytes, top to bottom
};

// Decodes a PNG file's bytes.  Fails with a message when they are not a PNG
// libpng can read whole, or when the picture would pass 256 MiB.
bool DecodePng(std::span<const uint8_t> png, PngPicture& out, std::string* error = nullptr);

// Reads and decodes a file; the message names the path on failure.
bool ReadPng(const std::string& path, PngPicture& out, std::string* error = nullptr);

}  // namespace console
