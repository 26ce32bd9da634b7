// What the level entities' handlers share.
#pragma once

#include <cstdint>

#include "ZevEngine2/Object.h"

// The reply to OM_CREATE of an entity of class T: a new zero-filled T whose
// handler is T::staticmh, or 0 without memory.
template <class T>
intptr_t NewEntityReply()
{
    return NewObjectReply<T>(T::staticmh);
}
