// Transfers: an image transfer waits for the queued primitives that touch
// the rectangles it reads or writes; a host->local transfer's data, when
// queued work still reads where it goes, is queued as an upload that one
// band stores behind a fence instead.
#include "gs/drawthreads_queue.h"

#include <optional>

#include "gs/regs.h"

namespace console::gs {
namespace drawqueue {

void Queue::Upload(LocalMemory& memory, const TransferUnit::WholeUpload& upload, const Blocks& written)
{
    FenceUntil(std::max(LastRead(written), LastWrite(written)));
    // Uploads go to the bands in turn: one band stores each whole.
    const s32 row = static_cast<s32>((upload_rooms_taken_ % kBands) * kBandRows);
    UploadRoom& room = TakeRoom(upload_rooms_, upload_room_until_, upload_rooms_taken_);
    room.psm = upload.psm;
    room.bp = upload.bp;
    room.bw = upload.bw;
    room.rect = upload.rect;
    room.bytes.assign(upload.bytes.begin(), upload.bytes.end());
    Job& j = Slot();
    j.kind = JobKind::kUpload;
    j.body.upload_room = &room;
    j.memory = &memory;
    j.py_begin = row;
    j.py_end = row + 1;
    // What reads or writes these pages later is fenced behind it.
    MarkDirty(written, kWholeMapping);
    Send(row, row + 1, static_cast<u32>(std::min<size_t>(upload.bytes.size(), 1u << 20)));
}

}  // namespace drawqueue

using drawqueue::Blocks;
using drawqueue::g_queue;

namespace {

// What the open image transfer reads and writes, as found when it started;
// `known` false when either is not one stretch of memory.
struct TransferRegion {
    bool known = false;
    Blocks read, written;
} g_transfer;

// The blocks of a transfer rectangle; false when they are not one stretch of
// memory or the mode is none.
bool TransferBlocks(u32 psm_code, u32 bp, u32 bw, u32 x, u32 y, u32 w, u32 h, Blocks& b)
{
    b = {};
    const std::optional<Psm> psm = PsmFromCode(psm_code);
    if (!psm)
        return false;
    return w == 0 || h == 0 || BlockRange(*psm, bp, bw, x, x + w, y, y + h, b.lo, b.hi);
}

}  // namespace

void WaitForTransfer(const RegisterFile& regs, u32 xdir)
{
    const GsBitbltbuf buf{regs.Get(GsReg::BITBLTBUF)};
    const GsTrxpos pos{regs.Get(GsReg::TRXPOS)};
    const GsTrxreg size{regs.Get(GsReg::TRXREG)};
    TransferRegion& t = g_transfer;
    t = TransferRegion{};
    t.known = true;
    xdir &= 3;
    if (xdir == 1 || xdir == 2)
        t.known = TransferBlocks(buf.SPSM(), buf.SBP(), buf.SBW(), pos.SSAX(), pos.SSAY(), size.RRW(), size.RRH(),
                                 t.read);
    if (t.known && (xdir == 0 || xdir == 2))
        t.known = TransferBlocks(buf.DPSM(), buf.DBP(), buf.DBW(), pos.DSAX(), pos.DSAY(), size.RRW(), size.RRH(),
                                 t.written);
    // A host->local transfer touches memory only with its data, which waits
    // (or is queued) then.
    if (xdir != 0)
        WaitForOpenTransfer();
}

void WaitForOpenTransfer()
{
    if (!g_queue || g_queue->Idle())
        return;
    const TransferRegion& t = g_transfer;
    if (!t.known) {
        g_queue->Drain();
        return;
    }
    // The queued work that touches them is waited for.
    g_queue->WaitUntilDrawn(std::max(
        {g_queue->LastWrite(t.read), g_queue->LastWrite(t.written), g_queue->LastRead(t.written)}));
}

bool QueueUpload(TransferUnit& transfer, LocalMemory& memory, const u128* data, size_t qwc)
{
    const TransferRegion& t = g_transfer;
    if (!g_queue || !t.known || t.read.lo < t.read.hi || g_queue->Idle())
        return false;
    // Nothing queued touches it: it is stored at once, as usual.
    if (!g_queue->LastRead(t.written) && !g_queue->LastWrite(t.written))
        return false;
    TransferUnit::WholeUpload upload;
    if (!transfer.WholeUploadOf(data, qwc, upload))
        return false;
    g_queue->Upload(memory, upload, t.written);
    transfer.StoredElsewhere(upload.bytes, qwc);
    return true;
}

}  // namespace console::gs
