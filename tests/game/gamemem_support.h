// Test support: records a test builds for the game to follow (road kinds,
// segments, junctions) are named by the game's 4-byte console pointers, which
// may name game memory only, never the host's stack or heap.  GameHeld makes
// one such object in the game's heap, value-initialised, for the holder's
// scope.
#pragma once

#include <utility>

#include "ZevEngine2/Allocator.h"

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
