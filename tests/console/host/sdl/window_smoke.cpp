// The window and its front end on SDL's dummy video and sound drivers, so
// they run without a display.  Built into console_tests when the build has
// the window.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "console/host/png_reader.h"
#include "core/config.h"
#include "core/scheduler.h"
#include "host/host.h"
#include "host/sdl/sdl_window.h"
#include "host/sdl/window_frontend.h"

namespace {

using console::host::PadInput;
using console::host::RgbaImage;
using console::host::sdl::Window;

void UseDummyDrivers()
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

void Key(SDL_Scancode key, bool down)
{
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = key;
    SDL_PushEvent(&event);
}

class SdlWindow : public testing::Test {
protected:
    void SetUp() override
    {
        UseDummyDrivers();
        std::string error;
        ASSERT_TRUE(window_.Open(1, true, &error)) << error;
    }
    void TearDown() override { window_.Close(); }

    PadInput Pad0()
    {
        PadInput pads[2];
        window_.ReadPads(pads);
        return pads[0];
    }

    static std::vector<uint32_t> Bars()
    {
        std::vector<uint32_t> pixels(640 * 512);
        const uint32_t colours[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
        for (uint32_t y = 0; y < 512; ++y)
            for (uint32_t x = 0; x < 640; ++x)
                pixels[y * 640 + x] = colours[x / 160];
        return pixels;
    }

    Window window_;
};

TEST_F(SdlWindow, OpensAtItsScaleAndRefusesAnotherScale)
{
    int w = 0, h = 0;
    SDL_GetWindowSize(window_.SdlWindow(), &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 512);
    window_.Close();
    std::string error;
    ASSERT_TRUE(window_.Open(2, false, &error)) << error;
    SDL_GetWindowSize(window_.SdlWindow(), &w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 1024);
    EXPECT_FALSE(window_.HasAudio());  // not asked for
    window_.Close();
    EXPECT_FALSE(window_.Open(9, false, &error));
    EXPECT_NE(error.find("1 to 8"), std::string::npos) << error;
    EXPECT_EQ(window_.SdlWindow(), nullptr);
}

TEST_F(SdlWindow, PresentsFieldsOfAnySize)
{
    const std::vector<uint32_t> bars = Bars();
    for (int field = 1; field <= 5; ++field) {
        window_.CountField();
        window_.Present(bars.data(), 640, 512);
    }
    const std::vector<uint32_t> small(320 * 224, 0xFF808080);
    window_.Present(small.data(), 320, 224);
    window_.Present(nullptr, 0, 0);
    EXPECT_FALSE(window_.QuitAsked());
}

TEST_F(SdlWindow, KeyboardPlaysPadZero)
{
    PadInput idle = Pad0();
    EXPECT_TRUE(idle.connected);
    EXPECT_EQ(idle.buttons, 0);
    EXPECT_EQ(idle.sticks[2], 0x80);

    Key(SDL_SCANCODE_X, true);
    Key(SDL_SCANCODE_UP, true);
    Key(SDL_SCANCODE_1, true);
    Key(SDL_SCANCODE_I, true);
    Key(SDL_SCANCODE_KP_6, true);
    PadInput pad = Pad0();
    EXPECT_EQ(pad.buttons, 0x0040 | 0x1000 | 0x0001);
    EXPECT_EQ(pad.pressure[6], 0xFF);   // cross
    EXPECT_EQ(pad.pressure[2], 0xFF);   // up
    EXPECT_EQ(pad.pressure[10], 0xFF);  // L2
    EXPECT_EQ(pad.sticks[3], 0x00);     // left stick up
    EXPECT_EQ(pad.sticks[2], 0x80);
    EXPECT_EQ(pad.sticks[0], 0xFF);     // right stick right

    // Opposite stick keys cancel out.
    Key(SDL_SCANCODE_K, true);
    Key(SDL_SCANCODE_X, false);
    pad = Pad0();
    EXPECT_EQ(pad.sticks[3], 0x80);
    EXPECT_EQ(pad.buttons, 0x1000 | 0x0001);
    EXPECT_EQ(pad.pressure[6], 0);

    PadInput pads[2];
    window_.ReadPads(pads);
    EXPECT_FALSE(pads[1].connected);  // no second controller
}

// F12 asks for a screenshot once per press, held keys not repeating; Escape
// and closing the window ask for the end of the run.
TEST_F(SdlWindow, F12AsksForAScreenshotAndEscapeOrClosingForTheEnd)
{
    Key(SDL_SCANCODE_F12, true);
    SDL_Event repeat{};
    repeat.type = SDL_KEYDOWN;
    repeat.key.state = SDL_PRESSED;
    repeat.key.repeat = 1;
    repeat.key.keysym.scancode = SDL_SCANCODE_F12;
    SDL_PushEvent(&repeat);
    Key(SDL_SCANCODE_F12, false);
    Key(SDL_SCANCODE_F12, true);
    window_.Pump();
    EXPECT_EQ(window_.TakeScreenshotRequests(), 2u);
    EXPECT_EQ(window_.TakeScreenshotRequests(), 0u);
    EXPECT_FALSE(window_.QuitAsked());

    Key(SDL_SCANCODE_ESCAPE, true);
    window_.Pump();
    EXPECT_TRUE(window_.QuitAsked());

    window_.Close();
    std::string error;
    ASSERT_TRUE(window_.Open(1, false, &error)) << error;
    EXPECT_FALSE(window_.QuitAsked());
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    window_.Pump();
    EXPECT_TRUE(window_.QuitAsked());
}

TEST_F(SdlWindow, SoundWaitsForItsPrerollAndNeverQueuesTooMuch)
{
    ASSERT_TRUE(window_.HasAudio()) << "SDL's dummy sound driver opens a device";
    // 80 ms of pre-roll: seven 10 ms pieces are not enough, the eighth is.
    std::vector<int16_t> ten_ms(480 * 2, 0);
    for (int i = 0; i < 7; ++i)
        window_.Write(ten_ms.data(), 480, true);
    EXPECT_FALSE(window_.AudioPlaying());
    window_.Write(ten_ms.data(), 480, true);
    EXPECT_TRUE(window_.AudioPlaying());
    // In real time a second at once is cut to the newest 250 ms.
    std::vector<int16_t> second(48000 * 2, 0);
    window_.Write(second.data(), 48000, true);
    EXPECT_LE(window_.QueuedAudioBytes(), 48000u * 4 * 250 / 1000);
    EXPECT_GE(window_.DroppedAudioBytes(), 48000u * 4 * 750 / 1000);
}

// On the virtual clock nothing is dropped: the run waits while the device
// plays the queue down to 100 ms, so half a second of sound takes at least
// the 400 ms that do not fit in the queue, less the device's own buffer of
// 1,024 frames (21 ms) taken ahead and a margin.
TEST_F(SdlWindow, SoundOnTheVirtualClockWaitsForTheDevice)
{
    ASSERT_TRUE(window_.HasAudio());
    std::vector<int16_t> ten_ms(480 * 2, 0);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 50; ++i) {
        window_.Write(ten_ms.data(), 480, false);
        ASSERT_LE(window_.QueuedAudioBytes(), 48000u * 4 * 100 / 1000) << "piece " << i;
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(window_.DroppedAudioBytes(), 0u);
    EXPECT_GE(waited, std::chrono::milliseconds(350));
}

TEST_F(SdlWindow, RumbleWithoutAControllerIsHarmless)
{
    window_.Set(0, true, 200);
    window_.Set(1, false, 0);
    window_.Set(7, true, 255);
    PadInput pads[2];
    window_.ReadPads(pads);
    EXPECT_TRUE(pads[0].connected);
}

RgbaImage Picture(uint32_t width, uint32_t height, uint32_t field)
{
    RgbaImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(size_t{width} * height);
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u + field);
    return image;
}

// The front end installed as a run installs it, with a frame log and a WAV
// file, in a directory of the test's own that is the working directory.
class WindowFrontEnd : public testing::Test {
protected:
    void SetUp() override
    {
        UseDummyDrivers();
        // Named by the test program and the test, not the process: the death
        // tests' runs write here and the test reads what they left.
        const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
        dir_ = std::filesystem::path(testing::TempDir()) /
               ("window-frontend-" + std::to_string(std::hash<std::string>()(program)) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        saved_dir_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        console::SetOption("frame-log", (dir_ / "frames.log").string());
        console::SetOption("wav", (dir_ / "sound.wav").string());
        std::string error;
        ASSERT_TRUE(console::host::window::Install(&error)) << error;
    }
    void TearDown() override
    {
        console::host::window::Uninstall();
        std::filesystem::current_path(saved_dir_);
        console::ResetConfig();
        console::ResetScheduler();
        std::filesystem::remove_all(dir_);
    }

    std::filesystem::path dir_, saved_dir_;
};

// F12 between two fields writes the second field's picture; closing the
// window at the pads of field 2 ends the run with status 0, its frame log
// holding both fields and its WAV file both fields' sound, completed.
TEST_F(WindowFrontEnd, F12WritesTheNextPictureAndClosingTheWindowEndsTheRunWithItsFiles)
{
    EXPECT_EQ(console::GetClockPolicy(), console::ClockPolicy::kVirtual);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto play_two_fields = [] {
        std::vector<int16_t> sound(960 * 2, 1234);
        PadInput pads[2];
        console::host::Video().Present(Picture(64, 32, 1), 1, 0);
        console::host::Audio().Write(sound.data(), 960);
        console::host::Input().Poll(1, pads);
        Key(SDL_SCANCODE_F12, true);
        console::host::Video().Present(Picture(64, 32, 2), 2, 0);
        console::host::Audio().Write(sound.data(), 960);
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        console::host::Input().Poll(2, pads);
        std::fprintf(stderr, "the run went on after the window was closed\n");
        std::exit(1);
    };
    EXPECT_EXIT(play_two_fields(), testing::ExitedWithCode(0), "the window was closed");

    std::vector<std::string> log;
    std::ifstream frames(dir_ / "frames.log");
    for (std::string line; std::getline(frames, line);)
        log.push_back(line);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].substr(0, 2), "1 ");
    EXPECT_EQ(log[1].substr(0, 2), "2 ");
    std::ifstream wav(dir_ / "sound.wav", std::ios::binary);
    unsigned char header[44] = {};
    wav.read(reinterpret_cast<char*>(header), sizeof header);
    const uint32_t data_size = header[40] | header[41] << 8 | header[42] << 16 | uint32_t{header[43]} << 24;
    EXPECT_EQ(data_size, 2u * 960 * 4);
    EXPECT_EQ(std::filesystem::file_size(dir_ / "sound.wav"), 44u + 2 * 960 * 4);

    png_reader::Picture png;
    ASSERT_TRUE(png_reader::Load((dir_ / "korvalis-field-000002.png").string(), png));
    EXPECT_EQ(png.width, 64u);
    EXPECT_EQ(png.height, 32u);
    EXPECT_EQ(png.At(5, 3), Picture(64, 32, 2).pixels[3 * 64 + 5]);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "korvalis-field-000001.png"));
}

// Without sound playing, each field on the virtual clock waits for its time
// on the host's: 60 fields take at least 1.18 s and the title never reads
// more than 50 a second.  A field 300 ms late is not made up by hurrying
// the next ones: the ten after it still take their 20 ms each.
TEST_F(WindowFrontEnd, FieldsWaitForTheirTimeAndALateOneIsNotMadeUp)
{
    auto present = [](uint32_t field) {
        console::host::Video().Present(Picture(64, 32, field), field, field * console::kPalField);
    };
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t field = 1; field <= 60; ++field)
        present(field);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1180));
    const std::string title = SDL_GetWindowTitle(console::host::window::InstalledWindow()->SdlWindow());
    ASSERT_EQ(title.rfind("korvalis - ", 0), 0u) << title;
    EXPECT_LE(std::atof(title.c_str() + 11), 50.5) << title;

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto late = std::chrono::steady_clock::now();
    for (uint32_t field = 61; field <= 71; ++field)
        present(field);
    EXPECT_GE(std::chrono::steady_clock::now() - late, std::chrono::milliseconds(195));
}

}  // namespace
