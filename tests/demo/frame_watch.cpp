#include "tests/demo/frame_watch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "core/png.h"
#include "tests/demo/field_watch.h"
#include "tools/lib/fontgen.h"

#include "game/Backdrop.h"
#include "game/GameFlow.h"
#include "game/MAIN.h"
#include "game/QuadTree.h"

namespace demo_test {

namespace {

// The pictures are judged in blocks of this many pixels square, each by its
// mean brightness; a block changes when that moves by kDelta, and is back
// when it comes within kDelta / 4 of where it was.
constexpr uint32_t kBlock = 16;
constexpr int kDelta = 40;
// The first stretch starts this far into the row.
constexpr uint32_t kFirstStretch = 120;
// The sky's key colour.
constexpr Colour kSkyKey(255, 0, 255, 128);
// The camera stands still while its matrix moves by less than this.
constexpr float kStill = 0.02f;
// The contact sheet: thumbnails a quarter of the picture's size, this many
// across, each under a band holding its field number.
constexpr uint32_t kThumbScale = 4;
constexpr uint32_t kColumns = 8;
constexpr uint32_t kLabel = 14;

bool SkyKey(uint32_t rgba)
{
    const int r = rgba & 0xFF, g = (rgba >> 8) & 0xFF, b = (rgba >> 16) & 0xFF;
    return r > 200 && b > 200 && g < 60;
}

// Writes `text` (digits) into the RGB canvas at (x, y), white, one canvas
// pixel a glyph cell.
void Label(std::vector<uint8_t>& rgb, uint32_t width, uint32_t x, uint32_t y, const std::string& text)
{
    for (const char c : text) {
        tools::BaseGlyph g;
        if (!tools::GlyphFor(c, false, g))
            continue;
        for (size_t row = 0; row < g.rows.size(); row++)
            for (int col = 0; col < g.width; col++)
                if (g.rows[row] >> col & 1) {
                    const size_t at = (size_t(y + row) * width + x + uint32_t(col)) * 3;
                    if (at + 2 < rgb.size())
                        rgb[at] = rgb[at + 1] = rgb[at + 2] = 255;
                }
        x += uint32_t(g.width) + 1;
    }
}

// FRAME_WATCH_EVERY=N in the environment: a stretch every N fields instead
// (closer for a census, further for a quick look).
uint32_t Every()
{
    static const uint32_t every = [] {
        const char* text = std::getenv("FRAME_WATCH_EVERY");
        const long n = text != nullptr ? std::atol(text) : 0;
        return n > long(kKept + kDrawnBefore) ? uint32_t(n) : kStretchEvery;
    }();
    return every;
}

}  // namespace

void FrameWatch::Sheet(const std::string& png, uint32_t every)
{
    sheet_ = png;
    every_ = every;
}

void FrameWatch::Start(uint32_t field)
{
    start_ = field;
    stretch_ = field + kFirstStretch;
    started_ = true;
}

bool FrameWatch::InStretch(uint64_t field) const
{
    return Judging() && stretch_ != unjudged_ && field + kDrawnBefore >= stretch_ &&
           field < uint64_t(stretch_) + kKept;
}

void FrameWatch::Unjudged(uint64_t field)
{
    if (started_ && field < uint64_t(stretch_) + kKept) {
        unjudged_ = stretch_;
        std::fprintf(stderr, "frame watch: the stretch from field %u is not judged: the GS refused field %llu\n",
                     stretch_, static_cast<unsigned long long>(field));
    }
}

// FRAME_WATCH_SAVE="F,F,..." in the environment: those fields' pictures,
// whole, to frame-F.png in the working folder (to look closer at a report).
const std::vector<uint64_t>& Saved()
{
    static const std::vector<uint64_t> fields = [] {
        std::vector<uint64_t> out;
        for (const char* p = std::getenv("FRAME_WATCH_SAVE"); p != nullptr && *p != 0;) {
            char* end = nullptr;
            out.push_back(std::strtoull(p, &end, 10));
            if (end == p)
                break;
            p = *end == ',' ? end + 1 : end;
        }
        return out;
    }();
    return fields;
}

bool FrameWatch::Kept(uint64_t field) const
{
    if (std::find(Saved().begin(), Saved().end(), field) != Saved().end())
        return true;
    if (!started_ || field < start_)
        return false;
    const bool stretch = Judging() && field >= stretch_ && field < uint64_t(stretch_) + kKept;
    return stretch || (every_ != 0 && (field - start_) % every_ == 0);
}

void FrameWatch::Field(uint32_t field)
{
    if (started_ && field >= uint64_t(stretch_) + kKept)
        stretch_ += Every();
    // In a room the sky's dome takes the key colour, given as the sky's
    // colours so that it keeps it as the sun moves; out of it, the world's
    // lighting gives it its own again.
    const GameController* gc = g_pgcTest;
    const bool room = Judging() && gc != nullptr && gc->bInterior && bd.coloured;
    if (room && (!keyed_ || !(bd.skydome.cols[0] == kSkyKey))) {
        bd.SetColours(kSkyKey, kSkyKey, kSkyKey, kSkyKey, kSkyKey);
        keyed_ = true;
    } else if (!room && keyed_) {
        // Unless the world's lighting has coloured the sky again since.
        if (bd.skydome.cols[0] == kSkyKey) {
            const Colour* c = world.lightset.colours;
            bd.SetColours(c[8], c[7], c[6], c[5], c[4]);
        }
        keyed_ = false;
    }
}

void FrameWatch::Present(const console::host::RgbaImage& image, uint32_t field, uint64_t vtime)
{
    if (next_ != nullptr)
        next_->Present(image, field, vtime);
    if (!started_ || field < start_ || image.width == 0)
        return;
    if (every_ != 0 && (field - start_) % every_ == 0)
        Thumb(image, field);
    if (std::find(Saved().begin(), Saved().end(), field) != Saved().end()) {
        std::vector<uint8_t> rgba(image.pixels.size() * 4);
        std::memcpy(rgba.data(), image.pixels.data(), rgba.size());
        console::WritePng("frame-" + std::to_string(field) + ".png", image.width, image.height, rgba,
                          console::PngColor::kRgb);
    }
    if (!InStretch(field))
        return;
    if (field + kDrawnBefore == stretch_) {
        blocks_.clear();
        cameras_.clear();
    }
    if (blocks_.empty() || image.version != version_ || image.version == 0) {
        version_ = image.version;
        const uint32_t bw = image.width / kBlock, bh = image.height / kBlock;
        std::vector<uint32_t> sum(size_t(bw) * bh, 0);
        uint32_t sky = 0;
        for (uint32_t y = 0; y < bh * kBlock; y++)
            for (uint32_t x = 0; x < bw * kBlock; x++) {
                const uint32_t p = image.pixels[size_t(y) * image.width + x];
                sum[size_t(y / kBlock) * bw + x / kBlock] += (p & 0xFF) + 2 * ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF);
                sky += keyed_ && SkyKey(p);
            }
        std::vector<uint8_t> mean(sum.size());
        for (size_t i = 0; i < sum.size(); i++)
            mean[i] = uint8_t(sum[i] / (4 * kBlock * kBlock));
        if (blocks_.empty() || mean != blocks_.back()) {
            blocks_.push_back(std::move(mean));
            const Matrix& v = rc.view_world;
            cameras_.push_back({v.x[0], v.x[1], v.x[2], v.y[0], v.y[1], v.y[2], v.z[0], v.z[1], v.z[2], v.w[0],
                                v.w[1], v.w[2]});
        }
        if (double(sky) > kSkyShare * image.width * image.height) {
            char what[96];
            std::snprintf(what, sizeof what, "the sky shows through the room over %.1f%% of the screen",
                          100.0 * sky / (double(image.width) * image.height));
            // Once for each room.
            if (skyRooms_.insert(g_pgcTest != nullptr ? g_pgcTest->rcoIntExtSetup.p : nullptr).second)
                reports_.Report("sky-in-room", what);
        }
    }
    if (field + 1 == uint64_t(stretch_) + kKept)
        Judge();
}

void FrameWatch::Judge()
{
    // Four pictures in a row, the camera still over them: a block that
    // changes, changes back and again is flickering.
    auto still = [&](size_t k) {
        for (size_t j = k + 1; j < k + 4; j++)
            for (int i = 0; i < 12; i++)
                if (std::fabs(cameras_[j][i] - cameras_[k][i]) > kStill)
                    return false;
        return true;
    };
    const size_t n = blocks_.empty() ? 0 : blocks_[0].size();
    auto d = [&](size_t a, size_t b, size_t i) { return std::abs(int(blocks_[a][i]) - int(blocks_[b][i])); };
    size_t most = 0;
    for (size_t k = 0; k + 3 < blocks_.size(); k++) {
        if (!still(k))
            continue;
        size_t alternating = 0;
        for (size_t i = 0; i < n; i++)
            alternating += d(k, k + 1, i) > kDelta && d(k + 1, k + 2, i) > kDelta && d(k, k + 2, i) < kDelta / 4 &&
                           d(k + 1, k + 3, i) < kDelta / 4;
        most = std::max(most, alternating);
    }
    if (std::getenv("FRAME_WATCH_DEBUG"))
        std::fprintf(stderr, "judge %u: pictures %zu alternating %zu of %zu\n", stretch_, blocks_.size(), most, n);
    if (n == 0 || double(most) < kFlickerShare * double(n))
        return;
    char what[128];
    std::snprintf(what, sizeof what, "%.1f%% of the screen alternates between two pictures while the camera stands still",
                  100.0 * double(most) / double(n));
    reports_.Holds("flicker", "screen", 1, what);
}

void FrameWatch::Thumb(const console::host::RgbaImage& image, uint32_t field)
{
    thumbW_ = image.width / kThumbScale;
    thumbH_ = image.height / kThumbScale;
    std::vector<uint32_t> t(size_t(thumbW_) * thumbH_);
    for (uint32_t y = 0; y < thumbH_; y++)
        for (uint32_t x = 0; x < thumbW_; x++) {
            uint32_t r = 0, g = 0, b = 0;
            for (uint32_t dy = 0; dy < kThumbScale; dy++)
                for (uint32_t dx = 0; dx < kThumbScale; dx++) {
                    const uint32_t p = image.pixels[size_t(y * kThumbScale + dy) * image.width + x * kThumbScale + dx];
                    r += p & 0xFF;
                    g += (p >> 8) & 0xFF;
                    b += (p >> 16) & 0xFF;
                }
            const uint32_t s = kThumbScale * kThumbScale;
            t[size_t(y) * thumbW_ + x] = r / s | (g / s) << 8 | (b / s) << 16;
        }
    thumbs_.emplace_back(field, std::move(t));
}

bool FrameWatch::Close()
{
    if (sheet_.empty() || thumbs_.empty())
        return true;
    const uint32_t cellH = thumbH_ + kLabel;
    const uint32_t rows = uint32_t((thumbs_.size() + kColumns - 1) / kColumns);
    const uint32_t width = thumbW_ * kColumns, height = cellH * rows;
    std::vector<uint8_t> rgb(size_t(width) * height * 3, 0);
    for (size_t i = 0; i < thumbs_.size(); i++) {
        const uint32_t x0 = uint32_t(i % kColumns) * thumbW_, y0 = uint32_t(i / kColumns) * cellH;
        Label(rgb, width, x0 + 2, y0 + 1, std::to_string(thumbs_[i].first));
        for (uint32_t y = 0; y < thumbH_; y++)
            for (uint32_t x = 0; x < thumbW_; x++) {
                const uint32_t p = thumbs_[i].second[size_t(y) * thumbW_ + x];
                uint8_t* at = &rgb[(size_t(y0 + kLabel + y) * width + x0 + x) * 3];
                at[0] = uint8_t(p), at[1] = uint8_t(p >> 8), at[2] = uint8_t(p >> 16);
            }
    }
    // The writer takes RGBA.
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (size_t i = 0; i < size_t(width) * height; i++) {
        rgba[4 * i] = rgb[3 * i], rgba[4 * i + 1] = rgb[3 * i + 1], rgba[4 * i + 2] = rgb[3 * i + 2];
        rgba[4 * i + 3] = 255;
    }
    std::string error;
    if (!console::WritePng(sheet_, width, height, rgba, console::PngColor::kRgb, &error)) {
        std::fprintf(stderr, "demo_tests: %s\n", error.c_str());
        return false;
    }
    return true;
}

}  // namespace demo_test
