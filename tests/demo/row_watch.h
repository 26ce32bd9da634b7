// The row watcher: plays one script row from where the run starts with
// nobody at the pad but for Cross on each continue prompt, and writes a
// line to its log at each thing a row does: its scene starting, its game
// starting, the game's result, the run entering another row, the hand-back.
// Once the row is over (a result, another row or the hand-back) it ends the
// process, so that a run lasts no longer than its row; so it does when the
// row has not ended within its bound of fields from the run's start
// ("bound"): kRowFields, or once its game runs on a clock, the clock's
// ticks (each at least a field) and a margin, up to kClockFields, so that a
// game against the clock can run out of time.  A drive to a marker, which no
// clock ends, a fist fight, which a player left standing may never lose,
// an infiltration or a task that ends at a door, an escape, the impound
// lot, the side games whose round screens pause them, and a free drive,
// which nothing ends but the player leaving, are played by the pad pilot
// (pad_pilot.h) with the longer bound ("pilot").  A game the player loses
// by being left alone has the longer bound too ("alone"): a tail, a chase
// or a race, which their own rules end once the target or the rival has got
// away, and a boss (the demons, the dragon), lost once its blows have worn
// him down; either takes longer than kRowFields.
//
//   start 2,5 field=160
//   scene field=170
//   game field=900 mode=10
//   result 2 field=4100
// (a game lost at its start, its data refused, shows as "game ended before
// it began" and its result)
//   record 2,6 field=4300
//   handback field=9000
//   bound field=1660
//
// Watching a whole episode (Episode()), it plays on from row to row as the
// script jumps, each game played by the pilot, and ends the process at the
// hand-back, when the run enters another episode or comes back to its first
// row, when a game is lost or
// when a row has not ended within its bound; its log holds a start line, a record line per
// row entered and each game's mode and result, in order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ee/demo_hook.h"
#include "tests/demo/field_watch.h"
#include "tests/demo/frame_watch.h"
#include "host/host.h"
#include "tests/demo/pad_pilot.h"

namespace demo_test {

// Fields a row may take from the run's start before it counts as not
// ending; a row whose game runs on a clock may take up to the longer bound.
constexpr uint32_t kRowFields = 1500;
constexpr uint32_t kClockFields = 8000;
constexpr uint32_t kClockMargin = 600;

class RowWatch final : public console::host::InputSource {
public:
    explicit RowWatch(std::FILE* log) : log_(log), fields_(log), frames_(fields_) {}
    // The pictures' watch: the video sink and the kept fields of the run.
    FrameWatch& Frames() { return frames_; }
    // Plays on through the script's rows to the episode's end.
    void Episode() { whole_ = true; }
    // Leaves the player standing idle in a fist fight ("fight" in the log)
    // and ends the row as soon as its game starts when it is another.
    void StandInFights()
    {
        stand_ = true;
        pilot_.StandInFights();
    }
    // Ends the row `fields` fields after the run's start, whatever its game
    // (the damaged-disc trial's bound), instead of at the row's own bound.
    void FixBound(uint32_t fields) { fixed_ = fields; }
    void Tell(const console::demo::RunEvent& e);
    void Poll(uint32_t vblank, console::host::PadInput pads[2]) override;

private:
    void Line(const std::string& text);
    void End();

    std::FILE* log_;
    FieldWatch fields_;
    FrameWatch frames_;
    PadPilot pilot_;
    uint32_t field_ = 0, start_ = 0, deadline_ = 0;
    bool started_ = false, scene_ = false, game_ = false, clockSeen_ = false, piloted_ = false;
    // A result was written and the controller has not yet torn its level
    // down: the hand-over seen next is that game's, not another's.
    bool over_ = false;
    int dojoHits_ = -1, dojoGoal_ = -1;   // the dojo's count at the last field it ran
    void LongerLeftAlone(int mode);
    // A row entered: its own bound and nothing seen yet.
    void Restart();
    int episode_ = -1, record_ = -1, first_ = -1;
    bool whole_ = false, stand_ = false;
    uint32_t fixed_ = 0, runStart_ = 0;   // FixBound's fields (0: none), and the run's start
};

// A report of the field watch (field_watch.h).
struct WatchReport {
    std::string rule;
    long long field = -1;
    std::string what;
};
// "watch RULE field=N what" read back; false for any other line.
bool ReadWatchLine(const std::string& line, WatchReport& out);

// What a row's log says.
struct RowOutcome {
    bool started = false, scene = false, game = false;
    int mode = -1;            // the game's mode number (-1: no game)
    int result = 0;           // the game's result (0: none)
    bool next = false;        // the run entered another row
    bool handback = false;    // the run ended
    bool clock = false;       // the game ran on a clock (a longer bound)
    bool piloted = false;     // the pad pilot played the game
    bool fight = false;       // a fist fight, with the player left standing (StandInFights)
    bool alone = false;       // a game left to itself (a longer bound)
    int hits = -1, goal = -1;  // a dojo session's blows landed with its attack, of those it asks
    long long startField = -1, endField = -1, boundField = -1;
    std::vector<WatchReport> reports;
    bool Ended() const { return result != 0 || next || handback; }
};
RowOutcome ReadRowLog(const std::string& path);

// What an episode's log says: each row entered, in order, with its game's
// mode and result where it had one, and how the run ended.
struct EpisodeRow {
    std::string row;          // "EP,REC"
    long long startField = -1;
    int mode = -1, result = 0;
    std::vector<WatchReport> reports;
};
struct EpisodeOutcome {
    std::vector<EpisodeRow> rows;
    std::string end;          // "handback", "record EP,REC" (another episode), "lost" or "bound"
    long long endField = -1;
};
EpisodeOutcome ReadEpisodeLog(const std::string& path);

}  // namespace demo_test
