// --gs-no-pixels: runs that need the program's logic but not its pictures.
// The GS then takes every register as before but its primitives change no
// pixel; the option is taken at each reset.
#include <gtest/gtest.h>

#include <string>

#include "console/gs/gs_draw_support.h"
#include "core/config.h"
#include "core/scheduler.h"
#include "ee/video.h"
#include "gs/gs.h"

using namespace gstest;

namespace {

constexpr u32 kCT32 = 0x00;
constexpr u32 kFbw = 1;  // 64 pixels

u32 Pixel(u32 x, u32 y)
{
    return Vram().ReadPixel(Psm::kCT32, 0, kFbw, x, y);
}

// A frame filled with 0x11223344, then a red 4 x 4 sprite at the origin.
void DrawRedSprite()
{
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x)
            Vram().WritePixel(Psm::kCT32, 0, kFbw, x, y, 0x11223344u);
    SetUpContext(0, 0, kFbw, kCT32);
    FlatSprite(0, 0, 4, 4, Rgbaq(0xFF, 0, 0, 0x80));
}

// A reset with the option as given, then the red sprite.
void DrawWithOption(const char* value)
{
    console::SetOption("gs-no-pixels", value);
    ResetGs(true);
    DrawRedSprite();
}

}  // namespace

TEST(GsNoPixels, PrimitivesDrawNothingUntilAResetWithoutTheOption)
{
    DrawWithOption("1");
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x)
            EXPECT_EQ(Pixel(x, y), 0x11223344u) << x << "," << y;

    DrawWithOption("0");
    EXPECT_EQ(Pixel(0, 0), 0x800000FFu);
    EXPECT_EQ(Pixel(3, 3), 0x800000FFu);
    console::ResetConfig();
    ResetGs(true);
}

// --gs-pixels-from N: nothing drawn in the fields before N, everything from
// field N on (the field the N-th boundary ends); field 1 is the whole run.
// --gs-pixels-for-kept: pixels in the fields shortly before a kept one.
TEST(GsNoPixels, PixelsFromAFieldDrawFromThatFieldOn)
{
    console::ResetScheduler();
    console::StartVideoTiming();
    console::SetOption("gs-pixels-from", "3");
    ResetGs(true);
    DrawRedSprite();  // field 1
    EXPECT_EQ(Pixel(0, 0), 0x11223344u);
    console::SafePoint(console::kPalField);
    ASSERT_EQ(console::FieldCount(), 1u);
    DrawRedSprite();  // field 2
    EXPECT_EQ(Pixel(3, 3), 0x11223344u);
    console::SafePoint(console::kPalField);
    ASSERT_EQ(console::FieldCount(), 2u);
    DrawRedSprite();  // field 3
    EXPECT_EQ(Pixel(0, 0), 0x800000FFu);
    EXPECT_EQ(Pixel(3, 3), 0x800000FFu);

    // Pixels only near kept fields: none in field 1 with field 30 the first
    // kept, then in the field just before it, and none after it.
    console::ResetScheduler();
    console::StartVideoTiming();
    console::ResetConfig();
    console::SetOption("gs-pixels-for-kept", "1");
    ResetGs(true);
    console::gs::SetKeptFields([](uint64_t field) { return field == 30; });
    DrawRedSprite();  // field 1
    EXPECT_EQ(Pixel(0, 0), 0x11223344u);
    console::SafePoint(28 * console::kPalField);
    DrawRedSprite();  // field 29
    EXPECT_EQ(Pixel(0, 0), 0x800000FFu);
    console::SafePoint(2 * console::kPalField);
    DrawRedSprite();  // field 31
    EXPECT_EQ(Pixel(0, 0), 0x11223344u);
    console::gs::SetKeptFields(nullptr);

    // From field 1: a run with pixels throughout, --gs-no-pixels or not.
    console::ResetScheduler();
    console::ResetConfig();
    console::SetOption("gs-no-pixels", "1");
    console::SetOption("gs-pixels-from", "1");
    ResetGs(true);
    DrawRedSprite();
    EXPECT_EQ(Pixel(0, 0), 0x800000FFu);
    console::ResetConfig();
    console::ResetScheduler();
    ResetGs(true);
}

namespace {

// Page 8 (block 256) drawn red: the buffer later read back as a texture.
void DrawSavedPage()
{
    SetUpContext(0, 8, kFbw, kCT32);
    FlatSprite(0, 0, 64, 32, Rgbaq(0xFF, 0, 0, 0x80));
}

// Page 8 as a texture, by UV, onto the frame at page 0.
void ShowSavedPage()
{
    SetUpContext(0, 0, kFbw, kCT32);
    Write(GsReg::TEX0_1, Tex0({.tbp = 8 * 32, .tbw = kFbw, .psm = kCT32, .tw = 6, .th = 5}));
    Write(GsReg::CLAMP_1, Clamp(1, 1));
    Write(GsReg::PRIM, Prim({.type = 6, .tme = true, .fst = true}));
    Write(GsReg::UV, Uv(8, 8));
    Write(GsReg::XYZ2, Xyz(0, 0, 0));
    Write(GsReg::UV, Uv(64 * 16 + 8, 32 * 16 + 8));
    Write(GsReg::XYZ2, Xyz(64 * 16, 32 * 16, 0));
}

// With field 30 kept, page 8 drawn in field `drawn` and shown in field
// `shown` (fields counting from 1): the refusals the GS makes, as
// "kept:unseen" pairs.
std::string Refusals(uint64_t drawn, uint64_t shown)
{
    console::ResetScheduler();
    console::StartVideoTiming();
    console::ResetConfig();
    console::SetOption("gs-pixels-for-kept", "1");
    ResetGs(true);
    std::string said;
    console::gs::SetKeptFields([](uint64_t field) { return field == 30; });
    console::gs::SetPictureRefusal([&said](uint64_t field, uint64_t unseen) {
        said += std::to_string(field) + ":" + std::to_string(unseen) + " ";
        return true;
    });
    console::SafePoint((drawn - 1) * console::kPalField);
    DrawSavedPage();
    console::SafePoint((shown - drawn) * console::kPalField);
    ShowSavedPage();
    console::gs::SetKeptFields(nullptr);
    console::gs::SetPictureRefusal(nullptr);
    console::ResetConfig();
    console::ResetScheduler();
    ResetGs(true);
    return said;
}

}  // namespace

// A picture of a page drawn without pixels long before the kept field (a
// frame saved and shown for many fields) is refused, naming the field kept
// and the one that drew the page; one of a page drawn with pixels, or of
// the frame just before the pixels began, read as they began, is kept.
TEST(GsNoPixels, APictureOfWhatAFieldWithoutPixelsDrewIsRefused)
{
    EXPECT_EQ(Refusals(5, 29), "30:5 ");
    EXPECT_EQ(Refusals(20, 29), "");
    EXPECT_EQ(Refusals(17, 18), "");
}
