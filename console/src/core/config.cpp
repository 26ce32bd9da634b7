#include "core/config.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>

#include "ee/memmap.h"

namespace console {
namespace {

// What an option's value must be.  Numbers are whole decimal numbers, read
// whole: "32abc" or "0x20" is refused, not taken for 32.
enum class Kind {
    kFlag,       // no value
    kText,       // any text (a file, a list of names)
    kWhole,      // one whole number from low to high
    kWholeList,  // whole numbers from low to high, separated by commas
    kPair,       // two whole numbers from low to high, separated by a comma
};

struct OptionSpec {
    const char* name;
    Kind kind;
    const char* help;
    int64_t low = 0;
    int64_t high = 0;
};

constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max();

// Every option the stand-in understands.
constexpr OptionSpec kOptions[] = {
    {"headless", Kind::kFlag, "never open a window"},
    {"strict", Kind::kFlag, "any error ends the run with a non-zero status"},
    {"clock", Kind::kText, "virtual|realtime"},
    {"disc", Kind::kText, "host folder whose files are the disc's files"},
    {"host-dir", Kind::kText, "directory behind host0: files"},
    {"exit-after-vblanks", Kind::kWhole, "end the run after N fields (0: never)", 0, kNoLimit},
    {"exit-after-runs", Kind::kWhole, "end the run after N launcher hand-backs (0: never)", 0, kNoLimit},
    {"start", Kind::kPair, "EP,REC: the episode and script record a run starts at (default 2,5)", 0, 0xFFFF},
    {"exit-on-console", Kind::kText, "end the run when console output matches REGEX"},
    {"frame-log", Kind::kText, "write one CRC line per field to FILE"},
    {"dump-frames", Kind::kText, "directory for PNG frame dumps"},
    {"dump-at", Kind::kWholeList, "comma-separated fields to dump", 1, kNoLimit},
    {"dump-every", Kind::kWhole, "dump every Nth field", 1, kNoLimit},
    {"wav", Kind::kText, "write the sound output to FILE"},
    {"pad-script", Kind::kText, "pad input script"},
    {"pad-record", Kind::kText, "record pad input as a script to FILE"},
    {"scale", Kind::kWhole, "window scale", 1, 8},
    {"trace", Kind::kText, "comma-separated trace categories"},
    {"trace-file", Kind::kText, "trace output file"},
    {"watchdog-sec", Kind::kWhole, "wall-clock seconds without a safe point before abort (0: never)", 0, 1'000'000},
    {"hw-lag", Kind::kFlag, "kicks from the main context wait for the next wait"},
    {"dump-gs-at", Kind::kWhole, "dump GS memory at FIELD", 1, kNoLimit},
    {"gs-dump", Kind::kText, "record every GS write of the run to FILE (tools/gsreplay plays it)"},
    {"gs-threads", Kind::kWhole, "GS draw threads (default: cores minus one)", 0, 8},
    {"gs-no-pixels", Kind::kFlag, "the GS draws no pixels (runs that need the logic, not the pictures)"},
    {"gs-pixels-from", Kind::kWhole, "the GS draws no pixels before field N (runs whose pictures matter late)", 1,
     kNoLimit},
    {"gs-pixels-for-kept", Kind::kFlag, "the GS draws pixels only in the fields leading up to dumped ones"},
    {"sif-latency-us", Kind::kWhole, "SIF request and reply delivery time", 0, 10'000'000},
    {"cd-model", Kind::kText, "instant|fast|real"},
    {"spu-xfer-mbps", Kind::kWhole, "sound-RAM transfer rate", 1, 100'000},
    {"pad-cmd-fields", Kind::kWhole, "fields a pad command takes", 0, 1'000},
    {"pad-align-fields", Kind::kWhole, "fields a pad actuator alignment takes", 0, 1'000},
    {"ee-spin-cycles", Kind::kWhole, "bus cycles per ee_spin iteration", 0, 1'000'000},
    {"reg-access-cycles", Kind::kWhole, "bus cycles per register accessor", 0, 1'000'000},
    {"poll-call-cycles", Kind::kWhole, "bus cycles per polling library call", 0, 1'000'000},
    {"iop-call-us", Kind::kWhole, "IOP time per IOP kernel call, in microseconds", 0, 1'000'000},
    {"iop-spin-cycles", Kind::kWhole, "IOP cycles per iop_spin iteration", 0, 1'000'000},
    {"sif-dma-us", Kind::kWhole, "fixed time of a SIF DMA transfer", 0, 10'000'000},
    {"sif-dma-mbps", Kind::kWhole, "SIF DMA rate", 1, 100'000},
    {"deadlock-sec", Kind::kWhole, "virtual seconds a wait may see only clock ticks", 1, 1'000'000},
    {"ee-heap-mib", Kind::kWhole, "size of the game's heap arena in MiB (default 32)", 1, EE_ARENA_MAX_MIB},
    {"iop-free-kib", Kind::kWhole, "free IOP memory", 64, IOP_RAM_SIZE / 1024},
    {"iop-sync-polls", Kind::kWhole, "sceSifSyncIop polls that report a reboot still in progress", 0, 1'000'000},
    {"iop-reboot-failures", Kind::kWhole, "sceSifRebootIop calls refused before one is accepted (tests)", 0,
     1'000'000},
    {"demo-aspect", Kind::kWhole, "launcher aspect flag", 0, 0xFFFF},
    {"demo-language", Kind::kWhole, "launcher language", 0, 0xFFFF},
    {"demo-playmode", Kind::kWhole, "launcher play mode", 0, 0xFFFF},
    {"vu1-dump", Kind::kText, "append the VU1 dump written with each VU1 error to FILE"},
};

std::map<std::string, std::string, std::less<>>& Values()
{
    static std::map<std::string, std::string, std::less<>> values;
    return values;
}

bool g_strict_default = false;

const OptionSpec* Find(std::string_view name)
{
    for (const auto& o : kOptions)
        if (name == o.name)
            return &o;
    return nullptr;
}

std::string EnvName(const char* option)
{
    std::string env = "CONSOLE_";
    for (const char* p = option; *p; ++p)
        env += (*p == '-') ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return env;
}

// A whole decimal number, all of the text, from low to high.
bool ReadWhole(std::string_view text, int64_t low, int64_t high, int64_t* value)
{
    int64_t v = 0;
    const char* end = text.data() + text.size();
    const auto [at, err] = std::from_chars(text.data(), end, v);
    if (text.empty() || err != std::errc() || at != end || v < low || v > high)
        return false;
    *value = v;
    return true;
}

std::string Range(const OptionSpec& o)
{
    return o.high == kNoLimit ? "from " + std::to_string(o.low) : std::to_string(o.low) + ".." + std::to_string(o.high);
}

// Whether `value` is what the option takes; if not, the line that says why.
bool Acceptable(const OptionSpec& o, std::string_view value, std::string* why)
{
    const std::string range = Range(o);
    int64_t v = 0;
    switch (o.kind) {
    case Kind::kFlag:
    case Kind::kText: return true;
    case Kind::kWhole:
        if (ReadWhole(value, o.low, o.high, &v))
            return true;
        *why = "a whole number " + range;
        return false;
    case Kind::kWholeList:
    case Kind::kPair: {
        bool ok = o.kind == Kind::kWholeList || std::count(value.begin(), value.end(), ',') == 1;
        for (size_t start = 0; ok;) {
            const size_t comma = std::min(value.find(',', start), value.size());
            ok = ReadWhole(value.substr(start, comma - start), o.low, o.high, &v);
            if (comma == value.size())
                break;
            start = comma + 1;
        }
        if (ok)
            return true;
        *why = o.kind == Kind::kPair ? "two whole numbers " + range + " with a comma between"
                                     : "whole numbers " + range + " separated by commas";
        return false;
    }
    }
    return true;
}

// Ends the run with status 2 when `value`, given as `given` (--name or the
// CONSOLE_* variable), is not what the option takes; `reason` says why a
// number above the range is refused.
void Check(const OptionSpec& o, std::string_view given, std::string_view value, const char* reason = nullptr)
{
    std::string why;
    if (Acceptable(o, value, &why))
        return;
    int64_t v = 0;
    if (!ReadWhole(value, o.high, kNoLimit, &v))
        reason = nullptr;
    std::fprintf(stderr, "console: %.*s must be %s, not '%.*s'%s%s\n", static_cast<int>(given.size()), given.data(),
                 why.c_str(), static_cast<int>(value.size()), value.data(), reason ? ": " : "", reason ? reason : "");
    std::fflush(stderr);
    std::_Exit(2);
}

// The options of argv in order, each split into its name and value:
// visit(option, value, first, last) for every known option (its arguments
// are argv[first..last]), other(i) for every other argument.  An option
// missing its value ends the run with status 2.
template <typename Visit, typename Other>
void Scan(int argc, char** argv, Visit visit, Other other)
{
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strncmp(arg, "--", 2) != 0 || arg[2] == '\0') {
            other(i);
            continue;
        }
        std::string_view body(arg + 2);
        std::string_view value;
        bool has_inline = false;
        if (auto eq = body.find('='); eq != std::string_view::npos) {
            value = body.substr(eq + 1);
            body = body.substr(0, eq);
            has_inline = true;
        }
        const OptionSpec* option = Find(body);
        if (!option) {
            other(i);
            continue;
        }
        const int first = i;
        if (option->kind != Kind::kFlag && !has_inline) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "console: option --%s needs a value\n", option->name);
                std::fflush(stderr);
                std::_Exit(2);
            }
            value = argv[++i];
        } else if (option->kind == Kind::kFlag) {
            value = has_inline ? value : std::string_view("1");
        }
        visit(*option, value, first, i);
    }
}

}  // namespace

void ResetConfig()
{
    Values().clear();
}

void Configure(int& argc, char** argv, ConfigureMode mode)
{
    g_strict_default = (mode == ConfigureMode::kTest);
    for (const auto& o : kOptions) {
        const std::string env = EnvName(o.name);
        if (const char* v = std::getenv(env.c_str())) {
            // An empty variable counts as not set, except as a text.
            if (*v == '\0' && o.kind != Kind::kText)
                continue;
            Check(o, env, v);
            Values()[o.name] = v;
        }
    }
    int out = 1;
    Scan(
        argc, argv,
        [&](const OptionSpec& option, std::string_view value, int, int) {
            const std::string given = std::string("--") + option.name;
            Check(option, given, value);
            Values()[option.name] = std::string(value);
        },
        [&](int i) {
            const char* arg = argv[i];
            const bool option = std::strncmp(arg, "--", 2) == 0 && arg[2] != '\0';
            if (option && mode == ConfigureMode::kProgram && std::strcmp(arg, "--help") != 0 &&
                std::strncmp(arg, "--help=", 7) != 0) {
                std::string_view body(arg + 2);
                body = body.substr(0, body.find('='));
                std::fprintf(stderr, "console: unknown option --%.*s\n%s", static_cast<int>(body.size()),
                             body.data(), Usage().c_str());
                std::exit(2);
            }
            argv[out++] = argv[i];
        });
    argv[out] = nullptr;
    argc = out;
}

int64_t OptionBeforeConfigure(int argc, char** argv, std::string_view name, int64_t fallback, const char* reason)
{
    const OptionSpec* option = Find(name);
    if (!option || option->kind != Kind::kWhole)
        return fallback;
    int64_t v = fallback;
    const std::string env = EnvName(option->name);
    if (const char* text = std::getenv(env.c_str()); text && *text) {
        Check(*option, env, text, reason);
        ReadWhole(text, option->low, option->high, &v);
    }
    Scan(
        argc, argv,
        [&](const OptionSpec& o, std::string_view value, int, int) {
            if (&o != option)
                return;
            Check(o, std::string("--") + o.name, value, reason);
            ReadWhole(value, o.low, o.high, &v);
        },
        [](int) {});
    return v;
}

bool HasOption(std::string_view name)
{
    return Values().find(name) != Values().end();
}

std::string GetString(std::string_view name, std::string_view fallback)
{
    auto it = Values().find(name);
    return it == Values().end() ? std::string(fallback) : it->second;
}

int64_t GetInt(std::string_view name, int64_t fallback)
{
    auto it = Values().find(name);
    if (it == Values().end() || it->second.empty())
        return fallback;
    int64_t v = 0;
    if (!ReadWhole(it->second, std::numeric_limits<int64_t>::min(), kNoLimit, &v)) {
        std::fprintf(stderr, "console: option --%.*s wants a number, not '%s'\n", static_cast<int>(name.size()),
                     name.data(), it->second.c_str());
        std::exit(2);
    }
    return v;
}

bool GetFlag(std::string_view name)
{
    auto it = Values().find(name);
    if (it == Values().end())
        return false;
    return it->second != "0" && it->second != "false" && it->second != "no";
}

void SetOption(std::string_view name, std::string_view value)
{
    Values()[std::string(name)] = std::string(value);
}

bool Strict()
{
    if (HasOption("strict"))
        return GetFlag("strict");
    return g_strict_default;
}

std::string Usage()
{
    std::string text = "console options (also as CONSOLE_* environment variables):\n";
    for (const auto& o : kOptions) {
        text += std::string("  --") + o.name + (o.kind != Kind::kFlag ? " VALUE" : "") + "  " + o.help;
        if (o.kind == Kind::kWhole || o.kind == Kind::kWholeList || o.kind == Kind::kPair)
            text += " [" + Range(o) + "]";
        text += "\n";
    }
    return text;
}

}  // namespace console
