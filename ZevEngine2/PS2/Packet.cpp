/*
 * Builds DMA chains for the PS2's VIF1 and GIF in memory behind a moving write pointer. `tag`
 * marks the open tag and `p` the next free position; data is written first, and closing then
 * derives the tag's quadword count from the distance between the two. Reference tags take over an
 * open tag that is still empty, or close pending data first. The scratchpad variant keeps the same
 * scheme with both pointers rebased onto a buffer that is streamed to main RAM, while the VIF and
 * GIF variants add command codes, GIF tags and image uploads split into blocks.
 */
#include "ZevEngine2/PS2/Packet.h"

#include <ee/regs.h>

namespace {

u32 PhysAddr(const void* addr)
{
    // The DMA controller works with physical addresses, so a CPU pointer must be converted before
    // it goes into a tag.
    return ee_addr(EE_PHYS(addr));
}

// BITBLTBUF, TRXPOS, TRXREG and TRXDIR of a host-to-local transfer.
void ImageTransferRegs(u64 regs[8], u16 bp, u8 psm, u16 bw, u32 x, u32 y, u32 w, u32 h)
{
    // The array alternates value and register number, the quadword layout of A+D data. The
    // destination fields sit in the upper 32 bits of BITBLTBUF and TRXPOS; the source halves stay
    // 0.
    regs[0] = static_cast<u64>(bp | static_cast<u32>(bw) << 16 | static_cast<u32>(psm) << 24) << 32;
    regs[1] = GS_BITBLTBUF;
    regs[2] = static_cast<u64>(x & 0x7FF) << 32 | static_cast<u64>(y & 0x7FF) << 48;
    regs[3] = GS_TRXPOS;
    regs[4] = (w & 0xFFF) | static_cast<u64>(h & 0xFFF) << 32;
    regs[5] = GS_TRXREG;
    // Writing TRXDIR starts the transfer, so this pair must stay last, after the other three
    // registers are set; 0 selects host to local.
    regs[6] = 0;
    regs[7] = GS_TRXDIR;
}

// Fills a tag's count, id (with the interrupt bit) and address; mark is 0.
void SetTag(DMAtag* t, u32 qwc, int id, bool irq, u32 next)
{
    t->qwc = static_cast<u16>(qwc);
    t->mark = 0;
    t->id = static_cast<u8>(id | (irq ? DMA_IRQ : 0));
    t->next = next;
}

// Pads the write position with zero words up to a quadword boundary.
void PadToQuadword(u32*& p)
{
    // Zero words read as VIF NOPs, so padding is harmless in a VIF stream. The pointer must be
    // 4-byte aligned or the loop never ends.
    while (reinterpret_cast<uintptr_t>(p) & 15)
        *p++ = 0;
}

// Quadwords between a tag and the padded end of its data.
u32 TagQwc(const DMAtag* t, const void* end)
{
    // The tag itself is not counted: a tag at 0x100 with its end at 0x130 gives 48 / 16 - 1 = 2.
    return static_cast<u32>((reinterpret_cast<const u8*>(end) - reinterpret_cast<const u8*>(t)) / 16 - 1);
}

// Writes a reference tag into `slot`: `qwc` quadwords at `addr` with two VIF codes.
void SetRefTag(DMAtag* slot, int id, const void* addr, u32 qwc, u32 op1, u32 op2, bool irq)
{
    SetTag(slot, qwc, id, irq, PhysAddr(addr));
    // The codes fill the tag's upper 8 bytes and reach the VIF ahead of the referenced data when
    // the channel transfers tags.
    slot->p[0] = op1;
    slot->p[1] = op2;
}

u_long128 TagQuad(const sceGifTag& t)
{
    u_long128 q;
    std::memcpy(&q, &t, sizeof q);
    return q;
}

}  // namespace

// Packs the fields by bit position into the low 64 bits, with the register list in the high 64.
// Oversized values are masked, not rejected; an nreg of 16 becomes 0, which the GIF reads as 16.
sceGifTag MakeGifTag(u32 nloop, bool eop, u32 flg, u32 nreg, u64 regs, bool pre, u32 prim)
{
    u64 lo = (nloop & 0x7FFF) | static_cast<u64>(eop) << 15 | static_cast<u64>(pre) << 46 |
             static_cast<u64>(prim & 0x7FF) << 47 | static_cast<u64>(flg & 3) << 58 | static_cast<u64>(nreg & 15) << 60;
    u_long128 q{lo, regs};
    sceGifTag t;
    std::memcpy(&t, &q, sizeof t);
    return t;
}

// ---------------------------------------------------------------- DMApacket

u32* DMApacket::_Close(int id, bool irq)
{
    // Padding must come first, because the count is taken from `p`. The tag stays current, so
    // callers can still patch its address, which is left at 0 here.
    PadToQuadword(p);
    SetTag(tag, TagQwc(tag, p), id, irq, 0);
    return p;
}

void DMApacket::Close(int id, bool irq)
{
    u32* end = _Close(id, irq);
    tag = reinterpret_cast<DMAtag*>(end);
    // Data starts in the new tag's upper 8 bytes, the place for two VIF codes, not after the whole
    // tag.
    p = end + 2;
}

void DMApacket::Next(u_long128* addr, bool irq)
{
    _Close(DMA_NEXT, irq);
    // Must follow _Close, which resets the address to 0, and precede the move of `tag` to the new
    // place.
    tag->next = PhysAddr(addr);
    tag = reinterpret_cast<DMAtag*>(addr);
    p = reinterpret_cast<u32*>(addr) + 2;
}

// Leaves a hole of n quadwords for the caller to fill: the current tag becomes a NEXT that jumps
// over it, and the new open tag lies right behind it.
u_long128* DMApacket::Skip(u32 n)
{
    Align(2, 0);
    u_long128* reserved = reinterpret_cast<u_long128*>(p);
    Next(reserved + n);
    return reserved;
}

// With nothing written past the open tag's first two words, that tag becomes the reference itself;
// otherwise the pending data is closed as CNT first. Returns the address of the new open tag.
u32* DMApacket::_Ref(int id, const void* addr, u32 qwc, u32 op1, u32 op2, bool irq)
{
    reffed += qwc;
    if (p > reinterpret_cast<u32*>(tag) + 2)
        Close(DMA_CNT);
    DMAtag* slot = tag;
    SetRefTag(slot, id, addr, qwc, op1, op2, irq);
    tag = slot + 1;
    p = reinterpret_cast<u32*>(tag) + 2;
    return reinterpret_cast<u32*>(slot + 1);
}

void DMApacket::Call(const void* addr, bool irq)
{
    // Close moves `tag` on, so the closing tag is remembered here to receive the call address
    // afterwards.
    DMAtag* closing = tag;
    Close(DMA_CALL, irq);
    closing->next = PhysAddr(addr);
}

// Writes zero words until `p` is at word `pos` of a block of 2^bit words. Align(2, 3) gives mask
// 15 and target 12, the last word of a quadword.
void DMApacket::Align(u32 bit, u32 pos)
{
    const uintptr_t mask = (uintptr_t{4} << bit) - 1;
    const uintptr_t want = (4 * pos) & mask;
    while ((reinterpret_cast<uintptr_t>(p) & mask) != want)
        *p++ = 0;
}

void DMApacket::AddN(const u_long128* src, int n)
{
    if (n <= 0)
        return;
    std::memcpy(p, src, static_cast<size_t>(n) * 16);
    p += 4 * n;
}

// --------------------------------------------------------------- DMApacketSP
// The scratchpad buffer starts above the first 4 KiB (used by other code) and
// ends below 0x70003FF1; a close that might not fit 4 KiB more streams first.

bool DMApacketSP::InScratchpad() const
{
    // Tests `p`, not `tag`, since the open tag's rebased address can lie below the buffer.
    return reinterpret_cast<uintptr_t>(p) > 0x70000FFFu && reinterpret_cast<uintptr_t>(p) < 0x70004000u;
}

u32* DMApacketSP::_Close(int id, bool irq)
{
    if (InScratchpad() && reinterpret_cast<uintptr_t>(p) + 4096 > 0x70003FF1u)
        _Flush();
    PadToQuadword(p);
    DMAtag* at = tag;
    if (InScratchpad() && reinterpret_cast<uintptr_t>(tag) < 0x70001000u) {
        // The tag was streamed out already: patch it where it now lies.
        at = reinterpret_cast<DMAtag*>(reinterpret_cast<u8*>(tag) + (reinterpret_cast<uintptr_t>(mainram) - 0x70001000u));
    }
    // The count uses the rebased `tag`, not `at`: only `tag` and `p` share one address range, so
    // their distance stays right after a flush.
    SetTag(at, TagQwc(tag, p), id, irq, 0);
    return p;
}

void DMApacketSP::Close(int id, bool irq)
{
    u32* end = _Close(id, irq);
    tag = reinterpret_cast<DMAtag*>(end);
    p = end + 2;
}

u32* DMApacketSP::_Ref(int id, const void* addr, u32 qwc, u32 op1, u32 op2, bool irq)
{
    // Close pending data with the scratchpad-aware close; the base then finds
    // a fresh tag and reuses its slot.
    if (p > reinterpret_cast<u32*>(tag) + 2)
        Close(DMA_CNT);
    return DMApacket::_Ref(id, addr, qwc, op1, op2, irq);
}

// Sends the buffer to main RAM and moves `p`, `tag` and `mainram` so that `mainram` stays the
// destination of 0x70001000. With `p` at 0x70003008, 513 quadwords are sent but 512 are retired;
// `p` becomes 0x70001008 and the partial quadword is sent again later.
void DMApacketSP::_Flush()
{
    u8* spr = reinterpret_cast<u8*>(0x70001000u);
    u32 whole = static_cast<u32>((reinterpret_cast<u8*>(p) - spr) / 16);
    u32 qwc = static_cast<u32>((reinterpret_cast<u8*>(p) - spr + 15) / 16);
    if (qwc) {
        // From-scratchpad channel, normal mode; SADR is the offset in the scratchpad.
        DPUT_D8_SADR(0x1000);
        DPUT_D8_MADR(ee_addr(EE_PHYS(mainram)));
        DPUT_D8_QWC(qwc);
        DPUT_D8_CHCR(0x100);
        // The buffer's start is overwritten next, so the transfer must have finished.
        while (DGET_D8_CHCR() & 0x100)
            ;
    }
    // A partly written quadword continues at the buffer's start.
    std::memcpy(spr, spr + whole * 16, 16);
    mainram += whole * 4;
    p -= whole * 4;
    tag = reinterpret_cast<DMAtag*>(reinterpret_cast<u8*>(tag) - whole * 16);
}

void DMApacketSP::ScratchpadOn()
{
    if (InScratchpad())
        return;
    // The main RAM destination must be quadword aligned for the DMA.
    Align(2, 0);
    mainram = p;
    // Shifts `tag` by the same distance as `p`, which keeps the open tag's count intact. The tag
    // itself stays in main RAM, so its new address lies below the buffer.
    tag = reinterpret_cast<DMAtag*>(reinterpret_cast<u8*>(tag) - (reinterpret_cast<u8*>(p) - reinterpret_cast<u8*>(0x70001000u)));
    p = reinterpret_cast<u32*>(0x70001000u);
}

void DMApacketSP::ScratchpadOff()
{
    if (!InScratchpad())
        return;
    // Alignment leaves no partial quadword, so after the flush `mainram` is exactly the end of the
    // data.
    Align(2, 0);
    _Flush();
    p = mainram;
    tag = reinterpret_cast<DMAtag*>(reinterpret_cast<u8*>(tag) + (reinterpret_cast<uintptr_t>(mainram) - 0x70001000u));
}

// ---------------------------------------------------------------- VIFpacket

void VIFpacket::OpenDirect()
{
    // Puts the DIRECT code in a quadword's last word, so that its data begins on a quadword
    // boundary.
    Align(2, 3);
    *p++ = VIF_DIRECT;
    direct = reinterpret_cast<u_long128*>(p);
}

void VIFpacket::CloseDirect()
{
    u32* code = reinterpret_cast<u32*>(direct) - 1;
    // The division drops a remainder, so the block must hold whole quadwords.
    u32 qwc = static_cast<u32>((reinterpret_cast<u8*>(p) - reinterpret_cast<u8*>(direct)) / 16);
    // An empty block must not reach VIF1 as DIRECT 0 (which means 65,536).
    *code = qwc ? (VIF_DIRECT | qwc) : VIF_NOP;
    direct = nullptr;
}

void VIFpacket::Add(const sceGifTag* t)
{
    // An NREG of 0 means 16 registers. The size below fits PACKED data, one quadword per register:
    // NLOOP 4 with NREG 3 copies 1 + 12 quadwords.
    u32 nreg = t->NREG ? t->NREG : 16;
    OpenDirect();
    AddN(reinterpret_cast<const u_long128*>(t), 1 + static_cast<int>(t->NLOOP * nreg));
    CloseDirect();
}

// `gifdata` holds n pairs of value and register number; each pair forms one A+D quadword, so NLOOP
// is n with a single register.
void VIFpacket::AddGifRegs(const u64* gifdata, int n)
{
    OpenDirect();
    sceGifTag t = MakeGifTag(static_cast<u32>(n), true, 0, 1, GS_AD);
    AddN(reinterpret_cast<const u_long128*>(&t), 1);
    for (int i = 0; i < n; ++i) {
        Put(gifdata[2 * i]);
        Put(gifdata[2 * i + 1]);
    }
    CloseDirect();
}

void VIFpacket::OpenUnpack(u32 code)
{
    *p = code;
    unpack = p;
    ++p;
}

void VIFpacket::CloseUnpack()
{
    // The STCYCL code must be the word directly before the UNPACK code, since the cycle lengths
    // are read back from there.
    u32 stcycl = unpack[-1];
    u32 cl = stcycl & 0xFF;
    u32 wl = (stcycl >> 8) & 0xFF;
    u32 vn = (*unpack >> 26) & 3;
    u32 vl = (*unpack >> 24) & 3;
    // Bytes per input vector: V4-32 (vn 3, vl 0) gives 16, V3-16 (vn 2, vl 1) gives 12 >> 1 = 6.
    u32 element = (4 * (vn + 1)) >> vl;
    u32 bytes = static_cast<u32>((reinterpret_cast<u8*>(p) - reinterpret_cast<u8*>(unpack + 1)));
    u32 num = cl && element ? (bytes * wl) / (cl * element) : 0;
    *unpack = (*unpack & 0xFF00FFFFu) | (num & 0xFF) << 16;
    unpack = nullptr;
}

// `size` is in quadwords and `vuaddr` in 64-bit instructions, hence the steps of 2 * n. A size of
// 300 gives blocks of 128, 128 and 44 at offsets 0, 256 and 512.
void VIFpacket::RefMpg(u16 vuaddr, const u64* micro, u32 size)
{
    const u8* src = reinterpret_cast<const u8*>(micro);
    u32 address = vuaddr;
    while (size > 0) {
        u32 n = std::min<u32>(size, 128);
        // 128 quadwords are 256 instructions, which the MPG code counts as 0.
        u32 mpg = 0x4A000000u | ((2 * n) & 0xFF) << 16 | (address & 0xFFFF);
        _Ref(DMA_REF, src, n, VIF_NOP, mpg, false);
        address += 2 * n;
        src += 16 * n;
        size -= n;
    }
}

void VIFpacket::LoadImage(u16 bp, u8 psm, u16 bw, const u64* image, u32 x, u32 y, u32 w, u32 h, bool irq)
{
    // A pixel takes factor / 2 bytes: 64 x 64 pixels with factor 8 are 64 * 64 * 8 / 32 = 1,024
    // quadwords.
    u32 qwc = w * h * PsmFactor(psm) / 32;
    const u8* data = reinterpret_cast<const u8*>(image);

    OpenDirect();
    sceGifTag t = MakeGifTag(4, true, 0, 1, GS_AD);
    AddN(reinterpret_cast<const u_long128*>(&t), 1);
    u64 regs[8];
    ImageTransferRegs(regs, bp, psm, bw, x, y, w, h);
    for (u64 r : regs)
        Put(r);

    // Stops with at most one full block left, so the final tag, which carries EOP and the
    // interrupt, still has data when the size is an exact multiple.
    while (qwc >= GIF_IMAGE_MAX_QWC + 1) {
        sceGifTag img = MakeGifTag(GIF_IMAGE_MAX_QWC, false, 2, 0, 0);
        AddN(reinterpret_cast<const u_long128*>(&img), 1);
        CloseDirect();
        // The IMAGE tag travels inline and its pixels by reference, so the pixels need a DIRECT
        // code of their own in the reference tag.
        _Ref(DMA_REF, data, GIF_IMAGE_MAX_QWC, VIF_NOP, VIF_DIRECTQW(GIF_IMAGE_MAX_QWC), false);
        data += 16 * GIF_IMAGE_MAX_QWC;
        qwc -= GIF_IMAGE_MAX_QWC;
        OpenDirect();
    }
    sceGifTag last = MakeGifTag(qwc, true, 2, 0, 0);
    AddN(reinterpret_cast<const u_long128*>(&last), 1);
    CloseDirect();
    _Ref(DMA_REF, data, qwc, VIF_NOP, VIF_DIRECTQW(qwc), irq);
}

// ------------------------------------------------------------- DMApacket128

u_long128* DMApacket128::_Close(int id, bool irq)
{
    // No padding is needed, as `p` moves in whole quadwords. Data starts after the whole tag, so
    // the unused upper half is cleared.
    SetTag(tag, TagQwc(tag, p), id, irq, 0);
    tag->p[0] = 0;
    tag->p[1] = 0;
    return p;
}

void DMApacket128::Close(int id, bool irq)
{
    u_long128* end = _Close(id, irq);
    tag = reinterpret_cast<DMAtag*>(end);
    p = end + 1;
}

void DMApacket128::Next(u_long128* addr, bool irq)
{
    _Close(DMA_NEXT, irq);
    tag->next = PhysAddr(addr);
    tag = reinterpret_cast<DMAtag*>(addr);
    p = addr + 1;
}

u_long128* DMApacket128::Skip(u32 n)
{
    u_long128* reserved = p;
    Next(reserved + n);
    return reserved;
}

u_long128* DMApacket128::_Ref(int id, const void* addr, u32 qwc, bool irq)
{
    if (p > reinterpret_cast<u_long128*>(tag) + 1)
        Close(DMA_CNT);
    DMAtag* slot = tag;
    SetRefTag(slot, id, addr, qwc, 0, 0, irq);
    tag = slot + 1;
    p = reinterpret_cast<u_long128*>(tag) + 1;
    return reinterpret_cast<u_long128*>(slot + 1);
}

// ---------------------------------------------------------------- GIFpacket

void GIFpacket::LoadImage(u16 bp, u8 psm, u16 bw, const u64* image, u32 x, u32 y, u32 w, u32 h, bool irq, bool bEop)
{
    const u32 factor = PsmFactor(psm);
    const u8* data = reinterpret_cast<const u8*>(image);
    u32 rows_left = h;
    do {
        // Tall images are sent in bands, each with its own transfer registers; 2,000 rows become
        // 1,536 and 464.
        u32 rows = std::min(rows_left, GIF_BAND_ROWS);
        bool last_band = rows == rows_left;
        Add(TagQuad(MakeGifTag(4, true, 0, 1, GS_AD)));
        u64 regs[8];
        ImageTransferRegs(regs, bp, psm, bw, x, y, w, rows);
        for (int i = 0; i < 4; ++i)
            Add(regs[2 * i], regs[2 * i + 1]);

        u32 qwc = w * rows * factor / 32;
        while (qwc >= GIF_IMAGE_MAX_QWC + 1) {
            Add(TagQuad(MakeGifTag(GIF_IMAGE_MAX_QWC, false, 2, 0, 0)));
            _Ref(DMA_REF, data, GIF_IMAGE_MAX_QWC, false);
            data += 16 * GIF_IMAGE_MAX_QWC;
            qwc -= GIF_IMAGE_MAX_QWC;
        }
        // EOP and the interrupt are held back until the last block of the last band.
        Add(TagQuad(MakeGifTag(qwc, last_band && bEop, 2, 0, 0)));
        _Ref(DMA_REF, data, qwc, last_band && irq);
        data += 16 * qwc;
        // x and y stay the same for each band because the base pointer moves instead. The step is
        // based on `w`, so it matches a buffer exactly `w` pixels wide: 64 pixels with factor 8
        // advance 1,536 blocks.
        rows_left -= rows;
        // The next band lands 1,536 rows further down: w x 1,536 pixels at
        // factor/2 bytes each, in 256-byte blocks.
        bp = static_cast<u16>(bp + w * 3 * factor);
    } while (rows_left > 0);
}
