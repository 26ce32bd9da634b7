#include "tests/sample_disc.h"

#include <cstring>

#include "tools/lib/sampledisc.h"

namespace testdisc {

namespace {

constexpr char kMagic[8] = {'S', 'M', 'P', 'F', 'I', 'L', 'E', '1'};

std::filesystem::path FilesPath()
{
    return KORVALIS_SAMPLE_FILES;
}

// The whole file at `path`; a missing one is named as the build's to make.
bool ReadWhole(const std::filesystem::path& path, std::vector<u8>& data, std::string& error)
{
    if (!std::filesystem::exists(path)) {
        error = path.string() + ": missing; the build makes it (target test_sample_disc)";
        return false;
    }
    return tools::ReadHostFile(path.string(), data, error);
}

void PutWord(std::vector<u8>& out, u64 v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<u8>(v >> (8 * i)));
}

void PutBytes(std::vector<u8>& out, const void* p, size_t n)
{
    PutWord(out, n);
    const u8* b = static_cast<const u8*>(p);
    out.insert(out.end(), b, b + n);
}

// Reads the saved file front to back; every length is checked against what
// is left.
class Reader {
public:
    explicit Reader(const std::vector<u8>& data) : data_(data) {}

    bool Word(u64& v)
    {
        if (data_.size() - at_ < 8)
            return false;
        v = 0;
        for (int i = 0; i < 8; ++i)
            v |= u64{data_[at_ + i]} << (8 * i);
        at_ += 8;
        return true;
    }
    template <class Bytes>
    bool Field(Bytes& out)
    {
        u64 n;
        if (!Word(n) || n > data_.size() - at_)
            return false;
        out.assign(data_.begin() + static_cast<std::ptrdiff_t>(at_), data_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
        at_ += n;
        return true;
    }
    bool AtEnd() const { return at_ == data_.size(); }

private:
    const std::vector<u8>& data_;
    size_t at_ = sizeof kMagic;
};

}  // namespace

std::filesystem::path Folder()
{
    return KORVALIS_SAMPLE_DISC;
}

bool CopyDisc(const std::filesystem::path& to, std::string& error)
{
    std::error_code ec;
    if (!std::filesystem::exists(Folder() / tools::kSampleDiscPak, ec)) {
        error = Folder().string() + ": no sample disc; the build makes it (target test_sample_disc)";
        return false;
    }
    std::filesystem::remove_all(to, ec);
    std::filesystem::create_directories(to, ec);
    std::filesystem::copy(Folder(), to, std::filesystem::copy_options::recursive, ec);
    if (ec) {
        error = "copying " + Folder().string() + " to " + to.string() + ": " + ec.message();
        return false;
    }
    return true;
}

bool LoadArchive(std::vector<u8>& archive, std::string& error)
{
    return ReadWhole(Folder() / tools::kSampleDiscPak, archive, error);
}

bool LoadFiles(std::vector<tools::PakInputFile>& files, std::string& error)
{
    files.clear();
    std::vector<u8> data;
    if (!ReadWhole(FilesPath(), data, error))
        return false;
    const auto damaged = [&] {
        files.clear();
        error = FilesPath().string() + ": damaged; remove it and build again";
        return false;
    };
    if (data.size() < sizeof kMagic || std::memcmp(data.data(), kMagic, sizeof kMagic) != 0)
        return damaged();
    Reader in(data);
    u64 count;
    if (!in.Word(count))
        return damaged();
    for (u64 i = 0; i < count; ++i) {
        tools::PakInputFile f;
        if (!in.Field(f.path) || !in.Field(f.source) || !in.Field(f.data))
            return damaged();
        files.push_back(std::move(f));
    }
    return in.AtEnd() ? true : damaged();
}

bool SaveFiles(const std::string& path, const std::vector<tools::PakInputFile>& files, std::string& error)
{
    std::vector<u8> out(kMagic, kMagic + sizeof kMagic);
    PutWord(out, files.size());
    for (const tools::PakInputFile& f : files) {
        PutBytes(out, f.path.data(), f.path.size());
        PutBytes(out, f.source.data(), f.source.size());
        PutBytes(out, f.data.data(), f.data.size());
    }
    const std::string part = path + ".part";
    if (!tools::WriteHostFile(part, out, error))
        return false;
    std::error_code ec;
    std::filesystem::rename(part, path, ec);
    if (ec) {
        error = path + ": cannot be replaced (" + ec.message() + ")";
        return false;
    }
    return true;
}

}  // namespace testdisc
