// Pages drawn without pixels.  A run that draws pixels only in some fields
// (--gs-pixels-for-kept, --gs-pixels-from) skips the rest: the pages those
// primitives would have written hold whatever they held before.  What is
// drawn later from such a page (a texture, the depth it tests, the frame it
// blends with) is as wrong as the page, so its marks spread to what it
// writes; a sprite drawn over whole pages from unmarked ones, and an upload
// from the host, make them right again.  A picture whose shown pages are
// marked is not the picture a run with pixels shows.
#pragma once

#include <ee/types.h>

#include "gs/gsmem.h"
#include "gs/regs.h"

namespace console::gs {

struct DrawEnv;

// Forgets every mark (a reset of the GS).
void ForgetUndrawn();

// A primitive under `env` was skipped: the pages it may write are marked.
void NoteSkipped(const DrawEnv& env);

// A primitive of `type` with vertices `v` is drawn under `env`.
void NoteDrawn(const DrawEnv& env, PrimType type, const Vertex* v);

// A transfer (TRXDIR's direction `xdir`) starts with the registers `regs`.
void NoteTransfer(const RegisterFile& regs, u32 xdir);

// Whether any of the blocks [lo, hi) lies in a marked page.
bool Undrawn(u32 block_lo, u32 block_hi);

}  // namespace console::gs
