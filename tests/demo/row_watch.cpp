#include "tests/demo/row_watch.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "core/diag.h"
#include "ee/console_out.h"
#include "host/headless/pad_script.h"

#include "ZevEngine2/World.h"
#include "game/QuadTree.h"
#include "game/GameFlow.h"
#include "game/GameModes.h"
#include "game/SideGames.h"
#include "game/userintf.h"

namespace demo_test {

namespace {

constexpr uint16_t kCross = 0x0040;
constexpr int kFreeDriveMode = 99;

}  // namespace

void RowWatch::Line(const std::string& text)
{
    std::fprintf(log_, "%s field=%u\n", text.c_str(), field_);
    std::fflush(log_);
}

void RowWatch::End()
{
    fields_.Close();
    frames_.Close();
    console::FlushConsole();
    console::Terminate(0);
}

// A tail (mode 1), a pursuit in cars or on foot (2, 5), an escape (12), a
// race (16) or a boss (6): each ends by its own rules once the target, the
// pursuer or the rival has got away, or the player is worn down, which
// takes some thousands of fields.
void RowWatch::LongerLeftAlone(int mode)
{
    if (mode != 1 && mode != 2 && mode != 5 && mode != 6 && mode != 12 && mode != 16)
        return;
    deadline_ = std::max(deadline_, start_ + kClockFields);
    Line("alone");
}

void RowWatch::Restart()
{
    start_ = field_;
    deadline_ = field_ + kRowFields;
    scene_ = game_ = clockSeen_ = piloted_ = false;
    dojoHits_ = dojoGoal_ = -1;
    if (whole_)
        pilot_.NewRow();
}

void RowWatch::Tell(const console::demo::RunEvent& e)
{
    field_ = uint32_t(e.field);
    pilot_.Tell(e);
    switch (e.point) {
    case console::demo::RunPoint::kStart:
        started_ = true;
        fields_.Begin();
        frames_.Start(field_);
        start_ = runStart_ = field_;
        deadline_ = field_ + kRowFields;
        episode_ = e.episode;
        record_ = first_ = e.record;
        Line("start " + std::to_string(e.episode) + "," + std::to_string(e.record));
        break;
    case console::demo::RunPoint::kRecord:
        if (started_ && (e.episode != episode_ || e.record != record_)) {
            Line("record " + std::to_string(e.episode) + "," + std::to_string(e.record));
            // An episode whose end leads back to its own first row (the last
            // episodes start again) has ended there too.
            if (!whole_ || e.episode != episode_ || e.record == first_)
                End();
            record_ = e.record;
            fields_.NewRow();
            Restart();
        }
        break;
    case console::demo::RunPoint::kHandBack:
        Line("handback");
        End();
        break;
    }
}

void RowWatch::Poll(uint32_t vblank, console::host::PadInput pads[2])
{
    field_ = vblank;
    console::host::DefaultPadInputs(pads);
    const GameController* gc = g_pgcTest;
    if (gc == nullptr || !started_)
        return;
    fields_.Field(vblank);
    frames_.Field(vblank);
    // Cross on the continue prompt only: a Cross in a scene would cut it.
    if (gc->iUILoading && iDemoLoadingScreenState == 2 && (vblank / 3) % 2 == 0)
        pads[0].buttons |= kCross;
    // At an episode's end, Cross through the closing screens to the hand-back;
    // after a side game's result, through its last round screen.
    if (whole_ && gc->iMainExitVal != 0 && (vblank / 3) % 2 == 0)
        pads[0].buttons |= kCross;
    const UIPauseScreenMode screen = GetPauseScreenMode();
    if (whole_ && gc->iMissionRet != 0 && screen >= UI_ShootingRoundScreen &&
        screen <= UI_DojoSummaryScreen &&
        (vblank / 3) % 2 == 0)
        pads[0].buttons |= kCross;
    // A drive or a fist fight played by the pilot, with the longer bound.
    if (game_ && world.mode != WORLD_MODE_CINEMA && pilot_.PlayGame(vblank, pads[0]) && !piloted_) {
        piloted_ = true;
        deadline_ = std::max(deadline_, start_ + kClockFields);
        Line("pilot");
    }
    // A pressed button at full pressure, as a press in a script gives.
    for (const console::host::PadButton& b : console::host::PadButtons())
        if (b.pressure_index >= 0)
            pads[0].pressure[b.pressure_index] = (pads[0].buttons & b.bit) ? 0xFF : 0;
    if (!scene_ && world.mode == WORLD_MODE_CINEMA) {
        scene_ = true;
        Line("scene");
    }
    // A game lost at its start (data it needs refused) hands over before
    // any field shows it running: the controller is already winding down,
    // with a result, when the watcher first looks.
    const bool handingOver = gc->mode == s8(GCM_MODE_ENDED) || gc->mode == s8(GCM_TEARDOWN);
    if (!handingOver)
        over_ = false;
    if (!game_ && !over_ && handingOver && gc->iMissionRet != 0) {
        game_ = true;
        Line("game ended before it began");
    }
    if (!game_ && gc->pMission != nullptr && gc->iMissionRet == 0) {
        game_ = true;
        Line("game mode=" + std::to_string(int(gc->mode)));
        LongerLeftAlone(int(gc->mode));
        if (stand_ && gc->pMission->messagehandler == FightMissionController::staticmh)
            Line("fight");
        else if (stand_)
            End();
    }
    // A free drive has no mode controller: the controller's mode is its game.
    if (!game_ && gc->pMission == nullptr && gc->mode == kFreeDriveMode && !gc->iUILoading) {
        game_ = true;
        Line("game mode=" + std::to_string(int(gc->mode)));
        if (stand_)
            End();
    }
    if (gc->pMission != nullptr && gc->pMission->messagehandler == DojoTrainingModeController::staticmh) {
        const sDojoRoundStats& s = static_cast<const DojoTrainingModeController*>(gc->pMission)->stats;
        dojoHits_ = s.numHits;
        dojoGoal_ = s.numGoal;
    }
    if (game_ && gc->iMissionRet != 0) {
        if (dojoGoal_ >= 0)
            Line("hits " + std::to_string(dojoHits_) + " " + std::to_string(dojoGoal_));
        Line("result " + std::to_string(gc->iMissionRet));
        over_ = true;
        // A game lost ends an episode's run too: the script would send the
        // player back to try again, without end for a pilot that loses.
        if (!whole_ || gc->iMissionRet != 1)
            End();
        // On through the row's closing scenes, with a bound of their own.
        Restart();
    }
    // A clock counting down from beyond the bound: the row may run it out.
    if (game_ && !clockSeen_ && gc->pMission != nullptr) {
        clockSeen_ = true;
        const uint32_t limit = start_ + kClockFields;
        const uint32_t out = std::min(vblank + uint32_t(std::max(gc->iTimeDisplay, 0)) + kClockMargin, limit);
        if (!(gc->iFlags & GCF_NOTIMELIMIT) && out > deadline_) {
            deadline_ = out;
            Line("clock " + std::to_string(gc->iTimeDisplay));
        }
    }
    if (fixed_ != 0 ? vblank > runStart_ + fixed_ : vblank > deadline_) {
        Line("bound");
        End();
    }
}

bool ReadWatchLine(const std::string& line, WatchReport& out)
{
    static const std::regex kLine(R"(^watch (\S+) field=(\d+) (.*)$)");
    std::smatch m;
    if (!std::regex_match(line, m, kLine))
        return false;
    out = WatchReport{m[1], std::stoll(m[2]), m[3]};
    return true;
}

RowOutcome ReadRowLog(const std::string& path)
{
    RowOutcome o;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (WatchReport r; ReadWatchLine(line, r)) {
            o.reports.push_back(r);
            continue;
        }
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        long long field = -1;
        const size_t at = line.find("field=");
        if (at != std::string::npos)
            field = std::stoll(line.substr(at + 6));
        if (kind == "start") {
            o.started = true;
            o.startField = field;
        } else if (kind == "scene") {
            o.scene = true;
        } else if (kind == "game") {
            o.game = true;
            const size_t m = line.find("mode=");
            if (m != std::string::npos)
                o.mode = std::stoi(line.substr(m + 5));
        } else if (kind == "result") {
            words >> o.result;
            o.endField = field;
        } else if (kind == "record") {
            o.next = true;
            o.endField = field;
        } else if (kind == "bound") {
            o.boundField = field;
        } else if (kind == "clock") {
            o.clock = true;
        } else if (kind == "alone") {
            o.alone = true;
        } else if (kind == "hits") {
            words >> o.hits >> o.goal;
        } else if (kind == "pilot") {
            o.piloted = true;
        } else if (kind == "fight") {
            o.fight = true;
        } else if (kind == "handback") {
            o.handback = true;
            o.endField = field;
        }
    }
    return o;
}

EpisodeOutcome ReadEpisodeLog(const std::string& path)
{
    EpisodeOutcome o;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (WatchReport r; ReadWatchLine(line, r)) {
            if (!o.rows.empty())
                o.rows.back().reports.push_back(r);
            continue;
        }
        std::istringstream words(line);
        std::string kind, what;
        words >> kind >> what;
        long long field = -1;
        const size_t at = line.find("field=");
        if (at != std::string::npos)
            field = std::stoll(line.substr(at + 6));
        if (kind == "start" || kind == "record") {
            const bool same = !o.rows.empty() && what.substr(0, what.find(',')) ==
                                                     o.rows.front().row.substr(0, o.rows.front().row.find(','));
            if (kind == "record" && same && what == o.rows.front().row) {
                o.end = kind + " " + what;   // back at the episode's first row
                o.endField = field;
                continue;
            }
            if (kind == "start" || same) {
                o.rows.push_back({what, field, -1, 0, {}});
                continue;
            }
        }
        if (o.rows.empty())
            continue;
        if (kind == "game") {
            const size_t m = line.find("mode=");
            if (m != std::string::npos)
                o.rows.back().mode = std::stoi(line.substr(m + 5));
        } else if (kind == "result") {
            o.rows.back().result = std::stoi(what);
            if (o.rows.back().result != 1) {
                o.end = "lost";
                o.endField = field;
            }
        } else if (kind == "record" || kind == "handback" || kind == "bound") {
            o.end = kind == "record" ? kind + " " + what : kind;
            o.endField = field;
        }
    }
    return o;
}

}  // namespace demo_test
