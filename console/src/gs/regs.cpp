// The GS register file and the entry points of gs.h: every general-register
// write lands here, updates the register file, and may queue a vertex, draw,
// load the CLUT buffer or start an image transfer.
#include "gs/regs.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cinttypes>
#include <cstddef>
#include <cstdio>

#include <emmintrin.h>

#include "core/config.h"
#include "core/diag.h"
#include "ee/video.h"
#include "gs/gs.h"
#include "gs/drawthreads.h"
#include "gs/gs_local.h"
#include "gs/gsdump.h"
#include "gs/setup.h"
#include "gs/texsample.h"

namespace console::gs {
namespace {

struct RegisterEntry {
    GsReg reg;
    const char* name;
};

constexpr RegisterEntry kRegisters[] = {
    {GsReg::PRIM, "PRIM"},
    {GsReg::RGBAQ, "RGBAQ"},
    {GsReg::ST, "ST"},
    {GsReg::UV, "UV"},
    {GsReg::XYZF2, "XYZF2"},
    {GsReg::XYZ2, "XYZ2"},
    {GsReg::TEX0_1, "TEX0_1"},
    {GsReg::TEX0_2, "TEX0_2"},
    {GsReg::CLAMP_1, "CLAMP_1"},
    {GsReg::CLAMP_2, "CLAMP_2"},
    {GsReg::FOG, "FOG"},
    {GsReg::XYZF3, "XYZF3"},
    {GsReg::XYZ3, "XYZ3"},
    {GsReg::TEX1_1, "TEX1_1"},
    {GsReg::TEX1_2, "TEX1_2"},
    {GsReg::TEX2_1, "TEX2_1"},
    {GsReg::TEX2_2, "TEX2_2"},
    {GsReg::XYOFFSET_1, "XYOFFSET_1"},
    {GsReg::XYOFFSET_2, "XYOFFSET_2"},
    {GsReg::PRMODECONT, "PRMODECONT"},
    {GsReg::PRMODE, "PRMODE"},
    {GsReg::TEXCLUT, "TEXCLUT"},
    {GsReg::SCANMSK, "SCANMSK"},
    {GsReg::MIPTBP1_1, "MIPTBP1_1"},
    {GsReg::MIPTBP1_2, "MIPTBP1_2"},
    {GsReg::MIPTBP2_1, "MIPTBP2_1"},
    {GsReg::MIPTBP2_2, "MIPTBP2_2"},
    {GsReg::TEXA, "TEXA"},
    {GsReg::FOGCOL, "FOGCOL"},
    {GsReg::TEXFLUSH, "TEXFLUSH"},
    {GsReg::SCISSOR_1, "SCISSOR_1"},
    {GsReg::SCISSOR_2, "SCISSOR_2"},
    {GsReg::ALPHA_1, "ALPHA_1"},
    {GsReg::ALPHA_2, "ALPHA_2"},
    {GsReg::DIMX, "DIMX"},
    {GsReg::DTHE, "DTHE"},
    {GsReg::COLCLAMP, "COLCLAMP"},
    {GsReg::TEST_1, "TEST_1"},
    {GsReg::TEST_2, "TEST_2"},
    {GsReg::PABE, "PABE"},
    {GsReg::FBA_1, "FBA_1"},
    {GsReg::FBA_2, "FBA_2"},
    {GsReg::FRAME_1, "FRAME_1"},
    {GsReg::FRAME_2, "FRAME_2"},
    {GsReg::ZBUF_1, "ZBUF_1"},
    {GsReg::ZBUF_2, "ZBUF_2"},
    {GsReg::BITBLTBUF, "BITBLTBUF"},
    {GsReg::TRXPOS, "TRXPOS"},
    {GsReg::TRXREG, "TRXREG"},
    {GsReg::TRXDIR, "TRXDIR"},
    {GsReg::HWREG, "HWREG"},
    {GsReg::SIGNAL, "SIGNAL"},
    {GsReg::FINISH, "FINISH"},
    {GsReg::LABEL, "LABEL"},
    {GsReg::NOP, "NOP"},
};

// Names by address, so that finding a register costs one load per write.
constexpr std::array<const char*, kRegisterCount> BuildNames()
{
    std::array<const char*, kRegisterCount> names{};
    for (const RegisterEntry& e : kRegisters)
        names[Addr(e.reg)] = e.name;
    return names;
}

constexpr std::array<const char*, kRegisterCount> kNames = BuildNames();

bool g_texclut_reported = false;

// --gs-pixels-from: the first field a run without pixels draws them in
// (0: no such limit).
u64 g_pixels_from = 0;
// --gs-pixels-for-kept: pixels only in the fields up to kKeptLead before a
// kept one.
bool g_pixels_for_kept = false;
std::function<bool(u64)>& KeptFields()
{
    static std::function<bool(u64)> kept;
    return kept;
}
// A picture drawn in field f shows at the boundary of f + 2 or so (double
// buffering, frames that take two fields); the lead leaves room for more.
constexpr u64 kKeptLead = 12;
// The field last asked about and its answer.
u64 g_checked_field = ~u64{0};
bool g_field_draws = false;
// The first field of the stretch of fields with pixels under way, and the
// last one known to draw; whether a picture of the stretch was refused.
u64 g_stretch_first = 0;
u64 g_stretch_last = 0;
bool g_stretch_refused = false;
// A field with pixels may read what the field before the stretch left
// without them (the last frame, blended into the next): a feedback that
// fades over the stretch's first fields, before any kept picture.  After
// these many fields a read of such memory shows in the picture.
constexpr u64 kSettleFields = 4;
std::function<bool(u64, u64)> g_refusal;

// Whether a run begun without pixels draws them in `field`, by the options.
bool DrawsIn(u64 field)
{
    if (field < g_pixels_from)
        return false;
    if (!g_pixels_for_kept)
        return true;
    const auto& kept = KeptFields();
    for (u64 f = field; kept && f <= field + kKeptLead; ++f)
        if (kept(f))
            return true;
    return false;
}

// Whether a run begun without pixels draws them in the current field (the
// one the next boundary ends): from --gs-pixels-from on, and with
// --gs-pixels-for-kept near kept fields only.  Asked once a field.
__attribute__((noinline)) bool PixelsNow()
{
    if (g_pixels_from == 0 && !g_pixels_for_kept)
        return false;  // --gs-no-pixels alone
    const u64 field = FieldCount() + 1;
    if (field == g_checked_field)
        return g_field_draws;
    g_checked_field = field;
    const bool draws = DrawsIn(field);
    if (draws && (g_stretch_first == 0 || g_stretch_last + 1 != field)) {
        // Fields without a primitive ask nothing: the stretch's first field
        // is found from the options.
        u64 first = field;
        while (first > 1 && field - first < 4 * kKeptLead && DrawsIn(first - 1))
            --first;
        if (first != g_stretch_first)
            g_stretch_refused = false;
        g_stretch_first = first;
    }
    if (draws)
        g_stretch_last = field;
    g_field_draws = draws;
    return draws;
}

// A field with pixels reads, as a texture, memory that field `unseen` wrote
// without them: the picture kept next is not the one a run with pixels
// shows.  The front end may let the run go on without it; else the run
// ends, saying what to run instead.
__attribute__((noinline)) void RefusePicture(u64 field, u64 unseen)
{
    g_stretch_refused = true;
    u64 kept = field;
    const auto& keeps = KeptFields();
    for (u64 f = field; g_pixels_for_kept && keeps && f <= field + kKeptLead; ++f)
        if (keeps(f)) {
            kept = f;
            break;
        }
    if (g_refusal && g_refusal(kept, unseen))
        return;
    const u64 from = unseen > kKeptLead ? unseen - kKeptLead : 1;
    std::fprintf(stderr,
                 "console: gs: the picture of field %" PRIu64 " shows what field %" PRIu64
                 " drew without pixels: run with --gs-pixels-from %" PRIu64 "%s\n",
                 kept, unseen, from, g_pixels_for_kept ? " instead of --gs-pixels-for-kept" : "");
    Terminate(2);
}

// Drawing in a run with pixels in some fields only: the pages it writes, and
// in a field with pixels, what its texture reads.
__attribute__((noinline)) void TrackUnseen(Machine& m, PrimType type, bool pixels)
{
    const u64 field = FieldCount() + 1;
    const Vertex* v = m.queue.Drawn();
    if (pixels && m.env.prim.tme && !g_stretch_refused && field >= g_stretch_first + kSettleFields)
        if (const u32 unseen = m.unseen.TextureUnseen(m.env, type, v); unseen != 0)
            RefusePicture(field, unseen);
    m.unseen.Drawn(m.env, type, v, static_cast<u32>(field), pixels);
}

// The draw state decoded from the registers, if any was written since the
// last kick; kept out of line, as most kicks find it decoded.
__attribute__((noinline)) void DecodeEnv(Machine& m)
{
    // A state shaped the same as the last one (PRIM written again with the
    // same attributes, say) stays the last one, keeping its serial and what
    // was worked out under it.
    DrawEnv e = BuildDrawEnv(m.regs, EffectiveAttributes(m.regs));
    const u64 serial = e.serial;
    e.serial = m.env.serial;
    if (m.env.serial == 0 || !(e == m.env)) {
        e.serial = serial;
        m.env = e;
    }
    m.env_valid = true;
    Trace("gs", "draw state key 0x%016" PRIX64, m.env.key);
}

inline void ValidateEnv(Machine& m)
{
    if (!m.env_valid)
        DecodeEnv(m);
}

// A vertex counted where nothing draws (see PushVertex).
inline void CountVertex(Machine& m, bool kick)
{
    if (m.queue.PushWith([](Vertex&) {}, kick) != 0)
        ValidateEnv(m);
}

// A vertex register was written: the vertex takes the current colour, Q,
// texture coordinates and fog, and enters the queue.
void PushVertex(Machine& m, GsReg reg, u64 value)
{
    const bool with_fog = reg == GsReg::XYZF2 || reg == GsReg::XYZF3;
    const bool kick = reg == GsReg::XYZF2 || reg == GsReg::XYZ2;
    const PrimType type = m.queue.Type();
    if (type == PrimType::kReserved) {
        Diag(Level::kError, "gs", "vertex written while PRIM holds the reserved primitive type 7");
        return;
    }
    if (m.never_draws) {
        // Nothing reads the vertices: the queue only counts them, so that
        // the state is still decoded (and any fault in it reported) at the
        // kicks that would draw.
        CountVertex(m, kick);
        return;
    }
    u32 x, y, z, f;
    if (with_fog) {
        const GsXyzf p{value};
        x = p.X();
        y = p.Y();
        z = p.Z();
        f = p.F();
    } else {
        const GsXyz p{value};
        x = p.X();
        y = p.Y();
        z = p.Z();
        f = GsFog{m.regs.Get(GsReg::FOG)}.F();
    }
    const GsRgbaq rgbaq{m.regs.Get(GsReg::RGBAQ)};
    const GsSt st{m.regs.Get(GsReg::ST)};
    const GsUv uv{m.regs.Get(GsReg::UV)};
    // Put together in registers and stored to the queue's slots sixteen
    // bytes at a time, as the queue's records read them: a wide load of
    // words just stored one by one would wait for them to leave the store
    // buffer.
    static_assert(sizeof(Vertex) == 40 && offsetof(Vertex, rgba) == 16 && offsetof(Vertex, q) == 20 &&
                  offsetof(Vertex, s) == 24 && offsetof(Vertex, t) == 28 && offsetof(Vertex, u) == 32 &&
                  offsetof(Vertex, v) == 36);
    auto word = [](u32 w) { return static_cast<int>(w); };
    auto bits = [](float w) { return std::bit_cast<int>(w); };
    const __m128i position = _mm_setr_epi32(word(x), word(y), word(z), word(f));
    const __m128i colour = _mm_setr_epi32(word(rgbaq.RGBA()), bits(rgbaq.Q()), bits(st.S()), bits(st.T()));
    const __m128i texel = _mm_setr_epi32(word(uv.U()), word(uv.V()), 0, 0);

    const auto put = [&](Vertex& slot) {
        auto* at = reinterpret_cast<unsigned char*>(&slot);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), position);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16), colour);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 32), texel);
    };
    if (m.queue.PushWith(put, kick) == 0)
        return;
    ValidateEnv(m);
    if (!m.env.drawable)
        return;
    if (!m.no_pixels) {
        DrawPrimitive(type, m.env, m.vram, m.clut, m.queue.Drawn());
        return;
    }
    const bool pixels = PixelsNow();
    TrackUnseen(m, type, pixels);
    if (pixels)
        DrawPrimitive(type, m.env, m.vram, m.clut, m.queue.Drawn());
}

// TEX2 replaces TEX0's palette fields and format, and loads the CLUT buffer
// as a TEX0 write with those fields would.
void WriteTex2(Machine& m, GsReg tex0_reg, u64 value)
{
    const u64 tex0 = (m.regs.Get(tex0_reg) & ~kTex2Mask) | (value & kTex2Mask);
    m.regs.Set(Addr(tex0_reg), tex0);
    if (m.clut.WouldLoad(GsTex0{tex0}))
        WaitForWritesTo(GsTex0{tex0}.CBP(), GsTex0{tex0}.CBP() + kPageBlocks);
    m.clut.OnTex0(m.vram, GsTex0{tex0}, !m.never_draws);
}

}  // namespace

const char* RegisterName(u32 address)
{
    return address < kRegisterCount ? kNames[address] : nullptr;
}

const char* PrimTypeName(PrimType type)
{
    static const char* const kNames[] = {"point", "line", "line strip", "triangle", "triangle strip", "triangle fan",
                                         "sprite", "reserved"};
    return kNames[static_cast<u32>(type) & 7];
}

float GsRgbaq::Q() const
{
    return std::bit_cast<float>(Field(v, 32, 32));
}

float GsSt::S() const
{
    return std::bit_cast<float>(Field(v, 0, 32));
}

float GsSt::T() const
{
    return std::bit_cast<float>(Field(v, 32, 32));
}

void RegisterFile::Reset()
{
    for (u64& r : raw_)
        r = 0;
    // After a reset the primitive attributes come from PRIM.
    raw_[Addr(GsReg::PRMODECONT)] = 1;
}

int VerticesPerPrimitive(PrimType type)
{
    switch (type) {
    case PrimType::kPoint: return 1;
    case PrimType::kLine:
    case PrimType::kLineStrip:
    case PrimType::kSprite: return 2;
    case PrimType::kTriangle:
    case PrimType::kTriangleStrip:
    case PrimType::kTriangleFan: return 3;
    case PrimType::kReserved: return 0;
    }
    return 0;
}

int VertexQueue::Push(const Vertex& v, bool kick)
{
    return PushWith([&v](Vertex& slot) { slot = v; }, kick);
}

template <typename Put>
inline int VertexQueue::PushWith(Put put, bool kick)
{
    const int need = VerticesPerPrimitive(type_);
    switch (type_) {
    case PrimType::kPoint:
    case PrimType::kLine:
    case PrimType::kTriangle:
    case PrimType::kSprite:
        // Independent primitives: the queue empties once one is complete.
        put(ring_[count_++]);
        if (count_ < need)
            return 0;
        count_ = 0;
        drawn_ = 0;
        break;
    case PrimType::kLineStrip:
    case PrimType::kTriangleStrip: {
        // Each vertex after the first `need` - 1 completes a primitive with
        // the ones before it.
        const u32 at = next_;
        put(ring_[at]);
        put(ring_[at + static_cast<u32>(need)]);
        next_ = at + 1 == static_cast<u32>(need) ? 0 : at + 1;
        count_ = std::min(count_ + 1, need);
        if (count_ < need)
            return 0;
        drawn_ = next_;
        break;
    }
    case PrimType::kTriangleFan:
        // The first vertex stays; the other two slide.
        if (count_ < 3) {
            put(ring_[count_++]);
        } else {
            ring_[1] = ring_[2];
            put(ring_[2]);
        }
        if (count_ < 3)
            return 0;
        drawn_ = 0;
        break;
    case PrimType::kReserved: return 0;
    }
    if (!kick)
        return 0;
    return need;
}

bool VertexQueue::Count(const bool* kick, size_t count)
{
    if (count == 0 || type_ == PrimType::kReserved)
        return false;
    const u32 need = static_cast<u32>(VerticesPerPrimitive(type_));
    // Whether any of vertices from, from + step, ... kicks.
    const auto kicks = [&](size_t from, size_t step) {
        bool any = false;
        for (size_t i = from; i < count; i += step)
            any |= kick[i];
        return any;
    };
    const u32 held = static_cast<u32>(count_);
    switch (type_) {
    case PrimType::kPoint:
    case PrimType::kLine:
    case PrimType::kTriangle:
    case PrimType::kSprite: {
        // Every need-th vertex completes a primitive, the first of them
        // (need - held) - 1 vertices in.
        const size_t first = need - held - 1;
        count_ = static_cast<int>((held + count) % need);
        if (first >= count)
            return false;
        drawn_ = 0;
        return kicks(first, need);
    }
    case PrimType::kLineStrip:
    case PrimType::kTriangleStrip:
    case PrimType::kTriangleFan: {
        // Each vertex from the one that fills the queue on completes one.
        const size_t first = held >= need ? 0 : need - held - 1;
        if (type_ != PrimType::kTriangleFan)
            next_ = static_cast<u32>((next_ + count) % need);
        count_ = static_cast<int>(std::min<size_t>(held + count, need));
        if (first >= count)
            return false;
        drawn_ = type_ == PrimType::kTriangleFan ? 0 : next_;
        return kicks(first, 1);
    }
    case PrimType::kReserved: break;
    }
    return false;
}

Machine& TheGs()
{
    static Machine* machine = [] {
        auto* m = new Machine();
        m->regs.Reset();
        return m;
    }();
    return *machine;
}

LocalMemory& Vram()
{
    // Whoever reaches memory from outside sees it with all drawing done.
    DrainDrawQueue();
    return TheGs().vram;
}

namespace {
void WriteOtherRegister(Machine& m, u32 address, u64 value);

// A transfer in a run with pixels in some fields only: what it stores is
// what a run with pixels stores, unless copied from memory a field without
// them left behind.
void TrackTransfer(Machine& m, u32 xdir)
{
    if (xdir != 0 && xdir != 2)
        return;
    const GsBitbltbuf buf{m.regs.Get(GsReg::BITBLTBUF)};
    const GsTrxpos pos{m.regs.Get(GsReg::TRXPOS)};
    const GsTrxreg reg{m.regs.Get(GsReg::TRXREG)};
    const auto dpsm = PsmFromCode(buf.DPSM());
    if (!dpsm)
        return;
    u32 unseen = 0;
    if (xdir == 2) {
        const auto spsm = PsmFromCode(buf.SPSM());
        if (!spsm)
            return;
        unseen = m.unseen.UnseenIn(*spsm, buf.SBP(), buf.SBW(), pos.SSAX(), pos.SSAY(), reg.RRW(), reg.RRH());
    }
    m.unseen.Written(*dpsm, buf.DBP(), buf.DBW(), pos.DSAX(), pos.DSAY(), reg.RRW(), reg.RRH(), unseen);
}
}  // namespace

void WriteRegister(u32 address, u64 value)
{
    DumpRegister(address, value);
    Machine& m = TheGs();
    // What every vertex writes, RGBAQ, ST, UV, XYZF2 and XYZ2, straight to
    // the register file and the vertex queue.
    static_assert(Addr(GsReg::RGBAQ) == 1 && Addr(GsReg::ST) == 2 && Addr(GsReg::UV) == 3 &&
                  Addr(GsReg::XYZF2) == 4 && Addr(GsReg::XYZ2) == 5);
    if (address - 1u < 5u && !TraceOn("gs")) {
        m.regs.Set(address, value);
        if (address >= Addr(GsReg::XYZF2))
            PushVertex(m, static_cast<GsReg>(address), value);
        return;
    }
    WriteOtherRegister(m, address, value);
}

void WriteVertex(u64 st, u64 rgbaq, u32 address, u64 xyz)
{
    static_assert(Addr(GsReg::XYZF3) == 0x0C && Addr(GsReg::XYZ3) == 0x0D);
    const bool vertex = address - Addr(GsReg::XYZF2) < 2u || address - Addr(GsReg::XYZF3) < 2u;
    if (dump_detail::g_may_record || !vertex || TraceOn("gs")) {
        WriteRegister(Addr(GsReg::ST), st);
        WriteRegister(Addr(GsReg::RGBAQ), rgbaq);
        WriteRegister(address, xyz);
        return;
    }
    SetVertexRegisters(st, rgbaq, address, xyz);
    PushVertex(TheGs(), static_cast<GsReg>(address), xyz);
}

bool CountsVertices()
{
    const Machine& m = TheGs();
    return m.never_draws && m.queue.Type() != PrimType::kReserved && !dump_detail::g_may_record && !TraceOn("gs");
}

void CountVertices(const bool* kick, size_t count)
{
    // No register but the vertex ones changes within the run: the state is
    // decoded once, as at its first drawing kick.
    Machine& m = TheGs();
    if (m.queue.Count(kick, count))
        ValidateEnv(m);
}

void SetVertexRegisters(u64 st, u64 rgbaq, u32 address, u64 xyz)
{
    Machine& m = TheGs();
    m.regs.Set(Addr(GsReg::ST), st);
    m.regs.Set(Addr(GsReg::RGBAQ), rgbaq);
    m.regs.Set(address, xyz);
}

namespace {

// Every register but the vertex ones above, kept out of line so that a
// vertex write saves and restores no more than it uses.
__attribute__((noinline)) void WriteOtherRegister(Machine& m, u32 address, u64 value)
{
    const char* name = RegisterName(address);
    if (!name) {
        Diag(Level::kError, "gs", "write of 0x%016" PRIX64 " to 0x%02X, which is no GS general register", value,
             address);
        return;
    }
    if (TraceOn("gs"))
        Trace("gs", "%s <- 0x%016" PRIX64, name, value);
    // A register written again with the value it holds leaves a drawable
    // state as it was (the kicks' tags write PRIM at every batch).
    const bool same = m.regs.Get(address) == value && m.env.drawable;
    const auto reg = static_cast<GsReg>(address);
    switch (reg) {
    case GsReg::NOP: return;
    case GsReg::RGBAQ:
    case GsReg::ST:
    case GsReg::UV:
    case GsReg::FOG: m.regs.Set(address, value); return;
    case GsReg::XYZF2:
    case GsReg::XYZ2:
    case GsReg::XYZF3:
    case GsReg::XYZ3:
        m.regs.Set(address, value);
        PushVertex(m, reg, value);
        return;
    case GsReg::PRIM: {
        m.regs.Set(address, value);
        const GsPrim prim{value};
        if (prim.PRIM() == PrimType::kReserved)
            Diag(Level::kError, "gs", "PRIM 0x%03" PRIX64 " selects the reserved primitive type 7", value);
        m.queue.Reset(prim.PRIM());
        if (same)
            return;
        break;
    }
    case GsReg::TEX0_1:
    case GsReg::TEX0_2:
        m.regs.Set(address, value);
        // A CLUT load reads the page at CBP; queued primitives keep the
        // entries they were sent with.
        if (m.clut.WouldLoad(GsTex0{value}))
            WaitForWritesTo(GsTex0{value}.CBP(), GsTex0{value}.CBP() + kPageBlocks);
        m.clut.OnTex0(m.vram, GsTex0{value}, !m.never_draws);
        if (same)
            return;
        break;
    case GsReg::TEX2_1:
    case GsReg::TEX2_2:
        m.regs.Set(address, value);
        WriteTex2(m, reg == GsReg::TEX2_1 ? GsReg::TEX0_1 : GsReg::TEX0_2, value);
        break;
    case GsReg::TEXCLUT:
        m.regs.Set(address, value);
        if (!g_texclut_reported) {
            g_texclut_reported = true;
            Diag(Level::kWarning, "gs", "TEXCLUT written: CLUT storage mode CSM2 is not supported");
        }
        return;
    case GsReg::TEXFLUSH: return;  // no texture cache to flush
    case GsReg::TRXDIR:
        m.regs.Set(address, value);
        WaitForTransfer(m.regs, GsTrxdir{value}.XDIR());
        m.transfer.Start(m.regs, GsTrxdir{value}.XDIR());
        if (m.no_pixels && !m.never_draws)
            TrackTransfer(m, GsTrxdir{value}.XDIR());
        return;
    case GsReg::HWREG:
        m.regs.Set(address, value);
        WaitForOpenTransfer();
        m.transfer.WriteHwreg(value);
        return;
    case GsReg::SIGNAL:
    case GsReg::FINISH:
    case GsReg::LABEL:
        m.regs.Set(address, value);
        Trace("gs", "%s ignored: the stand-in raises no GS events", name);
        return;
    case GsReg::BITBLTBUF:
    case GsReg::TRXPOS:
    case GsReg::TRXREG: m.regs.Set(address, value); return;
    default:
        if (same)
            return;
        m.regs.Set(address, value);
        break;
    }
    // Everything that reaches here shapes drawing.
    m.env_valid = false;
}

}  // namespace

void SetKeptFields(std::function<bool(uint64_t field)> kept)
{
    KeptFields() = std::move(kept);
    g_checked_field = ~u64{0};
}

void SetPictureRefusal(std::function<bool(uint64_t field, uint64_t unseen)> refusal)
{
    g_refusal = std::move(refusal);
}

u64 ReadRegister(u32 address)
{
    return TheGs().regs.Get(address);
}

size_t WriteImageData(const u128* data, size_t qwc)
{
    DumpImage(data, qwc);
    // An upload that stores nothing waits for nobody; one that overwrites
    // what queued drawing reads is queued behind it.
    Machine& m = TheGs();
    if (m.transfer.WouldRepeat(data, qwc))
        return m.transfer.WriteRepeat(qwc);
    if (QueueUpload(m.transfer, m.vram, data, qwc))
        return qwc;
    WaitForOpenTransfer();
    return m.transfer.WriteImage(data, qwc);
}

bool ImageTransferActive()
{
    return TheGs().transfer.HostToLocalActive();
}

size_t ReadImageData(u128* out, size_t qwc)
{
    DumpRead(DumpKind::kReadQwords, qwc);
    WaitForOpenTransfer();
    return TheGs().transfer.ReadImage(out, qwc);
}

void ResetGs(bool clear_memory)
{
    DumpReset(clear_memory);
    DrainDrawQueue();
    Machine& m = TheGs();
    m.regs.Reset();
    m.queue.Reset(PrimType::kPoint);
    m.clut.Reset();
    m.transfer.Reset();
    m.env_valid = false;
    m.env = DrawEnv{};  // the next state is a new one, whatever it holds
    g_pixels_from = 0;
    if (HasOption("gs-pixels-from")) {
        const int64_t from = GetInt("gs-pixels-from", 0);
        if (from < 1)
            Diag(Level::kError, "gs", "--gs-pixels-from %" PRId64 ": fields count from 1; the option is ignored",
                 from);
        else
            g_pixels_from = static_cast<u64>(from);
    }
    g_pixels_for_kept = GetFlag("gs-pixels-for-kept");
    g_checked_field = ~u64{0};
    g_stretch_first = g_stretch_last = 0;
    g_stretch_refused = false;
    m.no_pixels = GetFlag("gs-no-pixels") || g_pixels_from > 1 || g_pixels_for_kept;
    m.never_draws = m.no_pixels && g_pixels_from == 0 && !g_pixels_for_kept;
    ResetSetupReports();
    ResetSamplerReports();
    g_texclut_reported = false;
    if (clear_memory) {
        m.vram.Clear();
        m.unseen.Clear();
    }
}

}  // namespace console::gs
