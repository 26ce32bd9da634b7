// What a queued job is: the record the sender writes for each primitive,
// fence or upload, one of kQueueSize in a ring, and the numbers that size
// the ring, the bands and the rooms the records point to.  A record is three
// cache lines whatever its kind, so that a band reading the next one
// fetches a fixed stretch, and it holds host pointers only to records the
// queue keeps alive until the job is drawn.
#pragma once

#include <cpuid.h>

#include <array>
#include <type_traits>

#include "gs/clut.h"
#include "gs/drawenv.h"
#include "gs/gsmem.h"
#include "gs/pipeline.h"
#include "gs/setup.h"

namespace console::gs::drawqueue {

constexpr int kMaxThreads = 8;
// Rows per band: 2^5, a page of the 32-bit layouts and four blocks of the
// 16-bit ones, so that whole-block fills stay within one band; the sixteen
// bands cover a 448-row frame once.  Each band a primitive touches sets it
// up and finds its first row again, which costs about as much as drawing a
// few rows: shorter bands would set up most primitives more often (the
// drive's sprites are about a hundred rows tall; it draws faster with bands
// of 32 rows than of 16 or 8).
constexpr u32 kBandShift = 5;
// Primitives whose bounding box has fewer pixels than this are drawn on the
// calling thread when the queue is empty: queuing one costs the sender about
// as much as drawing it.
constexpr s64 kSmallPixels = 128;
// Primitives the queue holds before the sender waits for the slowest band:
// enough for a stream of small triangles sent in screen order (a strip of
// them running along rows of one band) to reach every band.
constexpr u32 kQueueSize = 8192;
// Rooms for triangles the sender prepares (set-ups of states kept for no
// worker, which are few) and for sprites (see TriangleRoom).
constexpr u32 kTriangleRooms = 256;
constexpr u32 kSpriteRooms = 256;

// A queued sprite is prepared once by the first band that reaches it and
// drawn from that by every band (kSprite; the per-pixel path when the
// specialised pipelines leave it); a sprite reading what it writes is drawn
// whole by one band (kSpriteWhole).  A fence is queued to every band: no
// band goes past it before every band has drawn what it holds back (all that
// was queued before it, or the primitives up to the last that touches what
// the next one reads or writes).
// An upload (QueueUpload) is stored whole by one band.  Whatever is drawn
// whole waits behind a fence for the queued primitives touching its pages,
// and what touches them after it is queued behind a fence in turn.
enum class JobKind : u8 { kSprite, kSpriteWhole, kTriangle, kVertices, kFence, kUpload };
constexpr u32 kBandCount = 16;

// Whether the processor fetches a line for writing ahead of a store
// (PREFETCHW), taking it from the caches of the processors that read it
// last, where a plain prefetch leaves them a shared copy and the store still
// waits for them to give it up.
const bool g_prefetch_for_write = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(0x80000001u, &a, &b, &c, &d) != 0 && (c & bit_PRFCHW) != 0;
}();
inline void PrefetchForWrite(const void* p)
{
    if (g_prefetch_for_write)
        asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(p)));
    else
        __builtin_prefetch(p, 1);
}

struct TriangleRoom;
struct SpriteRoom;
struct UploadRoom;

// A host pointer in a queued record, kept in 8 bytes whatever a pointer's
// width, so that the record has one layout and the sender can write it from
// registers (see StreamVerticesRecord).  The record is the stand-in's own,
// never game memory: any host address may go in.
template <class T>
struct alignas(8) JobLink {
    T* p;

    JobLink& operator=(T* q)
    {
        p = q;
        return *this;
    }
    operator T*() const { return p; }
    T* operator->() const { return p; }
    T& operator*() const { return *p; }
};

// A queued primitive.  Triangles sent as vertices are set up and prepared by
// each band that draws them, so that the sender only finds their box and
// the workers only read the record (preparing one again costs a band less
// than fetching a plan another processor wrote);
// triangles prepared by the sender only have their rows walked; sprites
// carry their state and set-up in their room.
struct alignas(64) Job {
    JobKind kind;
    // Triangles queued as vertices right after this one to the same bands,
    // drawn with it: their own records follow this one's, and the bands
    // hold this one's number alone.
    u16 followers;
    s32 py_begin, py_end;  // rows the primitive may touch
    s32 px_begin, px_end;  // a triangle's columns, likewise
    TargetBlocks targets;
    JobLink<LocalMemory> memory;
    JobLink<const ClutBuffer> clut;
    // Vertices: the state (kept by the queue), the texture decoded for it
    // (likewise) and the blocks it writes.
    JobLink<const DrawEnv> shared_env;
    JobLink<const DecodedTexture> decoded;
    // What a primitive holds besides its header, by kind: a triangle's
    // vertices, a prepared triangle's or a sprite's room, or a fence's
    // entry in each band; keeping the record three cache lines long.
    union Payload {
        Payload() : fence_at{} {}
        Vertex vertices[3];
        std::array<u32, kBandCount> fence_at;
        JobLink<TriangleRoom> room;
        JobLink<SpriteRoom> sprite_room;
        JobLink<const UploadRoom> upload_room;
    } body;
};
static_assert(sizeof(Job) == 192, "a queued primitive is three cache lines");
static_assert(std::is_trivially_copyable_v<Vertex>);

}  // namespace console::gs::drawqueue
