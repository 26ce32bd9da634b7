// Test data in game memory.  The game's records hold 32-bit console
// pointers, which may name only game memory (the heap's arena, the program
// image, the scratchpad, the I/O processor's RAM): records a test builds and
// hands to the game, and whatever they point at, are kept in containers
// that allocate from the game's heap.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

#include "ZevEngine2/Allocator.h"

template <class T>
struct GameAllocator
{
    using value_type = T;

    GameAllocator() = default;
    template <class U>
    GameAllocator(const GameAllocator<U>&)
    {
    }

    T* allocate(size_t n)
    {
        void* p = malloc_align(n * sizeof(T), alignof(T) > 16 ? alignof(T) : 16);
        if (p == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { free(p); }

    friend bool operator==(const GameAllocator&, const GameAllocator&) { return true; }
};

template <class T>
using GameVector = std::vector<T, GameAllocator<T>>;
