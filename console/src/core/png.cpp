#include "core/png.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace console {
namespace {

constexpr std::array<uint32_t, 256> BuildCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = BuildCrcTable();

// The same CRC eight bytes a step: table k gives the effect of a byte
// followed by k zero bytes (the frame log checks 1.3 MB a field).
constexpr std::array<std::array<uint32_t, 256>, 8> BuildCrcSlices()
{
    std::array<std::array<uint32_t, 256>, 8> t{};
    t[0] = kCrcTable;
    for (size_t k = 1; k < 8; ++k)
        for (size_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ kCrcTable[t[k - 1][i] & 0xFF];
    return t;
}

constexpr auto kCrcSlices = BuildCrcSlices();

// Largest dimension accepted: keeps every size below fit in 32 bits on this
// host (65,535 x 65,535 x 4 would not; the GS's own limit is 2,048).
constexpr uint32_t kMaxDimension = 65535;
constexpr uint64_t kMaxRawBytes = 256u << 20;

bool Fail(std::string* error, const std::string& message)
{
    if (error)
        *error = message;
    return false;
}

}  // namespace

uint32_t Crc32(std::span<const uint8_t> data, uint32_t crc)
{
    crc = ~crc;
    const uint8_t* p = data.data();
    size_t n = data.size();
    for (; n >= 8; n -= 8, p += 8) {
        const uint32_t lo = (p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24) ^ crc;
        const uint32_t hi = p[4] | p[5] << 8 | p[6] << 16 | static_cast<uint32_t>(p[7]) << 24;
        crc = kCrcSlices[7][lo & 0xFF] ^ kCrcSlices[6][(lo >> 8) & 0xFF] ^ kCrcSlices[5][(lo >> 16) & 0xFF] ^
              kCrcSlices[4][lo >> 24] ^ kCrcSlices[3][hi & 0xFF] ^ kCrcSlices[2][(hi >> 8) & 0xFF] ^
              kCrcSlices[1][(hi >> 16) & 0xFF] ^ kCrcSlices[0][hi >> 24];
    }
    for (; n > 0; --n, ++p)
        crc = kCrcTable[(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

namespace {

// The product of two polynomials over GF(2) modulo the CRC's, each held as
// the CRC holds its remainder: bit 31 the constant term, bit 0 that of x^31.
uint32_t MultiplyModP(uint32_t a, uint32_t b)
{
    uint32_t product = 0;
    for (uint32_t m = 1u << 31; m != 0 && a != 0; m >>= 1) {
        if (a & m) {
            product ^= b;
            a ^= m;
        }
        b = (b & 1) ? (b >> 1) ^ 0xEDB88320u : b >> 1;  // b times x
    }
    return product;
}

}  // namespace

uint32_t Crc32Combine(uint32_t first, uint32_t second, uint64_t second_length)
{
    // The first piece's remainder moves on by x^(8 n) for the n bytes of the
    // second; the inverted start and end of each piece cancel out in the sum.
    uint32_t shift = 1u << 31;       // x^0
    uint32_t power = 1u << (31 - 8);  // x^8, squared for each bit of n
    for (uint64_t n = second_length; n != 0; n >>= 1) {
        if (n & 1)
            shift = MultiplyModP(shift, power);
        power = MultiplyModP(power, power);
    }
    return MultiplyModP(shift, first) ^ second;
}

bool EncodePng(uint32_t width, uint32_t height, std::span<const uint8_t> rgba, PngColor color,
               std::vector<uint8_t>& out, std::string* error)
{
    out.clear();
    if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension)
        return Fail(error, "PNG size " + std::to_string(width) + "x" + std::to_string(height) +
                               " is outside 1..65535");
    if (rgba.size() != static_cast<uint64_t>(width) * height * 4)
        return Fail(error, "PNG pixel data holds " + std::to_string(rgba.size()) + " bytes, expected " +
                               std::to_string(static_cast<uint64_t>(width) * height * 4));
    const uint32_t channels = color == PngColor::kRgba ? 4 : 3;
    const uint64_t raw_size = static_cast<uint64_t>(width) * height * channels;
    if (raw_size > kMaxRawBytes)
        return Fail(error, "PNG image of " + std::to_string(raw_size) + " bytes is too large");

    // The rows as libpng takes them: RGB drops each pixel's fourth byte.
    std::vector<uint8_t> rgb;
    if (channels == 3) {
        rgb.resize(static_cast<size_t>(raw_size));
        for (size_t from = 0, to = 0; from < rgba.size(); from += 4, to += 3)
            std::memcpy(&rgb[to], &rgba[from], 3);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    // libpng's quick setting: on the game's fields a quarter of the time of
    // its default, and files no larger (a run that keeps a field in two
    // spends most of its time here otherwise).
    image.flags = PNG_IMAGE_FLAG_FAST;
    out.resize(PNG_IMAGE_PNG_SIZE_MAX(image));
    png_alloc_size_t size = out.size();
    const void* rows = channels == 4 ? static_cast<const void*>(rgba.data()) : rgb.data();
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rows, 0, nullptr)) {
        out.clear();
        return Fail(error, std::string("PNG not written: ") + image.message);
    }
    out.resize(size);
    return true;
}

bool WritePng(const std::string& path, uint32_t width, uint32_t height, std::span<const uint8_t> rgba,
              PngColor color, std::string* error)
{
    std::vector<uint8_t> png;
    std::string why;
    if (!EncodePng(width, height, rgba, color, png, &why))
        return Fail(error, path + ": " + why);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return Fail(error, path + ": cannot create: " + std::strerror(errno));
    const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    const int err = errno;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed)
        return Fail(error, path + ": write failed: " + std::strerror(written ? errno : err));
    return true;
}

bool DecodePng(std::span<const uint8_t> png, PngPicture& out, std::string* error)
{
    out = PngPicture{};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return Fail(error, std::string("not a PNG picture: ") + image.message);
    const int channels = (image.format & PNG_FORMAT_FLAG_ALPHA) ? 4 : 3;
    const uint64_t size = static_cast<uint64_t>(image.width) * image.height * static_cast<uint32_t>(channels);
    if (size > kMaxRawBytes) {
        png_image_free(&image);
        return Fail(error, "PNG picture of " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                               " is too large");
    }
    image.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    out.bytes.resize(static_cast<size_t>(size));
    if (!png_image_finish_read(&image, nullptr, out.bytes.data(), 0, nullptr)) {
        out = PngPicture{};
        return Fail(error, std::string("PNG picture not read: ") + image.message);
    }
    out.width = image.width;
    out.height = image.height;
    out.channels = channels;
    return true;
}

bool ReadPng(const std::string& path, PngPicture& out, std::string* error)
{
    out = PngPicture{};
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return Fail(error, path + ": cannot open: " + std::strerror(errno));
    std::vector<uint8_t> bytes;
    uint8_t buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        return Fail(error, path + ": read failed");
    std::string why;
    if (!DecodePng(bytes, out, &why))
        return Fail(error, path + ": " + why);
    return true;
}

}  // namespace console
