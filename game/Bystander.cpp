// The pedestrian's handler: creation, set-up from its generator, the
// special codes, the culling timer and death; the crowd-wide broadcast.
#include "game/Bystander.h"

#include <cmath>

#include "ZevEngine2/Anim.h"
#include "ZevEngine2/EntTypes.h"
#include "ZevEngine2/Utilities.h"
#include "ZevEngine2/modelfile.h"
#include "ZevEngine2/PS2/Model.h"
#include "game/cardrivr.h"
#include "game/GameAudio.h"
#include "game/GameEvents.h"
#include "game/GameFEnt.h"
#include "game/GameFlow.h"
#include "game/MAIN.h"
#include "game/Player.h"
#include "game/QuadTree.h"
#include "game/Weapons.h"

// Runs pedestrians by messages: a static entry point creates them on OM_CREATE and passes other
// messages to the object's mh. OM_INIT looks up the per-character tables, so SMSG_PED_SETUP has to
// store charid before it. OM_FRAME runs the frame or changes the pedestrian into a runner, while
// OM_TIMER measures its distance from the camera and deletes it when too far. OM_SPECIAL goes on
// to a second switch on submsg, where m.obj may be an object, a bullet or a set-up record. OM_DIE
// undoes the counts, list entry and timer before the object deletes itself.
static Name nameBystander("Bystander", &Bystander::Bystander_mh);

namespace {

constexpr u16 kPedBoxId = 10009;
// Hangs below the object's origin: 0.125 wide, 0.625 tall with its top at y 0, and 0.15625 deep.
const Cuboid kPedBox(VectorPos(-0.0625f, -0.625f, -0.078125f), VectorPos(0.0625f, 0.0f, 0.078125f));

// Culling timers: every 15 + 0..7 frames.
void ArmCullTimer(Object* o) { world.SetTimer(o, AnimTime(u32(15 + (rand() & 7)) << 8), nullptr); }

}  // namespace

Bystander::Bystander()
    : BadGuy(Bystander_mh), ppg(nullptr), iLastDrawnTime(0), car(nullptr), ghc{}, cb(kPedBoxId, kPedBox),
      collobj(nullptr), thoughtobj(nullptr), reactionobj(nullptr), grappler(nullptr)
{
    ptexIcon = nullptr;
    // This class declares its own aggro, which hides the base's field of that name, so both copies
    // have to be written together, here and in Init.
    aggro = 0.5f;
    BadGuy::aggro = 0.5f;
    for (AngleArc& a : neck.ikjointlimits)
        a = AngleArc();
    neck.joint = nullptr;
    neck.ikjointmat = Matrix(true);
    mat = Matrix(true);
    charid = -1;
    fScale = 0.01f;
    // Negative means no override: ChooseClip then takes the clip from the tables.
    grapplebankoverride = grappleindexoverride = -1;
    thought = Thought_None;
    action = prevaction = Action_WalkOnSidewalk;
    endpath = true;
    morphstate = Morph_None;
    pedanimbank = DefaultPedAnimBank;
    standani = IDLE_ANI;
    walkanimspeed = pivotmultiplier = 1.0f;
    hitvel = VectorDir(0.0f, 0.0f, 0.0f);
    steerdir = steervec = VectorDir(0.0f, 0.0f, 0.0f);
    pedboundingbox = Cuboid(VectorPos(0.0f, 0.0f, 0.0f), VectorPos(0.0f, 0.0f, 0.0f));
}

Bystander::~Bystander()
{
    grappler = nullptr;
    reactionobj = nullptr;
    thoughtobj = nullptr;
}

// With no model the pedestrian is just a typed object without limbs, which is how the handler
// creates it.
void Bystander::Create(MDLFILE* mf)
{
    type = OBJT_CHARACTER;
    if (mf != nullptr)
        mf->GetHierarchyTo(this, 0, 200);
}

intptr_t Bystander::Bystander_mh(Object* o, OBJMESSAGE msg, void* data)
{
    // Tested before the null check on o, because creation needs no existing object.
    if (msg == OM_CREATE) {
        Bystander* b = new Bystander();
        if (b == nullptr)
            return 0;
        b->Create(nullptr);
        b->fScale = 0.01f;
        return CreationReply(b);
    }
    if (o == nullptr)
        return 0;
    return static_cast<Bystander*>(o)->mh(msg, data);
}

void Bystander::Init()
{
    // 1. The neck.
    neck.ikjointlimits[0] = AngleArc(-0.8726647f, 1.7453294f);
    // In degrees the three pairs are -50 and 100, -20 and 80, and -50 and 100.
    neck.ikjointlimits[1] = AngleArc(-0.3490659f, 1.3962635f);
    neck.ikjointlimits[2] = AngleArc(-0.8726647f, 1.7453294f);
    neck.joint = FindSubObject(15);
    neck.ikjointmat = Matrix(true);
    movespeed = 0.0f;
    // 2. The character's tables.
    pedanimbank = GetPedAnimBank(charid);
    aggro = GetPedAggression(charid);
    BadGuy::aggro = aggro;
    vobank = GetPedVOBank(charid);
    // 3.
    inpossession = 4.0f * randf() < aggro * aggro;
    // 4.
    biproot = child != nullptr ? child->sibling : nullptr;
    leavepatht = 0.0f;
    pivotmultiplier = 1.0f;
    // A draw of 0 gives 0.8 and a draw of 1 gives 1.2, so walkers do not step in unison.
    walkanimspeed = 1.0f + 0.4f * randf() - 0.2f;
    // 5. The class tables, once.
    if (Anims[IDLE_ANI] == nullptr) {
        // Filled by the first pedestrian to find its IDLE_ANI clip. While that slot stays null,
        // each Init tries again.
        for (const AnimDef& d : AnimDefs) {
            AnimBanks[d.id] = u8(d.group);
            const AnimGroup* g = g_GlobalAGI.GetAG(d.group);
            // An unknown group or an index past its count leaves a null clip instead of reading
            // beyond the array.
            Anims[d.id] = g != nullptr && d.index < g->count ? g->pChars[d.index] : nullptr;
        }
    }
    // These are class-wide tables shared by the whole crowd. AnimBanks has to be filled before the
    // SetAnim below, which reads it to tell whether WALK_ANI belongs to the pedestrian's own set.
    anims = Anims;
    animbanks = AnimBanks;
    // 6.
    SetAnim(WALK_ANI);
    // 7. On the ground.
    VectorPos p = mat.GetTrans();
    // Lowers just the probe point. The position is read again before y is set, and a height of 0
    // or more leaves the pedestrian where it was.
    p[1] -= 0.15625f;
    const float g = world.GroundHeight(p, nullptr, &ghc);
    if (g < 0.0f) {
        p = mat.GetTrans();
        p[1] = g;
        mat.SetTrans(p);
    }
    flags |= OBJF_FRAMECALL;
    flags &= ~0x80u;
    // 8.
    hitvel = VectorDir(0.0f, 0.0f, 0.0f);
    thought = Thought_None;
    thoughtobj = nullptr;
    reactionobj = nullptr;
    SetThought(Thought_None, nullptr, VectorPos(0.0f, 0.0f, 0.0f), 0.0f);
    // 9.
    if (action >= Action_RogueChain)
        prevaction = action;
    action = Action_WalkOnSidewalk;
    area = prevarea = Area_None;
    newarea = false;
    lastrs = nullptr;
    lastjunc = nullptr;
    lastgp = nullptr;
    // 10.
    lane = (rand() & 1) != 0;
    // Stamped with the current frame so that intervals measured from these fields start now.
    laneswitchtime = turnaroundtime = crimetime = float(world.time);
    lastcollsoundtime = u32(world.time);
    timeoffset = u8(rand() & 7);
    endpath = true;
    standani = IDLE_ANI;
    energy = rand() & 1023;
    attemptingcrime = commitcrime = bored = engagedincrime = tolddacetogetout = false;
    steerdir = steervec = VectorDir(0.0f, 0.0f, 0.0f);
    stuck = steering = shovedfrombehind = false;
    // 11.
    world.pedlist.AddTail(this);
    // 12. One box for the body; the limbs hear nothing.
    collision = cb.Chain();
    flags &= ~0x8u;
    ModifyFlagsHierarchy(0x2, 0);
    // Has to come after the hierarchy-wide call, so that the body's own copy of the bit ends up
    // clear whatever that call did to it.
    flags &= ~0x2u;
    // 13. The box enclosing the model's boxes, in its own space.
    pedboundingbox = Cuboid(VectorPos(0.0f, 0.0f, 0.0f), VectorPos(0.0f, 0.0f, 0.0f));
    // Taken once for the whole walk: a part's world matrix times this one carries its corners into
    // the pedestrian's own space.
    const Matrix toOwn = GetWorldMatrix().Inverse();
    auto grow = [&](Object* o) {
        // The body's own chain holds only cb, whose box is merged separately after the walk.
        COLLISION* c = o == this ? nullptr : o->GetCollision();
        const Matrix m = o->GetWorldMatrix() * toOwn;
        for (; c != nullptr && !c->IsEnd(); c = c->Next()) {
            if (c->type != COLL_BOX)
                continue;
            const Cuboid& b = reinterpret_cast<CollBox*>(c)->box;
            // The bits of k pick max or min per axis: k = 5 takes max x, min y, max z. All eight
            // corners are needed, since a rotated part can have its extreme at any of them.
            for (int k = 0; k < 8; k++) {
                const VectorPos corner((k & 1) ? b.max[0] : b.min[0], (k & 2) ? b.max[1] : b.min[1],
                                       (k & 4) ? b.max[2] : b.min[2]);
                const VectorPos q = m * corner;
                for (int a = 0; a < 3; a++) {
                    pedboundingbox.min[a] = std::min(pedboundingbox.min[a], q[a]);
                    pedboundingbox.max[a] = std::max(pedboundingbox.max[a], q[a]);
                }
            }
        }
    };
    grow(this);
    ObjectHierarchyIterator it(this, ObjectHierarchyIterator::SKIP_OBJECT);
    for (Object* o = it.Next(); o != nullptr; o = it.Next())
        grow(o);
    // The body's own box counts when the model has none.
    for (int a = 0; a < 3; a++) {
        // Merged in every case, so the result always encloses kPedBox.
        pedboundingbox.min[a] = std::min(pedboundingbox.min[a], kPedBox.min[a]);
        pedboundingbox.max[a] = std::max(pedboundingbox.max[a], kPedBox.max[a]);
    }
    // 14.
    plookat = nullptr;
    // SMSG_PED_SETUP_B accepts a target only when this stamp is older than the current frame, so 0
    // leaves the pedestrian open to the first one.
    lookattime = 0;
    ClearPopOut();
}

int Bystander::mh(OBJMESSAGE msg, void* data)
{
    switch (msg) {
    case OM_INIT:
        Init();
        return 0;
    case OM_FRAME: {
        // Pending morph states are not acted on here; AnimLoop first moves them on when a bump,
        // recoil or shock clip ends.
        const bool shooter = morphstate == Morph_To_Provoked_Shooter || morphstate == Morph_To_Shooter;
        const bool fighter = morphstate == Morph_To_Provoked_Fighter || morphstate == Morph_To_Fighter;
        // Modes 2 and 3 are the ways out of a car. LeaveCar can set a morph state during mode 3,
        // and it waits here until the exit is over.
        if ((shooter || fighter) && mode != 2 && mode != 3) {
            // A runner that cannot be made leaves the pedestrian as it is.
            Enemy* e = shooter ? MorphIntoRunner(-1, 1.0f, 0.0f, 0.0f, 24, dace, false)
                               : MorphIntoRunner(-1, 0.0f, 0.0f, 1.0f, 21, dace, false);
            if (e != nullptr) {
                morphstate = Morph_None;
                if (shooter)
                    e->SelectStoppedStrategy();
                return 0;
            }
            morphstate = Morph_None;
        }
        const bool seated = car != nullptr && parent == car;
        if (seated)
            flags &= ~0x20000u;
        Frame();
        if (seated)
            flags |= 0x20000u;
        return 0;
    }
    case OM_TIMER: {
        // The culling test.
        const VectorPos v = rc.world_view * mat.GetTrans();
        // Height is ignored and sideways offset counts double: x = 3, z = 8 gives sqrt(36 + 64) =
        // 10. At z = -8 the half added below makes it 15, so pedestrians behind the camera go
        // sooner.
        float d = std::sqrt(4.0f * v[0] * v[0] + v[2] * v[2]);
        if (v[2] < 0.0f)
            d *= 1.5f;
        if (!engagedincrime && mode != 2 && mode != 3) {
            // Not drawn for more than 21 frames. Such a pedestrian goes beyond the first zone,
            // while one still being drawn lasts until the second zone or the maximum distance.
            const bool unseen = world.time - iLastDrawnTime > 21;
            if ((unseen && d > PedGen::f16PedZone1Dist) || d > PedGen::f16PedZone2Dist ||
                d > PedGen::f16PedMaximumDist) {
                // The place is freed first, then handed to the pending
                // generator.
                GameController* gc = g_pgcTest;
                // Read before Delete(), after which no field of this object may be touched.
                const bool counted = ppg != nullptr;
                Delete();
                if (counted && gc != nullptr && gc->pps.ppg != nullptr) {
                    PedGen* next = gc->pps.ppg;
                    // Taken out before the message is sent, so the request is served once and one
                    // queued during the call is kept.
                    gc->pps.ppg = nullptr;
                    SpecialMessage m(SMSG_GEN_SPAWN, nullptr);
                    next->SendMessage(OM_SPECIAL, &m);
                }
                return -2;
            }
            // Uses view depth alone, so a pedestrian close behind the camera passes too.
            if (v[2] < 10.9375f)
                flags |= 0x80u;
            else
                flags &= ~0x80u;
        }
        // Each pass that keeps the pedestrian arms the next one.
        ArmCullTimer(this);
        return 0;
    }
    case OM_COLLISION:
        return BystanderCollision(static_cast<CollisionRecord*>(data));
    case OM_DIE: {
        // Only a pedestrian set up by a generator was counted, so only that one is taken off the
        // counts.
        if (ppg != nullptr) {
            ppg->i16NumSpawned--;
            if (g_pgcTest != nullptr)
                g_pgcTest->iNumPeds--;
        }
        if (mdlfile != nullptr && g_GlobalMFI.GetIndex(mdlfile) >= 0)
            g_GlobalMFI.DecrementRef(mdlfile);
        if (CriminalThought(thought))
            AttemptCrime(false);
        // Has to happen before the delete, or a later walk of the list, such as
        // MessagePedestrians, would reach freed memory. The timer is stopped for the same reason.
        world.pedlist.Remove(this);
        world.StopTimer(this);
        // Still seated: the car keeps no link to a pedestrian that is gone.
        if (parent != nullptr && !parent->IsDead())
            Detach();
        grappler = nullptr;
        reactionobj = nullptr;
        thoughtobj = nullptr;
        delete this;
        return -1;
    }
    case OM_ANIMLOOP: {
        const auto* m = static_cast<AnimEventMessage*>(data);
        // Only slot 0 drives the follow-up clips; the ends of other slots are ignored.
        if (m == nullptr || m->slot != 0)
            return 0;
        const bool seated = car != nullptr && parent == car;
        if (seated)
            flags &= ~0x20000u;
        const int r = AnimLoop();
        if (seated)
            flags |= 0x20000u;
        return r;
    }
    case OM_WASDRAWN:
        // The pointer itself carries the frame number; there is nothing behind it to read.
        iLastDrawnTime = int(reinterpret_cast<intptr_t>(data));
        return 0;
    case OM_SPECIAL:
        if (data == nullptr)
            return 0;
        break;
    default:
        return 0;
    }

    SpecialMessage& m = *static_cast<SpecialMessage*>(data);
    const VectorPos origin(0.0f, 0.0f, 0.0f);
    switch (m.submsg) {
    case SMSG_PUT_IN_VEHICLE: {
        flags &= ~0x80u;
        car = static_cast<Vehicle*>(m.obj);
        if (car == nullptr)
            return 0;
        BadGuy::car = car;
        // The seat node's id is 0x8000 plus the low 11 bits of param[0], so seat 3 looks for
        // 0x8003. Without a model or that node the identity matrix puts the pedestrian at the
        // car's origin.
        NODE* seat = car->mdlfile != nullptr ? car->FindNodeById(0x8000 | (int(m.param[0]) & 0x7FF)) : nullptr;
        mat = seat != nullptr ? seat->GetMatrix() : Matrix(true);
        car->Attach(this);
        SetAnim(car->bCycle ? 21 : 1);
        // Poses the skeleton at once, since the next step reads the root bone's matrix to bring
        // that bone, not the object's origin, onto the seat.
        AnimateHierarchy(0.0f);
        if (biproot != nullptr)
            mat.SetTrans(mat.GetTrans() - biproot->mat.GetTrans());
        return 0;
    }
    case 31:
        return Grabbed(m);
    case 32:
        Released(m);
        return 0;
    case 33: BlendToAnim(HOSTAGE_WALK_BACK_ANI, 3); return 0;
    case 34: BlendToAnim(HOSTAGE_IDLE_ANI, 3); return 0;
    case 35: BlendToAnim(HOSTAGE_WALK_FWD_ANI, 3); return 0;
    case 36: BlendToAnim(HOSTAGE_WALK_LEFT_ANI, 3); return 0;
    case 37: BlendToAnim(HOSTAGE_WALK_RIGHT_ANI, 3); return 0;
    case SMSG_PED_WARNING_NEARBY:
    case 102:
        ReactToDaceNearbyCombatOrCopWarning(dace);
        return 1;
    case SMSG_PED_SHOTS_A:
    case SMSG_PED_SHOTS_B:
        ReactToDaceShots(dace);
        return 1;
    case SMSG_PED_DANGER: {
        const Bullet* b = static_cast<const Bullet*>(m.obj);
        if (b == nullptr)
            return 1;
        Object* shooter = nullptr;
        // A bullet carries only its shooter's id, so the first living object with that id is
        // looked up.
        for (ObjectIterator it = world.objectlist.Begin(); !it.IsEOList(); ++it)
            if (*it != nullptr && !it->IsDead() && it->id == b->sourceid) {
                shooter = *it;
                break;
            }
        // An id of -1 identifies nobody, so a match on it is not taken for the shooter.
        if (shooter != nullptr && shooter->id != -1)
            ReactToDanger(nullptr, shooter->GetWorldPos(), 0.85f);
        return 1;
    }
    case SMSG_PED_INTERESTED:
        GetInterestedInObject(m.obj, 1200.0f);
        return 0;
    case SMSG_PED_GREET:
        GreetObject(m.obj);
        return 0;
    case SMSG_CHASE_OBJECT:
        ChaseObject(m.obj);
        return 0;
    case SMSG_QUERY_FEMALE: return IsFemaleChar(charid);
    case SMSG_QUERY_HOTTIE: return IsHottieChar(charid);
    case SMSG_QUERY_SHABBY: return IsShabbyChar(charid);
    case SMSG_PED_FLEE:
        FleeObject(m.obj);
        return 0;
    // Goes back to the mode saved by SMSG_PED_SWITCH_MODE_B, which therefore has to come first. A
    // second B in between would save mode 1 instead.
    case SMSG_PED_SWITCH_MODE_A:
        SwitchToMode(preinterruptmode, true);
        return 0;
    case SMSG_PED_SETUP: {
        const auto* s = reinterpret_cast<const PedGenInitMsg*>(m.obj);
        if (s != nullptr) {
            ppg = s->ppg;
            // Starting from the creation frame keeps a new pedestrian from counting as long unseen
            // at the first culling test.
            iLastDrawnTime = s->iTime;
            charid = s->iCharID;
        }
        return 0;
    }
    case SMSG_PED_SETUP_B:
        // At most one target is taken per frame; later ones in the same frame are ignored.
        if (int(lookattime) < world.time && m.obj != nullptr) {
            plookat = m.obj;
            lookattime = u32(world.time);
        }
        return 0;
    case SMSG_PED_SWITCH_MODE_B:
        preinterruptmode = u8(mode);
        SwitchToMode(1, true);
        return 0;
    case SMSG_BULLET_HIT:
        BulletHit(m);
        return 0;
    case SMSG_EV_ARREST:
        // Decided once in Init, where a draw r passes when 4r < aggro * aggro: at aggro 0.5 r must
        // be below 0.0625.
        return inpossession;
    case SMSG_Q_SPOTTABLE:
        return iLastDrawnTime;
    // Answers through the pointer in param[0] with the offset of a body part from part 20, along
    // world axes. Indices 0, 1, 6 and 7 use the part's parent, 15 the part itself, and other
    // indices give zero. If a part is not found, the output is left untouched.
    case SMSG_Q_RETICLE_POS: {
        VectorPos* out = m.param[0];
        if (out == nullptr)
            return 1;
        const int idx = int(m.param[1]);
        Object* marker = nullptr;
        if (idx == 0 || idx == 1 || idx == 6 || idx == 7) {
            Object* s = FindSubObject(idx);
            marker = s != nullptr ? s->parent : nullptr;
        } else if (idx == 15) {
            marker = FindSubObject(15);
        } else {
            *out = VectorPos(0.0f, 0.0f, 0.0f);
            return 1;
        }
        Object* torso = FindSubObject(20);
        if (marker != nullptr && torso != nullptr)
            *out = marker->GetWorldPos() - torso->GetWorldPos();
        return 1;
    }
    default:
        return 0;
    }
}

void MessagePedestrians(int msg, Object* what)
{
    // One message serves the whole crowd, so anything a handler wrote into it would be seen by the
    // next pedestrian.
    SpecialMessage m(msg, what);
    for (ObjectIterator it = world.pedlist.Begin(); !it.IsEOList(); ++it) {
        Object* ped = *it;
        // A destroyed pedestrian still listed until the next walk hears nothing.
        if (ped == nullptr || ped->IsDead() || ped->messagehandler == nullptr)
            continue;
        ped->messagehandler(ped, OM_SPECIAL, &m);
    }
}
