// The watches' own judgement on fields and pictures made here: a fault is
// reported once it has held its fields, not again while it holds, and again
// once it has been gone a while; a screen half of which alternates between
// two pictures while the camera stands still is flicker, one that changes
// steadily is not; the contact sheet holds a row of labelled thumbnails.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "ZevEngine2/Collision.h"
#include "tests/demo/field_watch.h"
#include "tests/demo/frame_watch.h"
#include "tests/demo/row_watch.h"

namespace {

namespace fs = std::filesystem;

std::vector<demo_test::WatchReport> Reports(std::FILE* log, const fs::path& path)
{
    std::fflush(log);
    return demo_test::ReadRowLog(path.string()).reports;
}

TEST(FieldWatch, AFaultIsReportedOnceItHasHeldAndAgainOnlyAfterItHasCleared)
{
    const fs::path path = fs::temp_directory_path() / ("korvalis-watch-" + std::to_string(getpid()) + ".log");
    std::FILE* log = std::fopen(path.string().c_str(), "w");
    ASSERT_NE(log, nullptr);
    {
        demo_test::FieldWatch watch(log);
        demo_test::FrameWatch frames(watch);
        for (uint32_t f = 1; f <= 400; f++) {
            watch.Field(f);
            // Held for fields 1-20 and 101-110, and one field at 300.
            if (f <= 20 || (f > 100 && f <= 110) || f == 300)
                watch.Holds("above", "car", demo_test::kBodyFields, "car");
        }
        // Half the screen black and white by turns, two fields a picture,
        // then the same half growing steadily brighter.
        console::host::RgbaImage image{640, 512, std::vector<uint32_t>(640 * 512, 0xFF404040u), 0};
        frames.Start(0);
        for (uint32_t f = 0; f < 1200; f++) {
            frames.Field(f);
            const uint32_t shade = f < 500 ? (f / 2 % 2 ? 0xFFu : 0u) : std::min(255u, (f - 500) * 16);
            std::fill(image.pixels.begin(), image.pixels.begin() + 640 * 256, 0xFF000000u | shade * 0x010101u);
            image.version = f / 2 + 1;
            frames.Present(image, f, 0);
        }
    }
    std::vector<demo_test::WatchReport> reports = Reports(log, path);
    std::fclose(log);
    fs::remove(path);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].rule, "above");
    EXPECT_EQ(reports[0].field, demo_test::kBodyFields);
    EXPECT_EQ(reports[1].field, 100 + demo_test::kBodyFields);
    EXPECT_EQ(reports[2].rule, "flicker");
    EXPECT_NE(reports[2].what.find("50.0%"), std::string::npos) << reports[2].what;
}

// A square bar turned an eighth about its length stands on an edge that
// reaches sqrt(2) * 0.1 = 0.1414 below its centre: a slab whose top stops
// 0.15 short of the centre does not meet it, one whose top comes to 0.13
// crosses it by 0.0114.
TEST(FieldWatch, BoxesAreMeasuredAsTheyStandTurned)
{
    CollBox bar{}, slab{};
    bar.box = Cuboid(VectorPos(-0.1f, -0.1f, -0.5f), VectorPos(0.1f, 0.1f, 0.5f));
    slab.box = Cuboid(VectorPos(-1.0f, -0.1f, -0.5f), VectorPos(1.0f, 0.1f, 0.5f));
    const Matrix turned = RotZ(0.78539816f) * TransMatrix(0.0f, 0.5f, 0.0f);
    EXPECT_EQ(demo_test::BoxesDepth(turned, &bar, TransMatrix(0.0f, 0.25f, 0.0f), &slab), 0.0f);
    EXPECT_NEAR(demo_test::BoxesDepth(turned, &bar, TransMatrix(0.0f, 0.27f, 0.0f), &slab), 0.0114f, 1e-4f);
}

TEST(FrameWatch, AContactSheetHoldsEveryNthFieldAQuarterOfItsSize)
{
    const fs::path png = fs::temp_directory_path() / ("korvalis-sheet-" + std::to_string(getpid()) + ".png");
    demo_test::FieldWatch watch(stdout);
    demo_test::FrameWatch frames(watch);
    frames.Sheet(png.string(), 10);
    frames.Start(100);
    const console::host::RgbaImage image{640, 512, std::vector<uint32_t>(640 * 512, 0xFF808080u), 1};
    for (uint32_t f = 100; f < 125; f++)
        frames.Present(image, f, 0);
    ASSERT_TRUE(frames.Close());
    // Fields 100, 110 and 120 in one row of eight 160 x 128 cells, each
    // under a band of 14 rows for its number.
    std::ifstream in(png, std::ios::binary);
    unsigned char head[24] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    fs::remove(png);
    EXPECT_EQ(head[18] << 8 | head[19], 8 * 160);
    EXPECT_EQ(head[22] << 8 | head[23], 128 + 14);
}

}  // namespace
