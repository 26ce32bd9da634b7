#include "host/sdl/window_frontend.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <span>

#include "core/config.h"
#include "core/diag.h"
#include "core/png.h"
#include "core/scheduler.h"
#include "host/headless/headless.h"
#include "host/headless/registry.h"

namespace console::host::window {
namespace {

class WindowFrontEnd final : public VideoSink, public AudioSink, public InputSource, public RumbleSink {
public:
    // The files the options ask for (headless::OpenRunFiles).
    bool OpenFiles(std::string* error) { return headless::OpenRunFiles(&files_, error); }

    void Present(const RgbaImage& image, uint32_t field, uint64_t vtime) override
    {
        if (files_.video)
            files_.video->Present(image, field, vtime);
        window_.Pump();
        Check();
        // The sound, once playing, keeps the pace (Write); until then the
        // field waits for its time.
        if (GetClockPolicy() == ClockPolicy::kVirtual && !window_.AudioPlaying())
            PaceToHost(vtime);
        if (image.pixels.size() < static_cast<size_t>(image.width) * image.height)
            return;
        if (window_.TakeScreenshotRequests() > 0)
            WriteScreenshot(image, field);
        window_.CountField();
        window_.Present(image.pixels.data(), image.width, image.height);
    }

    void Write(const int16_t* stereo, size_t frames) override
    {
        if (files_.audio)
            files_.audio->Write(stereo, frames);
        const bool virtual_clock = GetClockPolicy() == ClockPolicy::kVirtual;
        const bool waited = window_.Write(stereo, frames, !virtual_clock);
        if (virtual_clock && window_.AudioPlaying())
            PacedElsewhere(waited);
    }

    // The pads at the field's latch: the script's when one is given, else
    // what the window's keys and controllers hold.
    void Poll(uint32_t vblank, PadInput pads[2]) override
    {
        if (files_.script) {
            files_.script->Poll(vblank, pads);
            window_.Pump();
        } else {
            window_.ReadPads(pads);
        }
        Check();
    }

    void Set(int port, bool small_on, uint8_t large_level) override { window_.Set(port, small_on, large_level); }

    // The files first, then the window: the sound still in the mixer goes to
    // both.
    void Close()
    {
        closing_ = true;
        headless::CloseRunFiles();
        window_.Close();
    }

    sdl::Window& Window() { return window_; }

private:
    // Ends the run when the window asked to; not while the run is already
    // ending.
    void Check()
    {
        if (!closing_ && window_.QuitAsked()) {
            std::fprintf(stderr, "console: the window was closed; ending the run\n");
            Terminate(0);
        }
    }

    static void WriteScreenshot(const RgbaImage& image, uint32_t field)
    {
        char name[48];
        std::snprintf(name, sizeof name, "korvalis-field-%06" PRIu32 ".png", field);
        std::string message;
        const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(image.pixels.data()),
                                             static_cast<size_t>(image.width) * image.height * 4);
        if (WritePng(name, image.width, image.height, bytes, PngColor::kRgb, &message))
            std::fprintf(stderr, "console: screenshot written to %s\n", name);
        else
            std::fprintf(stderr, "console: screenshot failed: %s\n", message.c_str());
    }

    sdl::Window window_;
    headless::RunFiles files_;
    bool closing_ = false;
};

std::unique_ptr<WindowFrontEnd>& Installed()
{
    static std::unique_ptr<WindowFrontEnd> front_end;
    return front_end;
}

void Shutdown(int)
{
    if (Installed())
        Installed()->Close();
}

const bool g_registered = [] {
    RegisterFrontEnd({"window", true, 10, &Install});
    return true;
}();

}  // namespace

bool Install(std::string* error)
{
    (void)g_registered;
    const int64_t scale = GetInt("scale", 1);  // 1..8, as the options check
    // Options that are wrong are told before a window opens.
    headless::Settings settings;
    if (!headless::ReadSettings(&settings, error))
        return false;
    auto front_end = std::make_unique<WindowFrontEnd>();
    if (!front_end->Window().Open(static_cast<uint32_t>(scale), true, error))
        return false;
    if (!front_end->Window().HasAudio())
        std::fprintf(stderr, "console: the window has no sound device; running silent\n");
    if (!front_end->OpenFiles(error)) {
        front_end->Window().Close();
        return false;
    }
    Installed() = std::move(front_end);
    Backend backend;
    backend.video = Installed().get();
    backend.audio = Installed().get();
    backend.input = headless::RecordPadsIfAsked(*Installed(), error);
    backend.rumble = Installed().get();
    backend.shutdown = &Shutdown;
    if (!backend.input) {
        Installed()->Close();
        Installed().reset();
        return false;
    }
    SetBackend(backend);
    return true;
}

sdl::Window* InstalledWindow()
{
    return Installed() ? &Installed()->Window() : nullptr;
}

void Uninstall()
{
    if (Installed())
        Installed()->Close();
    SetBackend(Backend{});
    Installed().reset();
}

}  // namespace console::host::window
