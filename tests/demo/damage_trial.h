// The damaged-disc trial: the sample disc built again and again with one of
// the files a run reads damaged, the game played headless without pixels on
// each, and each case reported as the game met it.  A run is the demo to its
// first hand-back (the losing branch with nobody at the pad, or the winning
// branch the pad pilot recorded, for files only it reads), or one script row
// ("--row EP,REC", as many as wanted) played by the row watcher and its pad
// pilot to the row's end.  Verdicts:
//   refused  a line of the game's output names the file, and the run ends
//   used     nothing names the file, and the run ends: "used, identical" when
//            it is the undamaged disc's run, "used, differs with a line" when
//            it differs (the records or row lines, the end's field, the sound,
//            the heap left) and the game said something new, "used, differs
//            silently" when it differs and said nothing new
//   stalled  no end within the bound
//   crashed  the game ended otherwise (a signal, a non-zero status)
// The bound is 12,000 fields for the losing branch and 20,000 for the winning
// one with the first four damages and the swaps; with the kinds after them,
// and on a row, twice the undamaged run plus 3,000 fields.
// "demo_tests --damage-trial DIR [--sample | --new-sample] [--jobs N] [--only
// NAME,...] [--kinds KIND,...] [--row EP,REC ...] [--every-run]" runs it in
// DIR: each file some run reads, with the four damages (truncated, header
// flipped, body flipped, zeroed) or the kinds named (those four, "doubled",
// "other format", "same format", "hostile words", "zero block", "cut to 90%",
// "quadword short"; "--kinds new" for the last five and the half cut), each
// case on the first run named that reads its file (the rows, then the losing
// and the winning branch), or with "--every-run" on each; the samples are the
// fixed few that the tests run.  It prints the table and the counts by kind
// and verdict, and ends 0 when no case stalled or crashed.
// "--swaps-and-doubles" plays the three cases "doubled", "other format"
// (another file the runs read, of another format) and "same format" (a file
// of the disc of its own format that plays another role: a whole, valid file
// of the wrong kind).  "--replace NAME=FILE,..." plays instead one case per
// pair, the disc's file NAME replaced by the bytes of the host's FILE (a
// fuzzer's finding put on the disc that carries its kind of file).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace demo_test {

// kRemoved leaves the file off the disc altogether, for "--damaged-disc"
// only.
enum class Damage {
    kTruncated,
    kHeaderFlipped,
    kBodyFlipped,
    kZeroed,
    kDoubled,
    kRemoved,
    kHostileWords,
    kZeroBlock,
    kCutTo90,
    kQuadwordShort,
};

const char* DamageName(Damage d);

// The bytes a damage to a file's body leaves as they are: its first 64, and
// more where the file's format puts its first table of offsets or counts
// beyond them (a model file's block directory, an animation group's table of
// animations, a sound bank's table of sounds), so that the damage falls on
// the records those tables name.  `path` gives the format by its extension.
size_t KeptBytes(const std::string& path, std::span<const uint8_t> data);

// The file's bytes with the damage done: cut to half its length; its first
// 64 bytes (or all, if fewer) inverted; 16 bytes inverted at each quarter
// past the first 64 bytes (nothing for a file of 64 bytes or fewer); every
// byte zero, the length kept; the bytes twice; for kRemoved, the bytes as
// they are.  Past the first `kept` bytes: kHostileWords writes eight words no
// sane record holds (a quiet NaN, +inf, -inf, +1e30, -1e30, 0x7FFFFFFF,
// 0x80000000, 0xFFFFFFFF) at eight places spread evenly over the rest, each
// on a 4-byte boundary; kZeroBlock zeroes 256 bytes (fewer at the end) from
// the 16-byte boundary at or before the middle of the rest.  kCutTo90 cuts
// the file to nine tenths of its length, kQuadwordShort 16 bytes short.
std::vector<uint8_t> Damaged(std::span<const uint8_t> data, Damage d, size_t kept = 64);

// One case of the trial: a file below the archive's root ("DemoData/Char/
// DACE.P2B") and its damage.
struct DamageCase {
    std::string path;
    Damage damage;
    std::string with{};  // a host file whose bytes replace the file's (the damage then unused)
    std::string swap{};  // another file of the disc whose bytes replace the file's (likewise)
};

// The sample the tests run: a few files of each kind that a losing run reads
// (the mission file, a cinematic, the player's model, a room's set-up, a
// sound bank, a voice stream, the title picture, two animation groups, the
// city's cells), each with a damage that reaches its reader's checks; a
// well-formed model that is no character's in place of three models the
// fights need; files of the disc in others' places (the city's layout and
// the vehicles' directory each in the other's, the bar's set-up in the
// spa's, a scene as the player's model, the spa's set-up as the bullets, the
// brawlers' moves as the gunmen's); and a file of each format whose tables
// fix its size, doubled.
std::vector<DamageCase> DamageSample();

// The sample of the kinds after the first four the tests run, each case on
// the first run named that reads its file: a room's set-up a quadword short, at nine tenths and with a block
// of zeros; the player's model and the episode's mission file with hostile
// words; another episode's mission file in the episode's place.
std::vector<DamageCase> NewKindsSample();

// "demo_tests --damaged-disc DIR NAME DAMAGE|FILE|OTHER": the sample disc
// written to DIR with the file NAME (its path or its name) damaged, or
// replaced by the bytes of the host's FILE or of the disc's file OTHER, for
// a case to be played again by hand; the exit status.
int WriteDamagedDisc(int argc, char** argv);

// The trial's command line after "--damage-trial"; the exit status.
int RunDamageTrial(int argc, char** argv);

}  // namespace demo_test
