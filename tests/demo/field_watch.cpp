#include "tests/demo/field_watch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <span>
#include <tuple>

#include "ee/console_out.h"

#include "ZevEngine2/Collision.h"
#include "ZevEngine2/EntTypes.h"
#include "ZevEngine2/PS2/Font.h"
#include "ZevEngine2/PS2/Render2D.h"
#include "ZevEngine2/World.h"
#include "game/BadGuyAnims.h"
#include "game/Backdrop.h"
#include "game/Bystander.h"
#include "game/Camera.h"
#include "game/GameFlow.h"
#include "game/Guy.h"
#include "game/HUD.h"
#include "game/MAIN.h"
#include "game/PlayerAnim.h"
#include "game/QuadTree.h"
#include "game/Vehicle.h"
#include "game/userintf.h"

namespace demo_test {

const std::vector<std::string> kRules = {"above", "below", "offcity", "overlap", "eye-inside", "eye-outside",
                                         "sunset", "texts", "shadow", "sign", "glyph", "error", "sky-in-room",
                                         "flicker"};

namespace {

// The highest a body is thrown: the blast's push of 0.0465667 a field
// straight up against the fall of 0.000851562 a field each field rises
// 0.0465667^2 / (2 x 0.000851562) = 1.27 units, above the sprinting jump's
// 0.20 and the car's knock of 0.40.  A car is thrown by nothing harder than
// a blast, and jumps off a crest no higher.
constexpr float kCharAbove = 1.3f;
constexpr float kCarAbove = 1.3f;
// Feet and wheels follow the ground; a body sunk this far is in it.
constexpr float kBelow = 0.25f;
// Two cars' or two walkers' boxes crossing by less than this (6 cm at the
// city's scale, a car being 0.58 wide and a walker's box 0.16 deep) are two
// bodies pressed together where they touch, as a contact leaves them for a
// few ticks (the walkers' pop-out leaves pushes too small to see), not one
// inside the other.
constexpr float kTouchDepth = 0.02f;
// A body is 0.16 across: one whose middle stands this far inside a car's
// box is not beside the car but in it.
constexpr float kInCarDepth = 0.05f;
// A sky's glow is a sunset's when its red passes its blue by this much.
constexpr int kWarm = 40;
constexpr float kSin12 = 0.2079117f;
// Texts crossing by fewer pixels than this each way only touch.  The same
// text again up to kShadowReach pixels off is its shadow; the HUD drops a
// screen text's shadow 4 pixels right and down, and one lying further off
// than that reads smeared.
constexpr float kTouch = 2.0f;
constexpr float kShadowOffset = 4.0f;
constexpr float kShadowReach = 6.0f;
// A texel of a font shows when its alpha reaches this (of 0x80).
constexpr unsigned kInk = 16;
// A fault seen again within this many fields has held all along (a frame
// lasts up to four fields).
constexpr uint32_t kGap = 4;
// A fault reported is reported again only after it has been gone this long.
constexpr uint32_t kCleared = 60;

// The lines the game writes about a fault of its data or its drawing, by a
// piece of their text.
constexpr const char* kErrorLines[] = {
    "VU1: batch of",    "has no clip",           "has no node",         "cannot be opened",
    "cannot be read",   "is missing",            "Failed to create stream", "Unable to load bank",
    "no lighting set has coloured",
};

// The line with its numbers left out: one report for each kind of line.
std::string Kind(const std::string& line)
{
    std::string out;
    for (size_t i = 0; i < line.size(); i++)
        if (line[i] < '0' || line[i] > '9')
            out += line[i];
        else if (out.empty() || out.back() != '#')
            out += '#';
    return out;
}

FieldWatch* g_watch = nullptr;

std::string Fixed(float v, int places = 2)
{
    char s[32];
    std::snprintf(s, sizeof s, "%.*f", places, double(v));
    return s;
}

std::string Where(VectorPos p)
{
    return "(" + Fixed(p[0]) + ", " + Fixed(p[1]) + ", " + Fixed(p[2]) + ")";
}

std::string Name(const Object* o)
{
    const char* kind = o->type == OBJT_CHARACTER ? "character" : o->type == OBJT_VEHICLE ? "car" : "object";
    char s[64];
    std::snprintf(s, sizeof s, "%s %d", kind, o->id);
    return s;
}

// A key naming an object for as long as it lives.
std::string Key(const void* o)
{
    char s[32];
    std::snprintf(s, sizeof s, "%p", o);
    return s;
}

bool Hidden(const Object* o)
{
    for (; o != nullptr; o = o->parent)
        if (o->flags & (OBJF_HIDDEN | OBJF_DEAD))
            return true;
    return false;
}

VectorPos EyePos()
{
    return VectorPos(rc.view_world.w[0], rc.view_world.w[1], rc.view_world.w[2]);
}

// Not hidden, near the eye and inside the view.
bool InView(const Object* o)
{
    if (Hidden(o))
        return false;
    const VectorPos p = o->GetWorldPos();
    const VectorDir d = p - EyePos();
    return d.LengthSq() < kViewDistance * kViewDistance && rc.TestCull(p, std::max(o->radius, 0.5f)) == 0;
}

// An object's collision chain; none while the model file it is read from
// has no data (the watch also runs while a blocking load of a model file
// keeps the screen alive, before its block is fixed up).
const COLLISION* Collision(const Object* o)
{
    const uintptr_t c = reinterpret_cast<uintptr_t>(o->collision);
    if (c != 0 && c < 4096 && (o->mdlfile == nullptr || o->mdlfile->header == nullptr || o->mdlfile->collisions == nullptr))
        return nullptr;
    return o->GetCollision();
}

const CollBox* FirstBox(const Object* o)
{
    const COLLISION* c = Collision(o);
    for (; c != nullptr && !c->IsEnd(); c = c->Next())
        if (c->type == COLL_BOX)
            return reinterpret_cast<const CollBox*>(c);
    return nullptr;
}

// The point (in the chain's frame) inside one of its boxes or spheres, or
// its plane sets; a bounding volume counts only with what it bounds.
bool InsideChain(const COLLISION* c, VectorPos p, int depth = 0)
{
    for (; c != nullptr && !c->IsEnd(); c = c->Next()) {
        const COLLISION* nested = nullptr;
        bool in = false;
        if (c->type == COLL_BOX) {
            const CollBox* b = reinterpret_cast<const CollBox*>(c);
            in = b->box.IsInside(p);
            nested = b->child != 0 ? const_cast<CollBox*>(b)->Child() : nullptr;
        } else if (c->type == COLL_SPHERE) {
            const CollSphere* s = reinterpret_cast<const CollSphere*>(c);
            const VectorDir d = p - VectorPos(s->sphere[0], s->sphere[1], s->sphere[2]);
            in = d.LengthSq() < s->sphere[3] * s->sphere[3];
            nested = s->child != 0 ? const_cast<CollSphere*>(s)->Child() : nullptr;
        } else if (c->type == COLL_PLANES) {
            in = reinterpret_cast<const CollPlanes*>(c)->Test(p);
        }
        if (in && (nested == nullptr || (depth < 4 && InsideChain(nested, p, depth + 1))))
            return true;
    }
    return false;
}

// What the picture is cut at: the eye and nine points across the near
// plane's rectangle (its corners, the middles of its edges and its centre).
// A box the eye stands beside or backs onto is not seen into; one the
// rectangle reaches into shows cut open.
using Sight = std::array<VectorPos, 10>;

// The view drawn: the eye, its rows, and the picture's half width and half
// height a unit ahead (0 before a projection is set).
struct View
{
    VectorPos eye;
    VectorDir across, down, ahead;
    float tw = 0.0f, th = 0.0f;
};
View DrawnView()
{
    const Matrix& v = rc.view_world;
    const float zoom = rc.lastperspectivezoom > 0.0f ? rc.lastperspectivezoom : 1.0f;
    View view{EyePos(), VectorDir(v.x[0], v.x[1], v.x[2]), VectorDir(v.y[0], v.y[1], v.y[2]),
              VectorDir(v.z[0], v.z[1], v.z[2])};
    view.tw = rc.ax > 0.0f ? 1.0f / (rc.ax * zoom) : 0.0f;
    view.th = rc.ay2 > 0.0f ? 1.0f / (rc.ay2 * zoom) : 0.0f;
    return view;
}

Sight SightPoints()
{
    const View v = DrawnView();
    const float hw = rc.nearz * v.tw, hh = rc.nearz * v.th;
    Sight pts;
    pts[0] = v.eye;
    size_t n = 1;
    for (int i = -1; i <= 1; i++)
        for (int j = -1; j <= 1; j++)
            pts[n++] = v.eye + v.ahead * rc.nearz + v.across * (float(i) * hw) + v.down * (float(j) * hh);
    return pts;
}

// The object of `o`'s hierarchy whose collision holds one of the points, or
// null.
const Object* Holding(const Object* o, std::span<const VectorPos> sight, int depth = 0)
{
    if (o->flags & (OBJF_HIDDEN | OBJF_NOCOLLISION | OBJF_DEAD))
        return nullptr;
    if (const COLLISION* c = Collision(o)) {
        const Matrix inv = o->GetWorldMatrix().Inverse();
        for (const VectorPos& p : sight)
            if (InsideChain(c, inv * p))
                return o;
    }
    if ((o->flags & OBJF_CHILDCOLLISION) && depth < 6)
        for (const Object* k = o->child; k != nullptr; k = k->sibling)
            if (const Object* in = Holding(k, sight, depth + 1))
                return in;
    return nullptr;
}

// The thing whose face fills the whole picture: met within `depth` of the
// eye along the rays through the picture's corners and its middle (a board
// between the camera and the player, the camera pressed against it).
const Object* Filling(const Object* o, float depth)
{
    const View v = DrawnView();
    if (v.tw <= 0.0f || v.th <= 0.0f || rc.nearz <= 0.0f)
        return nullptr;
    const Object* met = nullptr;
    for (const auto& [i, j] : {std::pair{0, 0}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}}) {
        const VectorDir ray = v.ahead + v.across * (float(i) * v.tw) + v.down * (float(j) * v.th);
        std::array<VectorPos, 32> pts;
        size_t n = 0;
        for (float t = rc.nearz; t <= depth && n < pts.size(); t += 0.01f)
            pts[n++] = v.eye + ray * t;
        const Object* in = Holding(o, std::span<const VectorPos>(pts.data(), n));
        if (in == nullptr)
            return nullptr;
        met = in;
    }
    return met;
}

// The flying opponents: the game keeps them high above their arena.
bool Flies(const Object* o)
{
    static const OBJMESSAGEHANDLER demon = Name::Find("Demon"), dragon = Name::Find("Dragon");
    return o->messagehandler != nullptr && (o->messagehandler == demon || o->messagehandler == dragon);
}

// A character held by another object is where the game puts it: seated in
// a car while it lies within the car's collision box (a quarter unit round
// it, half a unit below), or carried.  One held by a car outside its box (on its roof,
// thrown off it) is watched as any other.
bool Seated(const Object* o)
{
    if (o->parent == nullptr)
        return false;
    const Object* root = o;
    while (root->parent != nullptr)
        root = root->parent;
    const CollBox* b = root->type == OBJT_VEHICLE ? FirstBox(root) : nullptr;
    if (b == nullptr)
        return true;
    // The seat puts the character's origin under the car's floor, up to
    // half a unit below its box (y points down).
    const VectorPos p = root->GetWorldMatrix().Inverse() * o->GetWorldPos();
    return Cuboid(b->box.min - VectorDir(0.25f, 0.25f, 0.25f), b->box.max + VectorDir(0.25f, 0.5f, 0.25f)).IsInside(p);
}

// How far the body of a character hanging from a car is drawn above the
// car's roof, less the character's own height (its box's, or a standing
// character's 0.62 without one): a body held at a door or in a seat is drawn
// by the car, and one drawn clear over its roof floats.  Its origin says
// nothing here: the door and the seat put it where the car's frame wants,
// and the body (its root, the hips) is what the player sees.  0 when it
// hangs from no car or has no body.
float OverCar(const Object* o)
{
    const Object* root = o->parent;
    while (root != nullptr && root->parent != nullptr)
        root = root->parent;
    const Guy* g = o->type == OBJT_CHARACTER ? static_cast<const Guy*>(o) : nullptr;
    const CollBox* car = root != nullptr && root->type == OBJT_VEHICLE ? FirstBox(root) : nullptr;
    if (g == nullptr || g->biproot == nullptr || car == nullptr)
        return 0.0f;
    const CollBox* own = FirstBox(o);
    const float height = own != nullptr ? own->box.max[1] - own->box.min[1] : 0.62f;
    const VectorPos hips = root->GetWorldMatrix().Inverse() * g->biproot->GetWorldPos();
    return std::max(0.0f, car->box.min[1] - hips[1] - height);
}

// A character's collision radius: half the diagonal of its collision box
// across the ground; one whose box lies on its limbs alone is pushed off
// others by its torso's box (sub-object 20), and one with neither has a
// standing character's (a box 0.16 wide and 0.12 deep).
float Reach(Object* o)
{
    const CollBox* b = FirstBox(o);
    if (Object* torso = b == nullptr ? o->FindSubObject(20) : nullptr)
        b = FirstBox(torso);
    if (b == nullptr)
        return 0.1f;
    const float sx = b->box.max[0] - b->box.min[0], sz = b->box.max[2] - b->box.min[2];
    return 0.5f * std::sqrt(sx * sx + sz * sz);
}

// Characters the game puts against others: one held in a paired move (a
// grapple, a throw, a human shield), one arrested, and a body down or killed.
constexpr unsigned kTogether = 0x100u | 0x10000000u | 0x20000000u | 0x40000000u;

// The player's foes in fights and shoot-outs: ids -150..-101.
bool Foe(const Object* o)
{
    return o->id >= -150 && o->id <= -101;
}

// A foe whose grapple has caught its victim and now throws him: the throw
// carries the two bodies through each other.
bool Throwing(const Object* o)
{
    using BA = BadGuyAnims;
    const u16 a = static_cast<const Guy*>(o)->mode2;
    return Foe(o) && a >= u16(BA::COMBAT_ATTACK_GRAPPLE_1_ANI) &&
           a <= u16(BA::COMBAT_ATTACK_GRAPPLE_6_ANI);
}

// The player shoving a walker out of his way as he runs: the shove pushes
// the two bodies together.
bool Shoving(const Object* o)
{
    const u16 a = static_cast<const Guy*>(o)->mode2;
    return o->id == -1 && (a == u16(PED_CHASE_SHOVE_LEFT_ANI) || a == u16(PED_CHASE_SHOVE_RIGHT_ANI));
}

// The player reeling from a foe's blow: the blow carried the two bodies
// together, and the recoil carries him back out (a blow traded as both
// close in leaves them 0.05 apart for a dozen fields).
bool ReelingFrom(const Object* o, const Object* foe)
{
    const u16 a = static_cast<const Guy*>(o)->mode2;
    return o->id == -1 && Foe(foe) && a >= u16(COMBAT_FIRST_RECOIL_ANI) && a <= u16(COMBAT_LAST_RECOIL_ANI);
}

// A walker the game has knocked down (thrown by a car or a blow, rolling,
// lying, getting up): his body lies where the knock left it, under a car's
// bumper as likely as anywhere.
bool KnockedDown(const Object* o)
{
    return o->messagehandler == &Bystander::Bystander_mh && static_cast<const Bystander*>(o)->Ragdoll();
}

// The solid boxes of a chain: a box that bounds a nested chain stands for
// the boxes in it (a car's box round its lower body, cabin and nose holds
// the gap over the bonnet, where another car's tail may ride).
void SolidBoxes(const COLLISION* c, std::vector<const CollBox*>& out, int depth = 0)
{
    for (; c != nullptr && !c->IsEnd(); c = c->Next())
        if (c->type == COLL_BOX) {
            const CollBox* b = reinterpret_cast<const CollBox*>(c);
            if (b->child == 0)
                out.push_back(b);
            else if (depth < 4)
                SolidBoxes(const_cast<CollBox*>(b)->Child(), out, depth + 1);
        }
}

// How deep the solid collision boxes of two cars cross: the deepest
// crossing of a box of one with a box of the other, 0 when none do.
float CarsDepth(const Object* a, const Object* b)
{
    if (FirstBox(a) == nullptr || FirstBox(b) == nullptr)
        return 0.0f;
    std::vector<const CollBox*> as, bs;
    SolidBoxes(Collision(a), as);
    SolidBoxes(Collision(b), bs);
    const Matrix ma = a->GetWorldMatrix(), mb = b->GetWorldMatrix();
    float deepest = 0.0f;
    for (const CollBox* ba : as)
        for (const CollBox* bb : bs)
            deepest = std::max(deepest, BoxesDepth(ma, ba, mb, bb));
    return deepest;
}

// How deep a character's body stands inside a car's solid boxes: at its
// knees, hips and chest (kBody above its origin), the least distance across
// the ground from the point to a side of a box holding it (a body stands
// through a box's whole height), the deepest of the three; 0 when no box
// holds any.
float InsideCarDepth(const Object* person, const Object* car)
{
    constexpr float kBody[] = {0.15f, 0.3f, 0.45f};
    std::vector<const CollBox*> boxes;
    SolidBoxes(Collision(car), boxes);
    const Matrix inv = car->GetWorldMatrix().Inverse();
    float deepest = 0.0f;
    for (float up : kBody) {
        const VectorPos p = inv * (person->GetWorldPos() - VectorDir(0.0f, up, 0.0f));
        for (const CollBox* b : boxes) {
            if (p[1] < b->box.min[1] || p[1] > b->box.max[1])
                continue;
            float depth = 1e9f;
            for (int k : {0, 2})
                depth = std::min({depth, p[k] - b->box.min[k], b->box.max[k] - p[k]});
            deepest = std::max(deepest, depth);
        }
    }
    return deepest;
}

// The alpha of a texel of a font's image (4- and 8-bit, palette first).
unsigned TexelAlpha(const FONTFILE& ff, int u, int v)
{
    const u8* data = static_cast<const u8*>(ff.data.get());
    const u8* pixels = data + 4 * size_t(ff.clutsize);
    const size_t n = size_t(v) * ff.width + size_t(u);
    int index;
    int slot;
    if (ff.clutsize == 256) {
        index = pixels[n];
        slot = Render2D_raw::ClutSwizzle(index);
    } else {
        index = (pixels[n / 2] >> (n & 1 ? 4 : 0)) & 15;
        slot = index;
    }
    return data[4 * size_t(slot) + 3];
}

// Whether a glyph's quad shows anything.  Drawn to scale its texels are
// read at their centres; scaled (through the font's matrix) its filtered
// texture is read up to the texel column after the glyph's own and the row
// below it, which show at half strength in its last pixels.
bool Inked(const FONTFILE& ff, int g, bool scaled)
{
    static std::map<std::tuple<const FONTFILE*, int, bool>, bool> known;
    const auto at = known.find({&ff, g, scaled});
    if (at != known.end())
        return at->second;
    const UVCHAR& uv = ff.Glyph(g);
    bool ink = false;
    const int w = uv.w + (scaled ? 1 : 0), h = ff.fontheight + (scaled ? 1 : 0);
    for (int y = 0; y < h && !ink; y++)
        for (int x = 0; x < w && !ink; x++)
            if (uv.u + x < ff.width && uv.v + y < ff.height)
                ink = TexelAlpha(ff, uv.u + x, uv.v + y) / (x == uv.w || y == ff.fontheight ? 2 : 1) >= kInk;
    known[{&ff, g, scaled}] = ink;
    return ink;
}

// The characters a text shows, its control codes and their data left out.
std::string Shown(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        const u8 c = u8(s[i]);
        if (c > 20)
            out += char(c);
        else if (c == 1)
            i += 3;
        else if (c == 2 || c == 3 || c == 4 || c == 7 || c == 18)
            i += 1;
        else if (c == 14)
            i += 2;
    }
    return out;
}


// FIELD_WATCH_DUMP=N: every Nth field, what the watch reads (the eye, the
// characters, cars and objects, the room), to trace a report.
void Dump(std::FILE* log_, uint32_t field)
{
    static const int every = std::getenv("FIELD_WATCH_DUMP") ? std::atoi(std::getenv("FIELD_WATCH_DUMP")) : 0;
    if (every <= 0 || field % uint32_t(every) != 0)
        return;
    static bool fonts = false;
    if (!fonts) {
        fonts = true;
        const FONTFILE* all[] = {&Arial, &Font_GUI_text, &Font_GUI_heading, &Font_HelveticaBlack, &Font_StreetSign,
                                 &Font_UI_Large, &Font_UI_Medium, &Font_UI_Small, &Font_LicPlate};
        for (const FONTFILE* ff : all) {
            std::fprintf(log_, "font fchar %d n %d h %d space", ff->fChar, ff->nChars, ff->fontheight);
            for (int g = 0; g < 3; g++)
                std::fprintf(log_, " [%d: u %d v %d w %d s %d ink %d]", g, ff->Glyph(g).u, ff->Glyph(g).v,
                             ff->Glyph(g).w, ff->Glyph(g).s, Inked(*ff, g, true));
            std::fputc('\n', log_);
        }
    }
    const GameController* gc = g_pgcTest;
    const Matrix& v = rc.view_world;
    std::fprintf(log_, "dump field=%u eye %.2f %.2f %.2f interior %d cine %d mode %d camera %d\n", field, v.w[0],
                 v.w[1], v.w[2], gc ? int(gc->bInterior) : -1, gc ? int(gc->bCinematic) : -1, int(world.mode),
                 cam != nullptr ? int(cam->mode) : -1);
    auto one = [&](const char* kind, Object* o) {
        const VectorPos p = o->GetWorldPos();
        const CollBox* b = FirstBox(o);
        std::fprintf(log_, "  %s id %d flags %x parent %d view %d pos %.2f %.2f %.2f", kind, o->id, o->flags,
                     o->parent != nullptr, InView(o), p[0], p[1], p[2]);
        if (b)
            std::fprintf(log_, " box %.2f %.2f %.2f .. %.2f %.2f %.2f", b->box.min[0], b->box.min[1], b->box.min[2],
                         b->box.max[0], b->box.max[1], b->box.max[2]);
        if (o->type == OBJT_CHARACTER) {
            const Guy* g = static_cast<Guy*>(o);
            std::fprintf(log_, " mode2 %d", int(g->mode2));
            if (g->biproot != nullptr) {
                const VectorPos r = g->biproot->GetWorldPos();
                std::fprintf(log_, " root %.2f %.2f %.2f", r[0], r[1], r[2]);
            }
        }
        std::fputc('\n', log_);
    };
    for (ObjectLink* l = world.pedlist.Head(); !l->IsEOList(); l = l->Next())
        if (l->data != nullptr)
            one("ped", l->data);
    for (ObjectLink* l = world.vehlist.Head(); !l->IsEOList(); l = l->Next())
        if (l->data != nullptr)
            one("veh", l->data);
    for (ObjectLink* l = world.objectlist.Head(); !l->IsEOList(); l = l->Next())
        if (l->data != nullptr && l->data->type != OBJT_VEHICLE && l->data->type != OBJT_PARTICLE)
        {
            const CollBox* cb = FirstBox(l->data);
            const Cuboid raw = l->data->GetRawBox();
            std::fprintf(log_,
                         "  obj type %d id %d flags %x parent %d view %d coll %d pos %.2f %.2f %.2f r %.2f raw %.2f %.2f "
                         "%.2f .. %.2f %.2f %.2f",
                         int(l->data->type), l->data->id, l->data->flags, l->data->parent != nullptr, InView(l->data),
                         l->data->GetCollision() != nullptr, l->data->GetWorldPos()[0], l->data->GetWorldPos()[1],
                         l->data->GetWorldPos()[2], l->data->radius, raw.min[0], raw.min[1], raw.min[2], raw.max[0],
                         raw.max[1], raw.max[2]);
            if (cb != nullptr)
                std::fprintf(log_, " box %.2f %.2f %.2f .. %.2f %.2f %.2f", cb->box.min[0], cb->box.min[1],
                             cb->box.min[2], cb->box.max[0], cb->box.max[1], cb->box.max[2]);
            std::fputc('\n', log_);
        }
    if (gc != nullptr && gc->rcoIntExtSetup.p != nullptr) {
        Object* set = gc->rcoIntExtSetup.p;
        const Cuboid b = set->GetBox();
        std::fprintf(log_, "  set box %.2f %.2f %.2f .. %.2f %.2f %.2f\n", b.min[0], b.min[1], b.min[2], b.max[0],
                     b.max[1], b.max[2]);
        for (Object* c = set->child; c != nullptr; c = c->sibling) {
            const Cuboid bb = c->GetBox();
            std::fprintf(log_, "   child type %d id %d flags %x coll %d geom %d box %.2f %.2f %.2f .. %.2f %.2f %.2f\n",
                         int(c->type), c->id, c->flags, c->GetCollision() != nullptr, c->geom != nullptr,
                         bb.min[0], bb.min[1], bb.min[2], bb.max[0], bb.max[1], bb.max[2]);
        }
    }
}

// The points counter's number, or a score on its flight to the counter
// (the HUD prints both as three digits in its bold font).
bool PointsText(const Font& font, const char* string)
{
    if (&font != g_pfontHelveticaB)
        return false;
    char number[16];
    std::snprintf(number, sizeof number, "%03d", hudPoints.nPoints);
    if (std::strcmp(string, number) == 0)
        return true;
    // A score flies for the HUD's first 30 frames, then waits on the counter.
    constexpr int kFlightFrames = 30;
    const int scores = std::min<int>(hudPoints.nNewPoints, int(std::size(hudPoints.newPoints)));
    for (int i = 0; i < scores; i++) {
        const HUD_Points::Points& p = hudPoints.newPoints[i];
        std::snprintf(number, sizeof number, "%03d", std::abs(p.points));
        if (world.time - p.startTime < kFlightFrames && std::strcmp(string, number) == 0)
            return true;
    }
    return false;
}
}  // namespace

FieldWatch::FieldWatch(std::FILE* log) : log_(log)
{
    g_watch = this;
    Font::printtrace = &FieldWatch::Printed;
}

FieldWatch::~FieldWatch()
{
    if (g_watch == this) {
        g_watch = nullptr;
        Font::printtrace = nullptr;
    }
}

void FieldWatch::Printed(const Font& font, const char* string, int len, uint32_t rgbaq, float x0, float y0,
                         float x1, float y1)
{
    if (g_watch == nullptr || string == nullptr)
        return;
    const std::string text = len < 0 ? std::string(string) : std::string(string, strnlen(string, size_t(len)));
    g_watch->texts_[frame].push_back(Text{&font, text, string, (font.flags & FONT_MATRIX) != 0,
                                          PointsText(font, text.c_str()), rgbaq >> 24, x0, y0, x1, y1});
}

void FieldWatch::Begin()
{
    console::ClearConsoleText();
    partial_.clear();
    NewRow();
}

void FieldWatch::NewRow()
{
    held_.clear();
    texts_.clear();
    // The view the last row was drawn from stands until the new row draws
    // its first frame (its step loads its set-up and scene first, the main
    // loop not running): judged as the new row's, it would put the new
    // room's eye where the last row's street or room left it.  It is held
    // as a loading screen's view is: a camera that stands still is judged
    // again soon after.
    std::memcpy(loadView_, &rc.view_world, sizeof loadView_);
    loadField_ = field_;
    loadViewHeld_ = true;
}

void FieldWatch::Report(const std::string& rule, const std::string& what)
{
    std::fprintf(log_, "watch %s field=%u %s\n", rule.c_str(), field_, what.c_str());
    std::fflush(log_);
}

void FieldWatch::Holds(const std::string& rule, const std::string& key, int fields, const std::string& what)
{
    Held& h = held_.try_emplace(rule + " " + key, Held{field_, field_, false}).first->second;
    if (h.last + kGap < field_) {
        h.since = field_;
        h.reported = h.reported && h.last + kCleared >= field_;
    }
    h.last = field_;
    if (!h.reported && field_ + 1 - h.since >= uint32_t(fields)) {
        h.reported = true;
        Report(rule, what);
    }
}

void FieldWatch::Field(uint32_t field)
{
    field_ = field;
    Dump(log_, field);
    Lines();
    const GameController* gc = g_pgcTest;
    // The pictures of a loading screen or a paused world show none of it,
    // nor do those after the loading screen until a camera first looks at
    // the world again: a scene's step makes its cast and cars at one spot
    // while the loading picture stays up for the scene's file and sound, and
    // the scene stands them on their marks before its first picture (a
    // camera that stands still through a loading is judged again soon after;
    // before any camera has looked, the view is the one a row starts with).
    constexpr uint32_t kLoadingPictureFields = 60;
    float view[16];
    static_assert(sizeof view == sizeof rc.view_world);
    std::memcpy(view, &rc.view_world, sizeof view);
    if (gc != nullptr && gc->iUILoading) {
        std::memcpy(loadView_, view, sizeof view);
        loadField_ = field;
        loadViewHeld_ = true;
    } else if (loadViewHeld_ &&
               (std::memcmp(loadView_, view, sizeof view) != 0 || field > loadField_ + kLoadingPictureFields)) {
        loadViewHeld_ = false;
    }
    const bool neverViewed = std::memcmp(kRowStartView, view, sizeof view) == 0;
    // A file loaded while play runs shows the loading picture (the loading
    // callback draws it in place of the world) without the loading screen
    // being started: a scene's step making its cast loads the scene's file
    // so, for as long as the disc takes.
    // Nor while a tick's frame calls or timers are still running (a step
    // that loads or waits there lets fields pass): the picture up is the
    // last one drawn, and the world is judged as drawn, with its contacts
    // taken, not halfway through a tick its collisions have yet to follow.
    const bool midTick = world.framecalllist.cursor != nullptr || world.timerlist.cursor != nullptr;
    const bool world_shown = gc != nullptr && !midTick && !gc->iUILoading && !UI.isLoading &&
                             world.mode != WORLD_MODE_PAUSED_NODRAW &&
                             world.mode != WORLD_MODE_SHELL && !loadViewHeld_ && !neverViewed;
    if (world_shown) {
        Bodies();
        Eye();
        Sky();
        Sign();
    }
    // The texts of every frame drawn whole by now.
    while (!texts_.empty() && texts_.begin()->first < frame) {
        Texts(texts_.begin()->second);
        texts_.erase(texts_.begin());
    }
    if (field % 256 == 0)
        std::erase_if(held_, [&](const auto& h) { return h.second.last + kCleared < field_; });
}

void FieldWatch::Bodies()
{
    const GameController* gc = g_pgcTest;
    const bool interior = gc->bInterior;
    // Every character and car of the world, those of a scene among them;
    // one seated in a car is part of it.
    std::vector<Object*> people, cars;
    for (ObjectLink* l = world.objectlist.Head(); !l->IsEOList(); l = l->Next()) {
        Object* o = l->data;
        if (o != nullptr && o->type == OBJT_CHARACTER && o->parent != nullptr && InView(o)) {
            const float over = OverCar(o);
            if (over > 0.0f)
                Holds("above", Key(o), kBodyFields,
                      Name(o) + " at " + Where(o->GetWorldPos()) + " hangs from a car with its body " +
                          Fixed(over) + " clear above the roof");
        }
        if (o == nullptr || (o->type != OBJT_CHARACTER && o->type != OBJT_VEHICLE) || Seated(o) ||
            (o->type == OBJT_VEHICLE && o->parent != nullptr) || !InView(o))
            continue;
        (o->type == OBJT_CHARACTER ? people : cars).push_back(o);
    }
    // The city's ground is known where its window has loaded.
    const bool loaded = interior || world.CompleteAt(EyePos());

    auto ground = [&](Object* o, bool car) {
        const VectorPos p = o->GetWorldPos();
        const float g = interior ? gc->fInteriorHeight : world.GroundHeight(p, nullptr, nullptr);
        if (!interior && g >= 0.0f) {
            const Grid* cell = world.quadtree != nullptr ? world.quadtree->LoadedGrid(p) : nullptr;
            if (!loaded || (cell != nullptr && !cell->Complete()))
                return;
            Holds("offcity", Key(o), kBodyFields, Name(o) + " at " + Where(p) + " stands on no ground of the city");
            return;
        }
        const float above = g - p[1];
        if (above > (car ? kCarAbove : kCharAbove) && !Flies(o))
            Holds("above", Key(o), kBodyFields,
                  Name(o) + " at " + Where(p) + " is " + Fixed(above) + " above the ground");
        // One held by a car has its origin where the car's seat or door
        // puts it, below the floor.
        else if (above < -kBelow && o->parent == nullptr)
            Holds("below", Key(o), kBodyFields,
                  Name(o) + " at " + Where(p) + " is " + Fixed(-above) + " under the ground");
    };
    for (Object* o : people)
        ground(o, false);
    for (Object* o : cars)
        ground(o, true);

    for (size_t i = 0; i < people.size(); i++)
        for (size_t j = i + 1; j < people.size(); j++) {
            Object* a = people[i];
            Object* b = people[j];
            const VectorPos pa = a->GetWorldPos(), pb = b->GetWorldPos();
            const float dx = pa[0] - pb[0], dz = pa[2] - pb[2];
            const float reach = Reach(a) + Reach(b);
            // The flying opponents share one orbit and swoop at one point,
            // by the player: they pass through each other in the air, the
            // player their only contact.
            if (((a->flags | b->flags) & kTogether) || Throwing(a) || Throwing(b) || Shoving(a) || Shoving(b) ||
                ReelingFrom(a, b) || ReelingFrom(b, a) || (Flies(a) && Flies(b)) || std::fabs(pa[1] - pb[1]) > 0.5f ||
                dx * dx + dz * dz >= reach * reach)
                continue;
            // Two with boxes of their own (the walkers) meet only where the
            // boxes do, measured as two cars' are.
            const bool boxed = FirstBox(a) != nullptr && FirstBox(b) != nullptr;
            const float depth = boxed ? CarsDepth(a, b) : 0.0f;
            if (boxed && depth < kTouchDepth)
                continue;
            Holds("overlap", Key(a) + Key(b), kBodyFields,
                  Name(a) + " and " + Name(b) + " stand " + Fixed(std::sqrt(dx * dx + dz * dz)) + " apart at " +
                      Where(pa) + (boxed ? ", their boxes " + Fixed(depth, 3) + " deep" : ""));
        }
    // A character not held by anything, standing inside a car: the car
    // drove through him, or he was made inside it.
    for (Object* a : people)
        if (a->parent == nullptr && !(a->flags & kTogether) && !Flies(a) && !KnockedDown(a))
            for (Object* car : cars)
                if (const float depth = InsideCarDepth(a, car); depth >= kInCarDepth)
                    Holds("overlap", Key(a) + Key(car), kBodyFields,
                          Name(a) + " stands inside " + Name(car) + ", " + Fixed(depth, 3) + " deep, at " +
                              Where(a->GetWorldPos()));
    for (size_t i = 0; i < cars.size(); i++)
        for (size_t j = i + 1; j < cars.size(); j++)
            if (const float depth = CarsDepth(cars[i], cars[j]); depth >= kTouchDepth)
                Holds("overlap", Key(cars[i]) + Key(cars[j]), kBodyFields,
                      Name(cars[i]) + " and " + Name(cars[j]) + " lie across each other, " + Fixed(depth, 3) +
                          " deep, at " + Where(cars[i]->GetWorldPos()));
}

void FieldWatch::Eye()
{
    const VectorPos eye = EyePos();
    // No frame drawn yet.
    if (eye[0] == 0.0f && eye[1] == 0.0f && eye[2] == 0.0f)
        return;
    const Sight sight = SightPoints();
    for (ObjectLink* l = world.objectlist.Head(); !l->IsEOList(); l = l->Next()) {
        const Object* o = l->data;
        if (o == nullptr || o->parent != nullptr || o->type == OBJT_CAMERA || o->type == OBJT_PARTICLE ||
            o->type == OBJT_PROJECTILE || o->type == OBJT_DEBRIS)
            continue;
        if (const Object* in = Holding(o, sight))
            Holds("eye-inside", Key(in), kEyeFields, "the eye at " + Where(eye) + " is inside " + Name(o) +
                                                         (in != o ? "'s part" : "") + " at " + Where(o->GetWorldPos()));
        // A car's windows are seen through (the cinematic drive's shot
        // through the driver's window stands that close).
        else if (o->type != OBJT_VEHICLE &&
                 (o->radius <= 0.0f || VectorDir(o->GetWorldPos() - eye).Length() < o->radius + kFilledDepth))
            if (const Object* in = Filling(o, kFilledDepth))
                Holds("eye-inside", Key(in), kEyeFields, "the picture from the eye at " + Where(eye) + " is all " +
                                                             Name(o) + (in != o ? "'s part" : "") + " at " +
                                                             Where(o->GetWorldPos()));
    }
    const GameController* gc = g_pgcTest;
    if (gc->bInterior && gc->rcoIntExtSetup.p != nullptr) {
        const Cuboid room = gc->rcoIntExtSetup.p->GetBox();
        if (!room.IsInside(eye))
            Holds("eye-outside", "room", kEyeFields, "the eye at " + Where(eye) + " is outside the room's walls " +
                                                         Where(room.min) + " .. " + Where(room.max));
    }
}

void FieldWatch::Sky()
{
    const GameController* gc = g_pgcTest;
    // Night: the sun more than 12 degrees under the horizon (y points down),
    // past the twilight's glow.
    if (gc->bInterior || !world.IsNight() || !bd.coloured || bd.SunDirection()[1] < kSin12)
        return;
    const Backdrop::SkyDome& dome = bd.skydome;
    for (int i = 0; i < dome.count; i++) {
        const Colour c = dome.cols[i];
        if (dome.pts[i][1] <= 0.0f && int(c.r) - int(c.b) > kWarm) {
            char what[128];
            std::snprintf(what, sizeof what, "the night sky at %02u:%02u glows (%d, %d, %d) toward its sun",
                          world.time_of_day / KVWorld::HOUR_FRAMES, world.time_of_day % KVWorld::HOUR_FRAMES / 3600,
                          c.r, c.g, c.b);
            Holds("sunset", "sky", 1, what);
            return;
        }
    }
}

void FieldWatch::Sign()
{
    const GameController* gc = g_pgcTest;
    const MapDisplay* pmd = gc->pmd;
    if (pmd == nullptr || !gc->bHUDOn || gc->bInterior || !(pmd->flags & HUDF_MAP) ||
        (pmd->flags & HUDF_COMPACTMAP) || world.rawobjPostList.Find(pmd) == nullptr)
        return;
    // The panel stands while a name is shown: the name is printed (texts
    // come a frame behind).
    if (pmd->riCurr.id != -1 && signPrinted_ + kGap < field_)
        Holds("sign", "empty", kSignFields, "the street sign's panel shows no name");
}

void FieldWatch::Texts(const std::vector<Text>& all)
{
    static const bool dump = std::getenv("FIELD_WATCH_DUMP") != nullptr;
    if (dump)
        for (const Text& t : all)
            std::fprintf(log_, "text field=%u alpha %u box %.0f %.0f %.0f %.0f \"%s\"\n", field_, t.alpha, t.x0, t.y0, t.x1,
                         t.y1, Shown(t.string).c_str());
    std::vector<const Text*> shown;
    for (const Text& t : all)
        if (t.alpha > 0 && t.x1 >= t.x0 && t.font->ff != &Font_LicPlate)
            shown.push_back(&t);
    // The HUD's street names are centred on their panels (code 5); a sign
    // in the street writes its name into its own picture.
    auto hudSign = [](const Text& t) { return t.font->ff == &Font_StreetSign && !t.whole.empty() && t.whole[0] == 5; };
    auto streetSign = [&](const Text& t) { return t.font->ff == &Font_StreetSign && !hudSign(t); };
    for (const Text& t : all)
        if (hudSign(t))
            signPrinted_ = field_;
    std::vector<std::string> signs;
    for (const Text* t : shown) {
        const std::string s = Shown(t->string);
        if (hudSign(*t)) {
            if (std::find(signs.begin(), signs.end(), s) != signs.end())
                Holds("sign", "twice " + s, 1, "the street sign names \"" + s + "\" twice");
            signs.push_back(s);
        }
        for (const char c : s)
            if (c == ' ') {
                const int g = t->font->GlyphIndex(' ');
                if (g >= 0 && Inked(*t->font->ff, g, t->scaled))
                    Holds("glyph", Key(t->font) + Fixed(t->y0), 1, "\"" + s + "\" shows a mark for each space");
                break;
            }
    }
    for (const Text& t : all)
        if (t.font->ff == &Font_StreetSign && t.alpha > 0 && Shown(t.string).empty())
            Holds("sign", "blank", kSignFields, "the street sign shows a panel without a name");
    for (size_t i = 0; i < shown.size(); i++)
        for (size_t j = i + 1; j < shown.size(); j++) {
            const Text& a = *shown[i];
            const Text& b = *shown[j];
            const float w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
            const float h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
            if (w <= kTouch || h <= kTouch)
                continue;
            // Two signs in the street each write their name on a fresh copy
            // of their shared board (a board drawn on is sent again before
            // the next sign takes it): never in one picture.
            if (streetSign(a) && streetSign(b))
                continue;
            const std::string sa = Shown(a.string), sb = Shown(b.string);
            const float dx = std::fabs(a.x0 - b.x0), dy = std::fabs(a.y0 - b.y0);
            // The same text a few pixels off: its shadow.
            if (a.whole == b.whole && a.font == b.font && dx <= kShadowReach && dy <= kShadowReach) {
                if (dx > kShadowOffset || dy > kShadowOffset)
                    Holds("shadow", a.whole, kTextFields,
                          "\"" + sa + "\" lies " + Fixed(std::max(dx, dy)) + " pixels off its shadow");
                continue;
            }
            // Every score flies in a straight line into the points counter:
            // scores earned together fly in company, and each ends on the
            // counter's number, which is how the points are seen to arrive.
            if (a.points && b.points)
                continue;
            // A text is known by its font and its whole string (one typed
            // out grows from frame to frame, a score flies to the counter).
            Holds("texts", a.whole + "|" + b.whole, kTextFields,
                  "\"" + sa + "\" at (" + Fixed(a.x0) + ", " + Fixed(a.y0) + ") and \"" + sb + "\" at (" +
                      Fixed(b.x0) + ", " + Fixed(b.y0) + ") are drawn over each other");
        }
}

void FieldWatch::Lines()
{
    partial_ += console::ConsoleText();
    console::ClearConsoleText();
    size_t start = 0;
    for (size_t end; (end = partial_.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = partial_.substr(start, end - start);
        if (std::none_of(std::begin(kErrorLines), std::end(kErrorLines),
                         [&](const char* piece) { return line.find(piece) != std::string::npos; }))
            continue;
        if (lines_[Kind(line)]++ == 0)
            Report("error", "\"" + line + "\"");
    }
    partial_.erase(0, start);
}

void FieldWatch::Close()
{
    for (const auto& [line, count] : lines_)
        if (count > 1)
            std::fprintf(log_, "watched error %d times \"%s\"\n", count, line.c_str());
    std::fflush(log_);
}

float BoxesDepth(const Matrix& ma, const CollBox* ba, const Matrix& mb, const CollBox* bb)
{
    // Each box as its centre, its three unit axes and its half sizes along
    // them, in the world; then separating axes in three dimensions (the six
    // faces' normals and the nine products of an edge of each), so that a
    // box tipped over, as a leaning motorbike's is, is measured as it
    // stands.
    struct Box {
        VectorXYZ c, axis[3];
        float half[3];
    };
    auto box = [](const Matrix& m, const Cuboid& b) {
        Box o;
        const VectorPos c = m * VectorPos((b.min[0] + b.max[0]) * 0.5f, (b.min[1] + b.max[1]) * 0.5f,
                                          (b.min[2] + b.max[2]) * 0.5f);
        o.c = VectorXYZ(c[0], c[1], c[2]);
        const Vector* rows[3] = {&m.x, &m.y, &m.z};
        for (int k = 0; k < 3; k++) {
            const VectorXYZ r((*rows[k])[0], (*rows[k])[1], (*rows[k])[2]);
            const float len = std::sqrt(r.LengthSq());
            o.axis[k] = len > 0.0f ? r * (1.0f / len) : r;
            o.half[k] = (b.max[k] - b.min[k]) * 0.5f * len;
        }
        return o;
    };
    const Box q[2] = {box(ma, ba->box), box(mb, bb->box)};
    const VectorXYZ d = q[1].c - q[0].c;
    // The overlap of the two along an axis; the least over all axes is how
    // deep they cross.
    float depth = 1e30f;
    auto overlap = [&](const VectorXYZ& axis) {
        const float len2 = axis.LengthSq();
        if (len2 < 1e-10f)
            return;
        const VectorXYZ l = axis * (1.0f / std::sqrt(len2));
        float reach = 0.0f;
        for (const Box& o : q)
            for (int k = 0; k < 3; k++)
                reach += o.half[k] * std::fabs(Dot(o.axis[k], l));
        depth = std::min(depth, reach - std::fabs(Dot(d, l)));
    };
    for (const Box& o : q)
        for (int k = 0; k < 3; k++)
            overlap(o.axis[k]);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            overlap(q[0].axis[i] ^ q[1].axis[j]);
    return std::max(depth, 0.0f);
}

}  // namespace demo_test
