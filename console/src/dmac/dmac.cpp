/*
 * Models the DMA controller: each channel has a register block the game can see and a private
 * record of how far its transfer has got. A transfer begins when STR is set, by a plain store, a
 * CHCR register write or another module, and Run then steps it through tags and data blocks until
 * it ends, fails or its peripheral takes no more. STR doubles as the busy flag, so ending,
 * stopping and waiting all turn on that one bit. Channels 1 to 4 advance in the scheduler's
 * service loop, while channel 8 copies its whole block as soon as it is kicked. EnsureRegistered
 * has to run before the service loop can move anything.
 */
#include "dmac/dmac.h"

#include <array>
#include <bit>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include <ee/memmap.h>

#include "core/instance.h"
#include "core/diag.h"
#include "core/scheduler.h"
#include "ee/memmap_internal.h"
#include "ee/regs_internal.h"

namespace console::dmac {
namespace {

constexpr int kChannelCount = 10;
// QWC counts 16-byte quadwords, so one block holds at most 65,535 * 16 = 1,048,560 bytes.
constexpr uint32_t kMaxQwc = 0xFFFF;
// A chain that has not ended after this many tags loops forever.
constexpr uint64_t kMaxTagsPerTransfer = uint64_t{1} << 24;
constexpr uint32_t kDStatBeis = 1u << 15;
constexpr uint32_t kDStatStatusBits = 0x0000E3FFu;  // CIS0-9, SIS, MEIS, BEIS: write 1 to clear
constexpr uint32_t kDStatMaskBits = 0x63FF0000u;    // CIM0-9, SIM, MEIM: write 1 to flip
// Keeps an offset inside the 16 KiB scratchpad and on a quadword boundary.
constexpr uintptr_t kScratchpadOffsetMask = 0x3FF0;

const char* const kChannelNames[kChannelCount] = {
    "VIF0", "VIF1", "GIF", "fromIPU", "toIPU", "fromSIF0", "toSIF1", "SIF2", "fromSPR", "toSPR",
};

const char* const kTagNames[8] = {"REFE", "CNT", "NEXT", "REF", "REFS", "CALL", "RET", "END"};

// Where a running transfer is.  kTag: the next step reads the tag at TADR;
// kTagUpper: the tag's upper half waits to go to the peripheral (TTE);
// kData: MADR/QWC describe the data still to move; kAfterData: the block is
// done and the walker decides whether the chain goes on.
enum class Phase : uint8_t { kIdle, kTag, kTagUpper, kData, kAfterData };

// The walker's progress, kept apart from the register block because the game may write that block
// at any time. Begin resets all of it but the peripheral and the warning flag.
struct Channel {
    Phase phase = Phase::kIdle;
    bool chain = false;
    bool from_memory = false;
    bool tte = false;
    bool tie = false;
    // Set while a tag is read, acted on only after that tag's block has moved, so the last block
    // is not lost.
    bool end_after_data = false;
    // The peripheral took less than was offered. Run clears this on entry and asks again.
    bool stalled = false;
    // True while Run is walking this channel; guards against a nested call.
    bool running = false;
    bool warned_no_peripheral = false;
    // Held here so that a peripheral that refuses it can be offered the same value again.
    uint64_t tag_upper = 0;
    uint64_t tags = 0;
    Peripheral* peripheral = nullptr;
};

// Blocks and channels are both indexed by channel number, which is also the number of the
// channel's status bit in d_stat.
struct State {
    std::array<sceDmaChan, kChannelCount> blocks{};
    std::array<Channel, kChannelCount> channels{};
    uint32_t d_stat = 0;
};

Instance<State> g_state;

State& S()
{
    return g_state.Get();
}

uintptr_t Addr(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

void* Ptr(uintptr_t a)
{
    return reinterpret_cast<void*>(a);
}

// Begin fails every channel not listed here. Channel 8 is listed although it takes no peripheral,
// since CopyFromScratchpad does its work.
bool Modelled(int ch)
{
    return ch == 1 || ch == 2 || ch == 3 || ch == 4 || ch == 8;
}

// Every channel's direction is fixed by the hardware except VIF1's, which
// follows CHCR.DIR.
bool FromMemory(int ch, const tD_CHCR& chcr)
{
    // Channel 8 falls under the default although it copies memory to memory: MoveData tests for it
    // before looking at the direction, and the false answer makes Begin refuse chain mode on it.
    switch (ch) {
    case 1: return chcr.DIR != 0;
    case 2:
    case 4: return true;
    default: return false;
    }
}

// Common end of good and failed transfers. Clearing STR releases whoever waits in WaitIdle, and
// the channel's status bit goes up: channel 2 sets 0x4.
void Finish(int ch)
{
    sceDmaChan& b = S().blocks[ch];
    Channel& c = S().channels[ch];
    b.chcr.STR = 0;
    c.phase = Phase::kIdle;
    c.stalled = false;
    S().d_stat |= 1u << ch;
    if (TraceOn("dma"))
        Trace("dma", "ch%d %s: end after %" PRIu64 " tags", ch, kChannelNames[ch], c.tags);
}

// Ends the transfer with an error diagnostic; D_STAT shows a bus error.
__attribute__((format(__printf__, 2, 3))) void Fail(int ch, const char* fmt, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    const sceDmaChan& b = S().blocks[ch];
    Diag(Level::kError, "dma", "channel %d (%s): %s (TADR 0x%08" PRIX32 ", MADR 0x%08" PRIX32 ", QWC %" PRIu32 ")",
         ch, kChannelNames[ch], text, b.tadr.Word(), b.madr.Word(), b.qwc);
    // Finish follows even on an error, so the channel's own status bit is set beside BEIS, STR
    // drops and the phase becomes kIdle. That phase is what makes Run's loop stop after a failure.
    S().d_stat |= kDStatBeis;
    Finish(ch);
}

// Every tag and every data block must lie in memory a DMA may touch.
bool CheckRange(int ch, uintptr_t addr, size_t bytes, const char* what)
{
    // A tag with QWC 0 may carry any address, as nothing will be read or written there.
    if (bytes == 0)
        return true;
    if (addr & 15) {
        Fail(ch, "%s address 0x%08" PRIXPTR " is not quadword aligned", what, addr);
        return false;
    }
    // The whole length is classified, not just the start, so a block that begins in a valid region
    // and runs out of it is refused too.
    Region region = ClassifyAddress(Ptr(addr), bytes);
    if (!Addressable(region) || region == Region::kIopRam) {
        Fail(ch, "%s at 0x%08" PRIXPTR " (%zu bytes) lies outside the program image, the EE arena and the scratchpad",
             what, addr, bytes);
        return false;
    }
    return true;
}

// Warns once per channel until SetPeripheral or ResetDmac clears the flag; otherwise a long chain
// would repeat the message for each block.
void WarnNoPeripheral(int ch, const char* what)
{
    Channel& c = S().channels[ch];
    if (c.warned_no_peripheral)
        return;
    c.warned_no_peripheral = true;
    Diag(Level::kWarning, "dma", "channel %d (%s): no peripheral attached (not yet modelled); %s", ch,
         kChannelNames[ch], what);
}

// Expects STR to be set. It checks the registers and chooses the first phase but moves no data.
// Each refusal goes through Fail, which leaves the channel idle with STR clear.
void Begin(int ch)
{
    sceDmaChan& b = S().blocks[ch];
    Channel& c = S().channels[ch];
    Peripheral* peripheral = c.peripheral;
    bool warned = c.warned_no_peripheral;
    // Clears the tag count and flags of the previous transfer. The running flag is cleared as
    // well, which does no harm because Run sets it only after Begin returns.
    c = Channel{};
    c.peripheral = peripheral;
    c.warned_no_peripheral = warned;

    if (!Modelled(ch)) {
        Fail(ch, "this channel is not modelled");
        return;
    }
    c.from_memory = FromMemory(ch, b.chcr);
    if (b.chcr.MOD == 0) {
        // The register path masks QWC to 16 bits, but a plain store into the block can leave a
        // larger value here.
        if (b.qwc > kMaxQwc) {
            Fail(ch, "QWC %" PRIu32 " exceeds 0xFFFF", b.qwc);
            return;
        }
        // Set before the range check, so that the kIdle left by a failure is not overwritten. A
        // QWC of 0 is accepted and ends without moving anything.
        c.phase = Phase::kData;
        if (!CheckRange(ch, b.madr.Word(), size_t{b.qwc} * 16, "data"))
            return;
    } else if (b.chcr.MOD == 1) {
        if (!c.from_memory) {
            Fail(ch, "destination chain mode is not modelled");
            return;
        }
        c.chain = true;
        // Only VIF1 understands the tag's upper half; the GIF would take it for
        // packet data, so tag transfer is ignored on every other channel.
        c.tte = (ch == 1) && b.chcr.TTE;
        c.tie = b.chcr.TIE;
        // A chain started with QWC > 0 first moves that block from MADR, then
        // reads its first tag at TADR.
        c.phase = b.qwc > 0 ? Phase::kData : Phase::kTag;
        if (b.qwc > kMaxQwc) {
            Fail(ch, "QWC %" PRIu32 " exceeds 0xFFFF", b.qwc);
            return;
        }
        if (!CheckRange(ch, b.madr.Word(), size_t{b.qwc} * 16, "data"))
            return;
    } else {
        Fail(ch, "mode %u (interleave) is not modelled", static_cast<unsigned>(b.chcr.MOD));
        return;
    }
    if (TraceOn("dma"))
        Trace("dma", "ch%d %s: start %s%s, TADR 0x%08" PRIX32 " MADR 0x%08" PRIX32 " QWC %" PRIu32, ch,
              kChannelNames[ch], c.chain ? "source chain" : (c.from_memory ? "normal send" : "normal receive"),
              c.tte ? " with tag transfer" : "", b.tadr.Word(), b.madr.Word(), b.qwc);
}

// Reads the tag at TADR and sets MADR, QWC, TADR and the call stack as the tag
// says.  False when the transfer failed.
bool ReadTag(int ch)
{
    // Works in four steps: check and fetch the tag, derive the data address and next tag address
    // from its ID, store both in the registers, then check the data range. Every false return has
    // already gone through Fail.
    sceDmaChan& b = S().blocks[ch];
    Channel& c = S().channels[ch];
    const uintptr_t tadr = b.tadr.Word();
    if (!CheckRange(ch, tadr, 16, "tag"))
        return false;
    // Catches a chain that links back to itself, which would otherwise keep Run from returning
    // while the peripheral accepts.
    if (++c.tags > kMaxTagsPerTransfer) {
        Fail(ch, "the chain has not ended after %" PRIu64 " tags", kMaxTagsPerTransfer);
        return false;
    }
    uint64_t lo;
    uint64_t hi;
    std::memcpy(&lo, Ptr(tadr), 8);
    std::memcpy(&hi, Ptr(tadr + 8), 8);
    // The low half holds QWC in bits 0-15, ID in 28-30, IRQ in 31 and ADDR in 32-63. For example
    // 0x0020000030000004 is a REF of 4 quadwords at 0x00200000; read at 0x00100000, it sets MADR
    // to 0x00200000 and TADR to 0x00100010.
    const uint32_t qwc = static_cast<uint32_t>(lo & 0xFFFF);
    const unsigned id = static_cast<unsigned>(lo >> 28) & 7;
    const bool irq = (lo >> 31) & 1;
    const uintptr_t addr = static_cast<uint32_t>(lo >> 32);
    const uintptr_t after_tag = tadr + 16;
    const uintptr_t after_data = after_tag + uintptr_t{qwc} * 16;

    // CHCR.TAG receives bits 16-31 of the tag, 0x3000 in the example above.
    b.chcr.TAG = static_cast<uint32_t>(lo >> 16) & 0xFFFF;
    c.end_after_data = false;
    // Defaults that the cases override: data directly behind the tag, and TADR unmoved. END keeps
    // both, so TADR still points at the END tag afterwards.
    uintptr_t madr = after_tag;
    uintptr_t next_tadr = tadr;
    switch (id) {
    case 0:  // REFE
        madr = addr;
        next_tadr = after_tag;
        c.end_after_data = true;
        break;
    // The next tag lies behind the data: a tag at 0x1000 with QWC 2 has data at 0x1010 and its
    // successor at 0x1030.
    case 1:  // CNT
        next_tadr = after_data;
        break;
    // ADDR names the next tag here, not the data, which still follows this tag.
    case 2:  // NEXT
        next_tadr = addr;
        break;
    // Both are handled alike: ADDR names the data and the next tag follows this one.
    case 3:  // REF
    case 4:  // REFS
        madr = addr;
        next_tadr = after_tag;
        break;
    // Saves the address behind this tag's data as the return point, in ASR0 for the first level
    // and ASR1 for the second. A third nested CALL has nowhere to save it and fails.
    case 5:  // CALL
        if (b.chcr.ASP >= 2) {
            Fail(ch, "CALL tag at 0x%08" PRIXPTR " with both ASR levels in use", tadr);
            return false;
        }
        (b.chcr.ASP == 0 ? b.asr0 : b.asr1).SetWord(static_cast<u32>(after_data));
        b.chcr.ASP = b.chcr.ASP + 1;
        next_tadr = addr;
        break;
    // Pops the most recent return address, ASR1 before ASR0. With no call outstanding, RET ends
    // the chain once its data has moved.
    case 6:  // RET
        if (b.chcr.ASP == 2) {
            next_tadr = b.asr1.Word();
            b.chcr.ASP = 1;
        } else if (b.chcr.ASP == 1) {
            next_tadr = b.asr0.Word();
            b.chcr.ASP = 0;
        } else {
            next_tadr = after_data;
            c.end_after_data = true;
        }
        break;
    case 7:  // END
        c.end_after_data = true;
        break;
    }
    // The tag's IRQ bit ends the chain only when CHCR.TIE was set at the start; its data still
    // moves first.
    if (irq && c.tie)
        c.end_after_data = true;
    // The registers take what the tag says, as the hardware's do: an address
    // outside the known regions is refused below, or when the next tag is read.
    b.madr.SetWord(static_cast<u32>(madr));
    b.qwc = qwc;
    b.tadr.SetWord(static_cast<u32>(next_tadr));
    c.tag_upper = hi;
    if (TraceOn("dma"))
        Trace("dma", "ch%d tag %s%s qwc %" PRIu32 " addr 0x%08" PRIXPTR " at 0x%08" PRIXPTR " upper 0x%016" PRIX64, ch,
              kTagNames[id], irq ? "+IRQ" : "", qwc, addr, tadr, hi);
    if (!CheckRange(ch, madr, size_t{qwc} * 16, kTagNames[id]))
        return false;
    // Set only after the range check has passed, since a failed check has already put the phase to
    // kIdle.
    c.phase = c.tte ? Phase::kTagUpper : Phase::kData;
    return true;
}

// Copies the block from the scratchpad; the source offset wraps within the
// scratchpad's 16 KiB as the hardware's does.
size_t CopyFromScratchpad(sceDmaChan& b)
{
    uintptr_t offset = b.sadr & kScratchpadOffsetMask;
    if (offset + size_t{b.qwc} * 16 > EE_SPR_SIZE)
        Diag(Level::kWarning, "dma", "channel 8 (fromSPR): %" PRIu32 " quadwords from offset 0x%04" PRIXPTR
             " wrap around the scratchpad", b.qwc, offset);
    uint8_t* dst = static_cast<uint8_t*>(b.madr);
    for (uint32_t i = 0; i < b.qwc; ++i) {
        std::memcpy(dst + size_t{i} * 16, ScratchpadBase() + offset, 16);
        // The mask makes the wrap: 0x3FF0 + 16 = 0x4000, which becomes 0. Copying one quadword at
        // a time lets the wrap fall anywhere in the block.
        offset = (offset + 16) & kScratchpadOffsetMask;
    }
    b.sadr = static_cast<u32>(offset);
    // The full count is reported, so channel 8 does not stall.
    return b.qwc;
}

// Moves what the peripheral takes or gives of the current block.
size_t MoveData(int ch)
{
    sceDmaChan& b = S().blocks[ch];
    Channel& c = S().channels[ch];
    // An empty block, such as that of a bare NEXT or END tag, does not reach the peripheral.
    if (b.qwc == 0)
        return 0;
    const u32 at = b.madr.Word();
    u128* mem = ee_ptr<u128>(at);
    size_t n;
    if (ch == 8) {
        n = CopyFromScratchpad(b);
    } else if (c.from_memory) {
        // With nothing attached, a send reports all its data as taken so that the chain can end
        // and waiters go on. A receive has no data to invent, so it reports 0 and stalls.
        if (c.peripheral) {
            n = c.peripheral->Accept(mem, b.qwc);
        } else {
            WarnNoPeripheral(ch, "its data is discarded");
            n = b.qwc;
        }
    } else {
        if (c.peripheral) {
            n = c.peripheral->Produce(mem, b.qwc);
        } else {
            WarnNoPeripheral(ch, "it waits for data");
            n = 0;
        }
    }
    if (n > b.qwc) {
        Diag(Level::kError, "dma", "channel %d (%s): peripheral %s reported %zu of %" PRIu32 " quadwords", ch,
             kChannelNames[ch], c.peripheral ? c.peripheral->Name() : "-", n, b.qwc);
        // Without this limit the unsigned subtraction below would wrap to a huge QWC and MADR
        // would run past the checked block.
        n = b.qwc;
    }
    // The registers always describe what is left, so a stalled block resumes where it stopped: if
    // 3 of 8 quadwords are taken, MADR grows by 48 and QWC becomes 5.
    b.madr.SetWord(at + static_cast<u32>(n) * 16);
    b.qwc -= static_cast<uint32_t>(n);
    return n;
}

// One hardware step of a channel: runs the transfer until it ends or the
// peripheral stalls.  Returns true if anything changed.
__attribute__((noinline)) bool Run(int ch)
{
    sceDmaChan& b = S().blocks[ch];
    Channel& c = S().channels[ch];
    // A nested call for the same channel changes nothing, leaving phase, MADR and QWC to the outer
    // walk.
    if (c.running)
        return false;
    bool progress = false;
    if (c.phase == Phase::kIdle) {
        if (!b.chcr.STR)
            return false;
        Begin(ch);
        // Counts as progress even if Begin fails, because STR and D_STAT have changed.
        progress = true;
    } else if (!b.chcr.STR) {
        // STR cleared by a plain write to the block: the transfer stops.
        c.phase = Phase::kIdle;
        c.stalled = false;
        return true;
    }
    c.running = true;
    c.stalled = false;
    while (c.phase != Phase::kIdle && !c.stalled) {
        switch (c.phase) {
        case Phase::kIdle:
            break;
        case Phase::kTag:
            // The result can be ignored: after a failure the phase is kIdle and the loop ends.
            ReadTag(ch);
            progress = true;
            break;
        case Phase::kTagUpper:
            if (c.peripheral && !c.peripheral->AcceptTag(c.tag_upper)) {
                // The phase stays kTagUpper, so the next Run offers the same half again before any
                // data. Progress is not claimed, which lets the service loop settle while the
                // peripheral refuses.
                c.stalled = true;
                break;
            }
            if (!c.peripheral)
                WarnNoPeripheral(ch, "its data is discarded");
            c.phase = Phase::kData;
            progress = true;
            break;
        case Phase::kData:
            if (MoveData(ch) > 0)
                progress = true;
            // A block that moved only in part is both progress and a stall: the service loop comes
            // round again, and the channel retries then.
            if (b.qwc > 0)
                c.stalled = true;
            else
                c.phase = Phase::kAfterData;
            break;
        case Phase::kAfterData:
            // A normal transfer has a single block and ends here. A chain that began with data
            // from MADR has read no tag yet, so it goes on to its first one.
            if (!c.chain || c.end_after_data)
                Finish(ch);
            else
                c.phase = Phase::kTag;
            progress = true;
            break;
        }
    }
    c.running = false;
    return progress;
}

// An idle channel nobody started, whose unit does nothing.  STR is read from
// the block every time: the game may set or clear it with a plain write.
template <int ch>
bool ChannelIdle()
{
    // The channel is a template argument because the idle callback is a plain function pointer and
    // cannot carry a number. A stalled channel is not idle, so safe points go on servicing it
    // until its peripheral accepts.
    const State& s = S();
    return s.channels[ch].phase == Phase::kIdle && !s.blocks[ch].chcr.STR && !s.channels[ch].running;
}

// A channel's unit in the service loop: an idle channel nobody started
// answers without the call.
template <int ch>
bool RunChannel()
{
    if (ChannelIdle<ch>())
        return false;
    return Run(ch);
}

uint32_t ChcrBits(const tD_CHCR& chcr)
{
    return std::bit_cast<uint32_t>(chcr);
}

void WriteChcr(int ch, uint64_t value)
{
    // Registration must come first: without the hardware units, the wait below could not see the
    // transfer finish.
    EnsureRegistered();
    sceDmaChan& b = S().blocks[ch];
    const tD_CHCR v = std::bit_cast<tD_CHCR>(static_cast<uint32_t>(value));
    if (b.chcr.STR) {
        if (!v.STR) {
            Diag(Level::kWarning, "dma", "channel %d (%s): transfer stopped by a CHCR write", ch, kChannelNames[ch]);
            // The walk is abandoned where it stands: MADR, QWC and TADR keep their present values,
            // and no completion bit is set in D_STAT.
            b.chcr = v;
            S().channels[ch].phase = Phase::kIdle;
            S().channels[ch].stalled = false;
            return;
        }
        // Waiting needs the service loop, which runs only in the main context, so elsewhere the
        // write is refused and the running transfer goes on.
        if (CurrentContext() != Context::kMain) {
            Diag(Level::kError, "dma", "channel %d (%s): CHCR 0x%08" PRIX32 " written in interrupt context while busy",
                 ch, kChannelNames[ch], static_cast<uint32_t>(value));
            return;
        }
        Diag(Level::kWarning, "dma", "channel %d (%s): CHCR written while busy; waiting for the running transfer", ch,
             kChannelNames[ch]);
        // If the wait ends in a deadlock report, the new value is dropped and CHCR keeps the old
        // one.
        if (!WaitIdle(ch, "CHCR write on a busy DMA channel"))
            return;
    }
    b.chcr = v;
    if (v.STR)
        Kick(ch);
}

void WarnIfBusy(int ch, const char* reg)
{
    if (S().blocks[ch].chcr.STR)
        Diag(Level::kWarning, "dma", "channel %d (%s): %s written while the channel is busy", ch, kChannelNames[ch],
             reg);
}

void WriteDStat(uint64_t value)
{
    // Status bits clear and mask bits toggle where a 1 is written; other bits are ignored. With
    // D_STAT at 0x00000004, writing 0x00040004 gives 0x00040000, and writing it again gives 0.
    uint32_t v = static_cast<uint32_t>(value);
    S().d_stat &= ~(v & kDStatStatusBits);
    S().d_stat ^= v & kDStatMaskBits;
}

void InstallChcrOwner(EeReg reg, int ch)
{
    SetRegisterOwner(
        reg, "dmac", [ch] { return uint64_t{ChcrBits(S().blocks[ch].chcr)}; },
        [ch](uint64_t v) { WriteChcr(ch, v); });
}

void InstallRegisterOwners()
{
    InstallChcrOwner(EeReg::kD1Chcr, 1);
    InstallChcrOwner(EeReg::kD2Chcr, 2);
    InstallChcrOwner(EeReg::kD3Chcr, 3);
    InstallChcrOwner(EeReg::kD8Chcr, 8);
    sceDmaChan& d2 = S().blocks[2];
    sceDmaChan& d8 = S().blocks[8];
    SetRegisterOwner(
        EeReg::kD2Qwc, "dmac", [&d2] { return uint64_t{d2.qwc}; },
        [&d2](uint64_t v) {
            WarnIfBusy(2, "QWC");
            // Only 16 bits are kept: 0x12345 is stored as 0x2345.
            d2.qwc = static_cast<uint32_t>(v) & kMaxQwc;
        });
    SetRegisterOwner(
        EeReg::kD2Tadr, "dmac", [&d2] { return uint64_t{d2.tadr.Word()}; },
        [&d2](uint64_t v) {
            WarnIfBusy(2, "TADR");
            d2.tadr.SetWord(static_cast<uint32_t>(v));
        });
    SetRegisterOwner(
        EeReg::kD8Madr, "dmac", [&d8] { return uint64_t{d8.madr.Word()}; },
        [&d8](uint64_t v) { d8.madr.SetWord(static_cast<uint32_t>(v)); });
    SetRegisterOwner(
        EeReg::kD8Qwc, "dmac", [&d8] { return uint64_t{d8.qwc}; },
        [&d8](uint64_t v) { d8.qwc = static_cast<uint32_t>(v) & kMaxQwc; });
    SetRegisterOwner(
        EeReg::kD8Sadr, "dmac", [&d8] { return uint64_t{d8.sadr}; },
        [&d8](uint64_t v) { d8.sadr = static_cast<uint32_t>(v); });
    SetRegisterOwner(
        EeReg::kDStat, "dmac", [] { return uint64_t{S().d_stat}; }, WriteDStat);
}

// The register owners go in before main: the table is a function-local static.
const bool g_owners_installed = (InstallRegisterOwners(), true);

std::string ChannelText(int ch)
{
    const sceDmaChan& b = S().blocks[ch];
    const Channel& c = S().channels[ch];
    char line[320];
    if (!b.chcr.STR) {
        std::snprintf(line, sizeof line, "ch%d %s: idle\n", ch, kChannelNames[ch]);
        return line;
    }
    // Stays in use when STR is set but the phase is still kIdle: the channel has been started and
    // Run has not picked it up yet.
    const char* phase = "starting";
    switch (c.phase) {
    case Phase::kIdle: break;
    case Phase::kTag: phase = "next tag"; break;
    case Phase::kTagUpper: phase = "tag upper half"; break;
    case Phase::kData: phase = "data"; break;
    case Phase::kAfterData: phase = "end of block"; break;
    }
    const char* staller = c.peripheral ? c.peripheral->Name() : "a missing peripheral";
    std::snprintf(line, sizeof line,
                  "ch%d %s: busy, %s, at %s%s%s, TADR 0x%08" PRIX32 " MADR 0x%08" PRIX32 " QWC %" PRIu32
                  " ASP %u, %" PRIu64 " tags\n",
                  ch, kChannelNames[ch], c.chain ? "source chain" : "normal", phase, c.stalled ? ", stalled by " : "",
                  c.stalled ? staller : "", b.tadr.Word(), b.madr.Word(), b.qwc, static_cast<unsigned>(b.chcr.ASP),
                  c.tags);
    return line;
}

}  // namespace

// Attaches without taking ownership, so the object must stay alive while attached. Null detaches
// it. A transfer already under way uses the new peripheral from its next step, and the
// missing-peripheral warning is armed again.
void SetPeripheral(int channel, Peripheral* peripheral)
{
    if (channel != 1 && channel != 2 && channel != 3 && channel != 4) {
        Diag(Level::kError, "dma", "SetPeripheral: channel %d takes no peripheral", channel);
        return;
    }
    S().channels[channel].peripheral = peripheral;
    S().channels[channel].warned_no_peripheral = false;
}

Peripheral* GetPeripheral(int channel)
{
    return (channel >= 0 && channel < kChannelCount) ? S().channels[channel].peripheral : nullptr;
}

sceDmaChan* Block(int channel)
{
    return (channel >= 0 && channel < kChannelCount) ? &S().blocks[channel] : nullptr;
}

const char* ChannelName(int channel)
{
    return (channel >= 0 && channel < kChannelCount) ? kChannelNames[channel] : "?";
}

// The number must be 0 to 9; unlike Block, this does not check it. A channel counts as busy from
// the moment STR is set, before Begin has looked at it.
bool ChannelBusy(int channel)
{
    return S().blocks[channel].chcr.STR != 0;
}

bool ChannelStalled(int channel)
{
    return ChannelBusy(channel) && S().channels[channel].stalled;
}

uint32_t DStat()
{
    return S().d_stat;
}

std::string StateText()
{
    std::string text;
    for (int ch : {1, 2, 3, 4, 8})
        text += ChannelText(ch);
    char line[64];
    std::snprintf(line, sizeof line, "D_STAT 0x%08" PRIX32 "\n", S().d_stat);
    return text + line;
}

void ResetDmac()
{
    State& s = S();
    for (int ch = 0; ch < kChannelCount; ++ch) {
        s.blocks[ch] = sceDmaChan{};
        // Attachments survive a reset because modules make them separately from the hardware
        // state. The warning flag does not, unlike in Begin.
        Peripheral* peripheral = s.channels[ch].peripheral;
        s.channels[ch] = Channel{};
        s.channels[ch].peripheral = peripheral;
    }
    s.d_stat = 0;
}

void EnsureRegistered()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    (void)g_owners_installed;
    // Channel 8 gets no unit, as Kick runs it directly.
    RegisterHardware("dmac ch2 GIF", kUnitOrderGif, RunChannel<2>, ChannelIdle<2>);
    RegisterHardware("dmac ch1 VIF1", kUnitOrderVif1, RunChannel<1>, ChannelIdle<1>);
    RegisterHardware("dmac ch4 toIPU", kUnitOrderToIpu, RunChannel<4>, ChannelIdle<4>);
    RegisterHardware("dmac ch3 fromIPU", kUnitOrderFromIpu, RunChannel<3>, ChannelIdle<3>);
    RegisterStateReporter("dmac", StateText);
    RegisterResetHook("dmac", ResetDmac);
    // The game starts or stops a channel with a plain store to STR as well
    // as through the register.
    tD_CHCR str{};
    str.STR = 1;
    // These are four words, the most WatchPlainStores takes before it keeps every safe point
    // servicing; watching another channel would cost that shortcut.
    for (int ch : {1, 2, 3, 4})
        WatchPlainStores(&S().blocks[ch].chcr, std::bit_cast<uint32_t>(str));
}

int ChannelIndex(const sceDmaChan* chan, const char* caller)
{
    // A channel pointer is valid only if it points into the blocks array, and its position there
    // is the channel number. Callers must test for -1 before using the result as an index.
    const sceDmaChan* first = S().blocks.data();
    if (chan >= first && chan < first + kChannelCount)
        return static_cast<int>(chan - first);
    Diag(Level::kError, "dma", "%s: 0x%08" PRIXPTR " is not a DMA channel (use sceDmaGetChan)", caller, Addr(chan));
    return -1;
}

// A refusal goes through Fail, so it clears STR and sets the error and channel bits in D_STAT even
// though no transfer has begun. For an empty transfer at an unaddressable pointer, the length of 1
// gets past CheckRange's early exit for zero bytes.
bool CheckStartAddress(int channel, const void* p, size_t bytes, const char* what)
{
    // An empty transfer moves nothing, but its register must still hold p.
    if (bytes == 0 && !ee_addressable(p))
        bytes = 1;
    return CheckRange(channel, Addr(p), bytes, what);
}

void Kick(int channel)
{
    EnsureRegistered();
    // Unmodelled channels are run here so that Begin fails them and clears STR; with no unit of
    // their own, they would otherwise stay busy. Channels 1 to 4 start at the next service,
    // prompted by their watched STR bits.
    if (channel == 8 || !Modelled(channel))
        Run(channel);
}

bool WaitIdle(int channel, const char* what)
{
    std::string text =
        std::string(what) + ": DMA channel " + std::to_string(channel) + " (" + ChannelName(channel) + ")";
    // Returns false if the scheduler reports a deadlock, in which case the channel is still busy.
    // Call it from the main context, where the service loop can advance the transfer.
    return WaitUntil(text.c_str(), [channel] { return !ChannelBusy(channel); });
}

}  // namespace console::dmac
