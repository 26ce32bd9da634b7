// The roles of the registry's model slots whose users read fixed parts of
// their file: the shot effects that last one play of their own animation,
// the reticles whose modes are their animations, the guns and their
// muzzles, the fighters' melee weapons, the light cones, the particle images
// and their parameter blocks.  A file that passes the model file's check
// may still be another model (a character's, a room's) in such a slot; it
// is found out when it is loaded and refused like a damaged file.
#pragma once

#include <cstddef>
#include <cstdint>

struct MDLFILE;

// Why the model file loaded into `slot` cannot serve the slot's users, in
// why (size bytes); false when it can, or when the slot has no fixed role.
// role receives what the slot holds ("the muzzle flash's model").
// dataEnd: the bytes the file's blocks account for (MDLFILE::Init).
bool ModelUnfitForSlot(int slot, const MDLFILE& mf, unsigned fileSize, unsigned dataEnd, const char*& role, char* why,
                       size_t size);

// Whether a file of fileSize bytes holds more than its blocks (dataEnd
// bytes) and the records its nodes name (ending at namedEnd) account for,
// past the zeros that pad it to a 64-byte line: another file in its place,
// or this one twice.  Why, in why.
bool TailUnaccounted(unsigned fileSize, unsigned dataEnd, std::uint64_t namedEnd, char* why, size_t size);
