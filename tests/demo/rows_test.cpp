// Every row of the story's twelve episodes and every 24/7 row played on the
// sample disc, each in a process of its own, headless with pixels only in
// the stretches of fields the frame watch judges (frame_watch.h), with
// nobody at the pad but for Cross on the continue prompts, and the pad pilot
// in drives to a marker, fist fights, infiltrations, escapes, free drives,
// the impound lot, at the side games' round screens and on the way to a
// task's exit door (row_watch.h).
// For each row: no file it asks for is missing or unreadable, its scene or
// its game starts, and within a bound of fields (row_watch.h: longer for a
// game on a clock, so that it can run out, for a game the pilot plays and
// for one left alone, such as a chase) its game ends (won, lost or
// timed out) or the run goes on to another row or ends, and its game, if
// it has one, is won; and the field and frame watches (field_watch.h,
// frame_watch.h) report nothing.  The table of rows is printed with what
// each did: won, lost, timed out or on to another row, the fields it took
// and the watch's reports by rule.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/demo/field_watch.h"
#include "tests/demo/run_process.h"
#include "tests/demo/row_watch.h"
#include "tests/sample_disc.h"

#include "game/GameFlow.h"

namespace fs = std::filesystem;

namespace {

using demo_test::kClockFields;
using demo_test::kRowFields;
// Fields of the start-up before the run starts (the studio and title cards).
constexpr int kStartUpFields = 200;

// Every row plays through on the sample disc: it starts its scene or game,
// asks for no file the disc lacks and ends within its bound.  Every row's
// game is won by the pilot but a free drive's.
// A free drive (mode 99) has nothing to win: the player drives until he
// leaves it.
const std::set<std::string> kNothingToWin = {"2,15", "2,16"};

// The watches' reports as the table shows them: each rule with its count;
// "-" for none.
std::string WatchColumn(const std::vector<demo_test::WatchReport>& reports)
{
    std::map<std::string, int> counts;
    for (const demo_test::WatchReport& r : reports)
        counts[r.rule]++;
    std::string s;
    for (const std::string& rule : demo_test::kRules)
        if (const auto at = counts.find(rule); at != counts.end())
            s += (s.empty() ? "" : " ") + rule + " " + std::to_string(at->second);
    return s.empty() ? "-" : s;
}

// The reports, one line each; any fails its row.
std::string Failing(const std::string& row, const std::vector<demo_test::WatchReport>& reports)
{
    std::string s;
    for (const demo_test::WatchReport& r : reports)
        s += "row " + row + " field " + std::to_string(r.field) + ": " + r.rule + ": " + r.what + "\n";
    return s;
}

using demo_test::Execute;
using demo_test::Outcome;
using demo_test::Self;

// The game's and the streamer's complaints about a file it could not have.
std::vector<std::string> MissingFiles(const std::string& output)
{
    static const std::regex kComplaint(R"((Failed to create stream for CD file (.*)\.|Unable to load bank (.*)\.|(\S+) cannot be (opened|read)|(\S+) is missing))");
    std::set<std::string> names;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, kComplaint))
            for (int g : {2, 3, 4, 6})
                if (m[g].matched)
                    names.insert(m[g]);
    }
    return {names.begin(), names.end()};
}

struct Row
{
    int episode, record;
    std::string Name() const { return std::to_string(episode) + "," + std::to_string(record); }
};

struct Played
{
    demo_test::RowOutcome outcome;
    std::vector<std::string> missing;
    int status = -1;
    bool Passes() const
    {
        return status == 0 && missing.empty() && (outcome.scene || outcome.game) && outcome.Ended();
    }
    bool Won() const { return Passes() && outcome.result == 1; }
    std::string Says() const
    {
        std::string s;
        if (status != 0)
            s += " exit status " + std::to_string(status) + ";";
        if (!outcome.started)
            s += " never started;";
        if (!outcome.scene && !outcome.game)
            s += " no scene or game;";
        if (!outcome.Ended())
            s += " no end within the bound;";
        if (outcome.game && outcome.result != 1)
            s += " not won;";
        if (!missing.empty()) {
            s += " " + std::to_string(missing.size()) + " missing:";
            for (const std::string& f : missing)
                s += " " + f;
        }
        return s;
    }
};

// A fresh folder `dir` holding the sample disc in dir/disc.
void MakeSampleDisc(const fs::path& dir)
{
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string error;
    ASSERT_TRUE(testdisc::CopyDisc(dir / "disc", error)) << error;
}

// The rows are played in two halves of about the same length, a test each,
// so that no one test holds the suite for long.
struct Episodes {
    int first, last;
};

void PrintTo(const Episodes& e, std::ostream* os)
{
    *os << "episodes " << e.first << " to " << e.last;
}

class StoryRows : public ::testing::TestWithParam<Episodes>
{
};

// Processes run side by side: half the machine's, two to four.
unsigned Workers()
{
    return std::clamp(std::thread::hardware_concurrency() / 2, 2u, 4u);
}

// Every row of the episodes from `first` to `last`.
std::vector<Row> RowsOf(int first, int last)
{
    std::vector<Row> rows;
    for (int episode = first; episode <= last && episode < NUM_MISSIONS; episode++)
        for (int record = 0; record < rgMissionRecordCounts[episode]; record++)
            rows.push_back({episode, record});
    return rows;
}

// The rows played side by side, a process each, on the disc in dir/disc
// with the row watch's `watch` options and the game's `game` options.
std::vector<Played> PlayRows(const fs::path& dir, const std::vector<Row>& rows, const std::string& watch,
                             const std::string& game)
{
    std::vector<Played> played(rows.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < Workers(); w++)
        pool.emplace_back([&] {
            for (size_t i = next++; i < rows.size(); i = next++) {
                const std::string log = (dir / ("row-" + std::to_string(i) + ".log")).string();
                const Outcome r = Execute(Self().string() + " --row " + log + watch + " --headless " + game +
                                          " --disc " + (dir / "disc").string() + " --start " + rows[i].Name() +
                                          " --exit-after-runs 1 --exit-after-vblanks " +
                                          std::to_string(kStartUpFields + kClockFields + 100));
                played[i].status = r.status;
                played[i].missing = MissingFiles(r.output);
                played[i].outcome = demo_test::ReadRowLog(log);
            }
        });
    for (std::thread& t : pool)
        t.join();
    return played;
}

TEST_P(StoryRows, EveryRowPlaysThroughAndEveryGameIsWonWithEveryFileOnTheDisc)
{
    const Episodes half = GetParam();
    const std::string name = "episodes-" + std::to_string(half.first) + "-" + std::to_string(half.last);
    const fs::path dir = fs::temp_directory_path() / ("korvalis-rows-" + std::to_string(getpid()));
    ASSERT_NO_FATAL_FAILURE(MakeSampleDisc(dir));

    ASSERT_EQ(RowsOf(1, NUM_MISSIONS - 1).size(), 194u);
    const std::vector<Row> rows = RowsOf(half.first, half.last);
    const unsigned workers = Workers();
    const auto began = std::chrono::steady_clock::now();
    const std::vector<Played> played = PlayRows(dir, rows, "", "--gs-pixels-for-kept");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    long long fields = 0;
    int passing = 0, won = 0;
    std::string table;
    for (size_t i = 0; i < rows.size(); i++) {
        const Played& p = played[i];
        const demo_test::RowOutcome& o = p.outcome;
        const long long used = o.endField >= 0 && o.startField >= 0 ? o.endField - o.startField
                               : o.boundField >= 0 && o.startField >= 0 ? o.boundField - o.startField
                                                                        : kRowFields;
        fields += used;
        passing += p.Passes();
        won += p.Won();
        char line[160];
        const std::string game =
            o.game ? "mode " + std::to_string(o.mode) + (o.clock ? " clock" : "") + (o.piloted ? " pilot" : "") +
                             (o.alone ? " alone" : "") : "no";
        std::snprintf(line, sizeof line, "row %-5s %-4s scene %-3s game %-17s %-9s %5lld fields",
                      rows[i].Name().c_str(), p.Passes() ? "pass" : "FAIL", o.scene ? "yes" : "no", game.c_str(),
                      o.result == 1   ? "won"
                      : o.result != 0 ? "lost"
                      : o.next        ? "next row"
                      : o.handback    ? "run ended"
                      : o.game        ? "timed out"
                                      : "no end",
                      used);
        table += line + p.Says() + " | watch " + WatchColumn(o.reports) + "\n";
    }
    std::fprintf(stdout,
                 "%s%d of %zu rows play through, %d games won; %lld fields of play in %.1f s on %u processes at a "
                 "time\n",
                 table.c_str(), passing, rows.size(), won, fields, seconds, workers);
    std::ofstream(Self().parent_path() / ("story-rows-" + name + ".txt")) << table;

    for (size_t i = 0; i < rows.size(); i++) {
        const std::string name = rows[i].Name();
        const Played& p = played[i];
        EXPECT_TRUE(p.Passes()) << "row " << name << ":" << p.Says();
        if (p.outcome.game && kNothingToWin.count(name) == 0) {
            EXPECT_TRUE(p.Won()) << "row " << name << ":" << p.Says();
        }
        EXPECT_EQ(Failing(name, p.outcome.reports), "");
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Halves, StoryRows, ::testing::Values(Episodes{1, 6}, Episodes{7, 13}),
                         [](const ::testing::TestParamInfo<Episodes>& info) {
                             return "Episodes" + std::to_string(info.param.first) + "To" +
                                    std::to_string(info.param.last);
                         });

// Every fist fight of the story with the player standing idle from its
// start: the foes come for him and beat him, and the game ends lost.  A foe
// that cannot reach him (held off by the room's furniture: the fighters
// walk straight at their goal, with no way round what stands between) would
// leave the game without an end.  The other rows end as their game starts.
// The field watch judges the pilot's play (StoryRows), not this.
TEST(StoryFights, EveryFistFightIsLostByAPlayerWhoStandsIdle)
{
    const fs::path dir = fs::temp_directory_path() / ("korvalis-fights-" + std::to_string(getpid()));
    ASSERT_NO_FATAL_FAILURE(MakeSampleDisc(dir));
    const std::vector<Row> rows = RowsOf(1, NUM_MISSIONS - 1);
    const std::vector<Played> played = PlayRows(dir, rows, " --stand-in-fights", "--gs-no-pixels");
    int fights = 0;
    for (size_t i = 0; i < rows.size(); i++) {
        const demo_test::RowOutcome& o = played[i].outcome;
        if (!o.fight)
            continue;
        fights++;
        EXPECT_EQ(played[i].status, 0) << "row " << rows[i].Name();
        EXPECT_EQ(o.result, 2) << "row " << rows[i].Name() << ":" << played[i].Says();
    }
    // Each of the twelve episodes has a fist fight.
    EXPECT_GE(fights, 12);
    fs::remove_all(dir);
}

// Episodes whose run stops at a game the pilot wins played from its own row
// but loses on the way through the episode (none today): each is reported
// with that row, and fails once it plays through, so that it leaves this
// list.
const std::map<int, std::string> kEpisodeStopsAt = {};

// Each of the twelve episodes played from its first row in one run, as a
// player would: the pilot plays every game, Cross answers the prompts, the
// scenes play, and the script's own jumps lead from row to row until the
// run is handed back or goes on into the next episode.  The field watch
// watches every row on the way (without pixels: the rows' test judges the
// pictures).  The rows each run passed through, the fields each took and
// the watch's reports are printed.
TEST(StoryEpisodes, EachEpisodePlaysFromItsFirstRowToItsEndWithEveryGameWon)
{
    const fs::path dir = fs::temp_directory_path() / ("korvalis-episodes-" + std::to_string(getpid()));
    ASSERT_NO_FATAL_FAILURE(MakeSampleDisc(dir));

    constexpr int kEpisodes = 12;
    std::vector<demo_test::EpisodeOutcome> runs(kEpisodes);
    std::vector<int> status(kEpisodes, -1);
    std::atomic<int> next{0};
    const unsigned workers = Workers();
    const auto began = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; w++)
        pool.emplace_back([&] {
            for (int i = next++; i < kEpisodes; i = next++) {
                const std::string log = (dir / ("episode-" + std::to_string(i + 1) + ".log")).string();
                const Outcome r = Execute(Self().string() + " --episode " + log + " --headless --gs-no-pixels --disc " +
                                          (dir / "disc").string() + " --start " + std::to_string(i + 1) +
                                          ",0 --exit-after-runs 1 --exit-after-vblanks 200000");
                status[i] = r.status;
                runs[i] = demo_test::ReadEpisodeLog(log);
            }
        });
    for (std::thread& t : pool)
        t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    long long fields = 0;
    for (int i = 0; i < kEpisodes; i++) {
        const demo_test::EpisodeOutcome& o = runs[i];
        SCOPED_TRACE("episode " + std::to_string(i + 1));
        ASSERT_FALSE(o.rows.empty());
        std::string line = "episode " + std::to_string(i + 1) + ":";
        for (size_t k = 0; k < o.rows.size(); k++) {
            const long long until = k + 1 < o.rows.size() ? o.rows[k + 1].startField : o.endField;
            line += " " + o.rows[k].row + (o.rows[k].result == 1 ? " won" : o.rows[k].result != 0 ? " LOST" : "") +
                    " (" + std::to_string(until - o.rows[k].startField) +
                    (o.rows[k].reports.empty() ? "" : ", watch " + WatchColumn(o.rows[k].reports)) + ")";
            EXPECT_EQ(Failing(o.rows[k].row, o.rows[k].reports), "");
        }
        fields += o.endField - o.rows.front().startField;
        const auto stops = kEpisodeStopsAt.find(i + 1);
        std::fprintf(stdout, "%s; %s after %lld fields%s\n", line.c_str(), o.end.c_str(),
                     o.endField - o.rows.front().startField,
                     stops != kEpisodeStopsAt.end() ? " (not yet won on the way)" : "");
        EXPECT_EQ(status[i], 0);
        if (stops != kEpisodeStopsAt.end()) {
            EXPECT_EQ(o.end, "lost");
            EXPECT_EQ(o.rows.back().row, stops->second);
        } else {
            EXPECT_TRUE(o.end == "handback" || o.end.rfind("record ", 0) == 0)
                << "the run ended by " << o.end << " at row " << o.rows.back().row;
        }
    }
    std::fprintf(stdout, "12 episodes: %lld fields of play in %.1f s on %u processes at a time\n", fields, seconds, workers);
    fs::remove_all(dir);
}

}  // namespace
