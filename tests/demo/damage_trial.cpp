#include "tests/demo/damage_trial.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "core/png.h"
#include "tests/demo/row_watch.h"
#include "tests/demo/run_process.h"
#include "tools/lib/pak.h"
#include "tools/lib/sampledisc.h"

namespace demo_test {

namespace fs = std::filesystem;

namespace {

// A run that has not handed back by then has stalled: the losing branch
// hands back a little after field 10,000 on the sample disc; the winning
// branch's fist fight, fought by the pad pilot, may take longer.
constexpr int kFieldBound = 12000;
constexpr int kWinFieldBound = 20000;
// An undamaged row is played to its end under this bound (fields from the
// run's start).
constexpr int kGoodRowBound = 30000;
// With the kinds after the first four, and on a row, a damaged run may take
// twice the undamaged run and this many fields more before it has stalled.
constexpr int kBoundMargin = 3000;
// Fields of the start-up before a row's run starts (the studio and title
// cards), beyond its own bound.
constexpr int kStartUpFields = 400;
// A game that neither ends nor counts fields for this long is ended from
// outside and counted as stalled.
constexpr int kWallSeconds = 900 * KORVALIS_TEST_TIME_SCALE;

constexpr size_t kHeaderBytes = 64;
constexpr size_t kBodyBytes = 16;
constexpr size_t kZeroBlockBytes = 256;
// Words no sane record holds, in the order they are written: a quiet NaN,
// +inf, -inf, +1e30, -1e30, and the extreme and all-ones integers.
constexpr uint32_t kHostile[] = {0x7FC00000u, 0x7F800000u, 0xFF800000u, 0x7149F2CAu,
                                 0xF149F2CAu, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};

std::string Upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](char c) { return char(std::toupper(uint8_t(c))); });
    return s;
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// What one run of the game showed.
struct Run {
    int status = -1;
    bool handedBack = false;        // a row's: its end
    long long handBackField = -1;   // a row's: from its run's start
    std::string records;            // "2,5 3,12"; a row's: its log's lines but the watches'
    std::string heap;               // the "Run over" line's free bytes
    uint32_t sound = 0;             // CRC of the recorded sound
    std::vector<std::string> output;
    std::vector<std::pair<uint32_t, uint32_t>> reads;   // disc sectors read: first, count
    uint32_t pakSector = 0;         // where the archive lies on the disc
};

// The disc below dir: the archive of `files` and the update image.
bool WriteDisc(const fs::path& dir, const std::vector<tools::PakInputFile>& files, std::string& error)
{
    std::vector<uint8_t> archive;
    if (!tools::BuildPak(files, tools::kSampleDiscRoot, archive, error))
        return false;
    std::error_code ec;
    fs::create_directories(dir / "KORVALIS", ec);
    return tools::WriteHostFile((dir / tools::kSampleDiscPak).string(), archive, error) &&
           tools::WriteHostFile((dir / tools::kSampleDiscUpdateImage).string(), tools::SampleUpdateImage(), error);
}

// What a run printed, recorded and read: its output, the heap its "Run over"
// line leaves, its sound's CRC, and from its trace the records it entered,
// its hand-back and the disc sectors it read.
Run ReadRun(const Outcome& o, const fs::path& trace, const fs::path& wav)
{
    Run r;
    r.status = o.status;
    r.output = Lines(o.output);
    for (const std::string& line : r.output) {
        unsigned long long freeBytes = 0;
        if (std::sscanf(line.c_str(), "Run over: %llu bytes of the heap free", &freeBytes) == 1)
            r.heap = std::to_string(freeBytes);
    }
    const std::string sound = Slurp(wav);
    r.sound = console::Crc32(std::span(reinterpret_cast<const uint8_t*>(sound.data()), sound.size()));
    for (const std::string& line : Lines(Slurp(trace))) {
        int run = 0, episode = 0, record = 0;
        unsigned long long field = 0, at = 0;
        unsigned first = 0, count = 0;
        char file[256];
        if (std::sscanf(line.c_str(), "[demo] run %d enters record %d,%d", &run, &episode, &record) == 3)
            r.records += (r.records.empty() ? "" : " ") + std::to_string(episode) + "," + std::to_string(record);
        else if (std::sscanf(line.c_str(), "[demo] run %d handed back (field %llu)", &run, &field) == 2 &&
                 !r.handedBack) {
            r.handedBack = true;
            r.handBackField = (long long)field;
        } else if (std::sscanf(line.c_str(), "[cd] %llu read %u sector(s) from %u", &at, &count, &first) == 3)
            r.reads.emplace_back(first, count);
        else if (std::sscanf(line.c_str(), "[cd] disc file %255s at sector %u", file, &first) == 2 &&
                 Upper(BaseName(file)) == "KORVALIS.PAK")
            r.pakSector = first;
    }
    std::error_code ec;
    fs::remove(wav, ec);
    return r;
}

// The demo played on the disc in dir to its first hand-back (or the bound),
// headless, without pixels, its sound recorded; work files in dir.
Run PlayDemo(const fs::path& dir, const std::string& script, int bound)
{
    const fs::path trace = dir / "trace.txt", wav = dir / "sound.wav";
    const Outcome o = Execute("timeout -s KILL " + std::to_string(kWallSeconds) + " " + Korvalis() +
                              " --headless --gs-no-pixels --disc " + (dir / "disc").string() +
                              " --exit-after-runs 1 --exit-after-vblanks " + std::to_string(bound) +
                              " --pad-script " + script + " --trace demo,cd --trace-file " + trace.string() +
                              " --wav " + wav.string());
    return ReadRun(o, trace, wav);
}

// Script row `row` ("EP,REC") played on the disc in dir by the row watcher
// and its pad pilot to the row's end, or to `bound` fields past the run's
// start; headless, without pixels, its sound recorded.  The row's end (its
// game's result, another row entered, or the hand-back) stands for the
// hand-back, counted from the run's start, and the row log's lines but the
// watches' for the records.
Run PlayRow(const fs::path& dir, const std::string& row, int bound)
{
    const fs::path trace = dir / "trace.txt", wav = dir / "sound.wav", log = dir / "row.log";
    const Outcome o = Execute("timeout -s KILL " + std::to_string(kWallSeconds) + " " + Self().string() +
                              " --row " + log.string() + " --bound " + std::to_string(bound) +
                              " --headless --gs-no-pixels --disc " + (dir / "disc").string() + " --start " + row +
                              " --exit-after-runs 1 --exit-after-vblanks " + std::to_string(bound + kStartUpFields) +
                              " --trace demo,cd --trace-file " + trace.string() + " --wav " + wav.string());
    Run r = ReadRun(o, trace, wav);
    const RowOutcome ended = ReadRowLog(log.string());
    r.handedBack = ended.Ended();
    r.handBackField = r.handedBack ? ended.endField - ended.startField : -1;
    r.records.clear();
    for (const std::string& line : Lines(Slurp(log)))
        if (WatchReport w; !ReadWatchLine(line, w))
            r.records += (r.records.empty() ? "" : "; ") + line;
    return r;
}

// The files of `files` whose sectors the run read, by index.
std::set<size_t> FilesRead(const Run& run, const std::vector<tools::PakInputFile>& files, std::string& error)
{
    std::set<size_t> read;
    std::vector<uint8_t> archive;
    std::string root;
    std::vector<tools::PakEntry> entries;
    if (!tools::BuildPak(files, tools::kSampleDiscRoot, archive, error) ||
        !tools::ReadPak(archive, "sample disc", root, entries, error))
        return read;
    // The archive's entries by their stored path, as the files' paths store.
    std::map<std::string, const tools::PakEntry*> byPath;
    for (const tools::PakEntry& e : entries)
        byPath[e.path] = &e;
    for (size_t i = 0; i < files.size(); i++) {
        std::string stored;
        std::string component;
        std::istringstream in(files[i].path);
        while (std::getline(in, component, '/')) {
            std::string name = tools::PakStoredName(component);
            name.erase(name.find_last_not_of(' ') + 1);
            stored += (stored.empty() ? "" : "\\") + name;
        }
        auto it = byPath.find(stored);
        if (it == byPath.end()) {
            // The entries' paths may carry the root's name first.
            it = byPath.find(root + "\\" + stored);
            if (it == byPath.end())
                continue;
        }
        const tools::PakEntry& e = *it->second;
        const uint32_t from = run.pakSector + e.start, to = from + std::max<uint32_t>(1, (e.length + 2047) / 2048);
        for (const auto& [first, count] : run.reads)
            if (first < to && first + count > from) {
                read.insert(i);
                break;
            }
    }
    return read;
}

struct Result {
    // refused, "used, identical", "used, differs with a line", "used,
    // differs silently", stalled, crashed, or "not built"
    std::string verdict;
    std::string detail;
};

// The case's run judged against the undamaged disc's run of the same course.
Result Judge(const Run& damaged, const Run& good, const std::string& path, int bound)
{
    Result r;
    const std::string name = Upper(BaseName(path));
    const std::set<std::string> before(good.output.begin(), good.output.end());
    // The lines the undamaged run did not print (the heap's count at the
    // run's end and the sound's length aside), and of those the ones naming
    // the file.
    std::vector<std::string> fresh, naming;
    for (const std::string& line : damaged.output) {
        if (before.count(line) != 0 || line.rfind("Run over:", 0) == 0 || line.rfind("console: sound output", 0) == 0)
            continue;
        fresh.push_back(line);
        if (Upper(line).find(name) != std::string::npos)
            naming.push_back(line);
    }
    if (damaged.status != 0) {
        r.verdict = "crashed";
        r.detail = damaged.status < 0 ? "ended by a signal" : "status " + std::to_string(damaged.status);
        if (!damaged.output.empty())
            r.detail += ": " + damaged.output.back();
        return r;
    }
    if (!damaged.handedBack) {
        r.verdict = "stalled";
        r.detail = "no end by field " + std::to_string(bound) + " (records " + damaged.records + ")";
        if (!naming.empty())
            r.detail += "; " + naming.front();
        else if (!fresh.empty())
            r.detail += "; " + fresh.front();
        return r;
    }
    std::vector<std::string> differs;
    if (damaged.records != good.records)
        differs.push_back("records " + damaged.records);
    if (damaged.handBackField != good.handBackField)
        differs.push_back("hand-back at field " + std::to_string(damaged.handBackField));
    if (damaged.sound != good.sound)
        differs.push_back("sound");
    if (damaged.heap != good.heap)
        differs.push_back("heap " + damaged.heap);
    std::string changes;
    for (const std::string& d : differs)
        changes += (changes.empty() ? "" : ", ") + d;
    if (!naming.empty()) {
        r.verdict = "refused";
        r.detail = (naming.size() > 1 ? std::to_string(naming.size()) + " lines, first: " : "") + naming.front();
        if (!differs.empty())
            r.detail += " [" + changes + "]";
        return r;
    }
    if (differs.empty()) {
        r.verdict = "used, identical";
        r.detail = "the run is the undamaged disc's";
    } else if (!fresh.empty()) {
        r.verdict = "used, differs with a line";
        r.detail = "differs: " + changes + "; " + fresh.front();
    } else {
        r.verdict = "used, differs silently";
        r.detail = "differs: " + changes;
    }
    return r;
}

std::vector<Damage> AllDamages()
{
    return {Damage::kTruncated, Damage::kHeaderFlipped, Damage::kBodyFlipped, Damage::kZeroed};
}

// Whether the disc's file is the one named (by its name, or by its path
// where two share a name; `name` in upper case).
bool Names(const tools::PakInputFile& f, const std::string& name)
{
    return Upper(BaseName(f.path)) == name || Upper(f.path) == name;
}

std::string Extension(const std::string& path)
{
    const size_t dot = path.find_last_of('.');
    return dot == std::string::npos ? "" : Upper(path.substr(dot));
}

// The kinds of case a full trial plays on each file: the damages, and the
// file replaced by another of another format or of its own.
enum class Kind { kDamage, kOtherFormat, kSameFormat };
struct KindOf {
    Kind kind;
    Damage damage;
};

// "--kinds" names, hyphens for spaces; "new" for the kinds the first four
// damages and the swaps lack, with the cut to half.
bool ParseKinds(const std::string& list, std::vector<KindOf>& out)
{
    std::istringstream in(list);
    for (std::string name; std::getline(in, name, ',');) {
        std::replace(name.begin(), name.end(), '-', ' ');
        if (name == "new") {
            out.push_back({Kind::kSameFormat, Damage::kZeroed});
            for (Damage d : {Damage::kHostileWords, Damage::kZeroBlock, Damage::kTruncated, Damage::kCutTo90,
                             Damage::kQuadwordShort})
                out.push_back({Kind::kDamage, d});
        } else if (name == "other format") {
            out.push_back({Kind::kOtherFormat, Damage::kZeroed});
        } else if (name == "same format") {
            out.push_back({Kind::kSameFormat, Damage::kZeroed});
        } else {
            bool known = false;
            for (Damage d : {Damage::kTruncated, Damage::kHeaderFlipped, Damage::kBodyFlipped, Damage::kZeroed,
                             Damage::kDoubled, Damage::kHostileWords, Damage::kZeroBlock, Damage::kCutTo90,
                             Damage::kQuadwordShort})
                if (name == DamageName(d)) {
                    out.push_back({Kind::kDamage, d});
                    known = true;
                }
            if (!known)
                return false;
        }
    }
    return !out.empty();
}

// The cases of each file read (of those named, when only some are), a case
// per kind.  The replacements are spread over the candidates in the disc's
// order, so that the files of one format meet different ones: another format
// from the files the runs read, the same format from the whole disc.
std::vector<DamageCase> CasesOf(const std::vector<tools::PakInputFile>& files, const std::set<size_t>& read,
                                const std::vector<std::string>& only, const std::vector<KindOf>& kinds)
{
    std::vector<DamageCase> cases;
    std::map<std::string, size_t> seen;   // files of each format met so far
    std::vector<size_t> order(read.begin(), read.end());
    if (!only.empty()) {
        // In the order named, so that a long trial meets the ones that
        // matter most first; the swaps' spread still counts in disc order.
        order.clear();
        for (const std::string& n : only)
            for (size_t i : read)
                if (Names(files[i], n) && std::find(order.begin(), order.end(), i) == order.end())
                    order.push_back(i);
    }
    std::map<size_t, size_t> nthOf;
    for (size_t i : read)
        nthOf[i] = seen[Extension(files[i].path)]++;
    for (size_t i : order) {
        const tools::PakInputFile& f = files[i];
        const size_t nth = nthOf[i];
        std::vector<size_t> other, same;
        for (size_t j : read)
            if (Extension(files[j].path) != Extension(f.path))
                other.push_back(j);
        for (size_t j = 0; j < files.size(); j++)
            if (j != i && Extension(files[j].path) == Extension(f.path) && files[j].data != f.data)
                same.push_back(j);
        for (const KindOf& k : kinds) {
            if (k.kind == Kind::kDamage)
                cases.push_back({f.path, k.damage});
            else if (k.kind == Kind::kOtherFormat && !other.empty())
                cases.push_back({f.path, Damage::kZeroed, "", files[other[(nth * 7 + i) % other.size()]].path});
            else if (k.kind == Kind::kSameFormat && !same.empty())
                cases.push_back({f.path, Damage::kZeroed, "", files[same[(nth * 7 + i) % same.size()]].path});
        }
    }
    return cases;
}

// The case's kind as the counts show it.
std::string KindName(const DamageCase& c)
{
    if (!c.with.empty())
        return "replaced by a host file";
    if (!c.swap.empty())
        return Extension(c.swap) == Extension(c.path) ? "same format" : "other format";
    return DamageName(c.damage);
}

// The disc's files with the case done to file i: replaced by the host
// file's bytes or another file's of the disc, left off the disc, or
// damaged.  The file keeps at least the room it took in the archive, so that
// the files after it lie where they did and take as long to reach: the
// run's course changes with what the game makes of the file, not with where
// the other files lie.
std::vector<tools::PakInputFile> WithCase(const std::vector<tools::PakInputFile>& files, size_t i,
                                          const DamageCase& c)
{
    std::vector<tools::PakInputFile> out = files;
    out[i].room = tools::PakSectors(files[i].data.size());
    if (!c.with.empty()) {
        const std::string bytes = Slurp(c.with);
        out[i].data.assign(bytes.begin(), bytes.end());
    } else if (!c.swap.empty()) {
        for (const tools::PakInputFile& f : files)
            if (Upper(f.path) == Upper(c.swap))
                out[i].data = f.data;
    } else if (c.damage == Damage::kRemoved) {
        out.erase(out.begin() + std::ptrdiff_t(i));
    } else {
        out[i].data = Damaged(files[i].data, c.damage, KeptBytes(files[i].path, files[i].data));
    }
    return out;
}

struct Options {
    fs::path dir;
    bool sample = false;
    bool newSample = false;
    bool everyRun = false;
    int jobs = 4;
    std::vector<std::string> only;
    std::vector<KindOf> kinds;
    std::vector<std::string> rows;   // "EP,REC"
    std::vector<std::pair<std::string, std::string>> replace;   // the disc's NAME, the host's FILE
};

bool ParseOptions(int argc, char** argv, Options& o)
{
    if (argc < 1)
        return false;
    o.dir = argv[0];
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        int episode = 0, record = 0;
        char end = 0;
        if (a == "--sample")
            o.sample = true;
        else if (a == "--new-sample")
            o.newSample = true;
        else if (a == "--every-run")
            o.everyRun = true;
        else if (a == "--swaps-and-doubles") {
            o.kinds.push_back({Kind::kDamage, Damage::kDoubled});
            o.kinds.push_back({Kind::kOtherFormat, Damage::kZeroed});
            o.kinds.push_back({Kind::kSameFormat, Damage::kZeroed});
        } else if (a == "--kinds" && i + 1 < argc) {
            if (!ParseKinds(argv[++i], o.kinds))
                return false;
        } else if (a == "--row" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%d,%d%c", &episode, &record, &end) != 2 || episode < 0 || record < 0)
                return false;
            o.rows.push_back(std::to_string(episode) + "," + std::to_string(record));
        } else if (a == "--jobs" && i + 1 < argc)
            o.jobs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--only" && i + 1 < argc) {
            std::istringstream in(argv[++i]);
            for (std::string name; std::getline(in, name, ',');)
                o.only.push_back(Upper(name));
        } else if (a == "--replace" && i + 1 < argc) {
            std::istringstream in(argv[++i]);
            for (std::string pair; std::getline(in, pair, ',');) {
                const size_t eq = pair.find('=');
                if (eq == std::string::npos || eq == 0 || eq + 1 == pair.size())
                    return false;
                o.replace.emplace_back(Upper(pair.substr(0, eq)), pair.substr(eq + 1));
            }
        } else
            return false;
    }
    if (o.kinds.empty())
        for (Damage d : AllDamages())
            o.kinds.push_back({Kind::kDamage, d});
    return true;
}

// A course the cases are played on: a script row, or the demo's losing or
// winning branch, with its undamaged run and the files that run reads.
struct Course {
    std::string name;       // "EP,REC", "loss" or "win"
    bool row = false;
    std::string script;     // the demo's pad script
    Run good;
    std::set<size_t> reads;

    // The bound of a case: a row's, and one of the kinds after the first
    // four, twice the undamaged run and kBoundMargin fields; the first
    // four's on the demo, the branch's fixed bound.
    int Bound(const DamageCase& c) const
    {
        const bool fixed = !row && c.swap.empty() && c.with.empty() && int(c.damage) <= int(Damage::kRemoved);
        if (fixed || good.handBackField < 0)
            return name == "win" ? kWinFieldBound : kFieldBound;
        return int(2 * good.handBackField) + kBoundMargin;
    }
    Run Play(const fs::path& dir, int bound) const
    {
        return row ? PlayRow(dir, name, bound) : PlayDemo(dir, script, bound);
    }
};

}  // namespace

const char* DamageName(Damage d)
{
    switch (d) {
    case Damage::kTruncated: return "truncated";
    case Damage::kHeaderFlipped: return "header flipped";
    case Damage::kBodyFlipped: return "body flipped";
    case Damage::kZeroed: return "zeroed";
    case Damage::kDoubled: return "doubled";
    case Damage::kRemoved: return "removed";
    case Damage::kHostileWords: return "hostile words";
    case Damage::kZeroBlock: return "zero block";
    case Damage::kCutTo90: return "cut to 90%";
    case Damage::kQuadwordShort: return "quadword short";
    }
    return "?";
}

size_t KeptBytes(const std::string& path, std::span<const uint8_t> data)
{
    auto word = [&](size_t at, size_t bytes) -> uint64_t {
        uint32_t v = 0;
        if (at + bytes <= data.size())
            std::memcpy(&v, data.data() + at, bytes);
        return v;
    };
    const std::string ext = Extension(path);
    uint64_t table = 0;
    if (ext == ".P2B" || ext == ".EXP" || ext == ".EXM")
        table = 4 + 8 * word(0, 4);   // the block directory: a count, then 8 bytes a block
    else if (ext == ".ANI")
        table = 4 + 4 * word(0, 4);   // the count of animations, then an offset each
    else if (ext == ".SND")           // bit 15 of the first half-word marks the second layout
        table = (word(0, 2) & 0x8000) ? 8 + 8 * word(2, 2) : 4 + 4 * word(0, 2);
    return size_t(std::min<uint64_t>(data.size(), std::max<uint64_t>(kHeaderBytes, table)));
}

std::vector<uint8_t> Damaged(std::span<const uint8_t> data, Damage d, size_t kept)
{
    std::vector<uint8_t> out(data.begin(), data.end());
    kept = std::min(kept, out.size());
    const size_t rest = out.size() - kept;
    switch (d) {
    case Damage::kTruncated:
        out.resize(out.size() / 2);
        break;
    case Damage::kHeaderFlipped:
        for (size_t i = 0; i < std::min(out.size(), kHeaderBytes); i++)
            out[i] ^= 0xFF;
        break;
    case Damage::kBodyFlipped:
        if (out.size() > kHeaderBytes)
            for (int q = 1; q <= 3; q++) {
                const size_t at = kHeaderBytes + (out.size() - kHeaderBytes) * size_t(q) / 4;
                for (size_t i = at; i < std::min(out.size(), at + kBodyBytes); i++)
                    out[i] ^= 0xFF;
            }
        break;
    case Damage::kZeroed:
        std::fill(out.begin(), out.end(), 0);
        break;
    case Damage::kDoubled:
        out.insert(out.end(), data.begin(), data.end());
        break;
    case Damage::kRemoved:
        break;
    case Damage::kHostileWords:
        for (size_t q = 0; q < std::size(kHostile); q++) {
            const size_t at = (kept + rest * (2 * q + 1) / (2 * std::size(kHostile))) & ~size_t(3);
            if (at >= kept && at + 4 <= out.size())
                std::memcpy(out.data() + at, &kHostile[q], 4);
        }
        break;
    case Damage::kZeroBlock: {
        const size_t at = std::max(kept, (kept + rest / 2) & ~size_t(15));
        std::fill(out.begin() + std::ptrdiff_t(at), out.begin() + std::ptrdiff_t(std::min(out.size(), at + kZeroBlockBytes)),
                  0);
        break;
    }
    case Damage::kCutTo90:
        out.resize(out.size() * 9 / 10);
        break;
    case Damage::kQuadwordShort:
        out.resize(out.size() > 16 ? out.size() - 16 : 0);
        break;
    }
    return out;
}

// A saved fuzz input: a model of three nodes whose checks pass, with no body
// parts, no gun and no hand.
std::string NotACharacter()
{
    return (fs::path(KORVALIS_SOURCE_DIR) / "tests" / "fuzz" / "corpus" / "model" / "says-marker-naming-no-model.p2b")
        .string();
}

// The bar's set-up: a fist fight's room.
constexpr const char kBarSetup[] = "DemoData/Int/LEVEL2/BAR.P2B";

std::vector<DamageCase> DamageSample()
{
    return {
        {"DemoData/Missions/MISSION2.EXM", Damage::kTruncated},
        {"DemoData/Missions/MISSION2.EXM", Damage::kHeaderFlipped},
        {"DemoData/Cine/M3/M3_S7.CIN", Damage::kTruncated},
        {"DemoData/Cine/M3/M3_S7.CIN", Damage::kHeaderFlipped},
        {"DemoData/Char/DACE.P2B", Damage::kTruncated},
        {"DemoData/Char/DACE.P2B", Damage::kHeaderFlipped},
        {"DemoData/Int/LEVEL3/SPPLRMG7.P2B", Damage::kTruncated},
        {"DemoData/Misc/BULLETS.P2B", Damage::kZeroed},
        {"DemoData/Char/DACEGUNS.ANI", Damage::kHeaderFlipped},
        {"DemoData/Char/NPCPFEM.ANI", Damage::kBodyFlipped},
        {"DemoData/Vags/SND_COMB.SND", Damage::kBodyFlipped},
        {"DemoData/Vags/DV207.VB", Damage::kHeaderFlipped},
        {"DemoData/DEMTITLE.IPU", Damage::kTruncated},
        {"DemoCity/TEST.MGD", Damage::kZeroed},
        // A well-formed model that is no character's, as the player, as a
        // gunman and as the player's gun.
        {"DemoData/Char/DACE.P2B", Damage::kZeroed, NotACharacter()},
        {"DemoData/Char/CHR143.P2B", Damage::kZeroed, NotACharacter()},
        {"DemoData/Misc/DACEGUN3.P2B", Damage::kZeroed, NotACharacter()},
        // Whole files of the disc in others' places: the city's layout and
        // the vehicles' directory, of one directory format; the bar's set-up
        // in the spa's, handing its shoot-out fist fighters; a scene as the
        // player's model.
        {"DemoCity/TEST.EXP", Damage::kZeroed, "", "DemoData/Veh/VEHICLES.EXP"},
        {"DemoData/Veh/VEHICLES.EXP", Damage::kZeroed, "", "DemoCity/TEST.EXP"},
        {"DemoData/Int/LEVEL3/SPPLRMG7.P2B", Damage::kZeroed, "", std::string(kBarSetup)},
        {"DemoData/Char/DACE.P2B", Damage::kZeroed, "", "DemoData/Cine/M3/M3_S7.CIN"},
        // The spa's set-up as the bullets: its node 2, the shot, is a room's
        // box with nothing drawn.
        {"DemoData/Misc/BULLETS.P2B", Damage::kZeroed, "", "DemoData/Int/LEVEL3/SPPLRMG7.P2B"},
        // The brawlers' moves as the gunmen's: a valid group whose reload
        // never takes the gun out again.
        {"DemoData/Char/NPCPSTL.ANI", Damage::kZeroed, "", "DemoData/Char/NPCBRWLR.ANI"},
        // A file of each format whose tables fix its size, its bytes twice.
        {"DemoData/Char/DACE.P2B", Damage::kDoubled},
        {"DemoData/Char/DACEGUNS.ANI", Damage::kDoubled},
        {"DemoData/Cine/M3/M3_S7.CIN", Damage::kDoubled},
        {"DemoData/DEMTITLE.IPU", Damage::kDoubled},
        {"DemoData/Vags/SND_COMB.SND", Damage::kDoubled},
        {"DemoData/Missions/MISSION2.EXM", Damage::kDoubled},
        {"DemoCity/TEST.EXP", Damage::kDoubled},
        {"DemoCity/TEST.IDX", Damage::kDoubled},
        {"DemoData/Veh/VEHICLES.EXP", Damage::kDoubled},
    };
}

std::vector<DamageCase> NewKindsSample()
{
    return {
        {"DemoData/Int/LEVEL3/SPPLRMG7.P2B", Damage::kQuadwordShort},
        {"DemoData/Int/LEVEL3/SPPLRMG7.P2B", Damage::kCutTo90},
        {"DemoData/Int/LEVEL3/SPPLRMG7.P2B", Damage::kZeroBlock},
        {"DemoData/Char/DACE.P2B", Damage::kHostileWords},
        {"DemoData/Missions/MISSION2.EXM", Damage::kHostileWords},
        {"DemoData/Missions/MISSION3.EXM", Damage::kZeroed, "", "DemoData/Missions/MISSION2.EXM"},
    };
}

int WriteDamagedDisc(int argc, char** argv)
{
    std::vector<Damage> damages = AllDamages();
    for (Damage d : {Damage::kDoubled, Damage::kRemoved, Damage::kHostileWords, Damage::kZeroBlock, Damage::kCutTo90,
                     Damage::kQuadwordShort})
        damages.push_back(d);
    auto damage = std::find_if(damages.begin(), damages.end(),
                               [&](Damage d) { return argc == 3 && Upper(DamageName(d)) == Upper(argv[2]); });
    std::string error;
    std::vector<tools::PakInputFile> files;
    if (!tools::SampleDiscFiles(files, error)) {
        std::fprintf(stderr, "demo_tests: %s\n", error.c_str());
        return 1;
    }
    // A host file, or another file of the disc, in place of the damage: its
    // bytes replace the file's.
    const bool replace = argc == 3 && damage == damages.end() && fs::is_regular_file(argv[2]);
    auto other = argc == 3 && damage == damages.end() && !replace
                     ? std::find_if(files.begin(), files.end(),
                                    [&](const tools::PakInputFile& f) { return Names(f, Upper(argv[2])); })
                     : files.end();
    if (argc != 3 || (damage == damages.end() && !replace && other == files.end())) {
        std::fprintf(stderr, "usage: demo_tests --damaged-disc DIR NAME 'truncated'|'header flipped'|'body "
                             "flipped'|'zeroed'|'doubled'|'removed'|'hostile words'|'zero block'|'cut to 90%%'|"
                             "'quadword short'|FILE|OTHER\n");
        return 2;
    }
    const std::string swap = other != files.end() ? other->path : "";
    auto file = std::find_if(files.begin(), files.end(),
                             [&](const tools::PakInputFile& f) { return Names(f, Upper(argv[1])); });
    if (file == files.end()) {
        std::fprintf(stderr, "demo_tests: %s is not on the sample disc\n", argv[1]);
        return 2;
    }
    const std::string path = file->path;
    const bool swapped = replace || !swap.empty();
    const DamageCase c{path, swapped ? Damage::kZeroed : *damage, replace ? argv[2] : "", swap};
    if (!WriteDisc(argv[0], WithCase(files, size_t(file - files.begin()), c), error)) {
        std::fprintf(stderr, "demo_tests: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: the sample disc with %s %s\n", argv[0], path.c_str(),
                swapped ? ("replaced by " + std::string(replace ? argv[2] : swap.c_str())).c_str()
                        : DamageName(*damage));
    return 0;
}

int RunDamageTrial(int argc, char** argv)
{
    Options opt;
    if (!ParseOptions(argc, argv, opt)) {
        std::fprintf(stderr,
                     "usage: demo_tests --damage-trial DIR [--sample | --new-sample | --swaps-and-doubles] "
                     "[--kinds KIND,...] [--row EP,REC ...] [--every-run] [--jobs N] [--only NAME,...] "
                     "[--replace NAME=FILE,...]\n");
        return 2;
    }
    std::error_code ec;
    fs::create_directories(opt.dir, ec);
    std::string error;
    std::vector<tools::PakInputFile> files;
    if (!tools::SampleDiscFiles(files, error)) {
        std::fprintf(stderr, "demo_tests: %s\n", error.c_str());
        return 1;
    }
    const fs::path good = opt.dir / "good";
    if (!WriteDisc(good / "disc", files, error)) {
        std::fprintf(stderr, "demo_tests: %s\n", error.c_str());
        return 1;
    }
    auto index = [&](const std::string& path) {
        for (size_t i = 0; i < files.size(); i++)
            if (Upper(files[i].path) == Upper(path))
                return int(i);
        return -1;
    };

    // The courses: the rows named, then the demo's two branches.
    std::vector<Course> courses;
    for (const std::string& row : opt.rows) {
        Course c;
        c.name = row;
        c.row = true;
        const fs::path dir = opt.dir / ("good-" + std::to_string(courses.size()));
        fs::create_directories(dir, ec);
        fs::create_symlink(fs::absolute(good / "disc"), dir / "disc", ec);
        c.good = c.Play(dir, kGoodRowBound);
        if (!c.good.handedBack || c.good.status != 0) {
            std::fprintf(stderr, "demo_tests: the undamaged disc's row %s does not end by field %d: %s\n",
                         row.c_str(), kGoodRowBound, c.good.records.c_str());
            return 1;
        }
        c.reads = FilesRead(c.good, files, error);
        courses.push_back(c);
    }
    Course loss;
    loss.name = "loss";
    loss.script = (fs::path(KORVALIS_SOURCE_DIR) / "tests" / "demo" / "scripts" / "loss.pad").string();
    loss.good = loss.Play(good, kFieldBound);
    if (!loss.good.handedBack) {
        std::fprintf(stderr, "demo_tests: the undamaged disc's losing run does not hand back\n");
        return 1;
    }
    loss.reads = FilesRead(loss.good, files, error);
    if (loss.reads.empty()) {
        std::fprintf(stderr, "demo_tests: the files read are not known: %s\n", error.c_str());
        return 1;
    }
    courses.push_back(loss);
    Course win;
    win.name = "win";
    win.script = (opt.dir / "win.pad").string();
    auto readEarlier = [&](size_t i) {
        return std::any_of(courses.begin(), courses.end(), [&](const Course& c) { return c.reads.count(i) != 0; });
    };

    // The cases named; a full trial's are made once every course is known.
    std::vector<DamageCase> cases;
    const bool full = !opt.sample && !opt.newSample && opt.replace.empty();
    if (opt.sample) {
        cases = DamageSample();
    } else if (opt.newSample) {
        cases = NewKindsSample();
    } else if (!opt.replace.empty()) {
        for (const auto& [name, with] : opt.replace) {
            auto f = std::find_if(files.begin(), files.end(),
                                  [&](const tools::PakInputFile& f) { return Names(f, name); });
            if (f == files.end()) {
                std::fprintf(stderr, "demo_tests: %s is not on the sample disc\n", name.c_str());
                return 2;
            }
            if (!fs::is_regular_file(with)) {
                std::fprintf(stderr, "demo_tests: %s is not a file\n", with.c_str());
                return 2;
            }
            cases.push_back({f->path, Damage::kZeroed, with});
        }
    }
    bool needWin = full || opt.everyRun;
    for (const DamageCase& c : cases) {
        const int i = index(c.path);
        if (i < 0) {
            std::fprintf(stderr, "demo_tests: %s is not on the sample disc\n", c.path.c_str());
            return 2;
        }
        needWin |= !readEarlier(size_t(i));
    }
    if (needWin) {
        const Outcome piloted = Execute(Self().string() + " --pilot " + win.script + " " +
                                        (opt.dir / "pilot.log").string() + " --headless --disc " +
                                        (good / "disc").string() + " --gs-no-pixels --exit-after-runs 1" +
                                        " --exit-after-vblanks " + std::to_string(kWinFieldBound));
        if (piloted.status != 0) {
            std::fprintf(stderr, "demo_tests: the pad pilot's winning run failed:\n%s", piloted.output.c_str());
            return 1;
        }
        win.good = win.Play(good, kWinFieldBound);
        if (!win.good.handedBack) {
            std::fprintf(stderr, "demo_tests: the undamaged disc's winning run does not hand back\n");
            return 1;
        }
        win.reads = FilesRead(win.good, files, error);
        courses.push_back(win);
    }
    if (full) {
        std::set<size_t> read;
        for (const Course& c : courses)
            read.insert(c.reads.begin(), c.reads.end());
        cases = CasesOf(files, read, opt.only, opt.kinds);
    }

    // Each case on the first course that reads its file, or on each with
    // --every-run; a sample's file that none reads, on the last.
    std::vector<std::pair<DamageCase, size_t>> plays;
    for (const DamageCase& c : cases) {
        const size_t i = size_t(index(c.path));
        bool placed = false;
        for (size_t k = 0; k < courses.size() && (opt.everyRun || !placed); k++)
            if (courses[k].reads.count(i) != 0) {
                plays.emplace_back(c, k);
                placed = true;
            }
        if (!placed && !full)
            plays.emplace_back(c, courses.size() - 1);
    }

    std::printf("damaged-disc trial: %zu cases\n", plays.size());
    for (const Course& c : courses) {
        std::printf("undamaged %s%s: %zu files read, its end at field %lld:", c.row ? "row " : "", c.name.c_str(),
                    c.reads.size(), c.good.handBackField);
        for (size_t i : c.reads)
            std::printf(" %s", files[i].path.c_str());
        std::printf("\n");
    }
    std::fflush(stdout);

    std::vector<Result> results(plays.size());
    std::atomic<size_t> next{0};
    std::mutex printing;
    auto work = [&] {
        for (size_t k; (k = next++) < plays.size();) {
            const auto& [c, on] = plays[k];
            const Course& course = courses[on];
            const size_t i = size_t(index(c.path));
            const std::vector<tools::PakInputFile> damaged = WithCase(files, i, c);
            const fs::path dir = opt.dir / ("case-" + std::to_string(k));
            std::string why;
            Result r;
            if (!WriteDisc(dir / "disc", damaged, why)) {
                r = {"not built", why};
            } else {
                const int bound = course.Bound(c);
                r = Judge(course.Play(dir, bound), course.good, c.path, bound);
            }
            std::error_code ignored;
            fs::remove_all(dir, ignored);
            results[k] = r;
            const std::lock_guard<std::mutex> lock(printing);
            const std::string damage = !c.with.empty()   ? "replaced by " + BaseName(c.with)
                                       : !c.swap.empty() ? "replaced by " + BaseName(c.swap)
                                                         : DamageName(c.damage);
            std::printf("| %s | %s | %s | %s | %s |\n", c.path.c_str(), damage.c_str(), course.name.c_str(),
                        r.verdict.c_str(), r.detail.c_str());
            std::fflush(stdout);
        }
    };
    std::vector<std::thread> workers;
    for (int j = 0; j < opt.jobs; j++)
        workers.emplace_back(work);
    for (std::thread& t : workers)
        t.join();

    std::map<std::string, int> counts;
    std::map<std::string, std::map<std::string, int>> byKind;
    int faults = 0;
    for (size_t k = 0; k < plays.size(); k++) {
        const Result& r = results[k];
        counts[r.verdict]++;
        byKind[KindName(plays[k].first)][r.verdict]++;
        faults += r.verdict == "stalled" || r.verdict == "crashed" || r.verdict == "not built";
    }
    for (const auto& [kind, verdicts] : byKind) {
        std::printf("by kind: %s:", kind.c_str());
        for (const auto& [verdict, n] : verdicts)
            std::printf(" %d %s;", n, verdict.c_str());
        std::printf("\n");
    }
    std::printf("damaged-disc trial:");
    for (const auto& [verdict, n] : counts)
        std::printf(" %d %s;", n, verdict.c_str());
    std::printf("\n");
    return faults == 0 ? 0 : 1;
}

}  // namespace demo_test
