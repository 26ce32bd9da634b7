// The cinema controller: the cinema file streamed block by block.
#include "ZevEngine2/Utilities/CinCont.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ZevEngine2/Allocator.h"
#include "ZevEngine2/Anim.h"
#include "ZevEngine2/Object.h"
#include "ZevEngine2/modelfile.h"
#include "ZevEngine2/Utilities.h"
#include "ZevEngine2/PS2/Streamer.h"

// Plays a cinema from its file by streaming animation blocks through two buffers. LoadHeader opens
// the file and requests the header; each Update that finds the transfer finished checks what
// arrived and requests the next piece: block table, start locations, block 0, block 1. From then
// on Advance drives the stream: the block that arrived is checked, fixed up and handed to Entry,
// while the other buffer is reloaded. LoadFinalPose and then GetFinalPose take the last block,
// which holds the final poses. The first failure sticks and halts loading until the next
// LoadHeader.
CinemaController g_CinCont;

// The initialisers are positional, so their order must match the fields of CinemaIO.
CinemaIO RealCinemaIO()
{
    return CinemaIO{StreamerOpen, StreamerTotalLength, StreamerTransfer, StreamerSeek,
                    StreamerBytesPending, StreamerStop, StreamerClose};
}

// Access to the cinema file goes through this table; the sound stream does not use it here.
CinemaIO cinemaio = RealCinemaIO();

namespace {

constexpr u32 kSoundRate = 44100;
constexpr u32 kSoundBankSize = 0x18000;
constexpr unsigned kSoundPitch = 256;

// The streamer moves whole quadword lines: a buffer is made of whole 64-byte
// lines so that a rounded-up transfer stays inside it.
void* Alloc(u32 size)
{
    // 100 bytes become 128, so a Read of the same record, rounded up to 112, still fits. A size of
    // 0 gives null, which callers report as lack of memory, so an empty table has to be handled
    // before coming here.
    return size != 0 ? malloc_align((size + 63) & ~63u, 64) : nullptr;
}

// A record read into main memory is asked for in whole quadwords, as the
// streamer delivers there; the bytes past its end are the file's next ones
// (none at the file's end, where the streamer stops) and land inside the
// buffer's last line.
void Read(int file, void* to, u32 bytes)
{
    cinemaio.Transfer(file, to, int((bytes + 15) & ~15u));
}

}  // namespace

// lastFrame starts at -1 so that Advance accepts frame 0.
CinemaController::CinemaController()
    : stage(CIN_STAGE_START), file(-1), curBuff(0), curBlock(0), lastFrame(-1), newBuff(false), header(nullptr),
      startLoc(nullptr), block(nullptr), buffer{nullptr, nullptr}, bufSize{0, 0}, sndstream(kSoundRate),
      sndBank(kSoundBankSize), hasSound(false), fileLength(0), failed(false), missing(false), fileName{}
{
}

// Only the first reason is printed. The transfer in progress is stopped as well, and Update and
// Advance do nothing while failed is set.
void CinemaController::Fail(const char* why)
{
    if (!failed)
        printf("cinema: %s: %s; the scene ends\n", fileName, why);
    failed = true;
    if (file >= 0)
        cinemaio.Stop(file);
}

bool CinemaController::LoadHeader(const char* name)
{
    free(header);
    header = nullptr;
    failed = false;
    missing = false;
    snprintf(fileName, sizeof fileName, "%s", name);
    if (file >= 0)
        cinemaio.Close(file);
    file = cinemaio.Open(name, 0);
    if (file < 0) {
        printf("cinema: %s cannot be opened\n", name);
        failed = true;
        // Tells a file that would not open from one that opened but proved bad.
        missing = true;
        return false;
    }
    const int length = cinemaio.TotalLength(file);
    // A zero or negative length becomes 0 and is caught by the size test below.
    fileLength = length > 0 ? u32(length) : 0;
    if (fileLength < sizeof(CinemaFile)) {
        Fail("the file is too short for its header");
        return false;
    }
    header = static_cast<CinemaFile*>(Alloc(sizeof(CinemaFile)));
    if (header == nullptr) {
        Fail("no memory for the header");
        return false;
    }
    Read(file, header, sizeof(CinemaFile));
    // The header has only been requested here; its fields may be read once StreamReady holds,
    // which Update checks before it acts on this stage.
    stage = CIN_STAGE_LOADHEADER;
    return true;
}

// False leaves hasSound clear, and the scene then runs silently: the other sound methods test that
// flag first.
bool CinemaController::LoadSound(const char* name)
{
    if (sndstream.IsValid())
        sndstream.Close();
    hasSound = false;
    if (name == nullptr || !sndstream.Open(name, 0))
        return false;
    hasSound = sndBank.LoadStream(&sndstream, false, kSoundPitch);
    return hasSound;
}

void CinemaController::StartSound()
{
    if (hasSound)
        sndBank.PlayLoadedStream();
}

// A scene without sound counts as ready, so a caller waiting on this is not held up.
bool CinemaController::SoundReady() const
{
    return !hasSound || sndBank.IsLoaded();
}

bool CinemaController::StreamReady() const
{
    return file < 0 || cinemaio.BytesPending(file, false) <= 0;
}

void CinemaController::Update()
{
    // Runs before the test below, so the sound is serviced even while a block is in transit or
    // after the scene has failed.
    if (hasSound)
        sndBank.Update();
    if (failed || !StreamReady())
        return;
    // Each stage waits for the data the step before it requested: LOADHEADER for the header,
    // LOADSTARTLOC for the block table, LOADBLOCKOFF for the start locations, PRELOAD for block 0.
    // At most one step is taken per call.
    switch (stage) {
    case CIN_STAGE_LOADHEADER:
        if (LoadBlockOffsets())
            stage = CIN_STAGE_LOADSTARTLOC;
        break;
    case CIN_STAGE_LOADSTARTLOC:
        if (LoadStartLoc())
            stage = CIN_STAGE_LOADBLOCKOFF;
        break;
    case CIN_STAGE_LOADBLOCKOFF:
        if (!StartLocsSane()) {
            Fail("a start location stands at no place in the world, or turns by no rotation");
            break;
        }
        LoadFirstBuffer();
        if (!failed)
            stage = CIN_STAGE_PRELOAD;
        break;
    case CIN_STAGE_PRELOAD:
        LoadNextBuffer();
        if (!failed)
            stage = CIN_STAGE_RUNNING;
        break;
    default:
        break;
    }
}

bool CinemaController::LoadBlockOffsets()
{
    // A scene has at least one block of animation and the final poses.
    const CinemaFile& h = *header;
    // The sums are made in 64 bits: an offset of 0xFFFFFFF0 plus a 32-byte table would wrap to
    // 0x10 in 32 bits and pass. Later code relies on numBlock being at least 2 when it computes
    // numBlock - 1.
    if (h.numBlock < 2 || h.numBlock > CIN_MAX_BLOCKS || h.numObj > CIN_MAX_STARTLOCS ||
        u64(h.block) + u64(h.numBlock) * sizeof(CinemaFileBlock) > fileLength ||
        u64(h.startOffset) + u64(h.numObj) * sizeof(CinemaStartLoc) > fileLength) {
        Fail("the header's tables do not lie in the file");
        return false;
    }
    free(block);
    block = static_cast<CinemaFileBlock*>(Alloc(h.numBlock * sizeof(CinemaFileBlock)));
    if (block == nullptr) {
        Fail("no memory for the block table");
        return false;
    }
    cinemaio.Seek(file, int(h.block), STREAMER_SEEK_SET);
    Read(file, block, h.numBlock * u32(sizeof(CinemaFileBlock)));
    return true;
}

bool CinemaController::LoadStartLoc()
{
    // The furthest byte used by either table or a block. If it ends up as 0x1234, the file may
    // hold up to 0x1240 bytes.
    u64 end = std::max(u64(header->block) + u64(header->numBlock) * sizeof(CinemaFileBlock),
                       u64(header->startOffset) + u64(header->numObj) * sizeof(CinemaStartLoc));
    for (u32 i = 0; i < header->numBlock; i++) {
        // A block must at least hold an AnimGroup, since FixBuffer reads the group's count.
        if (block[i].size < sizeof(AnimGroup) || u64(block[i].offset) + block[i].size > fileLength) {
            Fail("a block does not lie in the file");
            return false;
        }
        end = std::max(end, u64(block[i].offset) + block[i].size);
    }
    // Past the last block, at most the zeros padding it to a quadword: more
    // is another file in this one's place, or this one twice.
    if (fileLength > ((end + 15) & ~u64(15))) {
        char why[96];
        snprintf(why, sizeof why, "its blocks end at 0x%llX, yet it holds %u bytes", (unsigned long long)end,
                 fileLength);
        Fail(why);
        return false;
    }
    free(startLoc);
    startLoc = nullptr;
    // Nothing is requested here, so startLoc stays null and the next Update goes straight on.
    if (header->numObj == 0)
        return true;
    startLoc = static_cast<CinemaStartLoc*>(Alloc(header->numObj * sizeof(CinemaStartLoc)));
    if (startLoc == nullptr) {
        Fail("no memory for the start locations");
        return false;
    }
    cinemaio.Seek(file, int(header->startOffset), STREAMER_SEEK_SET);
    Read(file, startLoc, header->numObj * u32(sizeof(CinemaStartLoc)));
    return true;
}

// Must run after the start locations have arrived. A scene without any passes, as startLoc is
// null.
bool CinemaController::StartLocsSane() const
{
    for (u32 i = 0; startLoc != nullptr && i < header->numObj; i++) {
        const CinemaStartLoc& l = startLoc[i];
        const float pos[3] = {l.posX, l.posY, l.posZ};
        if (!SaneCoords(pos, 3))
            return false;
        for (float q : {l.quatX, l.quatY, l.quatZ, l.quatW})
            if (!SaneQuatComponent(q))
                return false;
    }
    return true;
}

void CinemaController::LoadFirstBuffer()
{
    curBlock = 0;
    LoadBuffer();
}

// Replaces the contents of buffer[curBuff] with block curBlock. The old group is freed at once, so
// no object may go on playing from it.
void CinemaController::LoadBuffer()
{
    free(buffer[curBuff]);
    const CinemaFileBlock& b = block[curBlock];
    buffer[curBuff] = static_cast<AnimGroup*>(Alloc(b.size));
    // The size from the block table, not the rounded one, so that the check in FixBuffer does not
    // count the padding.
    bufSize[curBuff] = buffer[curBuff] != nullptr ? b.size : 0;
    if (buffer[curBuff] == nullptr) {
        Fail("no memory for a block");
        return;
    }
    cinemaio.Seek(file, int(b.offset), STREAMER_SEEK_SET);
    Read(file, buffer[curBuff], b.size);
    // Marks a block that is requested but not yet checked and fixed up; FixBuffer clears it, so
    // each load is fixed up once.
    newBuff = true;
}

bool CinemaController::FixBuffer()
{
    newBuff = false;
    char why[256] = "";
    // Declared out here because fault may point into it until Fail has printed it.
    char said[320];
    const char* fault = nullptr;
    if (buffer[curBuff] == nullptr)
        fault = "a block is missing";
    else if (!AnimGroup::Check(buffer[curBuff], bufSize[curBuff], why, false)) {
        snprintf(said, sizeof said, "a block is not a sound animation group (%s)", why);
        fault = said;
    }
    // Every start location's object plays entry i of each block: one
    // without it would go on playing the block before, which is freed.
    else if (header != nullptr && u32(buffer[curBuff]->count) < header->numObj)
        fault = "a block has fewer entries than the scene has start locations";
    if (fault != nullptr) {
        Fail(fault);
        free(buffer[curBuff]);
        buffer[curBuff] = nullptr;
        return false;
    }
    buffer[curBuff]->FixUp();
    return true;
}

bool CinemaController::LoadNextBuffer()
{
    // On failure the buffers are not swapped, so Entry keeps returning the previous block.
    if (newBuff && !FixBuffer())
        return false;
    curBuff = 1 - curBuff;
    curBlock++;
    // The last block is left to LoadFinalPose: with numBlock 4, blocks 0 to 2 are streamed here
    // and block 3 is not.
    if (curBlock >= int(header->numBlock) - 1)
        return false;
    LoadBuffer();
    return true;
}

// Steps at most once per frame number: a second call with the same frame returns false. While the
// stream is busy lastFrame stays as it was, so the same frame can be tried again. After true,
// objects must be moved to the new Entry, since the block they were playing may have been freed.
// True does not mean that the load succeeded; failed tells that.
bool CinemaController::Advance(int frame)
{
    if (failed || !StreamReady() || lastFrame >= frame)
        return false;
    lastFrame = frame;
    LoadNextBuffer();
    return true;
}

// The index found also selects the object's entry in each block. With duplicate IDs the first one
// wins.
int CinemaController::FindID(int id) const
{
    if (header == nullptr || startLoc == nullptr)
        return -1;
    for (u32 i = 0; i < header->numObj; i++)
        if (startLoc[i].ID == id)
            return int(i);
    return -1;
}

void CinemaController::GetStartLoc(Object* obj, int i) const
{
    if (startLoc == nullptr || i < 0 || u32(i) >= header->numObj)
        return;
    const CinemaStartLoc& s = startLoc[i];
    obj->mat = Matrix(Quaternion(Vector(s.quatX, s.quatY, s.quatZ, s.quatW)));
    // Set after the rotation, because assigning the matrix above replaces all its rows.
    obj->mat.w = Vector(s.posX, s.posY, s.posZ, 1.0f);
}

void CinemaController::LoadFinalPose()
{
    // Update has no case for this stage, so it requests no more blocks.
    stage = CIN_STAGE_LOADFINALLOC;
    // Comes before LoadBuffer, which frees the buffer that a block may still be streaming into.
    if (file >= 0)
        cinemaio.Stop(file);
    if (header == nullptr || block == nullptr || failed)
        return;
    curBlock = int(header->numBlock) - 1;
    LoadBuffer();
}

// Reads the buffer that is not being loaded. The pointer lies in that buffer and is good only
// until LoadBuffer or CloseUp frees it.
AnimChar* CinemaController::Entry(int i) const
{
    const AnimGroup* g = buffer[1 - curBuff];
    if (g == nullptr || i < 0 || i >= g->count)
        return nullptr;
    return g->pChars[i];
}

// Call only once StreamReady holds after LoadFinalPose, as no wait is made here. The first call
// fixes up the block and swaps the buffers; calls for further objects find newBuff clear and use
// the same block. Returns 0 when the object was posed, 1 otherwise.
int CinemaController::GetFinalPose(Object* obj, int i)
{
    if (newBuff) {
        if (!FixBuffer())
            return 1;
        curBuff = 1 - curBuff;
    }
    if (obj == nullptr || obj->blendAnim == nullptr)
        return 1;
    AnimChar* a = Entry(i);
    if (a == nullptr)
        return 1;
    obj->SetAnimFileHierarchy(a, 0, true, 1.0f, -1);
    // Poses at the animation's end; the mask keeps just the length bits of the field.
    obj->PoseAnimHierarchyToFrame(a, float(a->length & ANIM_LEN_MASK), true, 1.0f);
    return 0;
}

void CinemaController::CloseUp()
{
    // The file is closed before the buffers it may be streaming into are freed.
    if (file >= 0)
        cinemaio.Close(file);
    if (sndstream.IsValid())
        sndstream.Close();
    free(header);
    free(startLoc);
    free(block);
    free(buffer[0]);
    free(buffer[1]);
    header = nullptr;
    startLoc = nullptr;
    block = nullptr;
    buffer[0] = buffer[1] = nullptr;
    bufSize[0] = bufSize[1] = 0;
    if (hasSound)
        sndBank.StopStream(true, false);
    hasSound = false;
    stage = CIN_STAGE_START;
    file = -1;
    curBuff = 0;
    curBlock = 0;
    lastFrame = -1;
    // failed and missing are not reset here; they keep their values until the next LoadHeader.
    newBuff = false;
}
