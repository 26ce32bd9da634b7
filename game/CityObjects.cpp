// City props: their behaviour by node kind, damage, and road lookups.
#include "game/CityObjects.h"

#include <algorithm>
#include <cmath>

#include "ZevEngine2/Collision.h"
#include "ZevEngine2/Physics.h"
#include "ZevEngine2/modelfile.h"
#include "ZevEngine2/PS2/Model.h"
#include "game/CityDriveIns.h"
#include "game/CityLights.h"
#include "game/GameEvents.h"
#include "game/GameFlow.h"
#include "game/QuadTree.h"
#include "game/explosn.h"

namespace {

// Decides how a city prop behaves and what wears it down, and finds the junctions and roads around
// a place. The kind of the model's node selects a message handler, and that handler turns
// contacts, damage messages and bullets into an explosion or lost strength. A prop can still be a
// placeholder when the first message arrives, so its strength is then read from the model file,
// and a real object is made before any damage is taken off. The road lookups walk quadtree nodes
// and do not touch the props.
constexpr u16 STRENGTH_DEFAULT_WORD = 0x5555;
constexpr int STRENGTH_DEFAULT = 10;
constexpr int HARD_HIT = 11;          // hit points that blow an explosive prop up

// Asked only by the handler of props that blow up at one hard hit; props with a strength take
// damage whatever their id.
bool Unbreakable(const Object* o) { return o->id >= 0x1000 && o->id <= 0x1FFF; }

// The node of a placeholder is its instance's; a real object's is its own.
int NodeOf(Object* o)
{
    // The cast holds only for placeholders run by TempObject_mh, so the handler is tested as well
    // as the type. One without an instance counts as node 0.
    if (o->type == OBJT_PLACEHOLDER && o->messagehandler == TempObject_mh) {
        const TempObject* t = static_cast<TempObject*>(o);
        return t->inst != nullptr ? t->inst->index : 0;
    }
    return o->index;
}

// The damage message carries the number itself in the pointer, so data must not be dereferenced
// here.
int DamageOf(void* data) { return int(reinterpret_cast<intptr_t>(data)); }

}  // namespace

int PropStrength(const ExteriorSpecific_params* params)
{
    if (params == nullptr)
        return STRENGTH_DEFAULT;
    // A stored 0 is passed on as it is, and such a prop goes at the first damage above zero.
    return params->strength == STRENGTH_DEFAULT_WORD ? STRENGTH_DEFAULT : params->strength;
}

const ExteriorSpecific_params* PropParams(const MDLFILE* mf, int index)
{
    if (mf == nullptr || mf->nodes == nullptr || index < 0 || index >= mf->nNodes)
        return nullptr;
    const u32 at = mf->nodes[index].extra2;
    const u32 size = ModelFileSize(mf);
    // Offset 0 means the node has no block. The sum is made in 64 bits because it could wrap in
    // 32: 0xFFFFFFF0 + 20 would become 4 and pass the test.
    if (at == 0 || u64(at) + sizeof(ExteriorSpecific_params) > size)
        return nullptr;
    return reinterpret_cast<const ExteriorSpecific_params*>(reinterpret_cast<const u8*>(mf->header.get()) + at);
}

// Kinds that name a handler return at once; all others drop through to the last test, which can
// still make the model breakable.
OBJMESSAGEHANDLER GetGridMessageHandler(Object* obj)
{
    MDLFILE* mf = obj->mdlfile;
    if (mf == nullptr || mf->nodes == nullptr || obj->index >= mf->nNodes)
        return nullptr;
    const NODE& node = mf->nodes[obj->index];
    if (node.extra < 0x1000) {
        switch (node.extra) {
        case 14: {
            // Only the eight kinds there are: any other value is scenery.
            const ExteriorSpecific_params* params = PropParams(mf, obj->index);
            if (params != nullptr && params->exttype < EXTTYPES)
                return mhExteriorSpecific[params->exttype];
            break;
        }
        case 34:
            return FreewaySign::_mh;
        case 42:
            return ExteriorInteractiveObject::_mh;
        case 258:
            return GasStation_mh;
        case 266:
        case 267:
        case 268:
        case 269:
        case 270:
            // Without the game controller, or with its impound lots off, these spots are treated
            // like ordinary scenery.
            if (g_pgcTest != nullptr && g_pgcTest->bEnableImpoundLots) {
                static const OBJMESSAGEHANDLER spots[5] = {Race247_mh, FRange247_mh, Dojo247_mh, ImpoundLot_mh,
                                                           ImpoundLot_mh};
                // Kinds 266 to 270 map to entries 0 to 4, so 268 takes spots[2], the dojo. The
                // case labels and the table must stay in step.
                return spots[node.extra - 266];
            }
            break;
        case 271:
            // The flag is set on obj itself as a side effect, and the model may still turn out
            // breakable below.
            obj->flags |= CITYMODEL_SWAYS;
            break;
        default:
            break;
        }
    }
    return mf->FindSpecialIndex(obj->index, 15) != 0 ? ExteriorDamageable::_mh : nullptr;
}

// ---------------------------------------------------------------------------
// Damage

int GetHitPoints(Object* self, CollisionRecord* cr)
{
    (void)self;
    Object* other = cr->HitObj();
    if (other == nullptr)
        return 0;
    if (other->type == OBJT_VEHICLE) {
        const Vector& v = static_cast<DynamicObject*>(other)->vel;
        // Height speed is left out, so a falling vehicle does no more harm than its ground speed
        // gives. A speed of 0.03 gives 12 points and reaches HARD_HIT, while 0.02 gives 8 and does
        // not.
        return int(std::sqrt(v[0] * v[0] + v[2] * v[2]) * 429.49182f);
    }
    if (other->type == OBJT_CHARACTER) {
        Object* part = cr->HisPart();
        if (part == nullptr || !(part->flags & 0x1000))
            return 0;   // only a striking limb hurts
        // The character works out the damage itself from the contact record, and its reply is
        // passed on unchanged.
        SpecialMessage q(SMSG_Q_COLLISION, nullptr, static_cast<void*>(cr));
        return other->SendMessage(OM_SPECIAL, &q);
    }
    return 0;
}

// The result tells whether a real object could be had, not whether the explosion took place,
// because the reply of Explode2 is not looked at.
Object* ExteriorDamageable::Explode()
{
    Object* real = EnsureReal(this);
    if (real != nullptr)
        Explode2(real);
    return real;
}

intptr_t ExteriorDamageable::_mh(Object* obj, OBJMESSAGE msg, void* data)
{
    ExteriorDamageable* self = static_cast<ExteriorDamageable*>(obj);
    switch (msg) {
    case OM_CREATE:
        return NewObjectReply<ExteriorDamageable>(_mh);
    case OM_COLLISION:
        if (!Unbreakable(obj) && GetHitPoints(obj, static_cast<CollisionRecord*>(data)) >= HARD_HIT)
            self->Explode();
        return 0;
    case OM_DAMAGE: {
        // Damage is not added up here: ten points do nothing however often they come, and eleven
        // are enough at once.
        if (DamageOf(data) < HARD_HIT || Unbreakable(obj))
            return 0;
        Object* real = self->Explode();
        // Answers 1 only if the real object has no collision data left after the blast; one that
        // still has some answers 0 although it was hit.
        return real != nullptr && real->collision == nullptr ? 1 : 0;
    }
    case OM_DIE:
        delete self;
        return -1;
    default:
        return 0;
    }
}

// With strength 10, three hits of 4 leave 6, then 2, then -2, which is set to 0 and sets off the
// explosion. If Explode2 fails, the handler stays and the strength stays 0, so the next hit tries
// again.
bool DamageableObject::Damage(int damage)
{
    strength -= damage;
    if (strength > 0)
        return false;
    strength = 0;
    if (!Explode2(this))
        return false;
    messagehandler = nullptr;
    return true;
}

bool ExteriorInteractiveObject::Damage(int damage)
{
    // Harmless contacts end here, before a placeholder is made real for nothing.
    if (damage == 0)
        return false;
    // Made real with its node's block, whose strength it starts with.
    Object* real = this;
    // The reply to OM_CREATE is the new object's address in 32 bits. The damage must go to that
    // object, since a placeholder keeps no strength of its own.
    if (type == OBJT_PLACEHOLDER)
        real = ee_ptr<Object>(u32(SendMessage(OM_CREATE, const_cast<ExteriorSpecific_params*>(
                                                             PropParams(mdlfile, NodeOf(this))))));
    if (real == nullptr)
        return false;
    return static_cast<DamageableObject*>(real)->DamageableObject::Damage(damage);
}

intptr_t ExteriorInteractiveObject::_mh(Object* obj, OBJMESSAGE msg, void* data)
{
    ExteriorInteractiveObject* self = static_cast<ExteriorInteractiveObject*>(obj);
    switch (msg) {
    case OM_CREATE:
        return NewObjectReply<ExteriorInteractiveObject>(_mh);
    case OM_INIT:
        // Only a real object stores a strength; for a placeholder, OM_DAMAGE reads it from the
        // block each time.
        if (obj->type != OBJT_PLACEHOLDER)
            self->strength = PropStrength(static_cast<const ExteriorSpecific_params*>(data));
        return 0;
    case OM_COLLISION:
        self->Damage(GetHitPoints(obj, static_cast<CollisionRecord*>(data)));
        return 0;
    case OM_DAMAGE: {
        const int damage = DamageOf(data);
        const int current = obj->type == OBJT_PLACEHOLDER ? PropStrength(PropParams(obj->mdlfile, NodeOf(obj))) : self->strength;
        // This message is all or nothing: against strength 10, a damage of 10 changes nothing and
        // 11 destroys the prop. Contacts and bullets wear the strength down instead.
        return current < damage ? (self->Damage(damage) ? 1 : 0) : 0;
    }
    case OM_SPECIAL:
        // Each bullet costs 5 whatever its own strength, so a prop with the default 10 goes at the
        // second one.
        if (data != nullptr && static_cast<SpecialMessage*>(data)->submsg == SMSG_BULLET_HIT)
            self->Damage(5);
        return 0;
    case OM_DIE:
        delete self;
        return -1;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// The dummy collision box

namespace {

// The box and its end mark share one allocation, so a single free releases both.
struct DummyBox
{
    CollBox box;
    COLLISION end;
};

}  // namespace

intptr_t DummyCollisionObjProc(Object* obj, OBJMESSAGE msg, void* data)
{
    switch (msg) {
    case OM_INIT: {
        DummyBox* b = static_cast<DummyBox*>(malloc_align(sizeof(DummyBox), 16));
        if (b == nullptr)
            return 0;
        std::memset(b, 0, sizeof *b);
        b->box.type = COLL_BOX;
        b->box.id = 256;
        b->box.box = Cuboid(VectorPos(-0.9375f, -0.9375f, -0.9375f), VectorPos(0.9375f, 0.9375f, 0.9375f));
        b->end.type = COLL_END;
        obj->collision = b->box.Head();
        return 0;
    }
    case OM_COLLISION:
        return obj->parent != nullptr ? obj->parent->SendMessageUp(OM_COLLISION, data) : 0;
    case OM_DIE:
        free(obj->collision);
        // Cleared before the delete so that the object's destruction cannot meet the freed block.
        obj->collision = nullptr;
        delete obj;
        return -1;
    default:
        return 0;
    }
}

Object* CreateDummyCollisionObj()
{
    Object* o = new Object;
    if (o == nullptr)
        return nullptr;
    o->mat = Matrix(true);
    o->messagehandler = DummyCollisionObjProc;
    // The handler has to be set first, because it is what builds the box on OM_INIT. The radius is
    // worked out after that, when the box is in place.
    o->SendMessage(OM_INIT, nullptr);
    o->CalcRadius();
    return o;
}

// ---------------------------------------------------------------------------
// Road lookups

namespace {

// The nearest junction within 31.25 across (radius below 100) that `fits`.
template <class Fits>
Junction* NearestJunction(VectorPos pos, Fits fits)
{
    Junction* best = nullptr;
    float bestD = 1e38f;
    const Cuboid box(pos, VectorDir(31.25f, 31.25f, 31.25f));
    // The box selects quadtree nodes, not single junctions, so a junction of a selected node can
    // win even if it stands farther off than 31.25.
    for (Visible2D v(box, QN_JUNCTIONS); *v; ++v) {
        QuadNode* n = *v;
        Junction* j = n->junctions;
        // Junction records are stepped with Next() rather than by index.
        for (int k = 0; k < n->nJunctions; k++, j = j->Next()) {
            if (j->radius >= 100.0f || !fits(*j))
                continue;
            const float d = (VectorDir(j->pos - pos)).LengthSq();
            // Squared lengths are enough for comparing, and on a tie the junction found first
            // stays.
            if (d < bestD) {
                bestD = d;
                best = j;
            }
        }
    }
    return best;
}

}  // namespace

Junction* FindJunction(VectorPos pos)
{
    return NearestJunction(pos, [](const Junction&) { return true; });
}

// Heights grow downward, so below means a larger y: a prop at y 2 accepts a junction at 2.5 but
// not one at 2.25. The direction only selects this overload.
Junction* FindJunction(VectorPos pos, VectorDir)
{
    // A prop stands on the pavement: its junction lies below its origin.
    return NearestJunction(pos, [&](const Junction& j) { return pos[1] + 0.3125f < j.pos[1]; });
}

namespace {

// A road that crosses a cell border is stored in both cells, and joining
// the cells hands each real junction one of the two copies: the copy a
// junction has given up still leads into it but is not among its roads, so
// a driver on it finds no way on there.  Such a copy stands for the one the
// junction holds in its place: the road of that junction whose other end
// stands where the copy's other end does.
RoadSeg* Joined(RoadSeg* rs)
{
    for (int e = 0; e < 2; e++) {
        Junction* j = rs->jtn[e];
        const Junction* other = rs->jtn[1 - e];
        // A slot of 0 or more means the junction holds this very copy, so there is nothing to
        // replace at that end.
        if (j == nullptr || other == nullptr || j->Slot(rs) >= 0)
            continue;
        for (int k = 0; k < j->nRoadsegs; k++) {
            RoadSeg* r = j->roadsegs[k];
            const Junction* far = r == nullptr ? nullptr : r->jtn[0] == j ? r->jtn[1] : r->jtn[0];
            // The positions must be exactly equal; the match relies on both copies having the same
            // coordinates at their far ends.
            if (far != nullptr && far->pos[0] == other->pos[0] && far->pos[1] == other->pos[1] &&
                far->pos[2] == other->pos[2])
                return r;
        }
    }
    return rs;
}

}  // namespace

RoadSeg* FindRoadSeg(VectorPos pos)
{
    for (Visible2D v(Cuboid(pos, 1.0f), QN_ROADSEGS); *v; ++v) {
        QuadNode* n = *v;
        for (int i = 0; i < n->nRoadSegs; i++) {
            RoadSeg& rs = n->roadsegs[i];
            // The wider side counts for both: edges at -0.5 and 0.75 give 0.75. A road without a
            // type is tested with no width.
            const float hw = rs.type != nullptr
                                 ? std::max(rs.type->vXSect[rs.type->iRightEdge][0], -rs.type->vXSect[0][0])
                                 : 0.0f;
            // The first hit ends the search, so where roads overlap the order of the nodes
            // decides, not the distance.
            if (ConvexHullCheck(rs.bezier, VectorXZ(pos[0], pos[2]), hw))
                return Joined(&rs);
        }
    }
    return nullptr;
}

RoadSeg* FindRoadSeg(VectorPos pos, VectorDir dir)
{
    Junction* j = FindJunction(pos);
    if (j == nullptr)
        return nullptr;
    RoadSeg* best = nullptr;
    // Starting at 0 rules out roads that leave at a right angle to dir or point away from it.
    float bestDot = 0.0f;
    for (int i = 0; i < j->nRoadsegs; i++) {
        RoadSeg* rs = j->roadsegs[i];
        if (rs == nullptr)
            continue;
        const Bezier& b = rs->bezier;
        // The first two control points give the direction out of jtn[0], and the last two, taken
        // backwards, the direction out of jtn[1].
        const VectorDir leave = rs->jtn[1] == j ? VectorDir(VectorXYZ(b.c2.v) - VectorXYZ(b.c3.v))
                                                : VectorDir(VectorXYZ(b.c1.v) - VectorXYZ(b.c0.v));
        // dir is not normalised, but its length scales all the products alike and does not change
        // which road wins.
        const float d = Dot(Normalise(leave), dir);
        if (d > bestDot) {
            bestDot = d;
            best = rs;
        }
    }
    return best;
}

