// Explosions: the light flash.
#include "game/explosn.h"

#include "ZevEngine2/light.h"
#include "game/QuadTree.h"
#include "game/TestPart.h"

// Makes a light that follows _followObj for _timeOut frames, or for as long as that object lives
// when _timeOut is 0 or less. The fields are filled before AddObject so that Init finds followObj
// set when it decides on frame calls. Returns null when the world does not take the light, which
// is then deleted here.
Object* LightFlash_Create(Colour _colour, float _range, Object* _followObj, float _timeOut)
{
    LightFlash* f = new LightFlash;
    if (f == nullptr)
        return nullptr;
    f->messagehandler = LightFlash::LightFlash_mh;
    f->colour = _colour;
    f->range = _range;
    f->followObj = _followObj;
    f->timeOut = _timeOut;
    if (!world.AddObject(f, nullptr)) {
        f->Delete();
        return nullptr;
    }
    return f;
}

int LightFlash::Init()
{
    // Nothing to follow: nowhere to light, so no frame calls.
    if (followObj != nullptr)
        flags |= OBJF_FRAMECALL;
    timer = 0.0f;
    return 0;
}

// Adds a fresh light to the scene each frame at the followed object's present position, so nothing
// of it remains once the calls stop. The light deletes itself when the object is gone or the time
// is up.
int LightFlash::Update()
{
    if (followObj == nullptr || followObj->IsDead()) {
        followObj = nullptr;
        Delete();
        return 0;
    }
    // A byte of 0x40 is a light of 1.0: 0x80 lights at twice full strength.
    VectorXYZ c(float(colour.r) * 0.015625f, float(colour.g) * 0.015625f, float(colour.b) * 0.015625f);
    if (timeOut > 0.0f) {
        timer += 1.0f;
        // Tested before the fade is worked out, so the factor below stays above zero. With timeOut
        // 120 the 30th call gives (120 - 30) / 120, or 0.75 of the colour.
        if (timer >= timeOut) {
            followObj = nullptr;
            Delete();
            return 0;
        }
        c = c * ((timeOut - timer) / timeOut);
    }
    Light light;
    light.SetColour(c);
    light.SetPos(followObj->GetWorldPos());
    light.SetPointLight(range, false);
    AddLight(light);
    return 0;
}

intptr_t LightFlash::LightFlash_mh(Object* obj, OBJMESSAGE msg, void*)
{
    return EffectObjectMessage<LightFlash>(obj, msg, LightFlash_mh);
}

// ---------------------------------------------------------------------------
// Explosions: the walk of an object's explosion record, the effect codes,
// pending pieces, damage around a blast, and what is left flying.

#include <array>
#include <bit>
#include <cfloat>

#include "ZevEngine2/Collision.h"
#include "ZevEngine2/modelfile.h"
#include "ZevEngine2/Utilities.h"
#include "ZevEngine2/World.h"
#include "ZevEngine2/PS2/Model.h"
#include "ZevEngine2/PS2/RenderContext.h"
#include "ZevEngine2/PS2/Sound.h"
#include "game/GameEvents.h"
#include "game/GameFlow.h"
#include "game/MAIN.h"
#include "game/smoke.h"

// Indexed by the type in an entity's parameter block, for entity kinds 0 and 1.
// CreateExplosionEntity adds 0x8000 to make a full effect code: type 4 gives 0x408, then 0x8408,
// which spawns a dust cluster.
const u32 rgiExplEntToCode[EXPL_ENT_TYPES] = {
    0x400, 0x401, 0x402, 0x403, 0x408, 0x409, 0x40A, 0x40B, 0x410, 0x411, 0x412, 0x413, 0x420, 0x421,
    0x422, 0x428, 0x429, 0x42A, 0x430, 0x431, 0x432, 0x433, 0x434, 0x440, 0x441, 0x442, 0x443, 0x444,
    0x448, 0x449, 0x44A, 0x44B, 0x44C, 0x44D, 0x450, 0x451, 0x452, 0x458, 0x459, 0x45A, 0x463, 0x462,
    0x460, 0x461, 0x470, 0x471, 0x472, 0x500, 0x501, 0x502, 0x503, 0x504, 0x505,
};

// The same for entity kind 2, with 0x9000 added. The result is still a variant, not a sound
// number; rgiExplSoundTable turns it into one.
const u32 rgiExplSoundEntToCode[EXPL_SOUND_ENT_TYPES] = {
    0x200, 0x201, 0x202, 0x208, 0x209, 0x20A, 0x20B, 0x210, 0x211, 0x212, 0x218, 0x219, 0x21A, 0x228, 0x229,
    0x229, 0x22A, 0x230, 0x231, 0x232, 0x233, 0x234, 0x235, 0x236, 0x237, 0x240, 0x241, 0x242, 0x248, 0x249,
    0x24A, 0x250, 0x251, 0x252, 0x258, 0x259, 0x280, 0x281, 0x282, 0x288, 0x289, 0x290, 0x291,
};

namespace {

// The destruction bank's sounds by variant: runs of variants from `first`
// take consecutive sounds from `sound`.
constexpr u16 NO_SOUND = 0xFFFF;
// Both ends are inclusive. Variant 0x20A falls in the run from 0x208 with sound 3, so it plays
// sound 3 + 2 = 5.
struct SoundRun
{
    u16 first, last, sound;
};
// Runs may share sounds, as 0x250 and 0x280 both start at 30. Each run must lie within
// EXPL_SOUND_VARIANTS of 0x200, because MakeSoundTable uses the variant less 0x200 as an index.
constexpr SoundRun soundRuns[] = {
    {0x200, 0x202, 0},  {0x208, 0x20B, 3},  {0x210, 0x212, 7},  {0x218, 0x21A, 10},
    {0x228, 0x22B, 13}, {0x230, 0x236, 17}, {0x240, 0x242, 24}, {0x248, 0x24A, 27},
    {0x250, 0x252, 30}, {0x280, 0x282, 30}, {0x288, 0x289, 33}, {0x290, 0x291, 35},
};

constexpr std::array<u16, EXPL_SOUND_VARIANTS> MakeSoundTable()
{
    std::array<u16, EXPL_SOUND_VARIANTS> t{};
    // Filled before the runs are laid over it, because 0 is a real sound number and could not mark
    // an absent one. Variants outside the runs keep NO_SOUND and play nothing.
    for (u16& s : t)
        s = NO_SOUND;
    for (const SoundRun& r : soundRuns)
        for (int v = r.first; v <= r.last; v++)
            t[size_t(v - 0x200)] = u16(r.sound + (v - r.first));
    return t;
}

constexpr u16 DELAY_NOW = 0xAAAA;     // a delay word meaning "at once", as 0
constexpr u16 DELAY_NEVER = 999;      // the record's: the model is never swapped
// Added to the y speed each frame; positive because y points down.
constexpr float GRAVITY = 0.000851562f;

bool AtOnce(u16 delay) { return delay == 0 || delay == DELAY_NOW; }

// Whole frames sit above eight fraction bits in an AnimTime, so 60 frames is 15360.
AnimTime Frames(u32 n) { return AnimTime(n << 8); }

// A colour word as the game writes it: red in the low byte.
Colour ColourWord(u32 w) { return Colour(u8(w), u8(w >> 8), u8(w >> 16), u8(w >> 24)); }

// d turned into the frame whose axes are m's rows (the transpose of m's
// rotation applied to d).
VectorDir IntoFrame(const Matrix& m, VectorXYZ d)
{
    // This undoes m's rotation only while its axes are of unit length and at right angles; any
    // scale in m also scales the result.
    return VectorDir(Dot(d, VectorXYZ(m.x.v)), Dot(d, VectorXYZ(m.y.v)), Dot(d, VectorXYZ(m.z.v)));
}

VectorDir Dir(const Vector& v) { return VectorDir(v[0], v[1], v[2]); }

// For such a node extra is the kind of entity and extra2 the offset of its parameter block. For
// other nodes extra can be a delay, so this test has to come before extra is read as one.
bool IsEntity(const NODE& n) { return n.extra < 0x1000 && n.extra2 != 0; }

// Builds the carrier of a delayed step but does not start it: the caller fills in what the handler
// needs and sets the timer.
DelayedObject* NewDelayed(OBJMESSAGEHANDLER mh, MDLFILE* mf, unsigned short index, Object* target)
{
    DelayedObject* d = new DelayedObject;
    if (d == nullptr)
        return nullptr;
    d->messagehandler = mh;
    d->mdlfile = mf;
    d->index = index;
    d->rcobjDelayed = target;
    return d;
}

}  // namespace

const std::array<u16, EXPL_SOUND_VARIANTS> rgiExplSoundTable = MakeSoundTable();

// Looks for the file in the global registry first, then in the quadtree's own array of files.
// Returns 0 for a null or unknown file, which makes EntityParams refuse every offset into it.
u32 ModelFileSize(const MDLFILE* mf)
{
    if (mf == nullptr)
        return 0;
    const int slot = g_GlobalMFI.GetIndex(mf);
    if (slot >= 0)
        return g_GlobalMFI.rgmfi[slot].smf.length;
    QuadTree* qt = world.quadtree;
    if (qt != nullptr && qt->mdlfiles != nullptr) {
        // The subtraction is unsigned, so an mf below the array wraps to a huge distance and fails
        // the count test. The remainder test turns down a pointer that is not at the start of an
        // entry.
        const uintptr_t d = uintptr_t(mf) - uintptr_t(static_cast<const MDLFILE*>(&qt->mdlfiles[0]));
        if (d % sizeof(MdlfileCache) == 0 && d / sizeof(MdlfileCache) < u32(qt->nMdlfiles))
            return qt->mdlfiles[d / sizeof(MdlfileCache)].length;
    }
    return 0;
}

// The result points into the loaded file itself, so it is good only while that file stays in
// memory.
FX_Debris_params* EntityParams(MDLFILE* mf, const NODE& node)
{
    const u32 size = ModelFileSize(mf);
    // Added in 64 bits so that a very large offset cannot wrap round and pass as a small one.
    if (node.extra2 == 0 || u64(node.extra2) + sizeof(FX_Debris_params) > size) {
        printf("Explosions: an entity's parameter block at 0x%X lies outside its file of %u bytes\n", node.extra2, size);
        return nullptr;
    }
    return reinterpret_cast<FX_Debris_params*>(reinterpret_cast<u8*>(mf->header.get()) + node.extra2);
}

namespace {

// A piece that lives on apart from the model's owner (a car's flying part
// outlasts the car) is drawn from the owner's model file: it counts as a user
// of that file's registry slot, so that the slot is not given up and its block
// loaded over while the frame chains still send the piece's call lists.
void HoldModel(Object* piece, u8& held)
{
    // Marked as held only when the registry really counted the reference, so ReleaseModel never
    // gives back one that was not taken. A second call on the same piece changes nothing.
    if (!held && g_GlobalMFI.IncrementRef(piece->mdlfile) >= 0)
        held = 1;
}

void ReleaseModel(Object* piece, u8& held)
{
    // Reads the piece's mdlfile, so it must run before the piece is deleted; the cleared mark
    // makes a repeat harmless.
    if (held)
        g_GlobalMFI.DecrementRef(piece->mdlfile);
    held = 0;
}

}  // namespace

// Small pieces bounce more often. The count includes the landing that removes the piece: a radius
// of 0.2 gives 2, so it bounces once and is deleted at the second landing.
int DebrisBounces(float radius)
{
    return radius < 0.15625f ? 3 : radius < 0.46875f ? 2 : 1;
}

// ---------------------------------------------------------------------------
// The walk

namespace {

// The common start of a blow-up: the record's index (0: none, nothing
// done), the object told, and the record's hierarchy walked from its frame.
int WalkRecord(Object* obj, bool bPreDamageOnly)
{
    MDLFILE* mf = obj->mdlfile;
    if (mf == nullptr || mf->nodes == nullptr)
        return 0;
    // Looks for the node of special type 15 that belongs to the object's current node. Index 0
    // stands for none, so a record can never be node 0.
    const int index = mf->FindSpecialIndex(obj->index, 15);
    if (index == 0)
        return 0;
    const NODE& rec = mf->nodes[index];
    // Read now because DelayedExplode later frees the geometry that holds the tint.
    const int iTintSet = obj->geom != nullptr ? obj->geom->params[0] : 0;
    // Null data marks the start of the blow-up. DelayedExplode sends the same message with 1 once
    // the model has been swapped, so a handler can tell the two apart.
    obj->SendMessage(OM_EXPLODED, nullptr);
    // The left matrix applies first: the record's place within the object, then the object's place
    // in the world.
    Matrix frame = rec.GetMatrix() * obj->GetWorldMatrix();
    if (rec.child != 0xFFFF)
        ExplodeNode(obj, rec.child, &frame, iTintSet, bPreDamageOnly);
    return index;
}

}  // namespace

// Spawns everything in the object's explosion record, then swaps the object for its destroyed
// model at once, later or not at all, as the record's delay says. False means only that there is
// no record; an object that is never swapped still gives true.
bool Explode2(Object* obj)
{
    // Handlers run during the walk and the swap may drop the object's other references; this one
    // keeps it valid to the end.
    RCptr<Object> hold(obj);
    const int index = WalkRecord(obj, false);
    if (index == 0)
        return false;
    MDLFILE* mf = obj->mdlfile;
    const NODE& rec = mf->nodes[index];
    obj->flags &= ~OBJF_DRAWSELF;
    if (obj->flags & OBJF_FRAMECALL)
        obj->flags |= OBJF_CINEMAFRAME;
    // Three cases: 0 or DELAY_NOW swaps here, 999 leaves the old model for good, and any other
    // value is a wait in frames. An extra of 30 sets a 30-frame timer, after which mh1 makes the
    // swap.
    if (AtOnce(rec.extra)) {
        DelayedExplode(obj, mf, u16(index));
    } else if (rec.extra != DELAY_NEVER) {
        DelayedObject* d = NewDelayed(DelayedObject_mh1, mf, u16(index), obj);
        if (d != nullptr) {
            // The index moves to the record now although the model has not changed yet, so another
            // Explode2 during the wait searches from the record and not from the original node.
            obj->index = u16(index);
            world.SetTimer(d, Frames(rec.extra), nullptr);
        }
    }
    return true;
}

// The lighter form of Explode2: the walk leaves out this level's effects, flying debris and
// toppling parts but still attaches models and makes entities. The swap does not wait for the
// record's delay; only 999 prevents it.
bool PreDamage(Object* obj)
{
    RCptr<Object> hold(obj);
    const int index = WalkRecord(obj, true);
    if (index == 0)
        return false;
    if (obj->mdlfile->nodes[index].extra != DELAY_NEVER)
        DelayedExplode(obj, obj->mdlfile, u16(index));
    return true;
}

// Turns obj in place into the model of node index, so that pointers to it, its parent and its
// attached parts stay good. Geometry, animation and collision are replaced first, and the radius
// and the second OM_EXPLODED follow once the new shape is complete.
void DelayedExplode(Object* obj, MDLFILE* mdlfile, unsigned short index)
{
    if (obj->geom != nullptr) {
        DeleteGeometry(obj->geom);
        obj->geom = nullptr;
    }
    const NODE& rec = mdlfile->nodes[index];
    // The record's placement is folded into the object's own matrix, so each call moves the object
    // again by that much.
    obj->mat = rec.GetMatrix() * obj->mat;
    // 0x700 and above: no geometry (0x7F0 on are lights and bones, none of
    // which a destroyed model can be).
    const int m = mdlfile->NodeGeometry(rec);
    // With no geometry geom stays null, which Toppling::mh reads as nothing left to show.
    if (m >= 0)
        obj->geom = new GEOMETRY(mdlfile, m);
    // The new animation starts at the clock's present whole frame, kept to 16 bits. A record
    // without an animation leaves the object's present one running.
    if (rec.GetAnimIndex() >= 0 && mdlfile->anmfile != nullptr) {
        AnimNode* an = mdlfile->anmfile[rec.GetAnimIndex()];
        if (obj->blendAnim != nullptr)
            DeleteBlendAnimation(obj->blendAnim);
        obj->blendAnim =
            NewBlendAnimation(obj, an->Bundle(), 0, an->length, an->flags, (AnimationClock().t >> 8) & 0xFFFF);
    }
    obj->index = index;
    // A number from the file dressed as a pointer, so nothing may follow it before
    // InitialiseChildCollisions below has run. The added one keeps a collision at 0 apart from
    // null, which stands for none.
    obj->collision = rec.collision != 0xFFFF ? (COLLISION*)(uintptr_t)(rec.collision + 1) : nullptr;
    if (obj->InitialiseChildCollisions())
        obj->flags &= ~OBJF_NOCOLLISION;
    else
        obj->flags |= OBJF_NOCOLLISION;
    Object* root = obj->GetRoot();
    // A part under a larger object takes the low-detail distance of its root, so that the whole
    // changes detail together. A root, or a part whose root has no low-detail model, gets none.
    if (root != obj && root->geom != nullptr && root->geom->lowresgeom != nullptr)
        obj->SetLowresGeomHierarchy(root->geom->lowresdist);
    else
        obj->SetLowresGeomHierarchy(false);
    obj->CalcRadius();
    obj->SendMessage(OM_EXPLODED, reinterpret_cast<void*>(1));
    // The shape of an object with this flag has changed, so the world is told to rebuild its
    // dynamic tree.
    if (obj->flags & 0x80000)
        world.bRebuildDynBSP = true;
}

// Follows the chain of siblings from index and recurses into children; *mat is the world frame the
// chain's nodes are placed in. Each node is an entity, an attached model, an effect or a loose
// piece. Returns the last model attached to parent, or null. Calls for children pass false for
// bPreDamageOnly, so the filter holds for one level only.
Object* ExplodeNode(Object* parent, unsigned short index, Matrix* mat, int iTintSet, bool bPreDamageOnly)
{
    MDLFILE* mf = parent != nullptr ? parent->mdlfile : nullptr;
    Object* result = nullptr;
    for (u16 i = index; mf != nullptr && i != 0xFFFF && i < mf->nNodes; i = mf->nodes[i].sibling) {
        NODE& node = mf->nodes[i];
        Matrix frame = node.GetMatrix() * *mat;
        if (IsEntity(node)) {
            Object* e = CreateExplosionEntity(parent, i, *mat, iTintSet, false);
            // The children ride on the flying piece when one was made, and otherwise stay with the
            // parent.
            if (node.child != 0xFFFF)
                ExplodeNode(e != nullptr ? e : parent, node.child, &frame, iTintSet, false);
            continue;
        }
        switch (node.Type()) {
        case 0: {
            // A model number of 0x7FF means a group without geometry: only its children matter,
            // placed in its frame.
            if ((node.model & MDL_MODELMASK) == 0x7FF) {
                if (node.child != 0xFFFF)
                    ExplodeNode(parent, node.child, &frame, iTintSet, false);
                break;
            }
            // This builds the node with everything below it, so its children are not walked again
            // here.
            Object* h = mf->GetHierarchy(i, sizeof(Object), GH_ANIMATE);
            if (h == nullptr)
                break;
            // For an attached model extra is not a delay: 0 means the animation plays once, and
            // StopAnimProc freezes it at the end. With any other value the handler is left alone.
            if (node.extra == 0 && h->blendAnim != nullptr) {
                // It plays once and stays in its last pose.
                world.StartAnimating(h);
                h->messagehandler = StopAnimProc;
            }
            parent->Attach(h);
            result = h;
            break;
        }
        case 8:
        case 9:
            if (bPreDamageOnly)
                break;
            if (AtOnce(node.extra)) {
                CreateExplosionType(parent, i, &frame);
            } else if (DelayedObject* d = NewDelayed(DelayedObject_mh2, mf, i, parent)) {
                // Only the node's own matrix is kept. mh2 combines it with the parent's world
                // matrix when the timer ends, so the effect appears where a moving parent is by
                // then.
                d->mat = node.GetMatrix();
                world.SetTimer(d, Frames(node.extra), nullptr);
            }
            break;
        case 13: {
            if (bPreDamageOnly)
                break;
            Debris* d = static_cast<Debris*>(mf->ObjectFromNode(&node, sizeof(Debris)));
            if (d == nullptr)
                break;
            if (node.extra != 0) {
                // Drawn x, then y, then z (a constructor's arguments have no
                // order of their own).
                const float rx = randf(), ry = randf(), rz = randf();
                d->angvel = Vector(0.125f * rx, 0.125f * ry, 0.125f * rz, 0.0f);
            }
            d->flags |= 0x490000;
            if (d->HasAnimation())
                d->flags |= OBJF_SELFANIMATING;
            if (!d->HasCollision())
                d->flags |= OBJF_NOCOLLISION;
            d->type = OBJT_DEBRIS;
            d->index = i;
            d->messagehandler = Debris_mh;
            // The piece flies away from the centre of the blast: its offset from the parent's
            // origin, turned into the world and divided by 16, is its speed. A node 1.6 units out
            // leaves at 0.1 a frame.
            d->vel = Vector(*mat * VectorDir(node.Pos() * 0.0625f), 0.0f);
            d->mat = frame;
            d->ghc.Clear();
            SetTintSet(d, iTintSet, true);
            // The radius must be known by now, as it decides how long the piece keeps bouncing.
            d->nBounces = s8(DebrisBounces(d->radius));
            HoldModel(d, d->holdsModel);
            world.AddObject(d, nullptr);
            if (node.child != 0xFFFF)
                ExplodeNode(d, node.child, &frame, iTintSet, false);
            break;
        }
        case 14: {
            if (bPreDamageOnly)
                break;
            // The node is built as a plain model: its type bits are taken off
            // for the build and put back.
            const u16 saved = node.model;
            node.model = u16(saved & 0x0FFF);
            Object* t = mf->GetHierarchy(i, sizeof(Toppling), 0);
            // The node belongs to the shared model file, so it is restored before the result is
            // even tested; an early exit must not leave the changed type behind.
            node.model = saved;
            if (t == nullptr)
                break;
            Toppling* tp = static_cast<Toppling*>(t);
            tp->messagehandler = Toppling_mh;
            tp->mat = frame;
            // The three components are not axes here: Toppling::mh uses them as speed,
            // acceleration and the growth of the acceleration, all about x. The small z value is
            // what sets an upright part falling.
            tp->angvel = Vector(tp->angvel[0], 0.0f, 5.2359879e-05f, 0.0f);
            HoldModel(tp, tp->holdsModel);
            world.AddObject(tp, nullptr);
            break;
        }
        default:
            break;
        }
    }
    return result;
}

// Acts on an entity node by its kind: 0 and 1 are visual effects, 2 is a sound, 3 is a flying
// piece. Only the flying piece is returned, so that children can be attached to it; null otherwise
// does not mean failure. bSkipDelayCheck is set when mh2 calls back after the wait, which would
// otherwise start again.
Object* CreateExplosionEntity(Object* parent, unsigned short index, Matrix& mat, int iTintSet, bool bSkipDelayCheck)
{
    MDLFILE* mf = parent->mdlfile;
    const NODE& node = mf->nodes[index];
    Matrix frame = node.GetMatrix() * mat;
    FX_Debris_params* params = EntityParams(mf, node);
    if (params == nullptr)
        return nullptr;
    switch (node.extra) {
    case 0:
    case 1:
    case 2: {
        const bool sound = node.extra == 2;
        const int n = sound ? EXPL_SOUND_ENT_TYPES : EXPL_ENT_TYPES;
        // The type comes from the file and indexes a code table, so it is checked against that
        // table's own length.
        if (params->type >= n)
            return nullptr;   // no such effect: nothing happens
        if (params->delay == 0 || bSkipDelayCheck) {
            const u32 code = sound ? (rgiExplSoundEntToCode[params->type] | 0x9000)
                                   : (rgiExplEntToCode[params->type] | 0x8000);
            CreateExplosionTypeSub(parent, index, &mat, int(code));
        } else if (DelayedObject* d = NewDelayed(DelayedObject_mh2, mf, index, parent)) {
            d->bEntExplosion = 1;
            d->iTintSet = iTintSet;
            d->mat = node.GetMatrix();
            world.SetTimer(d, Frames(u32(params->delay)), nullptr);
        }
        return nullptr;
    }
    case 3: {
        // The launch direction is the node's offset from the parent's origin turned into the
        // world, so pieces are thrown outward.
        FXDebris* debris = new FXDebris(mf, index, frame, mat * VectorDir(node.Pos()), params);
        if (debris == nullptr)
            return nullptr;
        SetTintSet(debris, iTintSet, true);
        // The timer carries params as its data, and FXDebris::_mh takes a timer with data as the
        // arrival in the world. Until then the piece exists outside the world but is returned all
        // the same.
        if (params->delay != 0)
            world.SetTimer(debris, Frames(u32(params->delay)), params);
        else if (!world.AddObject(debris, params))
            return nullptr;
        return debris;
    }
    default:
        return nullptr;
    }
}

// For nodes whose model word is itself the effect code. *mat is already the node's own frame, so
// the children are walked from it as it stands, with tint set 0.
void CreateExplosionType(Object* parent, unsigned short index, Matrix* mat)
{
    MDLFILE* mf = parent->mdlfile;
    const NODE& node = mf->nodes[index];
    CreateExplosionTypeSub(parent, index, mat, node.model);
    if (node.child != 0xFFFF)
        ExplodeNode(parent, node.child, mat, 0, false);
}

// Runs one effect code: the top four bits are the class, 8 for visual effects and 9 for sounds,
// and the low twelve the variant. 0x9209 is sound variant 0x209, which the table maps to sound 4.
// Unknown classes and variants do nothing. Effects that follow the parent get a place in its
// frame, the others a world position.
void CreateExplosionTypeSub(Object* parent, unsigned short, Matrix* mat, int iModelCode)
{
    const VectorPos pos = mat->GetTrans();
    const int cls = (iModelCode >> 12) & 0xF;
    const int v = iModelCode & 0xFFF;
    if (cls == 9) {
        // The range is tested first because the variant then indexes the table.
        if (v < 0x200 || v >= 0x200 + EXPL_SOUND_VARIANTS || rgiExplSoundTable[size_t(v - 0x200)] == NO_SOUND)
            return;
        if (sndbank_dest == 0xFFFF)
            return;   // the bank is not loaded
        const int chan = sound.AllocChannel(false);
        // With no free channel the sound is dropped and not queued.
        if (chan < 0)
            return;
        sound.Play(chan, sndbank_dest, rgiExplSoundTable[size_t(v - 0x200)]);
        // The channel is asked again because Play may have failed to start; only a live channel is
        // given a position.
        if (sound.ChannelValid(chan))
            sound.SetPosition(chan, pos);
        return;
    }
    if (cls != 8)
        return;
    // The effect's place in the parent's frame (or in the world).
    VectorPos local = pos;
    Matrix localMat = *mat;
    if (parent != nullptr) {
        const Matrix pw = parent->GetWorldMatrix();
        local = VectorPos(IntoFrame(pw, pos - pw.GetTrans()));
        // The whole frame relative to the parent, for the geysers, which need a direction as well
        // as a place.
        localMat = *mat / pw;
    }
    auto in = [v](int first, int last) { return v >= first && v <= last; };
    // Each step up in a run of variants doubles the size: with base 0.25 from 0x440, variant 0x442
    // gives 0.25 * 4 = 1.0.
    auto sz = [v](float base, int first) { return base * float(1 << (v - first)); };
    const VectorDir dir = Dir(mat->z) * 0.0026041667f;
    if (in(0x400, 0x403)) {
        SmokePuff_Spawn(pos, sz(0.01875f, 0x400));
    } else if (v == 0x408) {
        DustPuff_Cluster(4, pos, dir, 0.5f);
    } else if (in(0x409, 0x40B)) {
        // k runs from 1 to 3, so the clusters have 6, 8 or 10 puffs at sizes 1 to 3.
        const int k = v - 0x408;
        DustPuff_Cluster(4 + 2 * k, pos, dir, float(k));
    } else if (in(0x410, 0x413)) {
        Crackle_Spawn(pos, sz(0.375f, 0x410));
    } else if (in(0x420, 0x422)) {
        const float s = sz(0.5f, 0x420);
        // The flash follows the cloud, so it needs one to exist. Variant 0x422 gives s = 2 and a
        // light range of 3.125 that fades over 120 frames. The damage below is the same for the
        // three sizes and does not depend on the cloud.
        if (MushroomCloud* cloud = MushroomCloud_Create(parent, local, s))
            LightFlash_Create(ColourWord(0x000080F0), 1.5625f * s, cloud, 120.0f);
        DamageCharacters(pos, 0.625f, 20.0f, true);
    } else if (in(0x428, 0x42A)) {
        const float s = sz(0.5f, 0x428);
        ShockSmoke_SpawnCluster(int(48.0f * s), pos, s);
    } else if (in(0x430, 0x434)) {
        Flamer_Create(parent, local, 0.0f, sz(0.25f, 0x430), true);
    } else if (in(0x440, 0x444)) {
        const float s = sz(0.25f, 0x440);
        Flamer_Create(parent, local, 360.0f * s, s, true);
    } else if (in(0x448, 0x44A)) {
        const float s = sz(0.25f, 0x448);
        WhiteSmoker_Create(parent, local, 360.0f * s, s);
    } else if (in(0x44B, 0x44D)) {
        const float s = sz(0.25f, 0x44B);
        BlackSmoker_Create(parent, local, 360.0f * s, s);
    } else if (in(0x450, 0x452)) {
        Sparkler_Create(parent, local, sz(0.5f, 0x450), 12.0f, 0.0f);
    } else if (in(0x458, 0x45A)) {
        Sparkler_Create(parent, local, sz(0.5f, 0x458), 0.0f, 0.0f);
    } else if (v == 0x460) {
        Geyser_Create(parent, &localMat, 600.0f, 1.0f);
    } else if (v == 0x461) {
        PooGeyser_Create(parent, &localMat, 300.0f, 0.7f);
    } else if (v == 0x462) {
        Geyser_Create(parent, &localMat, 300.0f, 0.7f);
    } else if (v == 0x463) {
        Geyser_Create(parent, &localMat, 180.0f, 0.5f);
    } else if (in(0x500, 0x505)) {
        static const u32 colours[3] = {0x80808080, 0x80004080, 0x80000080};
        // Flashes only when the blast is not culled from the view. Pairs of variants share a
        // colour and the odd one lasts longer: 0x503 takes colours[1] for 90 frames.
        if (g_pgcTest != nullptr && rc.TestCull(pos, 0.0f) == 0)
            g_pgcTest->ScreenFlash((v & 1) ? 90.0f : 18.0f, ColourWord(colours[(v - 0x500) >> 1]));
    }
}

// ---------------------------------------------------------------------------
// Pending pieces

int DelayedObject::mh1(OBJMESSAGE msg, void*)
{
    // A one-shot object: the timer does the work and then falls through to the same clean-up as
    // OM_DIE. The object no longer exists when -1 is returned.
    if (msg != OM_TIMER && msg != OM_DIE)
        return 0;
    if (msg == OM_TIMER) {
        Object* target = rcobjDelayed;
        // The target may have died during the wait; then the swap is left out and only this object
        // goes.
        if (target != nullptr && !target->IsDead()) {
            // Parts hung on this object in the meantime move over to the target before the swap,
            // whose collision and radius steps then take them in. The next link is read before it
            // is cleared, and both links are cleared before Attach joins the part to its new
            // parent.
            if (child != nullptr) {
                Object* c = child;
                child = nullptr;
                while (c != nullptr) {
                    Object* next = c->sibling;
                    c->sibling = nullptr;
                    c->parent = nullptr;
                    target->Attach(c);
                    c = next;
                }
            }
            DelayedExplode(target, mdlfile, index);
        }
    }
    rcobjDelayed = nullptr;
    delete this;
    return -1;
}

// The delayed form of an effect or entity, one-shot in the same way as mh1.
int DelayedObject::mh2(OBJMESSAGE msg, void*)
{
    if (msg != OM_TIMER && msg != OM_DIE)
        return 0;
    if (msg == OM_TIMER) {
        Object* target = rcobjDelayed;
        if (target != nullptr && !target->IsDead()) {
            // Uses the target's matrix as it is now, not as it was when the delay began.
            Matrix frame = mat * target->GetWorldMatrix();
            if (bEntExplosion)
                CreateExplosionEntity(target, index, frame, iTintSet, true);
            else
                CreateExplosionType(target, index, &frame);
        }
    }
    rcobjDelayed = nullptr;
    delete this;
    return -1;
}

intptr_t DelayedObject_mh1(Object* obj, OBJMESSAGE msg, void* data)
{
    return static_cast<DelayedObject*>(obj)->mh1(msg, data);
}

intptr_t DelayedObject_mh2(Object* obj, OBJMESSAGE msg, void* data)
{
    return static_cast<DelayedObject*>(obj)->mh2(msg, data);
}

// ---------------------------------------------------------------------------
// Damage, cars, one-shot models

void DamageCharacters(VectorPos vpPos, float fRadius, float fDamageAmt, bool bCatchFire)
{
    // Walks all the peds, so the cost depends on their number and not on the radius.
    for (ObjectIterator it = world.pedlist.Begin(); !it.IsEOList(); ++it) {
        Object* ped = *it;
        if (ped == nullptr || ped->IsDead())
            continue;
        const VectorDir d(ped->GetWorldPos() - vpPos);
        // The radius is measured on the ground plane, with height tested apart and only downward,
        // y pointing down. With radius 0.625 a ped 0.9375 or more below the blast is spared.
        if (d[0] * d[0] + d[2] * d[2] >= fRadius * fRadius || d[1] - 0.3125f >= fRadius)
            continue;
        // The damage may kill the ped, and two more messages can follow; the reference keeps it
        // valid through them.
        RCptr<Object> hold(ped);
        // The amount is cut to a whole number, so anything below 1 arrives as 0.
        SpecialMessage damage(SMSG_DAMAGE, nullptr, int(fDamageAmt));
        ped->SendMessage(OM_SPECIAL, &damage);
        // The bits are those of a float of about 0.0466: the push points away from the blast and
        // has the same strength at any distance.
        const VectorDir push = Normalise(d) * std::bit_cast<float>(0x3D3EBCB1u);
        SpecialMessage knock(SMSG_KNOCKBACK, nullptr, push[0], push[1], push[2]);
        ped->SendMessage(OM_SPECIAL, &knock);
        if (bCatchFire) {
            SpecialMessage fire(SMSG_SET_ON_FIRE, nullptr);
            ped->SendMessage(OM_SPECIAL, &fire);
        }
    }
}

void CarExplosion(Object* car, VectorPos pos, float size)
{
    if (car == nullptr)
        return;
    // pos is in the car's frame. The cloud takes it as it is, being tied to the car, while the
    // smoke is left in the world and needs it transformed. Size 1 gives 48 puffs.
    MushroomCloud_Create(car, pos, size);
    ShockSmoke_SpawnCluster(int(48.0f * size), car->mat * pos, size);
    if (g_pgcTest != nullptr && rc.TestCull(car->mat.GetTrans(), car->radius) == 0)
        g_pgcTest->ScreenFlash(90.0f, ColourWord(0x80F0F0F0));
}

// Places a one-shot animated explosion model at vec and shrinks it to the width of the box coll,
// if one is given. Returns null when the file or the node is not available.
Object* CreateExplosionAtSize(VectorDir vec, int index, COLLISION* coll)
{
    // Bits 8 to 15 of index choose the file, counted from slot 196, and the low byte the node:
    // 0x0203 is node 3 of slot 198.
    MDLFILE* mf = g_GlobalMFI.GetMF(196 + ((index >> 8) & 0xFF), true);
    if (mf == nullptr || !mf->HasData())
        return nullptr;
    Object* obj = mf->GetHierarchy(u16(index & 0xFF), sizeof(Object), GH_ANIMATE);
    if (obj == nullptr)
        return nullptr;
    obj->mat.SetTrans(vec);
    obj->flags |= OBJF_SELFANIMATING | OBJF_NOCOLLISION;
    obj->type = OBJT_DEBRIS;
    obj->messagehandler = NoAnimLoopProc;
    if (coll != nullptr && coll->type == COLL_BOX) {
        COLLISION* own = obj->GetCollision();
        if (own != nullptr && own->type == COLL_BOX) {
            const Cuboid& a = reinterpret_cast<CollBox*>(coll)->box;
            const Cuboid& b = reinterpret_cast<CollBox*>(own)->box;
            const float wb = b.max[0] - b.min[0];
            if (wb > 0.0f) {
                // Only the x widths are compared, and the same scale goes to all axes to keep the
                // proportions. A box 2 wide against a model 4 wide gives 0.5; the limit of 1 means
                // the model is never enlarged.
                const float s = std::min((a.max[0] - a.min[0]) / wb, 1.0f);
                obj->mat.PreScale(VectorXYZ(s, s, s));
            }
        }
    }
    // Worked out after the scaling, so that the radius fits the size shown.
    obj->CalcRadius();
    world.AddObject(obj, nullptr);
    return obj;
}

Object* CreateExplosionAt(VectorDir vec, int index)
{
    return CreateExplosionAtSize(vec, index, nullptr);
}

// For models that vanish when their animation has run once. The end of the animation only takes
// the object out of the world; the memory is freed when OM_DIE arrives.
intptr_t NoAnimLoopProc(Object* obj, OBJMESSAGE msg, void*)
{
    switch (msg) {
    case OM_DIE:
        delete obj;
        return -1;
    case OM_ANIMLOOP:
        obj->Detach();
        world.RemoveObject(obj);
        return -2;
    default:
        return 0;
    }
}

// For models that stay: the end of the animation stops it and drops the handler, leaving a plain
// part in its last pose.
intptr_t StopAnimProc(Object* obj, OBJMESSAGE msg, void*)
{
    switch (msg) {
    case OM_DIE:
        delete obj;
        return -1;
    case OM_ANIMLOOP:
        world.StopAnimating(obj);
        // The handler has done its one job, and later messages must not reach it.
        obj->messagehandler = nullptr;
        obj->blendAnim = nullptr;
        return -2;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Falling pieces

int Debris::mh(OBJMESSAGE msg, void*)
{
    switch (msg) {
    case OM_FRAME: {
        const float dt = world.playbackSpeed;
        // Moves with the speed from before this frame's gravity, which is added further down.
        mat.w = Vector(mat.GetTrans() + Dir(vel) * dt, 1.0f);
        mat.RotateBy(Dir(angvel) * dt);
        // Repeated small rotations build up rounding error; this brings the axes back to unit
        // length.
        mat.Normalise();
        vel = Vector(vel[0], vel[1] + GRAVITY * dt, vel[2], vel[3]);
        VectorPos p = mat.GetTrans();
        // The ground is looked up once in eight ticks, and i8TimeOffset spreads the pieces over
        // those ticks. In between the last height serves. The probe starts 0.15625 above the
        // piece, so one that has just sunk in still finds the ground.
        if ((world.time & 7) == i8TimeOffset)
            fLastH = world.GroundHeight(p - VectorDir(0.0f, 0.15625f, 0.0f), nullptr, &ghc);
        // Both tests matter: a piece that is below the ground but already rising must not be
        // turned back down.
        if (vel[1] > 0.0f && p[1] > fLastH) {
            // Half the falling speed comes back upward: 0.04 down becomes 0.02 up. The sideways
            // speed is untouched.
            vel = Vector(vel[0], -0.5f * vel[1], vel[2], vel[3]);
            mat.w = Vector(p[0], fLastH, p[2], 1.0f);
            if (--nBounces <= 0) {
                Delete();
                return -1;
            }
        }
        return 0;
    }
    case OM_DIE:
        // Gives back the model file while mdlfile can still be read.
        ReleaseModel(this, holdsModel);
        delete this;
        return -1;
    default:
        return 0;
    }
}

intptr_t Debris_mh(Object* obj, OBJMESSAGE msg, void* data)
{
    return static_cast<Debris*>(obj)->mh(msg, data);
}

int Toppling::mh(OBJMESSAGE msg, void*)
{
    switch (msg) {
    case OM_INIT:
        flags |= 0x410000;
        // Kept as the ground height to use where no ground is found under the tip.
        fOrigHeight = mat.w[1];
        ghc.Clear();
        ModifyCollisionMaskHierarchy(0x508, 0);
        return 0;
    case OM_FRAME: {
        // The tip: the top of its box (y points down), else radius above
        // its origin.
        VectorPos tip(0.0f, -radius, 0.0f);
        COLLISION* c = GetCollision();
        if (c != nullptr && c->type == COLL_BOX) {
            const Cuboid& b = reinterpret_cast<CollBox*>(c)->box;
            tip = VectorPos((b.min[0] + b.max[0]) * 0.5f, b.min[1], (b.min[2] + b.max[2]) * 0.5f);
        }
        // The turn is applied ahead of the placement, so the part tips about its own origin, its
        // foot, and does not swing around the world.
        mat = RotX(angvel[0]) * mat;
        // All three sums use the old values. Starting from speed and acceleration 0 with growth g,
        // the speed is g, 3g and 6g after three frames, so the fall begins slowly and gathers
        // pace.
        angvel = Vector(angvel[0] + angvel[1] + angvel[2], angvel[1] + angvel[2], angvel[2], 0.0f);
        const VectorPos w = mat * tip;
        float h = world.GroundHeight(w, nullptr, &ghc);
        // Found ground is taken to lie below 0, so any height of 0 or more is read as a failed
        // lookup.
        if (h >= 0.0f)
            h = fOrigHeight;   // no ground found there
        // Still above the ground, since y grows downward; it goes on tipping.
        if (w[1] < h)
            return 0;
        // The blow-up and the Delete below may drop the last outside reference while this method
        // is still using the object.
        RCptr<Object> hold(this);
        world.StopFrameCall(this);
        Explode2(this);
        // Geometry is left when the destroyed model has some or the swap has not happened; then
        // the wreck stays and is watched by the timer. Without geometry there is nothing to show
        // and it goes at once.
        if (geom != nullptr) {
            if (mode == 0)
                world.SetTimer(this, Frames(60), nullptr);
            mode = 1;
        } else {
            Delete();
        }
        return 0;
    }
    case OM_TIMER: {
        const VectorPos cam = rc.view_world.GetTrans();
        const float dx = mat.w[0] - cam[0], dz = mat.w[2] - cam[2];
        // Compared squared: the wreck stays while the camera is within about 39 units on the
        // ground plane, tested again every 60 frames, so it is not removed close to the viewer.
        if (dx * dx + dz * dz < 1525.8789f)
            world.SetTimer(this, Frames(60), nullptr);
        else
            Delete();
        return 0;
    }
    case OM_DIE:
        ReleaseModel(this, holdsModel);
        delete this;
        return -1;
    default:
        return 0;
    }
}

intptr_t Toppling_mh(Object* obj, OBJMESSAGE msg, void* data)
{
    return static_cast<Toppling*>(obj)->mh(msg, data);
}

// ---------------------------------------------------------------------------
// Flying pieces

const float FXDebris::cRs[7] = {1.9f, 1.5f, 1.0f, 1.1f, 1.1f, 1.1f, 1.1f};
// Both tables are indexed by the limited type. A cRs value of 1 just cancels the speed into the
// ground, and 1.5 sends half of it back. cAs is the share of speed kept each frame: 0.98 leaves
// about 0.30 after 60 frames.
const float FXDebris::cAs[7] = {0.99f, 0.98f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

// Builds the node into this object, places it and throws it. It is not in the world yet: the
// caller adds it, now or by timer.
FXDebris::FXDebris(MDLFILE* mf, int index, Matrix const& m, VectorDir launch, FX_Debris_params* params)
    : DynamicObject(_mh)
{
    ghc.Clear();
    // No ground known until the first sample.
    ground = Vector(0.0f, -1.0f, 0.0f, FLT_MAX);
    mf->GetHierarchyTo(this, u16(index), GH_ANIMATE);
    // Comes after GetHierarchyTo because it uses the file of the finished object.
    HoldModel(this, holdsModel);
    mat = m;
    const Cuboid box = GetRawBox();
    const VectorDir e(box.max - box.min);
    auto inv = [](float a, float b) { return a + b > 0.0f ? 4.0f / (a + b) : 0.0f; };
    // How easily a box of unit mass turns about each axis. Edges 1, 2 and 2 give 4 / 8 = 0.5 about
    // x and 4 / 5 = 0.8 about y and z. A box with no extent across an axis gets 0, which avoids a
    // division by zero.
    rI = Vector(inv(e[1] * e[1], e[2] * e[2]), inv(e[0] * e[0], e[2] * e[2]), inv(e[0] * e[0], e[1] * e[1]), 0.0f);
    // Kinds past the last are thrown as the last.
    type = std::min<u8>(params->type, 6);
    cR = cRs[type];
    cA = cAs[type];
    // Spreads the ground lookups of pieces thrown together over different frames.
    timeoffset = u8(rand());
    // Types 5 and 6 are not thrown: they keep the speed and spin they already have.
    if (type >= 5)
        return;
    const VectorDir L = Normalise(launch) * params->force;
    // Only the direction of launch counts; force sets the speed, and 1024 of it is one unit a
    // frame.
    vel = Vector(L * (1.0f / 1024.0f), 0.0f);
    const VectorDir spinAxis(0.0f, 0.0f, 0.015625f);
    switch (type) {
    case 0:
        // Type 0 takes its spin from the full force and type 1 from the speed, which is 1024 times
        // smaller, so type 0 tumbles far faster. The cross product puts the spin axis at right
        // angles to the flight and to the piece's z axis.
        angvel = Vector(VectorXYZ(IntoFrame(mat, L)) ^ spinAxis, 0.0f);
        break;
    case 1:
        angvel = Vector(VectorXYZ(IntoFrame(mat, Dir(vel))) ^ spinAxis, 0.0f);
        break;
    case 3:
        angvel = Vector(0.0f, 0.1f, 0.0f, 0.0f);
        break;
    case 4:
        angvel = Vector(0.0f, 0.0f, 0.025f, 0.0f);
        break;
    default:
        break;
    }
}

// Tests one point of the piece, given in the piece's own frame, against the ground and pushes back
// if it is below. True tells the caller that velmat is now out of date.
bool FXDebris::CheckPoint(VectorPos pt, const Matrix& velmat)
{
    const VectorPos w = mat * pt;
    VectorDir n;
    const float h = world.GroundHeight(w, &n, &ghc);
    // Positive means below the ground, because y points down.
    const float depth = w[1] - h;
    if (depth <= 0.0f)
        return false;
    const VectorDir v = Dir(velmat * Vector(pt));
    // Only movement into the ground counts; a point already leaving gets no bounce.
    const float vn = std::min(Dot(v, n), 0.0f);
    const VectorDir vt = v - n * vn;
    const VectorXYZ c = VectorXYZ(pt) ^ VectorXYZ(IntoFrame(mat, n));
    // The share of a push at this point that goes into stopping it, the rest going into spin.
    // Straight through the centre it is 1; where the weighted lever arms add up to 1 it is 0.5.
    const float k = 1.0f / (1.0f + rI[0] * c[0] * c[0] + rI[1] * c[1] * c[1] + rI[2] * c[2] * c[2]);
    // Three parts: a spring that grows with depth, friction against the sliding speed, and the
    // bounce, which cR scales.
    const VectorDir F = n * (penalty * depth) - vt * cF - n * (k * cR * vn);
    ApplyWorldForce(F, w);
    return true;
}

// The simple form for a piece without collision records, treating it as a ball of radius r. It
// changes the speed directly and gives no spin.
bool FXDebris::GroundCheck(float r)
{
    const VectorPos p = mat.GetTrans() + VectorDir(0.0f, r, 0.0f);
    // Looked up every eighth tick; the normal and height are kept together in ground for the ticks
    // between.
    if (((world.time + timeoffset) & 7) == 0) {
        VectorDir n;
        const float h = world.GroundHeight(p, &n, &ghc);
        ground = Vector(n, h);
    }
    const float depth = p[1] - ground[3];
    if (depth <= 0.0f)
        return false;
    const VectorDir n = Dir(ground);
    const VectorDir v = Dir(vel);
    const float vn = std::min(Dot(v, n), 0.0f);
    // The part into the ground is answered by cR and the rest slowed by cF. With cR 1.5, a speed
    // of 0.02 into the ground becomes 0.01 away from it.
    vel = Vector(v - (v - n * vn) * cF - n * (cR * vn), 0.0f);
    return true;
}

// The full form: tests the lower corners of each box and the lowest point of each sphere in turn.
bool FXDebris::GroundCheck(COLLISION* coll)
{
    bool touched = false;
    Matrix velmat = WorldVelocityMatrix();
    // Boxes and spheres; the walk ends at the end record or at any other
    // kind of record, which a flying piece does not use.
    for (COLLISION* c = coll; c != nullptr && !c->IsEnd(); c = c->Next()) {
        if (c->type == COLL_BOX) {
            const Cuboid& b = reinterpret_cast<CollBox*>(c)->box;
            for (int i = 0; i < 8; i++) {
                const float sx = (i & 1) ? 1.0f : -1.0f, sz = (i & 2) ? 1.0f : -1.0f, sy = (i & 4) ? 1.0f : -1.0f;
                // The sum is the corner's direction along world y, so corners on the upper side
                // are skipped. In an upright box only the four with sy = 1 are tested.
                if (sx * mat.x[1] + sy * mat.y[1] + sz * mat.z[1] <= 0.0f)
                    continue;
                const VectorPos corner((i & 1) ? b.max[0] : b.min[0], (i & 4) ? b.max[1] : b.min[1],
                                       (i & 2) ? b.max[2] : b.min[2]);
                if (CheckPoint(corner, velmat)) {
                    touched = true;
                    // The push has changed the speed and spin. With the old matrix the next corner
                    // would be stopped again for a movement already cancelled.
                    velmat = WorldVelocityMatrix();
                }
            }
        } else if (c->type == COLL_SPHERE) {
            const Sphere& s = reinterpret_cast<CollSphere*>(c)->sphere;
            // The y components of the three axes together are world down as seen from the piece,
            // so this is the sphere's lowest point in the piece's frame.
            const VectorPos low = VectorPos(s[0], s[1], s[2]) + VectorDir(mat.x[1], mat.y[1], mat.z[1]) * s[3];
            if (CheckPoint(low, velmat)) {
                touched = true;
                velmat = WorldVelocityMatrix();
            }
        } else {
            break;
        }
    }
    return touched;
}

// The answer to a hit on an object, with the same spring, friction and bounce as CheckPoint, and
// it wakes a piece that had come to rest.
void FXDebris::Collision(CollisionRecord* rec)
{
    if (!rec->GetInfo())
        return;
    const VectorPos p = rec->Point();
    const VectorDir n = rec->Normal();
    const float depth = rec->Dist();
    VectorDir v = LinearVelocityAtWorldPt(p);
    Object* other = rec->HitObj();
    // Against a vehicle the speed that counts is the one relative to the point hit, so a moving
    // car can knock a still piece away.
    if (other != nullptr && other->type == OBJT_VEHICLE)
        v = v - static_cast<DynamicObject*>(other)->LinearVelocityAtWorldPt(p);
    const VectorDir pb = IntoFrame(mat, p - mat.GetTrans());
    const float vn = std::min(Dot(v, n), 0.0f);
    const VectorDir vt = v - n * vn;
    const VectorXYZ c = VectorXYZ(pb) ^ VectorXYZ(IntoFrame(mat, n));
    const float k = 1.0f / (1.0f + rI[0] * c[0] * c[0] + rI[1] * c[1] * c[1] + rI[2] * c[2] * c[2]);
    ApplyWorldForce(n * (penalty * depth) - vt * cF - n * (k * cR * vn), p);
    stopped = 0;
    // Update stops the frame calls of a resting piece, so the push would have no effect without
    // starting them again.
    if (!(flags & OBJF_FRAMECALL))
        world.StartFrameCall(this);
}

intptr_t FXDebris::_mh(Object* obj, OBJMESSAGE msg, void* data)
{
    FXDebris* self = static_cast<FXDebris*>(obj);
    switch (msg) {
    case OM_INIT: {
        self->ModifyCollisionMask(0x100, 1);
        self->flags |= OBJF_FRAMECALL;
        const FX_Debris_params* params = static_cast<const FX_Debris_params*>(data);
        const u32 persist = params != nullptr ? params->persist : 0;
        // persist counts 60 frames each: 5 gives 300 frames, and 0 or no parameters gives 240.
        // This timer carries null data, which is how OM_TIMER tells the end of the stay from a
        // delayed arrival.
        world.SetTimer(self, Frames(persist != 0 ? persist * 60 : 240), nullptr);
        return 0;
    }
    case OM_TIMER:
        if (data != nullptr) {
            world.AddObject(self, data);   // its delayed arrival
            return 0;
        }
        // The stay is over: fade counts down from 60 in Update, which deletes the piece at 0.
        self->fade = 60;
        self->flags |= OBJF_DRAWSELF;
        // A piece at rest gets no frame calls, and without them the fade would never count down.
        if (!(self->flags & OBJF_FRAMECALL))
            world.StartFrameCall(self);
        return 0;
    case OM_FRAME: {
        // Update may delete the piece at the end of its fade.
        RCptr<Object> hold(self);
        self->Update();
        return 0;
    }
    case OM_RENDER: {
        // A piece that is not fading is drawn whole.
        RenderContext* r = static_cast<RenderContext*>(data);
        // The fourth component carries the opacity: at fade 30 it is about 0.5.
        r->light_colour.w = Vector(r->light_colour.w[0], r->light_colour.w[1], r->light_colour.w[2],
                                   self->fade != 0 ? float(self->fade) * 0.0166667f : 1.0f);
        return 0;
    }
    case OM_COLLISION:
        self->Collision(static_cast<CollisionRecord*>(data));
        return 0;
    case OM_DIE:
        ReleaseModel(self, self->holdsModel);
        delete self;
        return -1;
    default:
        return 0;
    }
}

// Contact is settled first, so the move already uses the corrected speed; gravity and damping then
// prepare the next frame. The fade runs on even when the piece has stopped.
void FXDebris::Update()
{
    if (!stopped) {
        COLLISION* coll = GetCollision();
        const bool touched = coll != nullptr ? GroundCheck(coll) : GroundCheck(radius);
        MoveDynamicObject();
        vel = Vector(vel[0], vel[1] + GRAVITY, vel[2], vel[3]);
        if (type != 3)
            angvel = angvel * cA;
        if (type == 4) {
            // A flat piece: a quarter of its speed across its face turns
            // into spin.
            const VectorDir up = Dir(mat.y);
            // For a speed of 0.04 along the face's normal, 0.01 is taken off and the remaining
            // speed bends the spin.
            const VectorDir across = up * Dot(Dir(vel), up) * 0.25f;
            vel = Vector(Dir(vel) - across, 0.0f);
            angvel = angvel + Vector(VectorXYZ(up) ^ VectorXYZ(Dir(vel)), 0.0f) * 0.25f;
        } else {
            vel = vel * cA;
        }
        auto slow = [](const Vector& a) {
            return std::fabs(a[0]) < 0.001f && std::fabs(a[1]) < 0.001f && std::fabs(a[2]) < 0.001f;
        };
        // Types 3 and 4 settle at the first touch. The others stop only when every component of
        // both speed and spin is below 0.001.
        if ((type == 3 || type == 4) ? touched : (slow(vel) && slow(angvel)))
            stopped = 1;
    }
    // Saves the frame calls of a resting piece, but not during the fade, which needs them.
    if (stopped && fade == 0)
        world.StopFrameCall(this);
    if (fade != 0 && --fade == 0)
        Delete();
}

// ---------------------------------------------------------------------------
// Car doors

#include <bit>

#include "game/Vehicle.h"

namespace {

constexpr float DOOR_SWING = 0.20944f;   // 12 degrees a frame
constexpr float DEG5 = 0.0872665f, DEG60 = 1.0472f, DEG10 = 0.174533f;

}  // namespace

CarDoor::CarDoor()
{
    messagehandler = Debris_mh;
    ghc.Clear();
    // Gives 0 to 7, to match the eight-tick cycle in Debris::mh once the door has broken off.
    i8TimeOffset = s8((rand() & 0x7FFFFFFF) >> 28);
}

// Replaces a part of a car with a door object that takes over its place, children, geometry and
// animation. The old part is emptied and deleted, so pointers to it must not be used afterwards.
Object* CarDoor_Create(Object* replaceObj)
{
    CarDoor* door = new CarDoor;
    if (door == nullptr)
        return nullptr;
    // The part's whole object header, but the door's own reference count.
    const u16 refs = door->refcount;
    // Copies the handler and the count along with the rest, so both are put right straight after.
    std::memcpy(static_cast<void*>(static_cast<Object*>(door)), static_cast<const void*>(replaceObj), sizeof(Object));
    door->refcount = refs;
    door->messagehandler = CarDoor::CarDoor_mh;
    if (Object* p = door->parent) {
        // The parent's chain still names the old part, either as the first child or as some
        // sibling's next; whichever it is now names the door.
        if (p->child == replaceObj) {
            p->child = door;
        } else {
            for (Object* s = p->child; s != nullptr; s = s->sibling)
                if (s->sibling == replaceObj) {
                    s->sibling = door;
                    break;
                }
        }
    }
    for (Object* c = door->child; c != nullptr; c = c->sibling)
        c->parent = door;
    // The door owns all this now. Cleared so that deleting the old part does not take its
    // children, geometry or animation with it.
    replaceObj->child = replaceObj->sibling = replaceObj->parent = nullptr;
    replaceObj->geom = nullptr;
    replaceObj->blendAnim = nullptr;
    replaceObj->Delete();
    // Comes after the relinking, because Init climbs the parents to find the car.
    world.AddObject(door, nullptr);
    return door;
}

// The bit in the car's doors that stands for this part. Parts with other ids give 0, so setting or
// clearing their bit changes nothing.
int CarDoor::DoorBit()
{
    switch (id) {
    case 16: return 0x01;
    case 17: return 0x02;
    case 18: return 0x04;
    case 19: return 0x08;
    case 40: return 0x10;
    case 41: return 0x20;
    default: return 0;
    }
}

Vehicle* CarDoor::RootCar()
{
    // Only a car has doors to count: a part under anything else has none.
    for (Object* p = parent; p != nullptr; p = p->parent)
        if (p->type == OBJT_VEHICLE)
            return static_cast<Vehicle*>(p);
    return nullptr;
}

void CarDoor::GetSection()
{
    // The nearest parent with an id from 24 to 27 gives section 0 to 3; with none, section stays
    // as it was.
    for (Object* p = parent; p != nullptr; p = p->parent)
        if (p->id >= 24 && p->id <= 27) {
            section = p->id - 24;
            return;
        }
}

float CarDoor::DamageLevel(Vehicle* car)
{
    // The section's strength against a quarter of the car's base: 50 left of a base of 400 gives
    // 0.5.
    return car->rgpartstrength[section] * 4.0f / car->fBaseStrength;
}

// Counts the part among the car's free doors and sets its hinge by id: axis, limits, how it
// answers the car's movement, and the section whose damage frees it.
void CarDoor::Init()
{
    Vehicle* car = RootCar();
    if (car != nullptr)
        car->doors = u8(car->doors | DoorBit());
    curAng = 0.0f;
    flags |= OBJF_FRAMECALL;
    oldCarVel = VectorDir(0.0f, 0.0f, 0.0f);
    mode = 0;
    // A side door on the upright axis. dir is the side it opens to and mirrors the limits: 5 to 60
    // degrees, or -60 to -5, so a loosened door never quite shuts.
    auto swingDoor = [&](float dir, int sect) {
        angSpd = dir * DOOR_SWING;
        gain = -dir * (1.2f + 1.2f * randf());
        damp = 0.06f + 0.06f * randf();
        bounce = 0.75f + 0.2f * randf();
        grav = -dir * 0.001f;
        latGain = 1.0f;
        vertGain = 0.0f;
        minAng = dir > 0.0f ? DEG5 : -DEG60;
        maxAng = dir > 0.0f ? DEG60 : -DEG5;
        section = sect;
        axis = DOOR_AXIS_Y;
    };
    // A lid on the cross axis, thrown by vertical movement and not by sideways movement. Its
    // limits include 0, so unlike a side door it can close fully.
    auto lid = [&](float dir, float g, int sect) {
        angSpd = dir * DOOR_SWING;
        gain = 1.2f + 1.2f * randf();
        damp = 0.04f + 0.04f * randf();
        bounce = 0.75f + 0.2f * randf();
        grav = g;
        latGain = 0.0f;
        vertGain = -2.0f;
        minAng = dir > 0.0f ? 0.0f : -DEG60;
        maxAng = dir > 0.0f ? DEG60 : 0.0f;
        section = sect;
        axis = DOOR_AXIS_X;
    };
    switch (id) {
    case 16: case 18: case 20:
        swingDoor(1.0f, 1);
        break;
    case 17: case 19: case 21:
        swingDoor(-1.0f, 2);
        break;
    case 40:
        // On this type of vehicle the lid opens the other way, so both the direction and the
        // constant pull change sign.
        if (car != nullptr && car->i16VehType == 2)
            lid(-1.0f, 0.002f, 0);
        else
            lid(1.0f, -0.002f, 0);
        break;
    case 41:
        lid(-1.0f, 0.001f, 3);
        break;
    // These only flap within 10 degrees either way, and with bounce 0 they stop dead at the
    // limits. Their section comes from the part they hang on.
    case 42: case 43: case 44: case 45:
        angSpd = -DOOR_SWING;
        gain = 0.0f;
        damp = 0.01f + 0.01f * randf();
        bounce = 0.0f;
        grav = 0.001f;
        latGain = 0.0f;
        vertGain = -(2.0f + 2.0f * randf());
        minAng = -DEG10;
        maxAng = DEG10;
        GetSection();
        axis = DOOR_AXIS_X;
        break;
    default:
        break;
    }
}

// Breaking off is tested first and applies to a jammed part too. Swinging needs a section below
// 0.9 of its strength and a part that has not jammed.
int CarDoor::Update()
{
    Vehicle* car = RootCar();
    if (car == nullptr)
        return 1;
    const float level = DamageLevel(car);
    if (level <= 0.0f)
        BreakOff(car);
    else if (mode == 0 && level < 0.9f)
        Swing(car);
    return 1;
}

void CarDoor::Swing(Vehicle* car)
{
    const float dt = world.playbackSpeed;
    // The speed is taken at the door's own place in the car, so a turning car throws its doors as
    // well.
    const VectorPos at = car->GetWorldMatrix().Inverse() * GetWorldPos();
    const VectorDir v = Dir(car->WorldVelocityMatrix() * Vector(at));
    // The change in that speed since the last swing, per unit of time and seen in the door's own
    // frame, so the gains can work on its axes.
    const VectorDir a = IntoFrame(GetWorldMatrix(), (v - oldCarVel) * (1.0f / dt));
    angSpd += dt * (gain * a[2] + latGain * a[0] + vertGain * a[1] - damp * angSpd + grav);
    curAng = FixAng(curAng + angSpd * dt);
    // Comes before the matrix is built, so the door is never shown past its limits.
    Bounce();
    // The rotation is rebuilt from the angle and replaces the matrix; the hinge's place has to be
    // saved and put back.
    const Vector w = mat.w;
    mat = axis == DOOR_AXIS_X ? RotX(curAng) : axis == DOOR_AXIS_Y ? RotY(curAng) : RotZ(curAng);
    mat.w = w;
    oldCarVel = v;
}

// Turns the speed round only if it still points outward, so a door already coming back is not sent
// out again. With bounce 0.8 a speed of 0.2 becomes -0.16.
void CarDoor::Bounce()
{
    if (curAng < minAng) {
        if (angSpd < 0.0f) {
            angSpd = -bounce * angSpd;
            MightGetStuck();
        }
        curAng = minAng;
    } else if (curAng > maxAng) {
        if (angSpd > 0.0f) {
            angSpd = -bounce * angSpd;
            MightGetStuck();
        }
        curAng = maxAng;
    }
}

void CarDoor::MightGetStuck()
{
    // Only parts with an id below 41 can jam, and only within 10 degrees of shut while still
    // moving at more than 0.75 degrees a frame.
    if (id >= 41 || std::fabs(curAng) >= 0.17453294f || std::fabs(angSpd) <= 0.013089971f)
        return;
    Vehicle* car = RootCar();
    if (car == nullptr)
        return;
    // The more parts are still free, the likelier this one jams.
    const int others = std::popcount(unsigned(car->doors & ~DoorBit()));
    // Each other free part adds 5 in 100: with four still free the chance is 20 in 100. A jammed
    // part leaves the count and, in mode 1, no longer swings.
    if (100.0f * randf() < float(5 * others)) {
        mode = 1;
        car->doors = u8(car->doors & ~DoorBit());
    }
}

// Turns the door into a loose piece in place: from the next message on Debris::mh moves it,
// bounces it and in the end deletes it.
void CarDoor::BreakOff(Vehicle* car)
{
    car->doors = u8(car->doors & ~DoorBit());
    // Must come before Detach, which loses the parents that this matrix is built from.
    mat = GetWorldMatrix();
    Detach();
    // Its hinge speed about the hinge, a random tumble about the other two.
    float spin[3];
    for (int k = 0; k < 3; k++)
        spin[k] = k == axis ? angSpd : 0.06f * randf();
    angvel = Vector(spin[0], spin[1], spin[2], 0.0f);
    flags |= HasAnimation() ? 0xB0000 : 0x90000;
    if (!HasCollision())
        flags |= OBJF_NOCOLLISION;
    type = OBJT_DEBRIS;
    // It starts with the car's speed, so it leaves along with the car and does not drop straight
    // down.
    vel = car->vel;
    nBounces = s8(DebrisBounces(radius));
    messagehandler = Debris_mh;
    // From here the door can outlast the car. Debris::mh gives the model file back on OM_DIE.
    HoldModel(this, holdsModel);
    // Listed once: the door joined the world's list when it was made.
    if (world.objectlist.Find(static_cast<Object*>(this)) == nullptr)
        world.objectlist.AddTail(this);
}

void CarDoor::GetCurAng()
{
    // The axis value doubles as the index of the angle, as it does for the spin in BreakOff.
    curAng = mat.GetEuler()[axis];
}

intptr_t CarDoor::CarDoor_mh(Object* obj, OBJMESSAGE msg, void*)
{
    CarDoor* self = static_cast<CarDoor*>(obj);
    switch (msg) {
    case OM_INIT:
        self->Init();
        return 0;
    case OM_FRAME:
        return self->Update();
    // No model file to release: the hold is taken only in BreakOff, which also hands the messages
    // over to Debris_mh.
    case OM_DIE:
        delete self;
        return -1;
    case OM_CREATE:
        return CreationReply(new CarDoor);
    default:
        return 0;
    }
}
