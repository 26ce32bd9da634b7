// What the player on foot does with one contact: a foe's fist or foot is a
// blow, the world and cars are walls or ground, and other people are pushed
// apart, shoved aside or tackled.  Pushes are gathered and handed to the
// push-out the frame applies.
#include "game/Player.h"

#include <cmath>

#include "ZevEngine2/World.h"
#include "game/BadGuy.h"
#include "game/BadGuyAnims.h"
#include "game/GameFlow.h"
#include "game/PlayerPedAnims.h"
#include "game/QuadTree.h"
#include "game/Vehicle.h"

using namespace pedanim;

namespace {

constexpr u32 kAttackBoxFlag = 0x1000;
constexpr u32 kAttackBits = 0x07800000;
constexpr int kTorsoNode = 20;
// A car's top more than this above his feet is no ground he steps onto.
constexpr float kStepUp = 0.0625f;
// A car slower than this, in units a frame, stands (it harms nobody it meets).
constexpr float kStandingCar = 0.00465667f;
constexpr int SMSG_RELEASED = 32;

VectorDir Flat(VectorDir v) { return VectorDir(v[0], 0.0f, v[2]); }

// Moves that tie him to a partner. Blows are refused during them unless PairedOpening also holds,
// and a wall then pushes the partner along with him.
bool PairedMove(u16 a)
{
    return Arrest(a) || In(a, GUNS_GRAPPLE_FAIL_ANI, GUNS_GRAPPLE_RELEASE_ANI) ||
           In(a, COMBAT_GRAPPLE_ANTICIPATE_ANI, COMBAT_GRAPPLE_TRIP_ANI) ||
           In(a, STEALTH_GRAPPLE_DISARM_START_ANI, STEALTH_GRAPPLE_DISARM_P_FINISH_ANI);
}

// The stages in which the hold is not yet settled: a blow may still land, and a wall does not push
// the partner. Some of these moves are broken off by a wall altogether.
bool PairedOpening(u16 a)
{
    return a == PED_ARREST_FAIL_ANI || a == PED_ARREST_START_ANI || a == PED_ARREST_RELEASE_ANI ||
           a == GUNS_GRAPPLE_START_ANI || In(a, COMBAT_GRAPPLE_ANTICIPATE_ANI, COMBAT_GRAPPLE_TRIP_START_ANI) ||
           a == STEALTH_GRAPPLE_DISARM_START_ANI || a == STEALTH_GRAPPLE_DISARM_K_START_ANI ||
           a == STEALTH_GRAPPLE_DISARM_P_START_ANI;
}

// The player's own hit reactions, by which he cannot be struck again.
bool HitReaction(u16 a) { return Grappled(a) || In(a, COMBAT_RECOIL_LOW_L_ANI, COMBAT_KNOCKDOWN_GETUP_TIRED_ANI) || GunRecoil(a); }

// Checks the type before the cast, so null and anything that is not a character both come back as
// null.
Guy* AsCharacter(Object* o) { return o != nullptr && o->type == OBJT_CHARACTER ? static_cast<Guy*>(o) : nullptr; }

// A foe knocked down, thrown against a wall, getting up, lying or run over:
// his limbs may still brush the player, but they strike nobody.
bool FoeOutOfTheFight(const Object* o)
{
    // The handler test has to come before the cast to Guy, because the caller also passes dynamic
    // objects.
    if (!HasEnemyHandler(o))
        return false;
    const u16 a = static_cast<const Guy*>(o)->mode2;
    return In(a, +BadGuyAnims::COMBAT_KNOCKDOWN_ANI, +BadGuyAnims::COMBAT_RECOIL_WALL_GETUP_ANI) ||
           a == +BadGuyAnims::LYING_DOWN_ANI || a == +BadGuyAnims::LYING_DOWN_RECOIL_ANI ||
           a == +BadGuyAnims::LYING_DOWN_DEAD_ANI || a == +BadGuyAnims::RUN_OVER_ANI ||
           a == +BadGuyAnims::RUN_OVER_DEAD_ANI;
}

}  // namespace

// Tries the contact as a blow first, then as world or car, then as another person. It returns -1
// for a blow taken, 2 when a person's contact was worked through to the push stage, and 0
// otherwise, even where ground was recorded or a shove begun. The animation is read once into a,
// so later tests see the move he was in when the contact began, even if a new one has been started
// meanwhile.
int Dace::Collision_Pedestrian(CollisionRecord* cr)
{
    if (cr == nullptr)
        return 0;
    Object* other = cr->HitObj();
    Object* part = cr->HisPart();
    if (other == nullptr)
        return 0;
    // Three kinds of push: hard competes with the one already stored, ground is added to the
    // pop-out, and soft is added together with the object that caused it.
    VectorDir hard(0.0f, 0.0f, 0.0f), soft(0.0f, 0.0f, 0.0f), ground(0.0f, 0.0f, 0.0f);
    const u16 a = mode2;
    // True while a grapple has not separated or he has victim data. Contacts with walls then go
    // through the separate branch for held characters.
    const bool held = (Grappled(a) && !grappleseparation) || victimdata != nullptr;
    // True when the part of him that touched is one of body spheres 3 to 6. Together with
    // offenseactive this lets those spheres pass through things that would otherwise push him
    // away.
    auto mySphere = [&]() {
        for (int i = 3; i <= 6; i++)
            if (cr->MyCol() == reinterpret_cast<COLLISION*>(&bodycollspheres[i]))
                return true;
        return false;
    };
    auto apply = [&]() {
        // Hard pushes are not summed. Only a longer one replaces the stored one, so several
        // contacts in a frame cannot add up to a leap.
        if (hard.LengthSq() > newpushoutvel.LengthSq())
            newpushoutvel = hard;
        AddToPopOut(ground, true);
        AddToSoftPopOut(soft, other);
    };

    // A foe's attack box.
    const bool attackerKind = other->type == OBJT_CHARACTER || other->type == OBJT_DYNAMIC;
    if (attackerKind && part != nullptr && (part->flags & kAttackBoxFlag)) {
        // An attack box can overlap him for many frames. If the last hit came from this same
        // object and is no older than attackedtime, the contact is not counted as a second blow.
        const bool alreadyHit = hitbyattacktime != Never && hitbyattacktime >= attackedtime && hitbyattackguy == other;
        // Ids from -150 to -101 are the foes whose boxes count. A contact refused here is not
        // dropped: it goes on below and may still push him as an ordinary body.
        const bool blow = !(other->type == OBJT_CHARACTER && (other->flags & 0x60000000)) && !HitReaction(a) &&
                          !FoeOutOfTheFight(other) && (!PairedMove(a) || PairedOpening(a)) && other->id >= -150 && other->id <= -101 &&
                          !Warning(a) && !(g_pgcTest != nullptr && g_pgcTest->bSuperDace) && !alreadyHit;
        if (blow && cr->GetInfo()) {
            Collision_Pedestrian_Blow(cr);
            // A blow also moves him, softly and horizontally, by half the depth: 0.2 deep gives at
            // most 0.1.
            soft = Flat(cr->Normal() * cr->Dist()) * -0.5f;
            apply();
            return -1;
        }
    }

    switch (other->type) {
    case OBJT_STATIC:
    case OBJT_DYNAMIC:
    case OBJT_DEBRIS:
    case OBJT_VEHICLE:
    case OBJT_PLACEHOLDER: {
        if (!cr->GetInfo())
            return 0;
        VectorDir n = cr->Normal();
        float depth = cr->Dist();
        // In these wall states the contact is dropped whole, with neither a push nor a ground
        // record.
        if (collidestate == TURNING_STATIC_FULL || collidestate == TURNING_STATIC_HALF ||
            collidestate == BACK_STATIC_FULL || collidestate == BACK_STATIC_HALF ||
            collidestate == RETURNING_STATIC_FULL || collidestate == RETURNING_STATIC_HALF)
            return 0;
        // While he crosses the hood, HoodJumpFrame places him between the car's markers, and a
        // push from the same car would work against that path.
        if (other == static_cast<Object*>(car) && In(a, PED_SPRINT_JUMPCAR_L_ANI, PED_SPRINT_JUMPCAR_SLIDE_BACK_R_ANI))
            return 0;
        const bool dynamic = other->type == OBJT_DYNAMIC;
        const COLLISION* his = cr->HisCol();
        const bool typeThree = his != nullptr && his->type == 3;
        // A standing car's low nose or boot met by his hips: its top, the
        // cheapest way out, lies below them, and taken as ground it would let
        // him run through the car at street level. On his feet he is pushed
        // back out through its side; jumping, he may land on it.
        if (n[1] < -0.707f && other->type == OBJT_VEHICLE && !Airborne(a) && !CarTransition(a) &&
            cr->Point()[1] + depth < GetWorldPos()[1] - kStepUp &&
            VectorDir(static_cast<const Vehicle*>(other)->vel.xyz()).LengthSq() < kStandingCar * kStandingCar)
            cr->GetInfoAcross(&n, &depth);
        // Up is negative Y, so this accepts surfaces tilted less than about 45 degrees. Dynamic
        // objects are excluded and never become his ground here.
        if (n[1] < -0.707f && !dynamic) {
            // Ground under him.
            COLLISION* c = part != nullptr ? part->GetCollision() : nullptr;
            if (c == nullptr)
                return 0;
            VectorDir gn(0.0f, -1.0f, 0.0f);
            const VectorPos at = Airborne(a) ? GroundReference() : GetWorldPos();
            const float h = GetObjectGroundHeight(c, part->GetWorldMatrix(), groundterrainy, at, &gn);
            // Smaller Y is higher, so the highest surface wins: with ground stored at -1.0, a
            // contact at 0.0 is ignored.
            if (groundobj != nullptr && groundobjy < h)
                return 0;
            if (groundobj != nullptr && groundobj != other) {
                const bool skip = held || a == PED_ARREST_LYINGDOWN_L_ANI || a == PED_ARREST_LYINGDOWN_R_ANI ||
                                  (offenseactive && mySphere() && !typeThree);
                // The surface just beaten as ground still overlaps him, so its stored normal and
                // depth are turned into a sideways push before the record is overwritten.
                if (!skip)
                    ground = Flat(groundobjnormal * -groundobjdist);
            }
            groundobj = other;
            groundobjy = h;
            groundobjdist = depth;
            groundobjnormal = Normalise(n);
        } else if (!held) {
            // Surfaces within about 18 degrees of level that were not taken as ground, such as a
            // ceiling, have almost no sideways direction to push along, so they are ignored.
            if (std::fabs(n[1]) >= 0.95f || a == PED_ARREST_LYINGDOWN_L_ANI || a == PED_ARREST_LYINGDOWN_R_ANI ||
                (offenseactive && dynamic && mySphere() && !typeThree))
                return 0;
            ground = Flat(n * -depth);
            if (collidestate == PULL_STATIC)
                ground = ground * 0.15f;
            // In a settled paired move the partner receives the same push, so that a wall does not
            // slide one of them out of the other's hold. The target is preferred and arrestguy is
            // the fallback.
            if (PairedMove(a) && !PairedOpening(a)) {
                Guy* partner = AsCharacter(target) != nullptr ? AsCharacter(target) : AsCharacter(arrestguy);
                if (partner != nullptr) {
                    if (dynamic)
                        partner->AddToSoftPopOut(ground, other);
                    else
                        partner->AddToPopOut(ground, true);
                }
            }
            // A wall met in the opening of a grab breaks it off: he goes to another animation and
            // the partner is sent the release event.
            if (a == PED_ARREST_START_ANI && arrestguy != nullptr) {
                BlendToAnim(mode == DACEMODE_GUNS ? GUNS_IDLE_ANI : mode == DACEMODE_FISTS ? COMBAT_IDLE_ANI : PED_IDLE_ANI, 5);
                SendEvent(SMSG_RELEASED, arrestguy);
            } else if (a == GUNS_GRAPPLE_START_ANI && shieldTarget != nullptr) {
                BlendToAnim(GUNS_GRAPPLE_FAIL_ANI, 3);
                SendEvent(SMSG_RELEASED, shieldTarget, 1);
                // Cleared only after the event, which still needs the pointer.
                shieldTarget = nullptr;
            } else if (In(a, COMBAT_GRAPPLE_ANTICIPATE_ANI, COMBAT_GRAPPLE_TRIP_START_ANI) && target != nullptr &&
                       Dot(VectorDir(target->GetWorldPos() - GetWorldPos()),
                           VectorDir(other->GetWorldPos() - GetWorldPos())) > 0.0f) {
                BlendToAnim(COMBAT_RECOIL_HIGH_ANI, 20);
                curattack = &attackbase;
                // The attack bits and the buffered attack go together with the move, so that
                // nothing queued during the grapple carries over into the recoil.
                flags &= ~kAttackBits;
                attackbuffer = ATTACK_NONE;
                SendEvent(SMSG_RELEASED, target);
            }
            if (collidestate == PULL_STATIC) {
                ground = ground * 0.15f;
            } else if (dynamic) {
                // Against a movable object the whole push becomes a soft one that names the
                // object, and the firm one is zeroed so it is not applied twice.
                soft = ground;
                ground = VectorDir(0.0f, 0.0f, 0.0f);
            }
        } else {
            const VectorDir v = Flat(n * -depth);
            if (std::fabs(n[1]) < 0.95f && victimdata == nullptr && AsCharacter(target) != nullptr) {
                if (dynamic) {
                    AddToSoftPopOut(v, other);
                    soft = v;
                } else {
                    AddToPopOut(v, true);
                    ground = v;
                }
            } else if (target != nullptr) {
                AddToSoftPopOut(v, other);
                soft = v;
            }
        }
        apply();
        return 0;
    }
    default: break;
    }

    // Other people.
    Guy* guy = AsCharacter(other);
    if (guy == nullptr || (guy->flags & 0x40000000) || Grappled(a) || PairedMove(a) ||
        In(a, COMBAT_GRAPPLE_ARMBREAK_START_ANI, COMBAT_GRAPPLE_TRIP_START_ANI))
        return 0;
    // Running into such a person starts a shove and returns before any contact depth is read, so
    // this contact does not push him.
    if (guy->id >= 100 && !(guy->flags & 0x70000000) && (a == PED_RUN_ANI || a == PED_SPRINT_ANI)) {
        Object* torso = FindSubObject(kTorsoNode);
        const VectorPos from = torso != nullptr ? torso->GetWorldPos() : GetWorldPos();
        // The side is judged from his torso along his own X axis; a negative result means the
        // person is on his left.
        const bool left = Dot(VectorDir(guy->GetWorldPos() - from), VectorDir(mat.x.xyz())) < 0.0f;
        BlendToAnim(left ? PED_CHASE_SHOVE_LEFT_ANI : PED_CHASE_SHOVE_RIGHT_ANI, 3);
        return 0;
    }
    if (!cr->GetInfo())
        return 0;
    // A foe running along his line may be brought down.
    if (guy->id >= -150 && guy->id <= -101) {
        const VectorDir hz(guy->GetWorldMatrix().z.xyz()), mz(GetWorldMatrix().z.xyz());
        const float l = std::sqrt(hz.LengthSq() * mz.LengthSq());
        // The absolute value accepts foes facing along his line or against it, within about 45
        // degrees. TryTackle makes the remaining checks on sprint, handler and reach, and the push
        // below goes ahead whether or not it starts.
        if (l > 0.0f && std::fabs(Dot(hz, mz) / l) > 0.707f)
            TryTackle(guy);
    }
    const VectorDir n = cr->Normal();
    if (mode == DACEMODE_FISTS || In(a, PED_CHASE_TACKLE_ANI, PED_CHASE_TACKLE_LAND_ANI)) {
        if (!cr->IsFlipped() && (hardpopmask != 0 || prevhardpopmask != 0))
            return 0;
        if (In(a, COMBAT_BLOCK_LOW_ANI, COMBAT_BLOCK_HIGH_2_ANI) || a == COMBAT_KNOCKDOWN_LAND_ANI ||
            In(a, COMBAT_LYINGDOWN_P_ANI, COMBAT_LYINGDOWN_H_GETUP_ANI)) {
            // Nothing pushed.
        } else if (HitReaction(a)) {
            // While reeling he takes the full depth himself, flattened so that he is not lifted.
            hard = Flat(n * -cr->Dist());
        } else {
            Object* mine = FindSubObject(kTorsoNode);
            Object* his = guy->FindSubObject(kTorsoNode);
            VectorDir outMe, outHim;
            // The push comes from the two torsos and not from the touching parts, so a limb
            // brushing past does not set its size. If either torso is missing nobody is pushed.
            if (mine != nullptr && his != nullptr && PushOutCharacter(mine, his, &outMe, &outHim, 1.0f, 1.5f)) {
                hard = outHim;
                soft = outMe;
            }
        }
    } else if (!(offenseactive && mySphere())) {
        hard = Flat(n * -cr->Dist());
    }
    apply();
    return 2;
}
