// Traffic lights, street lights and street signs.
#include "game/CityLights.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "ZevEngine2/modelfile.h"
#include "ZevEngine2/Anim.h"
#include "ZevEngine2/World.h"
#include "ZevEngine2/PS2/Font.h"
#include "ZevEngine2/PS2/Model.h"
#include "ZevEngine2/PS2/Platform.h"
#include "ZevEngine2/PS2/Render2D.h"
#include "ZevEngine2/PS2/RenderContext.h"
#include "game/MAIN.h"
#include "game/QuadTree.h"
#include "game/explosn.h"

// Drives the city's roadside props, each class built from a mix of traffic light, street light and
// sign parts that one message template dispatches to. Traffic lights and signs look up their
// junction or road the first time they are drawn and keep the result. Traffic lights then follow
// the junction's signal by timer, while the glows are handed over each time a prop is drawn. Signs
// print their text into a texture shared by the whole model, so writing and drawing must stay
// together. The last part looks up road names and builds the glyph quads for text in 3D.
int streetLight = 0;

namespace {

constexpr unsigned OBJF_WASDRAWN = 0x100000;   // told OM_WASDRAWN after it was drawn

// The lowest byte comes first: 0x80002040 gives red 0x40, green 0x20, blue 0 and alpha 0x80.
Colour ColourWord(u32 w) { return Colour(u8(w), u8(w >> 8), u8(w >> 16), u8(w >> 24)); }
// The colour word lies in the last lane of v0. Zero means that the glow was not set, and WasDrawn
// then leaves it out.
u32 GlowWord(const Glow& g) { return LaneWord(g.v0[3]); }

// The world position of a node under the prop's node.
VectorPos NodeWorldPos(Object* obj, const NODE* n)
{
    // Just the node's own matrix and the prop's are applied, so n must sit directly under the
    // prop's node.
    return obj->GetWorldMatrix() * n->GetMatrix().GetTrans();
}

// The six lamp nodes of the prop's model, found once per model file.
NODE** LampNodes(Object* obj)
{
    MDLFILE* mf = obj->mdlfile;
    if (mf == nullptr)
        return nullptr;
    // The first prop of a model fills the table and the others reuse it. Entries 0 to 2 are one
    // face and 3 to 5 the other, so lamp k = 1 fills entries 0 and 3. A lamp that is not found
    // stays null.
    if (mf->user == nullptr) {
        NODE** lamps = static_cast<NODE**>(mf->CreateUser(sizeof(NODE*) * LAMP_NODES));
        if (lamps == nullptr)
            return nullptr;
        for (int i = 0; i < LAMP_NODES; i++)
            lamps[i] = nullptr;
        NODE* node = obj->GetNode();
        for (int k = 1; k <= 3 && node != nullptr; k++) {
            NODE* first = mf->FindNodeById1(node->child, u16(0x8000 | k));
            lamps[k - 1] = first;
            // Both faces use the same id, so the second search starts at the sibling after the
            // first hit; otherwise it would find the same node again.
            if (first != nullptr)
                lamps[k + 2] = mf->FindNodeById1(first->sibling, u16(0x8000 | k));
        }
    }
    return static_cast<NODE**>(mf->user.get());
}

// The road leaving j in slot i, as a unit direction.
VectorDir Leaving(const Junction* j, int i)
{
    const RoadSeg* rs = j->roadsegs[i];
    const Bezier& b = rs->bezier;
    // The curve's first or last two control points give its direction at that end. If j is end 1
    // the road leaves from c3 towards c2, else from c0 towards c1. The slot must not be empty.
    const VectorXYZ d = rs->jtn[1] == j ? VectorXYZ(b.c2.v) - VectorXYZ(b.c3.v) : VectorXYZ(b.c1.v) - VectorXYZ(b.c0.v);
    return Normalise(VectorDir(d));
}

}  // namespace

// ---------------------------------------------------------------------------
// Traffic lights

void StopLightPart::Init(Object* obj)
{
    // The lamp value is 0, 4, 8 or 12, so -1 makes the first Timer see a change and pose the
    // model.
    iLastCmd = -1;
    // Timer poses the lamps, so the model must not animate itself. The second flag brings the
    // OM_WASDRAWN in which the junction is looked up.
    obj->flags = (obj->flags & ~OBJF_SELFANIMATING) | OBJF_WASDRAWN;
    LampNodes(obj);
}

void StopLightPart::WasDrawn(Object* obj, bool)
{
    // Zero flags mean that the junction has not been looked up yet. The value stored below has bit
    // 1 set, so this block does not run again after it succeeds.
    if (u16Flags == 0) {
        const Matrix w = obj->GetWorldMatrix();
        const VectorDir x(w.x[0], w.x[1], w.x[2]);
        Junction* j = FindJunction(w.GetTrans(), -x);
        if (j == nullptr) {
            obj->flags &= ~OBJF_WASDRAWN;   // dark for good
            return;
        }
        int slot = 0;
        float best = 0.0f;
        for (int i = 0; i < j->nRoadsegs; i++) {
            if (j->roadsegs[i] == nullptr)
                continue;
            // The light belongs to the road most nearly in line with its x axis, in either
            // direction. On a tie the lower slot stays, because the test is strictly greater.
            const float d = std::fabs(Dot(Leaving(j, i), x));
            if (d > best) {
                best = d;
                slot = i;
            }
        }
        j->u8Flags = u8((j->u8Flags & 0xFC) | 2);   // its signals run from now on
        // Roads that face each other share a signal group: with four roads, slots 0 and 2 are the
        // first group and 1 and 3 the second. With three roads, slots 0 and 1 are the first.
        const bool first = j->nRoadsegs == 3 ? slot <= 1 : (slot & 1) == 0;
        u16Flags = u16(j->u8Flags + (first ? SIGNAL_FIRSTGROUP : 0));
        // Taken from the junction so that its lights run on the same clock.
        u16TimeOffset = j->u16TimeOffset;
        // Dim red glows on both faces first; the first Timer then shows the
        // lamp that is lit.
        NODE** lamps = LampNodes(obj);
        for (int f = 0; f < 2; f++) {
            const NODE* n = lamps != nullptr ? lamps[3 * f] : nullptr;
            if (n != nullptr)
                glow[f].Set(NodeWorldPos(obj, n), ColourWord(0x20000040));
            else
                glow[f].v0 = Vector(0.0f, 0.0f, 0.0f, 0.0f);
        }
        // Called directly to start the chain, since Timer sets the next timer itself.
        Timer(obj);
    }
    // The second face is looked at just when the first one has a glow.
    if (GlowWord(glow[0]) != 0) {
        gGlows.AddTail(&glow[0]);
        if (GlowWord(glow[1]) != 0)
            gGlows.AddTail(&glow[1]);
    }
}

void StopLightPart::Timer(Object* obj)
{
    // Two bits hold the lamp: 0 is green, 12 is red, and the values 4 and 8 both show amber. The
    // mapping to frame, node and colour follows below.
    const int lamp = GetGeneralSignalCommand(u16Flags, u16TimeOffset, world.time) & 0xC;
    if (lamp != iLastCmd) {
        iLastCmd = lamp;
        // The model's animation frames are the lamp states.
        const int frame = lamp == 0 ? 2 : lamp == 12 ? 0 : 4;
        const int index = lamp == 0 ? 2 : lamp == 12 ? 0 : 1;
        const u32 colour = lamp == 0 ? 0x80004000 : lamp == 12 ? 0x80000040 : 0x80002040;
        // The lamps carry the animation, the prop's own node need not: the
        // hierarchy is set and posed whatever the root holds.
        // Within the clock's first frames after it wraps the start would
        // wrap too, and the player, reading a wrapped start a frame short of
        // the clock's period, would pose the frame before: pose from start 0.
        int now = int((AnimationClock().t >> 8) & 0xFFFF);
        // The start is chosen so that the clock now stands on the wanted frame. At 1000 with frame
        // 4 the start is 996; at 2 with frame 4, now is raised to 4 and the start is 0.
        if (now < frame)
            now = frame;
        obj->SetAnimHierarchy(0, now - frame);
        AnimateHierarchy(obj, float(now), 0.0f);
        NODE** lamps = LampNodes(obj);
        if (lamps != nullptr && lamps[index] != nullptr) {
            glow[0].Set(NodeWorldPos(obj, lamps[index]), ColourWord(colour));
            if (lamps[index + 3] != nullptr)
                glow[1].Set(NodeWorldPos(obj, lamps[index + 3]), ColourWord(colour));
        }
    }
    // Far lights are polled less often.
    const VectorPos cam = rc.view_world.GetTrans();
    const VectorPos p = obj->GetWorldPos();
    const float dx = p[0] - cam[0], dz = p[2] - cam[2];
    // The distance is measured on the ground and cut to a whole number. A light 10.7 away waits 8
    // + 4 * 10 = 48 frames, so it may show a change that much late.
    const int d = int(std::sqrt(dx * dx + dz * dz));
    world.SetTimer(obj, AnimTime(u32(8 + 4 * d) << 8), nullptr);
}

// ---------------------------------------------------------------------------
// Street lights

void StreetLightPart::Init(Object* obj, const ExteriorSpecific_params* params)
{
    // The block holds the lamp's bytes last to first.
    colour = params != nullptr ? Colour(params->color[3], params->color[2], params->color[1], params->color[0])
                               : Colour(0x80, 0x80, 0x80, 0x80);
    // The node that marks the red lamp on a traffic light marks the bulb here. Without it the
    // light sits at the prop's origin.
    NODE* lamp = obj->FindNodeById(LAMP_RED_ID);
    const VectorPos at = lamp != nullptr ? NodeWorldPos(obj, lamp) : obj->GetWorldPos();
    // The glow has a fixed yellowish colour, whereas the light cast on the scene takes its colour
    // from the block.
    glow.Set(at, ColourWord(0x80408080));
    light.SetColour(VectorXYZ(float(colour.r) / 256.0f, float(colour.g) / 256.0f, float(colour.b) / 256.0f));
    light.SetPos(at);
    light.SetPointLight(params != nullptr ? params->radius : 0.0f, true);
    obj->flags |= OBJF_WASDRAWN;
}

void StreetLightPart::WasDrawn(Object*)
{
    // While streetLight is 0 the prop gives neither glow nor light, though it is still told that
    // it was drawn.
    if (streetLight == 0)
        return;
    gGlows.AddTail(&glow);
    // Full up to 9.375 away, fading out evenly to nothing at 15.625.
    const float z = (rc.world_view * light.GetPos())[2];
    if (z < 15.625f) {
        // At a depth of 12.5 the factor is 3.125 / 6.25 = 0.5.
        const float f = z <= 9.375f ? 1.0f : (15.625f - z) / 6.25f;
        // Scaled from the stored colour and not from the light's present one, so the fading does
        // not build up from frame to frame.
        light.SetColour(VectorXYZ(float(colour.r) * f / 256.0f, float(colour.g) * f / 256.0f,
                                  float(colour.b) * f / 256.0f));
    }
    AddLight(light);
}

// ---------------------------------------------------------------------------
// Street signs

void StreetSignPart::Init(Object* obj)
{
    // A negative id marks the road as not looked up yet. Render does that once, when the sign is
    // first near enough to read.
    ri.Invalidate();
    obj->flags |= OBJF_DRAWSELF;
}

int StreetSignPart::Render(Object* obj, RenderContext* rcx)
{
    MDLFILE* mf = obj->mdlfile;
    if (mf == nullptr || obj->geom == nullptr || mf->nTextures <= 0 || rcx == nullptr)
        return 0;
    // Far enough that a smaller mip level would be used: no text is written.
    const MODEL* model = mf->GetModel(obj->geom->index);
    const Matrix world = obj->GetWorldMatrix();
    // The depth of the sign's centre less its radius stands for its nearest point.
    const float w = (rcx->world_cull * Vector(world.GetTrans()))[3] - obj->radius;
    // The exponent and the top four mantissa bits of a float make a cheap logarithm in sixteenths:
    // 1.0 gives 0, 1.5 gives 8 and 2.0 gives 16. The model's mipmapk shifts the result, and 16 is
    // one whole mip level.
    int level = int((std::bit_cast<u32>(w) >> 19) & 0xFFF) - 0x7F0;
    if (model != nullptr && model->NumMaterials() > 0)
        level += model->mtls[0].mipmapk;
    if (level >= 16)
        return 0;
    if (ri.id < 0) {
        // The road is found from the sign's position and its z axis, then kept in ri for later
        // frames.
        RoadSeg* seg = FindRoadSeg(world.GetTrans(), VectorDir(world.z[0], world.z[1], world.z[2]));
        if (seg == nullptr) {
            obj->flags &= ~OBJF_DRAWSELF;   // no street here: never asked again
            return 0;
        }
        ri = seg;
    }
    char name[256];
    GetRoadName(name, ri);
    return DrawSignWithText(obj, rcx, name, true);
}

namespace {

// The scene's test: depth greater or equal, no alpha test.
constexpr u64 kSceneTest = 0x50000;

}  // namespace

int DrawSignWithText(Object* obj, RenderContext* rcx, const char* text, bool fit)
{
    MDLFILE* mf = obj->mdlfile;
    if (mf == nullptr || mf->nTextures <= 0 || rcx == nullptr)
        return 0;
    Texture* tex = mf->GetTexture(0);
    // The texture is held while it is written and drawn from, and there is no return between here
    // and the Release below.
    if (!tex->Hold())
        return 0;
    // The text goes into the model's first texture, which every sign of the
    // model shares: each writes its own just before it is drawn.
    Font& font = StreetSignFont();
    Render2D r;
    r.Open(therenderer);
    // From here until the draw buffer is set back, drawing goes into the texture and not onto the
    // screen.
    r.SetDraw(static_cast<Surface&>(*tex), false);
    r.SetZBuffer(Platform::GetZBuffer(), false, false);
    // With fit the text is centred or squeezed to the texture's width; without it, the text starts
    // at the left edge at full size.
    const SignText place = fit ? FitSignText(font.Len2(text), tex->width) : SignText{0, 1.0f};
    // All signs share one font, so a squeeze set for a long name must be cleared again for the
    // next short one.
    if (place.scale < 1.0f)
        font.SetMat(Matrix2{place.scale, 0.0f, 0.0f, 1.0f});
    else
        font.ClearMat();
    r.SetColour(Colour(0x80, 0x80, 0x80, 0x80));
    font.Print(r, float(place.x), 0.0f, 16777215.0f, text, -1);
    r.SetDraw(Platform::GetDrawBuffer(), false);
    r.SetZBuffer(Platform::GetZBuffer(), false, true);
    // The glyphs leave their own test in force (alpha above 0, depth always
    // passing), while the models drawn after them, the sign first, take the
    // scene's as they find it: depth greater or equal, no alpha test.
    r.SetRegister(GS_TEST_1, kSceneTest);
    // Closed before the model is drawn, so that the text is in the texture by the time the sign
    // uses it.
    r.Close(therenderer);
    // The flag is off during Draw because it would send the sign back into its own render handler.
    // It goes on again for the next frame.
    obj->flags &= ~OBJF_DRAWSELF;
    Draw(*rcx, obj, obj->GetWorldMatrix());
    obj->flags |= OBJF_DRAWSELF;
    tex->Release();
    // The same texture holds another text at the next sign, so the renderer must not take it as
    // still current.
    therenderer.ClearTexture();
    return 1;
}

// ---------------------------------------------------------------------------
// Freeway signs

intptr_t FreewaySign::_mh(Object* obj, OBJMESSAGE msg, void* data)
{
    if (msg == OM_CREATE)
        return NewObjectReply<FreewaySign>(_mh);
    FreewaySign* self = static_cast<FreewaySign*>(obj);
    switch (msg) {
    case OM_INIT: {
        // A placeholder just asks for the real object, and the cast pointer is not used until the
        // type is known to be real.
        if (obj->type == OBJT_PLACEHOLDER) {
            obj->SendMessage(OM_CREATE, data);
            return 0;
        }
        self->params = static_cast<FreewaySign_params*>(data);
        // The block holds the text's offset in the model file: it is read
        // here, and the block is left as it is for the model's other signs.
        self->text = nullptr;
        MDLFILE* mf = obj->mdlfile;
        const u32 size = ModelFileSize(mf);
        const u8* base = mf != nullptr ? reinterpret_cast<const u8*>(mf->header.get()) : nullptr;
        if (self->params != nullptr && base != nullptr) {
            const u32 at = self->params->text;
            // The offset is used when it is not 0, lies inside the file and has a terminating zero
            // before the file's end. With a size of 1000 and an offset of 990, ten bytes are
            // searched. The text stays in the model file, so the sign does not free it.
            if (at != 0 && at < size && std::memchr(base + at, 0, size - at) != nullptr)
                self->text = reinterpret_cast<const char*>(base + at);
        }
        // A sign without text is left to be drawn as a plain model.
        if (self->text != nullptr)
            obj->flags |= OBJF_DRAWSELF;
        return 0;
    }
    case OM_RENDER:
        return self->text != nullptr ? DrawSignWithText(obj, static_cast<RenderContext*>(data), self->text, false) : 0;
    case OM_DIE:
        delete self;
        return -1;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// The handlers

namespace {

// Bits that are combined into a class's PARTS. PART_FREEWAY adds no part of its own; it just sets
// the flag passed to StopLightPart::WasDrawn.
enum : int
{
    PART_STOPLIGHT = 1,
    PART_STREETLIGHT = 2,
    PART_SIGN = 4,
    PART_FREEWAY = 8,
};

// One handler for every mix of parts. The tests must be if constexpr, because a class lacks the
// bases of the parts it does not have and the casts would not compile.
template <class T, int PARTS>
intptr_t PropMessage(Object* obj, OBJMESSAGE msg, void* data)
{
    if (msg == OM_CREATE)
        return NewObjectReply<T>(T::_mh);
    T* self = static_cast<T*>(obj);
    switch (msg) {
    case OM_INIT: {
        if (obj->type == OBJT_PLACEHOLDER) {
            obj->SendMessage(OM_CREATE, data);
            return 0;
        }
        const ExteriorSpecific_params* params = static_cast<const ExteriorSpecific_params*>(data);
        if constexpr ((PARTS & PART_STOPLIGHT) != 0)
            static_cast<StopLightPart*>(self)->Init(obj);
        if constexpr ((PARTS & PART_STREETLIGHT) != 0)
            static_cast<StreetLightPart*>(self)->Init(obj, params);
        if constexpr ((PARTS & PART_SIGN) != 0)
            static_cast<StreetSignPart*>(self)->Init(obj);
        self->strength = PropStrength(params);
        return 0;
    }
    case OM_TIMER:
        if constexpr ((PARTS & PART_STOPLIGHT) != 0)
            static_cast<StopLightPart*>(self)->Timer(obj);
        return 0;
    case OM_COLLISION:
        // A collision is turned into hit points first, whereas OM_DAMAGE brings its points as a
        // number in the data pointer.
        self->DamageableObject::Damage(GetHitPoints(obj, static_cast<CollisionRecord*>(data)));
        return 0;
    case OM_DAMAGE:
        return self->DamageableObject::Damage(int(reinterpret_cast<intptr_t>(data))) ? 1 : 0;
    case OM_WASDRAWN:
        if constexpr ((PARTS & PART_STOPLIGHT) != 0)
            static_cast<StopLightPart*>(self)->WasDrawn(obj, (PARTS & PART_FREEWAY) != 0);
        if constexpr ((PARTS & PART_STREETLIGHT) != 0)
            static_cast<StreetLightPart*>(self)->WasDrawn(obj);
        return 0;
    case OM_RENDER:
        if constexpr ((PARTS & PART_SIGN) != 0)
            return static_cast<StreetSignPart*>(self)->Render(obj, static_cast<RenderContext*>(data));
        return 0;
    case OM_DIE:
        // The traffic light sets its timer again on each run, so one is usually pending; left
        // alone, it would fire on a deleted object.
        if constexpr ((PARTS & PART_STOPLIGHT) != 0)
            world.StopTimer(obj);
        delete self;
        return -1;
    default:
        return 0;
    }
}

}  // namespace

intptr_t FreewayStopLight::_mh(Object* o, OBJMESSAGE m, void* d)
{
    return PropMessage<FreewayStopLight, PART_STOPLIGHT | PART_FREEWAY>(o, m, d);
}
intptr_t StopLight::_mh(Object* o, OBJMESSAGE m, void* d) { return PropMessage<StopLight, PART_STOPLIGHT>(o, m, d); }
intptr_t StreetLight::_mh(Object* o, OBJMESSAGE m, void* d) { return PropMessage<StreetLight, PART_STREETLIGHT>(o, m, d); }
intptr_t StopLightStreetLight::_mh(Object* o, OBJMESSAGE m, void* d)
{
    return PropMessage<StopLightStreetLight, PART_STOPLIGHT | PART_STREETLIGHT>(o, m, d);
}
intptr_t StreetSign::_mh(Object* o, OBJMESSAGE m, void* d) { return PropMessage<StreetSign, PART_SIGN>(o, m, d); }
intptr_t StopLightStreetSign::_mh(Object* o, OBJMESSAGE m, void* d)
{
    return PropMessage<StopLightStreetSign, PART_STOPLIGHT | PART_SIGN>(o, m, d);
}
intptr_t StreetLightStreetSign::_mh(Object* o, OBJMESSAGE m, void* d)
{
    return PropMessage<StreetLightStreetSign, PART_STREETLIGHT | PART_SIGN>(o, m, d);
}
intptr_t StopLightStreetLightStreetSign::_mh(Object* o, OBJMESSAGE m, void* d)
{
    return PropMessage<StopLightStreetLightStreetSign, PART_STOPLIGHT | PART_STREETLIGHT | PART_SIGN>(o, m, d);
}

// Entries 1 to 7 match the part bits: 3 is traffic plus street light, 5 traffic light plus sign, 7
// all three. Entry 0 is the freeway traffic light. The order must stay in step with the type
// numbers.
const OBJMESSAGEHANDLER mhExteriorSpecific[EXTTYPES] = {
    FreewayStopLight::_mh,     StopLight::_mh,           StreetLight::_mh,           StopLightStreetLight::_mh,
    StreetSign::_mh,           StopLightStreetSign::_mh, StreetLightStreetSign::_mh, StopLightStreetLightStreetSign::_mh,
};

// ---------------------------------------------------------------------------
// Text

Font* g_pfontStreetSign = nullptr;

Font& StreetSignFont()
{
    // The font is built on the first call and not at start-up. A font already set in the pointer
    // is used as it is.
    if (g_pfontStreetSign == nullptr) {
        static Font font(Font_StreetSign);
        g_pfontStreetSign = &font;
    }
    return *g_pfontStreetSign;
}

SignText FitSignText(int w, int W)
{
    // Keeps 4 texels free on either side. In a width of 128, a text of 100 starts at 14 unscaled,
    // while one of 240 starts at 4 with scale 0.5.
    if (w > W - 8)
        return SignText{4, float(W - 8) / float(w)};
    return SignText{(W - w) / 2, 1.0f};
}

void GetRoadName(char* out, const RoadInfo& road)
{
    int len = 0;
    // Names are copied by length and the zero is added at the end. The caller's buffer must hold
    // the name, a space, the suffix and that zero, as no size is checked here.
    const char* name = world.GetRoadName(len, road.id);
    if (name != nullptr)
        std::memcpy(out, name, size_t(len));
    else
        len = 0;
    if (road.type != nullptr) {
        int slen = 0;
        const char* suffix = world.GetRoadName(slen, road.type->abbrev);
        if (suffix != nullptr) {
            // "Main" and "St" give seven characters, with the zero at index 7. If the name is
            // missing, the result starts with this space.
            out[len++] = ' ';
            std::memcpy(out + len, suffix, size_t(slen));
            len += slen;
        }
    }
    out[len] = 0;
}

namespace {


constexpr u64 GIF_AD = 0xE;

// Texture coordinates have four fraction bits, and the added 8 is half a texel, which aims at the
// texel's centre: u = 10 gives 168. V goes in from bit 16.
u64 UV(int u, int v) { return u64(u32(16 * u + 8) & 0xFFFF) | (u64(u32(16 * v + 8) & 0xFFFF) << 16); }

u64 XYZ2(const Vector& P)
{
    // The perspective divide happens here, so P[3] must not be 0. X and Y are moved by 2048 and
    // get four fraction bits: 100.5 after the divide gives 2148.5 * 16 = 34376.
    const float iw = 1.0f / P[3];
    const u32 X = u32(int((P[0] * iw + 2048.0f) * 16.0f)) & 0xFFFF;
    const u32 Y = u32(int((P[1] * iw + 2048.0f) * 16.0f)) & 0xFFFF;
    const u32 Z = u32(s32(P[2] * iw));
    return u64(X) | (u64(Y) << 16) | (u64(Z) << 32);
}

}  // namespace

void FontPrint3D(Font& font, Render2D& r, const Matrix& m, const char* str, int n)
{
    FONTFILE* ff = font.ff;
    if (r.texture != ff)
        r.SetTexture(ff, TEXMODE_MODULATE);
    r.texture = ff;
    r.texmode = TEXMODE_MODULATE;
    r.prim_reg |= PRIM_TME | PRIM_FST;
    r.update_flags |= 0x80008;
    const float h = float(ff->fontheight);
    // The matrix must already lead to screen space before the divide. Corners are then sums of m.w
    // or B and a multiple of m.x, without a full transform for each.
    const Vector B = m.w + m.y * h;   // the start of the text's bottom edge
    float pen = 0.0f;
    for (int taken = 0; (n < 0 || taken < n) && str[taken] != 0; taken++) {
        const int c = static_cast<signed char>(str[taken]);
        // Skipped characters still count towards n. Bytes from 128 up are negative here because of
        // the signed cast.
        if (c < ff->fChar || c >= ff->fChar + ff->nChars)
            continue;   // no glyph: no quad, the pen stays
        const UVCHAR& g = ff->Glyph(c - ff->fChar);
        if (r.p == nullptr)
            return;
        r.prim_reg |= PRIM_TRISTRIP;
        // The first two words are kept free for the tag, which is filled in last, when the length
        // is known.
        r.tag = r.p;
        u64* q = r.p + 2;
        // Pending state goes ahead of the quad so that the quad is drawn with it. Clearing the low
        // bits keeps it from being sent again with the next glyph.
        if (r.update_flags & 0xFFFF) {
            q = r._SetState(q, r.update_flags & 0xFFFF, false);
            r.update_flags &= 0xFFFF0000;
        }
        // k shifts the glyph, w is its width and s moves the pen on: with the pen at 20 and k = 1,
        // w = 8, s = 10, the quad spans 21 to 29 and the pen goes to 30.
        const float x0 = pen + float(g.k), x1 = x0 + float(g.w);
        const int fh = ff->fontheight;
        const struct
        {
            float x;
            bool bottom;
            int u, v;
        } corners[4] = {{x0, false, g.u, g.v}, {x0, true, g.u, g.v + fh}, {x1, false, g.u + g.w, g.v},
                        {x1, true, g.u + g.w, g.v + fh}};
        for (const auto& k : corners) {
            const Vector P = (k.bottom ? B : m.w) + m.x * k.x;
            // The UV must come before the position, since writing XYZ2 sends the vertex off with
            // the values set so far.
            q[0] = UV(k.u, k.v);
            q[1] = GS_UV;
            q[2] = XYZ2(P);
            q[3] = GS_XYZ2;
            q += 4;
        }
        // Counts pairs of words without the tag. Four corners of four words plus the tag make 18
        // words, so 18 / 2 - 1 = 8.
        const u64 nloop = u64((q - r.tag) / 2 - 1);
        // The tag also carries the primitive setting, which starts a new strip, so neighbouring
        // glyphs are not joined by stray triangles.
        r.tag[0] = nloop | (1ull << 15) | (1ull << 46) | (u64(r.prim_reg) << 47) | (1ull << 60);
        r.tag[1] = GIF_AD;
        // Clears the primitive type so that the next user can OR in its own.
        r.prim_reg &= ~7u;
        r.p = q;
        pen += float(g.s);
    }
}
