// Entry of the demo's end-to-end tests.  Run as "demo_tests --play LOG
// <game options>" the program plays the game in its own process, as
// korvalis does, with the launcher's run hook writing one line per run
// start, script record and hand-back to LOG: the game heap's free total at
// each run start and hand-back, and at each hand-back the run's exit value and
// the counts of what a run may leave behind.  "demo_tests --pilot SCRIPT LOG
// <game options>" plays as --play does with the pad pilot at the pad
// (pad_pilot.h), its input written to SCRIPT as a pad script; with
// PAD_PILOT_CUT_SCENES set in the environment it cuts each scene short, with
// PAD_PILOT_STAND it leaves the player idle in a fist fight, with
// PAD_PILOT_MEASURE ("F,F,...") it prints how tall the fighters stand on the
// screen at those fields, and PAD_PILOT_PLAN ("win,prompt,fight,...",
// loop_script.h's names) says what each run does.  "demo_tests --row LOG
// [--sheet PNG N] [--stand-in-fights] [--bound N] <game options>" plays one
// script row with the row watcher (row_watch.h) at the pad and the field and
// frame watches over it (field_watch.h, frame_watch.h), with --sheet writing a
// contact sheet of every Nth field of the row to PNG, --stand-in-fights
// leaving the player idle in a fist fight and --bound ending the row N fields
// after the run's start whatever its game; "--episode LOG <game options>"
// plays on to the episode's end.
// "demo_tests --keys KEYS LOG <game options>" plays as --play does in a
// window (window_keys below), keys typed on its keyboard.
// "demo_tests --loop-plan N" prints the plan of the long
// test's N runs.  "demo_tests --damage-trial DIR ..." runs the damaged-disc
// trial (damage_trial.h), "--damaged-disc DIR NAME DAMAGE" writes one of its
// discs.  Otherwise it runs its tests, which start it that way.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#if KORVALIS_HAVE_WINDOW
#include <SDL.h>

#include "host/sdl/window_frontend.h"
#endif
#include "core/config.h"
#include "core/diag.h"
#include "ee/console_out.h"
#include "ee/crt0.h"
#include "ee/demo_hook.h"
#include "gs/gs.h"
#include "headless/headless.h"
#include "headless/pad_record.h"
#include "headless/registry.h"
#include "host/host.h"
#include "tests/demo/damage_trial.h"
#include "tests/demo/pad_pilot.h"
#include "tests/demo/loop_script.h"
#include "tests/demo/row_watch.h"
#include "tests/demo/run_state.h"

namespace {

std::FILE* g_log = nullptr;
demo_test::PadPilot* g_pilot = nullptr;

void WriteRunLine(const console::demo::RunEvent& e)
{
    if (g_pilot != nullptr)
        g_pilot->Tell(e);
    const std::string line = demo_test::RunLine(e);
    std::fputs(line.c_str(), g_log);
    std::fputc('\n', g_log);
    std::fflush(g_log);
}

// `input`, when given, takes the place of the front end's pad input;
// `adapt`, when given, changes the front end's Backend before the game starts.
int Play(int argc, char** argv, console::host::InputSource* input = nullptr,
         void (*adapt)(console::host::Backend&) = nullptr)
{
    g_log = std::fopen(argv[0], "w");
    if (g_log == nullptr) {
        std::fprintf(stderr, "demo_tests: cannot write %s\n", argv[0]);
        return 2;
    }
    // The game's own entry takes the arguments after the log's name.
    argv[0] = const_cast<char*>("korvalis");
    console::Configure(argc, argv);
    if (!console::host::StartFrontEnd())
        return 2;
    if (input != nullptr || adapt != nullptr) {
        console::host::Backend backend = console::host::GetBackend();
        if (input != nullptr)
            backend.input = input;
        if (adapt != nullptr)
            adapt(backend);
        console::host::SetBackend(backend);
    }
    console::demo::SetRunHook(&WriteRunLine);
    const int status = ee_main(argc, argv);
    console::FlushConsole();
    console::Terminate(status);
}

// "--row LOG <game options>": the game with the row watcher at the pad,
// its lines in LOG; "--episode LOG <game options>" watches on to the
// episode's end.
demo_test::RowWatch* g_watch = nullptr;

void TellWatch(const console::demo::RunEvent& e)
{
    g_watch->Tell(e);
}

int Row(int argc, char** argv, bool episode = false)
{
    std::FILE* log = std::fopen(argv[0], "w");
    if (log == nullptr) {
        std::fprintf(stderr, "demo_tests: cannot write %s\n", argv[0]);
        return 2;
    }
    static demo_test::RowWatch watch(log);
    if (episode)
        watch.Episode();
    // "--sheet PNG N" after the log: a contact sheet of every Nth field.
    if (argc >= 4 && std::strcmp(argv[1], "--sheet") == 0) {
        const long every = std::atol(argv[3]);
        if (every <= 0) {
            std::fprintf(stderr, "demo_tests: --sheet %s %s: the step is a number of fields above 0\n", argv[2],
                         argv[3]);
            return 2;
        }
        watch.Frames().Sheet(argv[2], uint32_t(every));
        argv[3] = argv[0];
        argc -= 3;
        argv += 3;
    }
    // "--stand-in-fights" after the log: the player stands idle in a fist
    // fight, and a row with another game ends as it starts.
    if (argc >= 2 && std::strcmp(argv[1], "--stand-in-fights") == 0) {
        watch.StandInFights();
        argv[1] = argv[0];
        argc -= 1;
        argv += 1;
    }
    // "--bound N" after the log: the row ends N fields after the run's
    // start at the latest, whatever its game.
    if (argc >= 3 && std::strcmp(argv[1], "--bound") == 0) {
        const long fields = std::atol(argv[2]);
        if (fields <= 0) {
            std::fprintf(stderr, "demo_tests: --bound %s: a number of fields above 0\n", argv[2]);
            return 2;
        }
        watch.FixBound(uint32_t(fields));
        argv[2] = argv[0];
        argc -= 2;
        argv += 2;
    }
    g_watch = &watch;
    argv[0] = const_cast<char*>("korvalis");
    console::Configure(argc, argv);
    if (!console::host::StartFrontEnd())
        return 2;
    console::host::Backend backend = console::host::GetBackend();
    backend.input = &watch;
    // The watch sees every picture before the frame log and the dumps the
    // options ask for; with --gs-pixels-for-kept the GS draws the fields
    // either keeps.
    watch.Frames().PassOn(backend.video);
    backend.video = &watch.Frames();
    console::host::SetBackend(backend);
    console::host::headless::Settings dumps;
    std::string error;
    console::host::headless::ReadSettings(&dumps, &error);
    console::gs::SetKeptFields(
        [dumps](uint64_t field) { return dumps.DumpsField(field) || g_watch->Frames().Kept(field); });
    // A picture the GS refuses (one that would show what a field without
    // pixels drew): refused as the GS says when the options dump one of the
    // fields it leads up to; a stretch only the watch keeps goes unjudged.
    console::gs::SetPictureRefusal([dumps](uint64_t field, uint64_t) {
        for (uint64_t f = field; f <= field + 2 * demo_test::kDrawnBefore; f++)
            if (dumps.DumpsField(f))
                return false;
        g_watch->Frames().Unjudged(field);
        return true;
    });
    console::demo::SetRunHook(&TellWatch);
    const int status = ee_main(argc, argv);
    console::FlushConsole();
    console::Terminate(status);
}

int Pilot(int argc, char** argv)
{
    static demo_test::PadPilot pilot;
    if (std::getenv("PAD_PILOT_CUT_SCENES"))
        pilot.CutScenes();
    if (std::getenv("PAD_PILOT_STAND"))
        pilot.StandInFights();
    if (const char* text = std::getenv("PAD_PILOT_MEASURE")) {
        std::vector<uint32_t> fields;
        for (const char* p = text; *p != 0;) {
            char* end = nullptr;
            fields.push_back(uint32_t(std::strtoul(p, &end, 10)));
            if (end == p)
                break;
            p = *end == ',' ? end + 1 : end;
        }
        pilot.Measure(fields);
    }
    if (const char* text = std::getenv("PAD_PILOT_PLAN")) {
        const std::optional<std::vector<demo_test::Loop>> plan = demo_test::ParsePlan(text);
        if (!plan) {
            std::fprintf(stderr, "demo_tests: PAD_PILOT_PLAN: not a list of run kinds: %s\n", text);
            return 2;
        }
        pilot.Follow(*plan);
    }
    std::string error;
    static std::unique_ptr<console::host::PadRecorder> recorder;
    recorder = console::host::PadRecorder::Open(pilot, argv[0], &error);
    if (!recorder) {
        std::fprintf(stderr, "demo_tests: %s\n", error.c_str());
        return 2;
    }
    g_pilot = &pilot;
    return Play(argc - 1, argv + 1, recorder.get());
}

#if KORVALIS_HAVE_WINDOW
// "--keys KEYS LOG <game options>": the game in the window (SDL's dummy
// drivers do), a thread of its own typing on the window's keyboard as a
// player does, whenever its fields come: KEYS is "FIELD:KEY:FIELDS,..." with
// SDL's names of keys, each key held from when the window has shown FIELD
// fields for FIELDS more.  When the run ends it prints the window's title.
namespace window_keys {

struct Stroke {
    uint32_t field;
    SDL_Scancode key;
    bool down;
};

std::vector<Stroke> g_strokes;
std::atomic<uint32_t> g_shown{0};
std::atomic<bool> g_stop{false};
std::thread g_typist;
console::host::VideoSink* g_video = nullptr;
void (*g_shutdown)(int) = nullptr;

class CountingVideo final : public console::host::VideoSink {
public:
    void Present(const console::host::RgbaImage& image, uint32_t field, uint64_t vtime) override
    {
        g_shown.store(field);
        g_video->Present(image, field, vtime);
    }
};

void Type()
{
    for (const Stroke& s : g_strokes) {
        while (g_shown.load() < s.field)
            if (g_stop.load())
                return;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        SDL_Event event{};
        event.type = s.down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.state = s.down ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = s.key;
        SDL_PushEvent(&event);
    }
}

void Shutdown(int status)
{
    g_stop.store(true);
    if (g_typist.joinable())
        g_typist.join();
    if (console::host::sdl::Window* w = console::host::window::InstalledWindow())
        std::fprintf(stderr, "demo_tests: the window's title: %s\n", SDL_GetWindowTitle(w->SdlWindow()));
    if (g_shutdown != nullptr)
        g_shutdown(status);
}

void Adapt(console::host::Backend& backend)
{
    static CountingVideo counting;
    g_video = &console::host::Video();
    backend.video = &counting;
    g_shutdown = backend.shutdown;
    backend.shutdown = &Shutdown;
    g_typist = std::thread(&Type);
}

int Run(int argc, char** argv)
{
    for (const char* p = argv[0]; *p != 0;) {
        char name[32] = {};
        unsigned field = 0, fields = 0;
        int used = 0;
        if (std::sscanf(p, "%u:%31[^:]:%u%n", &field, name, &fields, &used) != 3 ||
            SDL_GetScancodeFromName(name) == SDL_SCANCODE_UNKNOWN) {
            std::fprintf(stderr, "demo_tests: --keys: not FIELD:KEY:FIELDS: %s\n", p);
            return 2;
        }
        g_strokes.push_back({field, SDL_GetScancodeFromName(name), true});
        g_strokes.push_back({field + fields, SDL_GetScancodeFromName(name), false});
        p += used;
        p += *p == ',' ? 1 : 0;
    }
    std::stable_sort(g_strokes.begin(), g_strokes.end(),
                     [](const Stroke& a, const Stroke& b) { return a.field < b.field; });
    return Play(argc - 1, argv + 1, nullptr, &Adapt);
}

}  // namespace window_keys
#endif

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--play") == 0)
        return Play(argc - 2, argv + 2);
    if (argc >= 3 && std::strcmp(argv[1], "--row") == 0)
        return Row(argc - 2, argv + 2);
    if (argc >= 3 && std::strcmp(argv[1], "--episode") == 0)
        return Row(argc - 2, argv + 2, true);
    if (argc >= 4 && std::strcmp(argv[1], "--pilot") == 0)
        return Pilot(argc - 2, argv + 2);
#if KORVALIS_HAVE_WINDOW
    if (argc >= 4 && std::strcmp(argv[1], "--keys") == 0)
        return window_keys::Run(argc - 2, argv + 2);
#endif
    if (argc >= 3 && std::strcmp(argv[1], "--damage-trial") == 0)
        return demo_test::RunDamageTrial(argc - 2, argv + 2);
    if (argc >= 3 && std::strcmp(argv[1], "--damaged-disc") == 0)
        return demo_test::WriteDamagedDisc(argc - 2, argv + 2);
    if (argc == 3 && std::strcmp(argv[1], "--loop-plan") == 0) {
        std::printf("%s\n", demo_test::PlanText(demo_test::LoopMix(std::atoi(argv[2]))).c_str());
        return 0;
    }
    testing::InitGoogleTest(&argc, argv);
    // The suite runs as many test programs at once as the machine has cores:
    // a game a test plays, in its own process or as a program of its own,
    // draws on one thread beside its own, as on a two-core machine, unless
    // the environment names another count.
    setenv("CONSOLE_GS_THREADS", "1", 0);
    console::Configure(argc, argv, console::ConfigureMode::kTest);
    return RUN_ALL_TESTS();
}
