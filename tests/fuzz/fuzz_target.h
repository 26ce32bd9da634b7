// Fuzz targets: one function per loader that takes a file's bytes, hands
// them to the loader as the game or tool would, uses whatever the loader
// accepted, and answers whether it was accepted.  Built with libFuzzer the
// fuzzers' program (fuzz_main.cpp) calls the function its name says; in the
// ordinary build the replay test finds every target by name and runs the
// saved inputs and our writers' files through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sanitizer/asan_interface.h>

// The game's heap (ZevEngine2/Allocator.h), where the game loads its files.
void* malloc_align(size_t size, size_t align);
void zev_free(void* p);

namespace fuzz {

using Target = bool (*)(const uint8_t* data, size_t size);

struct Entry {
    std::string name;
    Target target;
};

// Every target linked into the program, in registration order.
inline std::vector<Entry>& Targets()
{
    static std::vector<Entry> all;
    return all;
}

struct Registration {
    Registration(const char* name, Target target) { Targets().push_back({name, target}); }
};

// Files our own writers make for a target, by a short name: the seeds of
// its corpus, each of which the loader must accept.
struct Seed {
    std::string name;
    std::vector<uint8_t> bytes;
};
std::vector<Seed> Seeds(const std::string& target);
// Every target that has seeds.
std::vector<std::string> SeededTargets();

// The input copied to a block of the game's heap at the alignment the loader
// needs (files are loaded there, to 64-byte boundaries, and what the loader
// fixes up points into it).  The bytes past the file's end up to the block's
// rounded size are poisoned, so that a sanitizer sees any read past the end.
class Copy {
public:
    Copy(const uint8_t* data, size_t size, size_t align = 64) : size_(size)
    {
        p_ = malloc_align(Rounded(), align);
        if (p_ == nullptr)
            std::abort();
        if (size != 0)  // an empty input may come as null
            std::memcpy(p_, data, size);
        ASAN_POISON_MEMORY_REGION(Bytes() + size_, Rounded() - size_);
    }
    ~Copy()
    {
        ASAN_UNPOISON_MEMORY_REGION(Bytes() + size_, Rounded() - size_);
        zev_free(p_);
    }
    Copy(const Copy&) = delete;
    Copy& operator=(const Copy&) = delete;

    uint8_t* Bytes() const { return static_cast<uint8_t*>(p_); }
    uint32_t Size() const { return uint32_t(size_); }

private:
    size_t Rounded() const { return (size_ + 16) & ~size_t(15); }

    void* p_ = nullptr;
    size_t size_;
};

}  // namespace fuzz

#define FUZZ_TARGET(name)                                                                                  \
    static bool FuzzTarget_##name(const uint8_t* data, size_t size);                                       \
    static const fuzz::Registration fuzz_registration_##name(#name, FuzzTarget_##name);                    \
    static bool FuzzTarget_##name(const uint8_t* data, size_t size)
