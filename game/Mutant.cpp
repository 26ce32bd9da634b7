// The mutant: it waits crouched, stands or leaps when the player comes near,
// fights with two swipes and a jump attack, can be shot, and when dead and
// asked fades its body away.  Its animation is its state.
#include "game/Mannequin.h"

#include <algorithm>
#include <cmath>

#include "ZevEngine2/Anim.h"
#include "ZevEngine2/Collision.h"
#include "ZevEngine2/EntTypes.h"
#include "ZevEngine2/Utilities.h"
#include "ZevEngine2/PS2/RenderContext.h"
#include "game/GameEvents.h"
#include "game/GameFEnt.h"
#include "game/GameFlow.h"
#include "game/QuadTree.h"
#include "game/Weapons.h"

namespace {

// Set on an object between animation events 29 and 30, so a limb counts as striking just for that
// stretch of the clip.
constexpr u32 kStriking = 0x1000;
constexpr u32 kDown = 0x40000000;
// The deathtime that stands for no fade asked yet; Fade tests for it by value.
constexpr u32 kNever = 0x7FFFFFFF;
constexpr int kBlow = 10;
constexpr int kEventStrikeOn = 29, kEventStrikeOff = 30;
constexpr s16 kKillObjectId = 4096;
// The ranges are nested: a player near enough to swipe at is also within leap and wake range, so a
// failed swipe roll still leaves the leap roll to be tried.
constexpr float kNear = 0.625f;
constexpr float kLeapRange = 0.9375f;
constexpr float kWakeRange = 3.125f;
constexpr float kAirborne = 0.3125f;
constexpr float kFallRate = 0.000851562f;
constexpr float kFadeRate = 0.00625f;   // 160 frames

Name nameMutant("Mutant", &Mutant::Mutant_mh);

}  // namespace

const float Mutant::AttackRingInner = 0.625f;
// Each row gives the slot in Anims, the animation group and the clip's index in that group. The
// two in-air slots share clip 9, so a mutant shot in flight can change state without a visible
// change of clip.
const u16 Mutant::AnimDefs[NUM_MUTANT_ANIMS][3] = {
    {COMBAT_IDLE_ANI, AnimGroup_Mutant, 3},
    {COMBAT_IDLE_SPECIAL_ANI, AnimGroup_Mutant, 7},
    {COMBAT_IDLE_DUCK_ANI, AnimGroup_Mutant, 4},
    {COMBAT_IDLE_DUCK_ASSUME_ANI, AnimGroup_Mutant, 5},
    {COMBAT_FWD_ANI, AnimGroup_Mutant, 2},
    {COMBAT_KILLED_ANI, AnimGroup_Mutant, 11},
    {COMBAT_ATTACK_1_ANI, AnimGroup_Mutant, 0},
    {COMBAT_ATTACK_2_ANI, AnimGroup_Mutant, 1},
    {COMBAT_JUMP_ATTACK_ANI, AnimGroup_Mutant, 8},
    {COMBAT_JUMP_ATTACK_INAIR_ANI, AnimGroup_Mutant, 9},
    {COMBAT_JUMP_ATTACK_INAIR_KILLED_ANI, AnimGroup_Mutant, 9},
    {COMBAT_JUMP_ATTACK_STRIKE_ANI, AnimGroup_Mutant, 10},
    {COMBAT_IDLE_RECOIL_ANI, AnimGroup_Mutant, 6},
};
// Shared by all mutants and filled again by each Init. An entry stays null while its group or clip
// is not there.
AnimChar* Mutant::Anims[NUM_MUTANT_ANIMS];

// Creation is answered before the cast, because no mutant exists yet for o to point to.
intptr_t Mutant::Mutant_mh(Object* o, OBJMESSAGE msg, void* data)
{
    if (msg == OM_CREATE)
        return NewCreatureReply<Mutant>(Mutant_mh);
    return static_cast<Mutant*>(o)->mh(msg, data);
}

// Blends into the slot's clip, where Set switches to it at once. The slot number passed here is
// the state that Frame and AnimLoop match in mode2.
void Mutant::Start(int slot)
{
    BlendToAnim(u16(slot), Anims[slot], 0, 5, false);
}

void Mutant::Set(int slot)
{
    SetAnim(u16(slot), Anims[slot], 0);
}

void Mutant::Init()
{
    flags = (flags & ~OBJF_NOCOLLISION) | 0x10020;
    fadedeath = false;
    strength = initialstrength = 100.0f;
    aggro = 0.5f;
    pTarget = PlayerObject();
    deathtime = kNever;
    InitialiseChildCollisions();
    ModifyCollisionMaskHierarchy(0x908, 0);
    mat = Matrix(true);
    // The table must be filled before the Set below reads the crouching clip from it. The count
    // check keeps a short group from being read past its end.
    for (const auto& d : AnimDefs) {
        const AnimGroup* g = g_GlobalAGI.GetAG(d[1]);
        if (g != nullptr && d[2] < g->count)
            Anims[d[0]] = g->pChars[d[2]];
    }
    Set(COMBAT_IDLE_DUCK_ANI);
}

// Heights grow downward in this code: Ground() minus a point's y is how far the point is above the
// ground, and zero or less means it has landed. Interiors use one flat height.
float Mutant::Ground() const
{
    if (g_pgcTest != nullptr && g_pgcTest->bInterior)
        return g_pgcTest->fInteriorHeight;
    return GroundHeight(GetWorldPos(), nullptr);
}

float Mutant::DistToPlayer() const
{
    // Farther than every range, so without a target no distance test passes.
    if (pTarget == nullptr)
        return 1e30f;
    const VectorDir d = pTarget->GetWorldPos() - GetWorldPos();
    return std::sqrt(Dot(d, d));
}

void Mutant::TurnToPlayer()
{
    if (pTarget == nullptr)
        return;
    VectorDir d = pTarget->GetWorldPos() - GetWorldPos();
    // Dropping the height difference keeps the turn level, so the mutant does not tilt toward a
    // player above or below it.
    d[1] = 0.0f;
    const float l = std::sqrt(Dot(d, d));
    if (l > 0.0f)
        TurnToward(VectorDir(d * (1.0f / l)), 0.1f * world.playbackSpeed);
}

// Casts a ray from this mutant's sub-object 20 to the target's. It fails if either is missing, so
// such a pair never leads to a leap.
bool Mutant::TargetInView()
{
    if (pTarget == nullptr)
        return false;
    Object* mine = FindSubObject(20);
    Object* his = pTarget->FindSubObject(20);
    if (mine == nullptr || his == nullptr)
        return false;
    const VectorPos a = mine->GetWorldPos(), b = his->GetWorldPos();
    VectorDir u = b - a;
    const float l = std::sqrt(Dot(u, u));
    if (l <= 0.0f)
        return false;
    const VectorDir fwd(mat.z[0], mat.z[1], mat.z[2]);
    // 0.866 is the cosine of 30 degrees, so the target must be within 30 degrees of straight
    // ahead. Testing this first spares the ray cast for targets outside the cone.
    if (Dot(VectorDir(u * (1.0f / l)), fwd) <= 0.866f)
        return false;
    VectorPos point;
    VectorDir normal;
    Object* hit = world.CheckRay(a, b, &point, &normal, nullptr, nullptr, 0xFF00);
    // A hit on any part of the target counts as a clear view, since its root is compared; a hit on
    // anything else blocks it.
    return hit == nullptr || hit->GetRoot() == pTarget;
}

void Mutant::Swipe()
{
    Start(randf() < 0.5f ? COMBAT_ATTACK_1_ANI : COMBAT_ATTACK_2_ANI);
}

// Runs the choices that can come at any moment of a clip; those due at a clip's end are in
// AnimLoop. The rolls are made every frame: with aggro at 0.5 a swipe has a 0.25 chance and a leap
// 0.01. TargetInView stands last in each condition so that its ray is cast only after the cheaper
// tests pass.
void Mutant::Frame()
{
    AnimateHierarchy(1.0f);
    const float d = DistToPlayer();
    const VectorPos p = pRange != nullptr ? pRange->GetWorldPos() : GetWorldPos();
    switch (mode2) {
    case COMBAT_IDLE_ANI:
    case COMBAT_IDLE_SPECIAL_ANI:
        if (d < kNear && randf() < aggro * 0.5f)
            Swipe();
        else if (d < kLeapRange && randf() < aggro * 0.02f && TargetInView())
            Start(COMBAT_JUMP_ATTACK_ANI);
        break;
    case COMBAT_IDLE_DUCK_ANI:
        if (d < kWakeRange) {
            // A leaping mutant stays crouched until the player is in view; any other stands up on
            // distance alone.
            if (mode == MODE_LEAP) {
                if (TargetInView())
                    Start(COMBAT_JUMP_ATTACK_ANI);
            } else {
                Start(COMBAT_IDLE_DUCK_ASSUME_ANI);
            }
        }
        break;
    case COMBAT_IDLE_DUCK_ASSUME_ANI:
    case COMBAT_ATTACK_1_ANI:
    case COMBAT_ATTACK_2_ANI:
    case COMBAT_JUMP_ATTACK_ANI:
        TurnToPlayer();
        break;
    case COMBAT_FWD_ANI:
        if (d < kNear && randf() < aggro * 0.5f && TargetInView())
            Swipe();
        else if (d < kLeapRange && randf() < aggro * 0.02f && TargetInView())
            Start(COMBAT_JUMP_ATTACK_ANI);
        TurnToPlayer();
        break;
    case COMBAT_JUMP_ATTACK_INAIR_ANI:
    case COMBAT_JUMP_ATTACK_INAIR_KILLED_ANI: {
        const float t = frame - jumpframe;
        // Positive is downward, so the fall gets faster as the time since take-off grows.
        vdFallSpeed[1] = t * kFallRate;
        if (Ground() - p[1] <= 0.0f) {
            // The killed variant of the flight ends in the death clip instead of the landing
            // strike.
            Start(mode2 == COMBAT_JUMP_ATTACK_INAIR_KILLED_ANI ? COMBAT_KILLED_ANI : COMBAT_JUMP_ATTACK_STRIKE_ANI);
        } else {
            mat.SetTrans(VectorPos(mat.GetTrans() + vdFallSpeed * (t * world.playbackSpeed)));
        }
        break;
    }
    case COMBAT_JUMP_ATTACK_STRIKE_ANI: {
        const float g = Ground();
        VectorPos here = mat.GetTrans();
        // Only lifts a body that has sunk below the ground; one still above it is left where it
        // is.
        if (g < here[1]) {
            here[1] = g;
            mat.SetTrans(here);
        }
        break;
    }
    default:
        break;
    }
}

// Picks the next state when a clip ends. An idle mutant has a 0.0625 chance (aggro 0.5 times
// 0.125) of the special idle, and otherwise advances if the player is within wake range.
void Mutant::AnimLoop()
{
    switch (mode2) {
    case COMBAT_IDLE_ANI:
        if (randf() < aggro * 0.125f)
            Start(COMBAT_IDLE_SPECIAL_ANI);
        else if (DistToPlayer() < kWakeRange)
            Start(COMBAT_FWD_ANI);
        break;
    case COMBAT_IDLE_SPECIAL_ANI:
    case COMBAT_IDLE_DUCK_ASSUME_ANI:
    case COMBAT_ATTACK_1_ANI:
    case COMBAT_ATTACK_2_ANI:
    case COMBAT_JUMP_ATTACK_STRIKE_ANI:
    case COMBAT_IDLE_RECOIL_ANI:
        Start(COMBAT_IDLE_ANI);
        break;
    case COMBAT_JUMP_ATTACK_ANI: {
        // Marks the start of the flight, from which Frame measures the fall time.
        jumpframe = frame;
        const float speed = Anims[COMBAT_JUMP_ATTACK_ANI] != nullptr ? AnimFileGetSpeed(Anims[COMBAT_JUMP_ATTACK_ANI]) : 0.0f;
        // The leap keeps the jump clip's own speed along the facing direction; the vertical part
        // starts at zero and is set by Frame.
        vdFallSpeed = VectorDir(VectorDir(mat.z[0], 0.0f, mat.z[2]) * (speed * world.playbackSpeed));
        vdFallSpeed[1] = 0.0f;
        // A mutant shot during take-off was marked down without a change of clip, so its death is
        // carried into the flight here.
        if (flags & kDown) {
            Start(COMBAT_JUMP_ATTACK_INAIR_KILLED_ANI);
        } else {
            Object* feet = FindSubObject(31);
            const VectorPos q = feet != nullptr ? feet->GetWorldPos() : GetWorldPos();
            // With the ground at 0 and the feet at -0.5 the height is 0.5, over 0.3125, so it
            // flies; at -0.2 it goes straight to the strike.
            Start(Ground() - q[1] > kAirborne ? COMBAT_JUMP_ATTACK_INAIR_ANI : COMBAT_JUMP_ATTACK_STRIKE_ANI);
        }
        break;
    }
    case COMBAT_KILLED_ANI:
        SendSpecial(gameeventobj, SMSG_EV_CHARACTER_DIED, this);
        break;
    default:
        break;
    }
}

// Marks the mutant dead but starts no clip, since the right one depends on whether it is in the
// air; the caller chooses.
void Mutant::Die()
{
    strength = 0.0f;
    flags |= kDown | OBJF_NOCOLLISION;
}

void Mutant::Collision(CollisionRecord* rec)
{
    Object* other = rec->HitObj();
    if (other == nullptr)
        return;
    if (other->type == OBJT_CHARACTER && other->id != -1) {
        if (rec->GetInfo()) {
            VectorDir n = rec->Normal();
            // Pushes the two apart sideways only, so contact with a character cannot lift or sink
            // the mutant.
            n[1] = 0.0f;
            mat.SetTrans(VectorPos(mat.GetTrans() + n * -rec->Dist()));
        }
    } else if (other->type == OBJT_STATIC && other->id == kKillObjectId) {
        Die();
        Start(COMBAT_KILLED_ANI);
    }
}

void Mutant::Fade(void* data)
{
    auto* rc = static_cast<RenderContext*>(data);
    if (deathtime == kNever || !fadedeath || deathtime >= u32(ModeNow()))
        return;
    // 80 frames past deathtime gives 0.5, drawn at half opacity; from 160 on it is held at 1 and
    // the body is hidden.
    const float f = std::min(float(u32(ModeNow()) - deathtime) * kFadeRate, 1.0f);
    flags &= ~OBJF_SHADOW;
    if (rc != nullptr)
        rc->light_colour.w.setw(1.0f - f);
    if (f >= 1.0f) {
        flags |= OBJF_HIDDEN;
        flags &= ~OBJF_DRAWSELF;
    }
}

// Each message but OM_SPECIAL returns from the first switch, so data is read as a SpecialMessage
// below for that one alone.
int Mutant::mh(OBJMESSAGE msg, void* data)
{
    switch (msg) {
    case OM_INIT:
        Init();
        return 0;
    case OM_FRAME:
        Frame();
        return 0;
    case OM_COLLISION:
        Collision(static_cast<CollisionRecord*>(data));
        return 0;
    case OM_ANIMLOOP:
        if (data != nullptr && static_cast<AnimEventMessage*>(data)->slot == 0)
            AnimLoop();
        return 0;
    case OM_ANIMEVENT: {
        auto* e = static_cast<AnimEventMessage*>(data);
        if (e != nullptr && e->obj != nullptr) {
            if (e->event == kEventStrikeOn)
                e->obj->flags |= kStriking;
            else if (e->event == kEventStrikeOff)
                e->obj->flags &= ~kStriking;
        }
        return 0;
    }
    case OM_RENDER:
        Fade(data);
        return 0;
    case OM_SPECIAL:
        break;
    case OM_DIE:
        // The removal is reported while the object still exists; after the delete nothing here may
        // touch a member.
        SendSpecial(gameeventobj, SMSG_EV_ENEMY_REMOVED, this);
        if (mdlfile != nullptr)
            g_GlobalMFI.DecrementRef(mdlfile);
        delete this;
        return -1;
    default:
        return 0;
    }
    const SpecialMessage& m = *static_cast<SpecialMessage*>(data);
    switch (m.submsg) {
    case SMSG_MODE_START:
        // The death and removal reports go to this object, so it has to be stored before either is
        // sent.
        gameeventobj = m.obj;
        Set(mode == MODE_GETUP ? COMBAT_IDLE_DUCK_ASSUME_ANI : COMBAT_IDLE_DUCK_ANI);
        return 0;
    case SMSG_MODE_BODY_TIMEOUT:
        fadedeath = true;
        flags |= OBJF_DRAWSELF;
        // The time at which the fade begins, on the same clock as ModeNow; Fade does nothing until
        // that time has passed.
        deathtime = u32(int(m.param[0]));
        return 0;
    case SMSG_BULLET_HIT: {
        const float s = m.obj != nullptr ? static_cast<Bullet*>(m.obj)->GetStrength() : 0.0f;
        // A bullet equal to the remaining strength kills: hits of 40 take 100 to 60 and 20, and
        // the third is fatal.
        if (s < strength) {
            strength -= s;
            Start(COMBAT_IDLE_RECOIL_ANI);
            return 0;
        }
        Die();
        // In flight only the state changes, so the clip and the fall go on. During take-off
        // nothing is started, as AnimLoop finds the down flag at the clip's end.
        if (mode2 == COMBAT_JUMP_ATTACK_INAIR_ANI)
            mode2 = COMBAT_JUMP_ATTACK_INAIR_KILLED_ANI;   // it dies on landing
        else if (mode2 != COMBAT_JUMP_ATTACK_ANI)
            Start(COMBAT_KILLED_ANI);
        return 0;
    }
    case SMSG_Q_SHOOT_TARGET:
        return 1;
    case SMSG_Q_COLLISION:
        return kBlow;
    default:
        return 0;
    }
}
