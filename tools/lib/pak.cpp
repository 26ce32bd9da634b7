// The disc archive builder and reader.
#include "tools/lib/pak.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "ZevEngine2/PS2/iop/IOPStream.h"

// The archive is written with the module's own records, byte for byte as
// they lie in memory: the layout must be the disc's.
static_assert(sizeof(DIRECTORY) == 20 && offsetof(DIRECTORY, child) == 8 && offsetof(DIRECTORY, sibling) == 12 &&
                  offsetof(DIRECTORY, entries) == 16,
              "archive directory record");
static_assert(sizeof(DIRENTRY) == 20 && offsetof(DIRENTRY, start) == 12 && offsetof(DIRENTRY, length) == 16,
              "archive file record");
static_assert(std::endian::native == std::endian::little, "archive words are little-endian");

namespace tools {

namespace {

constexpr u64 kMaxArchive = 0xFFFFFFFFull;  // the disc's file size is a 32-bit word

std::string Hex(u64 v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
    return buf;
}

// Rounds up: no bytes take no sector, one byte takes one, and a byte more than a full sector takes
// two.
u32 Sectors(u64 bytes)
{
    return static_cast<u32>((bytes + PAK_SECTOR_SIZE - 1) / PAK_SECTOR_SIZE);
}

// The records' names have no terminating zero, so the length is passed in. Only blanks at the end
// go; a name of nothing but blanks becomes empty.
std::string Trimmed(const char* name, size_t n)
{
    std::string s(name, n);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// A path component the module can look up: not empty, printable, no blank
// (names are padded with blanks) and no ';' (it ends a look-up).
bool UsableComponent(std::string_view c)
{
    if (c.empty())
        return false;
    // Bytes from 0x80 up are refused whether char is signed (they compare below '!') or unsigned
    // (above '~').
    for (char ch : c) {
        if (ch < '!' || ch > '~' || ch == ';')
            return false;
    }
    return true;
}

std::vector<std::string_view> SplitPath(std::string_view path)
{
    std::vector<std::string_view> parts;
    size_t begin = 0;
    // Runs one step past the end so that the last component is added too. Empty components are
    // kept, as in "a//b" or an empty path, which lets BuildPak report them. The parts are views,
    // so the text behind path must outlive them.
    for (size_t i = 0; i <= path.size(); i++) {
        if (i == path.size() || path[i] == '/' || path[i] == '\\') {
            parts.push_back(path.substr(begin, i - begin));
            begin = i + 1;
        }
    }
    return parts;
}

// The tree being built, keyed by stored names so that std::map's bytewise
// order is the archive's order.
struct BuildDir {
    std::string name;  // 8 characters
    // Points into the caller's list of files, which must stay unchanged until the archive is
    // written.
    std::map<std::string, const PakInputFile*> files;
    std::map<std::string, BuildDir> dirs;
    // Set by LayOut and read by EmitDirectory, both for the record itself and for the links to it.
    u32 offset = 0;
};

// Places a directory's record, then its file records, then its subdirectories, each with its whole
// tree, and returns the first free byte. Records are 20 bytes: a root with two files takes 0..59,
// and its first subdirectory starts at 60. Every link therefore points forward, which
// PakReader::Walk insists on.
u64 LayOut(BuildDir& dir, u64 cursor)
{
    dir.offset = static_cast<u32>(cursor);
    cursor += sizeof(DIRECTORY) + sizeof(DIRENTRY) * dir.files.size();
    for (auto& [key, sub] : dir.dirs)
        cursor = LayOut(sub, cursor);
    return cursor;
}

// Does not grow the buffer: out must already have its final size.
template <typename T>
void Put(std::vector<u8>& out, u64 offset, const T& record)
{
    std::memcpy(out.data() + offset, &record, sizeof record);
}

// The sectors a file takes in the archive.
u32 Room(const PakInputFile& file)
{
    // DataBytes and EmitDirectory both use this figure. If they counted differently, file data
    // would run past the size BuildPak has reserved.
    return std::max(Sectors(file.data.size()), file.room);
}

// Writes one directory and its tree. sector is shared by the whole recursion and names the next
// free data sector, so file data lies in the same order as the file records. sibling is supplied
// by the caller, since a directory does not know what follows it.
void EmitDirectory(const BuildDir& dir, std::vector<u8>& out, u32& sector, u32 sibling)
{
    DIRECTORY d;
    std::memcpy(d.name, dir.name.data(), sizeof d.name);
    // 0 can mean "none" because offset 0 is the root, which no link leads to.
    d.child.SetWord(dir.dirs.empty() ? 0 : dir.dirs.begin()->second.offset);
    d.sibling.SetWord(sibling);
    d.entries = static_cast<s32>(dir.files.size());
    Put(out, dir.offset, d);

    u64 at = dir.offset + sizeof(DIRECTORY);
    for (const auto& [stored, file] : dir.files) {
        DIRENTRY e;
        std::memcpy(e.name, stored.data(), sizeof e.name);
        // An empty file with no room asked for takes no sector, so the next file gets the same
        // start.
        e.start = sector;
        e.length = static_cast<u32>(file->data.size());
        Put(out, at, e);
        at += sizeof(DIRENTRY);
        u64 data = u64(sector) * PAK_SECTOR_SIZE;
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!file->data.empty())
            std::memcpy(out.data() + data, file->data.data(), file->data.size());
        sector += Room(*file);
    }
    for (auto it = dir.dirs.begin(); it != dir.dirs.end(); ++it) {
        auto next = std::next(it);
        // The last subdirectory gets 0 and ends the chain of siblings.
        EmitDirectory(it->second, out, sector, next == dir.dirs.end() ? 0 : next->second.offset);
    }
}

u64 DataBytes(const BuildDir& dir)
{
    u64 total = 0;
    for (const auto& [stored, file] : dir.files)
        total += u64(Room(*file)) * PAK_SECTOR_SIZE;
    for (const auto& [key, sub] : dir.dirs)
        total += DataBytes(sub);
    return total;
}

}  // namespace

u32 PakSectors(u64 bytes)
{
    return Sectors(bytes);
}

// Yields exactly 12 characters, padded with blanks. "readme.txt" becomes "README.TXT" and two
// blanks. In "longfilename.txt" the name fills all 12 places, then the dot goes back to column 8
// and gives "LONGFILE.TXT". Different names can thus be stored alike, which BuildPak checks for.
std::string PakStoredName(std::string_view component)
{
    std::string out(12, ' ');
    size_t col = 0;
    for (char ch : component) {
        // Plain char, as the module reads it: only 0x61..0x7F lose 0x20.
        if (ch > 0x60)
            ch = static_cast<char>(ch - 0x20);
        if (ch == '.' && col >= 8)
            col = 8;
        // Characters past the twelfth are dropped, but the loop goes on, as a later dot can still
        // bring col back to 8.
        if (col < out.size())
            out[col++] = ch;
    }
    return out;
}

std::string PakStoredPath(std::string_view path)
{
    const auto parts = SplitPath(path);
    std::string out;
    for (size_t i = 0; i < parts.size(); i++) {
        const std::string stored = PakStoredName(parts[i]);
        // Directory records hold 8 characters, so directories are cut shorter than files:
        // "textures1/a.bin" becomes "TEXTURES\A.BIN".
        if (i + 1 < parts.size())
            out += Trimmed(stored.data(), 8) + "\\";
        else
            out += Trimmed(stored.data(), stored.size());
    }
    return out;
}

// Works in three steps: build the tree of stored names, lay out the directory block, then write
// records and data. All checks come before the archive is touched, so on failure error is set and
// archive keeps its old contents.
bool BuildPak(const std::vector<PakInputFile>& files, std::string_view root, std::vector<u8>& archive,
              std::string& error)
{
    if (!UsableComponent(root) || root.size() > 8) {
        error = "root directory name \"" + std::string(root) + "\" is not 1 to 8 printable characters";
        return false;
    }
    BuildDir top;
    top.name = PakStoredName(root).substr(0, 8);

    // Holds the full stored path of each file with the file that took it first, so a clash can
    // name both.
    std::map<std::string, const PakInputFile*> stored_paths;
    for (const PakInputFile& f : files) {
        const std::string& who = f.source.empty() ? f.path : f.source;
        auto parts = SplitPath(f.path);
        BuildDir* dir = &top;
        std::string stored_path;
        for (size_t i = 0; i < parts.size(); i++) {
            if (!UsableComponent(parts[i])) {
                error = who + ": path \"" + f.path + "\" has an empty component or a character outside '!'..'~' or ';'";
                return false;
            }
            std::string stored = PakStoredName(parts[i]);
            if (i + 1 < parts.size()) {
                stored = stored.substr(0, 8);
                // Compares the stored, shortened names, so with root KORVALIS a top-level
                // directory "korvalis_old" is refused too. Deeper directories may carry the name.
                if (dir == &top && stored == top.name) {
                    error = who + ": directory \"" + std::string(parts[i]) +
                            "\" has the root's name and could never be found";
                    return false;
                }
                // Finds the directory or makes it. Directories that agree in their first 8 stored
                // characters, such as "textures1" and "textures2", become one, and their files are
                // checked for clashes together. Map elements do not move, so dir stays valid while
                // others are added.
                BuildDir& sub = dir->dirs[stored];
                sub.name = stored;
                dir = &sub;
                stored_path += Trimmed(stored.data(), stored.size()) + "\\";
                continue;
            }
            stored_path += Trimmed(stored.data(), stored.size());
            auto [it, fresh] = stored_paths.emplace(stored_path, &f);
            if (!fresh) {
                const PakInputFile& other = *it->second;
                error = who + ": stored as " + stored_path + ", like " +
                        (other.source.empty() ? other.path : other.source);
                return false;
            }
            if (f.data.size() > kMaxArchive) {
                error = who + ": larger than 4 GiB";
                return false;
            }
            dir->files[stored] = &f;
        }
    }

    u64 dir_bytes = LayOut(top, 0);
    // File data starts on the first sector boundary after the directory block.
    u64 first_data = u64(Sectors(dir_bytes)) * PAK_SECTOR_SIZE;
    u64 total = first_data + DataBytes(top);
    // Must come before anything is written: offsets, start sectors and lengths are stored as
    // 32-bit words, and this limit makes those casts hold.
    if (total > kMaxArchive) {
        error = "archive of " + std::to_string(total) + " bytes is beyond 4 GiB";
        return false;
    }

    // The zeros are also the padding after each file and in any extra room it asked for.
    archive.assign(static_cast<size_t>(total), 0);
    u32 sector = static_cast<u32>(first_data / PAK_SECTOR_SIZE);
    // The root has no sibling, so its sibling word carries the directory block's size in bytes,
    // not rounded up to a sector. ReadPak takes its limit from there.
    EmitDirectory(top, archive, sector, static_cast<u32>(dir_bytes));
    return true;
}

bool CollectPakInputs(const std::string& dir, std::vector<PakInputFile>& files, std::string& error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        error = dir + ": not a directory";
        return false;
    }
    std::vector<std::string> paths;
    fs::recursive_directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // Directories are not collected themselves, so an empty one leaves no trace in the
        // archive.
        if (it->is_directory(ec))
            continue;
        // Taken relative to dir and with '/' on every host, so the stored paths do not depend on
        // where the tree lies.
        std::string rel = fs::relative(it->path(), dir, ec).generic_string();
        if (!it->is_regular_file(ec)) {
            error = it->path().string() + ": not a regular file";
            return false;
        }
        paths.push_back(rel);
    }
    // An error while opening or advancing the iterator ends the loop and is reported here, so a
    // partly read tree is not taken for a whole one.
    if (ec) {
        error = dir + ": " + ec.message();
        return false;
    }
    // The iterator's order is unspecified. Sorting makes the list, and with it the first error
    // reported, the same on every run.
    std::sort(paths.begin(), paths.end());
    files.clear();
    for (const std::string& rel : paths) {
        PakInputFile f;
        f.path = rel;
        f.source = (fs::path(dir) / rel).string();
        // On failure files holds those read before this one.
        if (!ReadHostFile(f.source, f.data, error))
            return false;
        files.push_back(std::move(f));
    }
    return true;
}

namespace {

// Owns nothing but block: archive, name, entries and error belong to ReadPak's caller and must
// outlive the reader.
struct PakReader {
    std::span<const u8> archive;
    const std::string& name;
    u32 block = 0;  // directory block size
    std::vector<PakEntry>& entries;
    std::string& error;

    // Returns false in each case, so a check can set the message and leave in one statement.
    bool Fail(u64 offset, const std::string& what)
    {
        error = name + ": offset " + Hex(offset) + ": " + what;
        return false;
    }

    bool Printable(const char* s, size_t n, u64 offset)
    {
        // Blanks pass, unlike in UsableComponent, because stored names are padded with them. The
        // message gives the offset of the byte itself.
        for (size_t i = 0; i < n; i++) {
            if (s[i] < ' ' || s[i] > '~')
                return Fail(offset + i, "name byte " + Hex(u8(s[i])) + " is not printable");
        }
        return true;
    }

    // Walks the directory tree from the root record, each directory's files,
    // then its subdirectories, then its later siblings.  Every link must
    // point forward and reach a record no other link reaches, so the walk
    // ends, and visits each record once, however the block was damaged; the
    // records still to visit are kept on a list of its own, not on the
    // program's stack, however deeply the directories nest.
    bool Walk()
    {
        // A directory's path is kept as its parent and its own name, and
        // spelled out only for a directory that holds files: a chain of
        // thousands of nested directories would otherwise copy each one's
        // whole path down to the next, a cost that grows with the square of
        // the depth.
        struct Dir {
            int parent;
            std::string name;
        };
        std::vector<Dir> dirs;
        struct Pending {
            u32 offset;
            int parent;   // the directory that holds this one; -1: under the root
        };
        std::vector<Pending> pending{{0, -1}};
        // One flag per 4-byte word, as records must lie on multiples of 4.
        std::vector<bool> reached(block / 4 + 1);
        reached[0] = true;
        // Climbs from the directory to the top, then joins the names in reverse. The root is not
        // in dirs, so paths leave its name out.
        auto pathOf = [&dirs](int d) {
            std::vector<const std::string*> names;
            for (; d >= 0; d = dirs[size_t(d)].parent)
                names.push_back(&dirs[size_t(d)].name);
            std::string path;
            for (auto it = names.rbegin(); it != names.rend(); ++it)
                path += **it + "\\";
            return path;
        };
        // The link in the word at from + field.
        auto follow = [&](u32 from, u32 field, u32 link, const char* what, int parent) {
            // Links that only go forward cannot form a loop.
            if (link <= from)
                return Fail(from + field, std::string(what) + " link " + Hex(link) + " does not point forward");
            // A link past the block has no flag; it is put on the list all the same and refused by
            // the bounds check when its turn comes.
            if (link / 4 < reached.size()) {
                if (reached[link / 4])
                    return Fail(from, "directory record " + Hex(link) + " is reached by two links");
                reached[link / 4] = true;
            }
            pending.push_back({link, parent});
            return true;
        };
        while (!pending.empty()) {
            // Copied out before pop_back, since follow adds to the same vector further down.
            const u32 offset = pending.back().offset;
            const int parent = pending.back().parent;
            pending.pop_back();
            // The sum is made in 64 bits: an offset near 4 GiB would wrap round in 32 and pass.
            if (u64(offset) + sizeof(DIRECTORY) > block || offset % 4 != 0)
                return Fail(offset, "directory record outside the directory block of " + Hex(block) + " bytes");
            DIRECTORY d;
            std::memcpy(&d, archive.data() + offset, sizeof d);
            if (!Printable(d.name, sizeof d.name, offset))
                return false;
            // The count is signed in the record, so a negative one is refused before it is widened
            // and multiplied.
            if (d.entries < 0 || u64(offset) + sizeof(DIRECTORY) + u64(d.entries) * sizeof(DIRENTRY) > block)
                return Fail(offset + 16, std::to_string(d.entries) + " file records do not fit the directory block");
            const bool is_root = offset == 0;
            // For the root self stays -1, so files directly under it get no directory in their
            // path.
            int self = parent;
            if (!is_root) {
                dirs.push_back({parent, Trimmed(d.name, sizeof d.name)});
                self = int(dirs.size()) - 1;
            }
            // Built once per directory and shared by its files.
            const std::string path = d.entries > 0 ? pathOf(self) : std::string();
            for (s32 i = 0; i < d.entries; i++) {
                u64 at = offset + sizeof(DIRECTORY) + u64(i) * sizeof(DIRENTRY);
                DIRENTRY e;
                std::memcpy(&e, archive.data() + at, sizeof e);
                if (!Printable(e.name, sizeof e.name, at))
                    return false;
                // Checked in 64 bits, since start times the sector size can pass 32. An entry that
                // passes can be used to cut its bytes out of the archive without a further check.
                if (u64(e.start) * PAK_SECTOR_SIZE + e.length > archive.size())
                    return Fail(at + 12, "file " + path + Trimmed(e.name, sizeof e.name) +
                                             " reaches past the end of the archive");
                entries.push_back({path + Trimmed(e.name, sizeof e.name), e.start, e.length});
            }
            // The sibling goes on the list first, so the subdirectory's
            // tree is walked before it.  The root's sibling word is the
            // block size.
            if (!is_root && d.sibling.Word() != 0 && !follow(offset, 12, d.sibling.Word(), "sibling", parent))
                return false;
            // Added last, so it is taken off the list next. A child's parent is this directory,
            // while a sibling keeps this directory's own parent.
            if (d.child.Word() != 0 && !follow(offset, 8, d.child.Word(), "subdirectory", self))
                return false;
        }
        return true;
    }
};

}  // namespace

// Checks the whole directory, not just the part asked for. entries is emptied first and after a
// failure may hold the files found before the damage; root is set only on success.
bool ReadPak(std::span<const u8> archive, const std::string& name, std::string& root,
             std::vector<PakEntry>& entries, std::string& error)
{
    entries.clear();
    if (archive.size() < sizeof(DIRECTORY)) {
        error = name + ": offset 0x0: " + std::to_string(archive.size()) + " bytes, shorter than the root record";
        return false;
    }
    DIRECTORY r;
    std::memcpy(&r, archive.data(), sizeof r);
    const u32 blocksize = r.sibling.Word();   // the root's sibling word
    PakReader reader{archive, name, blocksize, entries, error};
    // Must come before Walk, which sizes its flags by this value and trusts it as the limit for
    // reading records: a block larger than the archive would lead to reads past its end.
    if (blocksize < sizeof(DIRECTORY) || blocksize > archive.size())
        return reader.Fail(12, "directory block size " + Hex(blocksize) + " outside 0x14.." + Hex(archive.size()));
    if (!reader.Walk())
        return false;
    root = Trimmed(r.name, sizeof r.name);
    return true;
}

bool ReadHostFile(const std::string& path, std::vector<u8>& data, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::error_code ec;
    // Anything else that can be opened, such as a pipe, has no size to ask for and is read to its
    // end below.
    if (std::filesystem::is_regular_file(path, ec)) {
        // Sized first and read in one call: files of tens of megabytes are
        // read.
        const std::uintmax_t size = std::filesystem::file_size(path, ec);
        if (!ec) {
            data.resize(static_cast<size_t>(size));
            in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
        }
        // A file that became shorter after it was sized gives a short read, which sets the
        // stream's fail state and is caught here.
        if (ec || !in) {
            error = path + ": read error";
            return false;
        }
        return true;
    }
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = path + ": read error";
        return false;
    }
    return true;
}

bool WriteHostFile(const std::string& path, std::span<const u8> data, std::string& error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // Closed before the test because buffered bytes may only be written now, and a full disc would
    // show up here. The one test also covers a failed open, as writing to such a stream does
    // nothing. The old contents are gone once the file is opened, whether or not the write
    // succeeds.
    out.close();
    if (!out) {
        error = path + ": cannot be written";
        return false;
    }
    return true;
}

namespace {

const char kUsage[] =
    "usage: pakbuild [--root NAME] OUT.PAK DIR   build an archive of the files below DIR\n"
    "       pakbuild --list FILE.PAK             check an archive and list its files\n";

int ListPak(const std::string& path)
{
    std::vector<u8> data;
    std::string error, root;
    std::vector<PakEntry> entries;
    // The archive is checked in full before anything is printed, so a damaged one yields only the
    // error message.
    if (!ReadHostFile(path, data, error) || !ReadPak(data, path, root, entries, error)) {
        std::fprintf(stderr, "pakbuild: %s\n", error.c_str());
        return 1;
    }
    std::printf("root %s, %zu files, %zu bytes\n", root.c_str(), entries.size(), data.size());
    // The columns are the first sector, the length in bytes and the path.
    for (const PakEntry& e : entries)
        std::printf("%8u %10u %s\n", e.start, e.length, e.path.c_str());
    return 0;
}

}  // namespace

// Returns 0 on success, 1 when reading, building or writing fails and 2 for a wrong command line.
int RunPakBuild(std::span<const char* const> args)
{
    std::string root = "KORVALIS";
    std::vector<std::string> positional;
    bool list = false;
    for (size_t i = 0; i < args.size(); i++) {
        std::string_view a = args[i];
        // Takes the next argument as the name whatever it looks like. As the last argument --root
        // has no name and falls through to the unknown-option message.
        if (a == "--root" && i + 1 < args.size()) {
            root = args[++i];
        } else if (a == "--list") {
            list = true;
        } else if (a.starts_with("--")) {
            std::fprintf(stderr, "pakbuild: unknown option %s\n%s", args[i], kUsage);
            return 2;
        } else {
            positional.emplace_back(a);
        }
    }
    // Listing takes just the archive; a --root given with it has no effect.
    if (list) {
        if (positional.size() != 1) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        return ListPak(positional[0]);
    }
    if (positional.size() != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    std::vector<PakInputFile> files;
    std::vector<u8> archive;
    std::string error;
    // Each step runs only if the one before succeeded, so the output file is not opened, and an
    // older archive there not lost, until the new one is complete in memory.
    if (!CollectPakInputs(positional[1], files, error) || !BuildPak(files, root, archive, error) ||
        !WriteHostFile(positional[0], archive, error)) {
        std::fprintf(stderr, "pakbuild: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %zu files, %zu bytes\n", positional[0].c_str(), files.size(), archive.size());
    return 0;
}

}  // namespace tools
