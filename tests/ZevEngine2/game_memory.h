// Test data in game memory.  The game's records hold 32-bit console
// pointers, which may name only game memory (the heap's arena, the program
// image, the scratchpad, the I/O processor's RAM): records a test builds and
// hands to the game, and whatever they point at, are kept in containers
// that allocate from the game's heap.
#pragma once

#include <cstddef>
#include <new>
#include <utility>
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

// One object of class T in the game's heap, value-initialised, for the
// holder's scope: a record a test builds for the game to follow (road kinds,
// segments, junctions), named by the game's console pointers.
template <class T>
class GameHeld
{
public:
    template <class... A>
    explicit GameHeld(A&&... args)
        : p(new (malloc_align(sizeof(T), alignof(T) > 16 ? alignof(T) : 16)) T(std::forward<A>(args)...))
    {
    }
    ~GameHeld()
    {
        p->~T();
        free(p);
    }
    GameHeld(const GameHeld&) = delete;
    GameHeld& operator=(const GameHeld&) = delete;

    T* operator->() const { return p; }
    T& operator*() const { return *p; }
    T* get() const { return p; }

private:
    T* p;
};
