// The console's 32-bit pointers.  A pointer inside a record read from a file,
// a hardware packet or a DMA chain is 4 bytes on the console, and stays 4
// bytes here so those records keep their layouts.  It holds the address
// itself: everything such a pointer may name lies below 4 GB in this process
// (see ee/memmap.h), so the 32-bit word and the host address are the same
// number and reading one back costs nothing.
//
// Storing is where a fault would hide, so storing is checked: a pointer that
// lies outside the program image, the EE arena, the scratchpad and the IOP RAM
// (the host's heap, a stack, a shared library) stops the program with a line
// naming the address, instead of being cut to its low 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "ee/types.h"

// The 32-bit address of p (null gives 0).  Refuses a pointer outside the
// regions a console pointer may name, with a message, ending the program.
u32 ee_addr(const void* p);

// Whether p lies in a region a console pointer may name (null does).
bool ee_addressable(const void* p);

// The pointer a 32-bit address names.
template <class T = void>
inline T* ee_ptr(u32 addr)
{
    return reinterpret_cast<T*>(static_cast<uintptr_t>(addr));
}

// A pointer field of a console record: 4 bytes, converting to and from T*.
// Trivial to copy and to leave unset, like the raw pointer it stands for, so
// records holding it may still be read whole from files and overlaid.  Before
// a loader fixes a record up, the field holds a file offset or an index: Word
// and SetWord read and write that word as it is, unchecked.
template <class T>
class EEPtr {
public:
    EEPtr() = default;
    constexpr EEPtr(std::nullptr_t) : addr_(0) {}
    EEPtr(T* p) : addr_(ee_addr(p)) {}
    template <class U>
        requires std::is_convertible_v<U*, T*>
    EEPtr(EEPtr<U> p) : addr_(p.Word())
    {
    }

    EEPtr& operator=(T* p)
    {
        addr_ = ee_addr(p);
        return *this;
    }
    EEPtr& operator=(std::nullptr_t)
    {
        addr_ = 0;
        return *this;
    }

    T* get() const { return ee_ptr<T>(addr_); }
    operator T*() const { return get(); }
    // An untyped pointer (a DMA register) names an object by a cast, as a
    // void* does: static_cast<u8*>(chan->madr).
    template <class U, class V = T>
        requires(std::is_void_v<V> && !std::is_void_v<U>)
    explicit operator U*() const
    {
        return static_cast<U*>(get());
    }
    T* operator->() const { return get(); }
    template <class U = T>
        requires(!std::is_void_v<U>)
    U& operator*() const
    {
        return *get();
    }

    EEPtr& operator+=(std::ptrdiff_t n) { return *this = get() + n; }
    EEPtr& operator-=(std::ptrdiff_t n) { return *this = get() - n; }
    EEPtr& operator++() { return *this += 1; }
    EEPtr& operator--() { return *this -= 1; }

    u32 Word() const { return addr_; }
    void SetWord(u32 word) { addr_ = word; }
    static EEPtr FromWord(u32 word)
    {
        EEPtr p;
        p.addr_ = word;
        return p;
    }

private:
    u32 addr_;
};
static_assert(sizeof(EEPtr<int>) == 4 && std::is_trivially_copyable_v<EEPtr<int>> &&
              std::is_trivially_default_constructible_v<EEPtr<int>>);
