// The graphics synthesizer as the rest of the stand-in reaches it: its local
// memory, the general-register file written by the GIF, host<->local image
// transfers, and reset.  Privileged registers (display) are reached through
// the register accessors instead (ee/regs_internal.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include <ee/types.h>

#include "gs/gsmem.h"

namespace console::gs {

// The 4 MiB local memory.
LocalMemory& Vram();

// Writes a general register (address 0x00..0x7F as in an A+D pair).  Vertex
// registers (XYZ2, XYZF2, XYZ3, XYZF3) queue a vertex and may draw.  The GIF
// has already turned PACKED data into register values.
void WriteRegister(u32 address, u64 value);

// One vertex as the GIF's PACKED loops send it: WriteRegister of ST, RGBAQ
// and then `address` (XYZF2, XYZ2, XYZF3 or XYZ3) in one call.
void WriteVertex(u64 st, u64 rgbaq, u32 address, u64 xyz);

// True when vertices need only be counted: the GS draws in no field of the
// run (--gs-no-pixels alone), and no dump or trace sees its writes.  Then a
// run of vertices may be sent as CountVertices, kick[i] whether vertex i
// is written to XYZF2/XYZ2 (rather than XYZF3/XYZ3), followed by the
// registers of the last of them as SetVertexRegisters, to the same effect
// as WriteVertex for each.
bool CountsVertices();
void CountVertices(const bool* kick, size_t count);
void SetVertexRegisters(u64 st, u64 rgbaq, u32 address, u64 xyz);

// The last value written to a general register (tests, store image).
u64 ReadRegister(u32 address);

// IMAGE-mode data of a host->local transfer.  Returns how many quadwords were
// taken: all of them while a transfer is active, else 0 (with a diagnostic).
size_t WriteImageData(const u128* data, size_t qwc);

// True while a host->local transfer still expects data.
bool ImageTransferActive();

// Local->host: fills `out` with the next `qwc` quadwords of an active
// local->host transfer (TRXDIR 1).  Returns the quadwords produced.
size_t ReadImageData(u128* out, size_t qwc);

// The fields whose pictures a front end keeps (dumps).  With
// --gs-pixels-for-kept the GS draws pixels only in the few fields leading up
// to each of them (a picture shows some fields after it is drawn); an empty
// function keeps none.
void SetKeptFields(std::function<bool(uint64_t field)> kept);

// With pixels in some fields only (--gs-pixels-for-kept, --gs-pixels-from),
// a field with pixels that reads what a field without them drew long before
// (a frame saved and shown as a texture) makes a picture no run with pixels
// shows.  The GS then refuses the picture of `field`, the first kept one
// from the read on: `refusal` (if any) is told it and `unseen`, the field
// that drew without pixels, and returns true to let the run go on without
// that picture; otherwise one line says which --gs-pixels-from to run with
// instead, and the run ends with status 2.  Once a stretch of fields with
// pixels.
void SetPictureRefusal(std::function<bool(uint64_t field, uint64_t unseen)> refusal);

// Power-on state of the drawing side: registers cleared, queue empty.  Local
// memory keeps its contents unless `clear_memory`.
void ResetGs(bool clear_memory = false);

}  // namespace console::gs
