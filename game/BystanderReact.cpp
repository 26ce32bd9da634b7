// How a pedestrian reacts: to the player nearby, shots, blows and bumps,
// danger, car-jackers and bad drivers; how it steers round what stands in
// its way; what happens when something touches it; and the encounters a
// bored pedestrian starts with the people and cars around it.
#include "game/Bystander.h"

#include <algorithm>
#include <cmath>

#include "ZevEngine2/Utilities.h"
#include "ZevEngine2/PS2/Sound.h"
#include "game/GameAudio.h"
#include "game/GameEvents.h"
#include "game/GameFlow.h"
#include "game/GameModes.h"
#include "game/MAIN.h"
#include "game/Player.h"
#include "game/QuadTree.h"
#include "game/cardrivr.h"

namespace {

// Used as a placeholder position wherever a thought is about an object or about nothing in
// particular. Calls that mean a real place pass that place instead, as InteractWithObject and
// ReactToDanger do.
const VectorPos kOrigin(0.0f, 0.0f, 0.0f);
// The squared length below which the body's pop-out drops a push.
constexpr float kLeastPopOut = 1e-5f;

VectorDir Flat(VectorXYZ v)
{
    VectorDir d(v[0], 0.0f, v[2]);
    return d;
}

// A vector with no level part comes back as zero instead of being divided by its zero length. Dot
// products with it are then zero, so callers' "greater than zero" tests simply fail.
VectorDir FlatUnit(VectorXYZ v)
{
    VectorDir d = Flat(v);
    const float l = d.Length();
    return l > 0.0f ? VectorDir(d / l) : d;
}

// A range test, so the recoil animations must stay next to each other in the enumeration, with
// ATTACK_RECOIL_FEMALE_HIGH_ANI first and ATTACK_RECOIL_MALE_LOW_ANI last.
bool IsRecoil(u16 a) { return a >= ATTACK_RECOIL_FEMALE_HIGH_ANI && a <= ATTACK_RECOIL_MALE_LOW_ANI; }

// Both ends of the id range count. InteractWithPedestrians relies on this test before it casts an
// object to BadGuy, so widening the range also widens that cast.
bool IsCrimeCharacter(const Object* o) { return o != nullptr && o->id >= -150 && o->id <= -101; }

bool CharacterDown(const Object* o) { return o != nullptr && (o->flags & (0x20000000u | 0x40000000u)) != 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Reactions

void Bystander::ProvocationRoll(float k)
{
    // A larger k makes provocation rarer. Taking randf() as uniform from 0 to 1, an aggro of 0.45
    // gives a chance of 0.15 with k = 3 and 0.05 with k = 9. Success only marks the change as
    // pending in morphstate, and nothing is marked while a random mission is active.
    const GameController* gc = g_pgcTest;
    if (randf() * k < aggro && gc != nullptr && gc->prms != nullptr && !gc->bRandomMissionActive)
        morphstate = Morph_Pending_To_Provoked_Fighter;
}

void Bystander::GetScaredOfObject(Object* obj, float time) { SetThought(Thought_Scared, obj, kOrigin, time); }

void Bystander::GetAngryAtObject(Object* obj, float time)
{
    // When the thought is refused, the path and action must stay as they were, so the method
    // leaves before touching them.
    if (!SetThought(Thought_Angry, obj, kOrigin, time))
        return;
    // The current path is noted before the action turns to Action_Rogue, so that prevpath holds
    // the path walked before the anger.
    prevpath = path;
    endpath = true;
    SetAction(Action_Rogue);
}

void Bystander::GetInterestedInObject(Object* obj, float time) { SetThought(Thought_Interested, obj, kOrigin, time); }

void Bystander::MakeScaredOrTerrifiedOfObject(Object* obj)
{
    if (aggro < randf())
        SetThought(Thought_Scared, obj, kOrigin, 1200.0f);
    else
        SetThought(Thought_Terrified, obj, kOrigin, 600.0f);
}

void Bystander::ReactToCarjacker(Object* jacker)
{
    if (randf() < 0.1f)
        SetThought(Thought_SlowDown, nullptr, kOrigin, 180.0f);
    if (aggro < randf())
        GetAngryAtObject(jacker, 600.0f);
    else
        GetScaredOfObject(jacker, 600.0f);
}

void Bystander::ReactToBadDriver(Object* driver)
{
    if (aggro < randf())
        GetAngryAtObject(driver, 600.0f);
    else
        GetScaredOfObject(driver, 600.0f);
}

namespace {

// The player-nearby scheme with its two radii.
void ReactToPlayer(Bystander& b, Object* player, float nearr, float farr, bool aheadtest)
{
    // Two rings around the pedestrian. Inside nearr a calm pedestrian may be provoked and is
    // shocked either way. Between nearr and farr the response depends on aggro, and from farr
    // outwards nothing happens. The comparisons use squared distances, so no root is needed.
    if (player == nullptr || b.Down())
        return;
    const VectorDir rel = player->GetWorldPos() - b.GetWorldPos();
    const float d2 = rel.LengthSq();
    auto terrify = [&]() {
        b.SetThought(Bystander::Thought_Terrified, player, kOrigin, 600.0f);
        b.reactionobj = player;
        b.BlendToAnim(SHOCKED_ANI, 5);
    };
    if (d2 < nearr * nearr) {
        if (!b.Alarmed())
            b.ProvocationRoll(9.0f);
        // Read after the roll, so a pedestrian provoked a moment ago still shows the shock. One
        // that was already alarmed and is not pending keeps its present reaction, and the
        // animation is not restarted.
        if (b.morphstate == Bystander::Morph_Pending_To_Provoked_Fighter || !b.Alarmed())
            terrify();
        return;
    }
    if (d2 >= farr * farr)
        return;
    // rel is not normalised, so this measures how far in front the player stands along the
    // pedestrian's z axis, not an angle. With a unit axis, a player 8 away but only 0.4 forward of
    // the pedestrian fails the test.
    if (aheadtest && !(Dot(rel, VectorXYZ(b.mat.z.v)) > 0.5f))
        return;
    if (b.morphstate != Bystander::Morph_None || b.Alarmed())
        return;
    // Three bands of aggro: above 0.75 stares the player down, above 0.5 up to 0.75 takes an
    // interest, and 0.5 or less is terrified. An aggro of exactly 0.5 therefore falls in the last
    // band.
    if (b.aggro > 0.75f) {
        b.SetThought(Bystander::Thought_StareDown, player, kOrigin, 60.0f);
        b.BlendToAnim(IDLE_ANI, 5);
    } else if (b.aggro > 0.5f) {
        b.SetThought(Bystander::Thought_Interested, player, kOrigin, 60.0f);
    } else {
        terrify();
    }
}

}  // namespace

// The outer ring needs the player in front, but the inner one does not: a fight 4 behind the
// pedestrian is noticed, one 8 behind is not.
void Bystander::ReactToDaceNearbyCombatOrCopWarning(Object* player) { ReactToPlayer(*this, player, 5.0f, 10.0f, true); }

// Shots carry twice as far as combat and are noticed from any side, so a player 12 behind the
// pedestrian still gets a reaction.
void Bystander::ReactToDaceShots(Object* player) { ReactToPlayer(*this, player, 10.0f, 20.0f, false); }

void Bystander::ReactToDaceCombatHit(CollisionRecord* cr)
{
    // Contacts can go on for several frames. Refusing while a recoil plays keeps one blow from
    // restarting the animation and rolling for provocation again.
    if (Down() || IsRecoil(mode2))
        return;
    Object* striker = cr != nullptr ? cr->HitObj() : nullptr;
    bool low;
    // The striker's flags choose the height of the recoil. Bit 0x1000000 takes precedence and
    // draws high or low at random, bit 0x800000 alone means low, and neither bit, or no striker,
    // means high.
    if (striker != nullptr && (striker->flags & 0x1000000u))
        low = (rand() & 1) != 0;
    else
        low = striker != nullptr && (striker->flags & 0x800000u) != 0;
    if (IsFemaleChar(charid))
        BlendToAnim(low ? ATTACK_RECOIL_FEMALE_LOW_ANI : ATTACK_RECOIL_FEMALE_HIGH_ANI, 5);
    else
        BlendToAnim(low ? ATTACK_RECOIL_MALE_LOW_ANI : ATTACK_RECOIL_MALE_HIGH_ANI, 5);
    // The old thought is cleared before the roll, so the pedestrian does not carry on with it
    // after being struck.
    SetThought(Thought_None, nullptr, kOrigin, 0.0f);
    reactionobj = striker;
    ProvocationRoll(3.0f);
}

// Plays no animation itself, as CollideWithPedestrian has already chosen the shove or bump. The
// roll comes first so that a fresh provocation can clear the thought even of an alarmed
// pedestrian; otherwise an alarmed one keeps its thought and its reactionobj.
void Bystander::ReactToDaceBump(CollisionRecord* cr)
{
    if (Down())
        return;
    ProvocationRoll(3.0f);
    if (morphstate == Morph_Pending_To_Provoked_Fighter || !Alarmed()) {
        SetThought(Thought_None, nullptr, kOrigin, 0.0f);
        reactionobj = cr != nullptr ? cr->HitObj() : nullptr;
    }
}

// An object's own position takes precedence over pos, which counts for the distance only when obj
// is null. The result is 1 whether or not the pedestrian reacted.
int Bystander::ReactToDanger(Object* obj, VectorPos pos, float k)
{
    const VectorPos at = obj != nullptr ? obj->GetWorldPos() : pos;
    const VectorDir rel = at - GetWorldPos();
    const float d2 = rel.LengthSq();
    VectorDir f(mat.z[0], mat.z[1], mat.z[2]);
    const float fl = f.Length(), rl = std::sqrt(d2);
    // Both lengths are checked before dividing. A danger exactly at the pedestrian's position is
    // not "ahead", but its zero distance still passes the shorter radius below.
    const bool ahead = fl > 0.0f && rl > 0.0f && Dot(rel / rl, f / fl) > 0.0f;
    if ((ahead && d2 < 15.625f * 15.625f) || d2 < 3.125f * 3.125f) {
        // A larger k frightens bolder pedestrians. With k = 1, an aggro of 0.5 is below 0.75 and
        // gives terror for 300, while an aggro of 0.8 gives the milder fear for 600.
        if (aggro < k - 0.25f)
            SetThought(Thought_Terrified, obj, pos, 300.0f);
        else
            SetThought(Thought_Scared, obj, pos, 600.0f);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Steering

VectorDir Bystander::GetNextFrameDirection(VectorDir goal, float turnspeed)
{
    // Turns by at most turnspeed scaled by the playback speed. Once the remaining angle is under
    // that limit the goal itself is returned, so the heading cannot swing past it and back.
    const Matrix wm = GetWorldMatrix();
    const float a = Angle(VectorXZ(wm.z.v), VectorXZ(goal.v));
    const float s = a < 0.0f ? -1.0f : 1.0f;
    const float limit = turnspeed * world.playbackSpeed;
    if (std::fabs(a) < limit)
        return goal;
    const VectorDir z(mat.z[0], mat.z[1], mat.z[2]);
    // Adds a small sideways step to the heading. Facing (0, 0, 1) with s = 1, the step is
    // (sin(limit), 0, 0). The sum is slightly longer than the heading it came from, so it is a
    // direction and not a unit vector.
    return z + VectorDir(s * z[2], 0.0f, -s * z[0]) * ee::sin(limit);
}

namespace {

// The strip ahead of a walker that it looks along: its model's box drawn in
// at the sides and stretched forwards.  A slim model's box drawn in that far
// would be turned inside out and touch nothing, so the strip keeps at least
// the width of the walker's own body.
Cuboid LookAheadBox(const Cuboid& b, const Cuboid& body, float reach)
{
    Cuboid c = b;
    // Taking the outer of the two edges keeps the strip from inverting. With a model edge at -0.2
    // and a body edge at -0.1, drawing in gives -0.04375, so the body's -0.1 is used.
    c.min[0] = std::min(b.min[0] + 0.15625f, body.min[0]);
    c.max[0] = std::max(b.max[0] - 0.15625f, body.max[0]);
    c.min[2] += 0.078125f;
    c.max[2] += reach;
    return c;
}

// OBJT_DYNAMIC is missing on purpose of the test's effect: such objects are not steered round,
// although BystanderCollision still pushes the walker out of them.
bool IsObstacle(const Object* o, const Object* self)
{
    if (o == nullptr || o == self)
        return false;
    return o->type == OBJT_STATIC || o->type == OBJT_CHARACTER || o->type == OBJT_VEHICLE ||
           o->type == OBJT_PLACEHOLDER;
}

}  // namespace

// Tries a heading without turning the walker or touching its steering state. dir becomes the z
// axis as given, neither levelled nor normalised, so callers should pass a level direction of
// about unit length.
bool Bystander::CheckDirectionForObstacles(VectorDir dir, float reach)
{
    const VectorDir z = dir, y(0.0f, 1.0f, 0.0f);
    const VectorDir x = y ^ z;
    const VectorPos p = mat.GetTrans();
    const Matrix m(Vector(x, 0.0f), Vector(y, 0.0f), Vector(z, 0.0f), Vector(p, 1.0f));
    CollisionChecker probe;
    probe.CheckBox(m, LookAheadBox(pedboundingbox, cb.box.box, reach), 1, 0);
    for (int i = 0; i < probe.numcollobjs; i++)
        if (IsObstacle(probe.collobjs[i], this))
            return true;
    return false;
}

// Looks along the present heading and hands the hits to GetSteeringDirection, which leaves its
// answer in steering, steervec and steerdir.
void Bystander::CheckCurrentDirectionForObstacles()
{
    CollisionChecker probe;
    probe.CheckBox(mat, LookAheadBox(pedboundingbox, cb.box.box, 0.3125f), 1, 0);
    GetSteeringDirection(probe);
}

// Adds up level unit vectors towards the obstacles, so a near one weighs no more than a far one,
// then steers to the side away from the sum. It also changes the probe, whose normals are
// flattened in place.
void Bystander::GetSteeringDirection(CollisionChecker& probe)
{
    const VectorDir f = FlatUnit(VectorXYZ(mat.z.v));
    VectorDir sum(0.0f, 0.0f, 0.0f);
    const VectorPos own = GetWorldPos();
    for (int i = 0; i < probe.numcollobjs && i < CollisionChecker::MAXHITS; i++) {
        Object* o = probe.collobjs[i];
        if (!IsObstacle(o, this))
            continue;
        probe.collobjnormals[i] = FlatUnit(probe.collobjnormals[i]);
        // For a placeholder the reversed contact normal serves as the direction of the obstacle,
        // in place of the direction to its position.
        const VectorDir c =
            o->type == OBJT_PLACEHOLDER ? VectorDir(-probe.collobjnormals[i]) : FlatUnit(o->GetWorldPos() - own);
        sum = sum + c;
        InteractWithObject(o);
        steering = true;
    }
    // steering may still be set from an earlier call, so the rest can run with no obstacle in this
    // probe. The sum is then zero and the last branch decides.
    if (!steering)
        return;
    const VectorDir u = FlatUnit(sum);
    // Facing (0, 0, 1) with the obstacles towards -x, side has a negative y, steervec becomes (1,
    // 0, 0) and steerdir (0.5, 0, 1), about 27 degrees off the heading. Obstacles dead ahead give
    // a zero side and take the other branch.
    if (Dot(f, u) > 0.0f) {
        const VectorDir side = f ^ u;
        if (Dot(side, VectorDir(0.0f, -1.0f, 0.0f)) > 0.0f)
            steervec = VectorDir(f[2], 0.0f, -f[0]);
        else
            steervec = VectorDir(-f[2], 0.0f, f[0]);
        steervec = FlatUnit(steervec);
        steerdir = f + steervec * 0.5f;
    } else if (steerdir.LengthSq() == 0.0f) {
        steering = false;
    }
}

// ---------------------------------------------------------------------------
// Collisions

bool Bystander::Ragdoll() const
{
    // True while the body is being thrown, shoved, downed or shocked. CollideWithPedestrian uses
    // it so that a new shove does not break into such an animation.
    switch (mode2) {
    case BUMPED_ANI:
    case SHOVED_L_ANI:
    case SHOVED_R_ANI:
    case SHOVED_FRONT_L_ANI:
    case SHOVED_FRONT_R_ANI:
    case ROLL_ANI:
    case KNOCKED_UP_ANI:
    case KNOCKED_AWAY_ANI:
    case LYING_DOWN_ANI:
    case GETUP_ANI:
    case KILLED_ANI:
    case KILLED_FEMALE_ANI:
    case ARRESTED_BUT_DOWN_ANI:
    case SHOCKED_ANI:
        return true;
    default:
        break;
    }
    // Catches what the animation alone does not show: any morph state other than none, and the
    // three flag bits under 0x70000000, one more than CharacterDown tests.
    return IsRecoil(mode2) || morphstate != Morph_None || (flags & 0x70000000u) != 0;
}

int Bystander::BystanderCollision(CollisionRecord* cr)
{
    if (cr == nullptr || mode == 4 || mode == 5 || mode2 == KILLED_ANI || mode2 == KILLED_FEMALE_ANI ||
        mode2 == DUCK_KILLED_ANI)
        return 0;
    Object* other = cr->HitObj();
    VectorDir push(0.0f, 0.0f, 0.0f);
    if (other != nullptr) {
        switch (other->type) {
        case OBJT_STATIC:
        case OBJT_PLACEHOLDER:
        case OBJT_DYNAMIC:
            // Normal() and Dist() are read only after GetInfo() has succeeded; without it the push
            // stays zero.
            if (cr->GetInfo())
                push = -cr->Normal() * cr->Dist();
            break;
        case OBJT_CHARACTER:
            push = CollideWithPedestrian(cr);
            if (other->messagehandler == &Bystander::Bystander_mh) {
                walkercontact = true;
                // Keeps the largest of the walker-to-walker pushes that are too small for the
                // pop-out. A push of length 0.002 squares to 0.000004 and is remembered here; one
                // of 0.004 squares to 0.000016 and is left to AddToPopOut.
                if (push.LengthSq() > smallwalkerpush.LengthSq() && push.LengthSq() < kLeastPopOut)
                    smallwalkerpush = push;
            }
            break;
        case OBJT_VEHICLE: push = CollideWithVehicle(cr); break;
        default: break;
        }
    }
    AddToPopOut(push, true);
    return 0;
}

// A slow touch returns a plain push out of the car. A harder hit returns no push, turns the
// pedestrian to face the car and stores the throw in hitvel.
VectorDir Bystander::CollideWithVehicle(CollisionRecord* cr)
{
    Vehicle* v = static_cast<Vehicle*>(cr->HitObj());
    const VectorDir vel(v->vel[0], v->vel[1], v->vel[2]);
    const bool info = cr->GetInfo();
    // Without contact details the car's own direction of travel stands in for the normal, so
    // impact becomes its level speed. A car at rest then gives a zero normal and a zero impact.
    VectorDir n = FlatUnit(info ? cr->Normal() : vel);
    const float impact = Dot(vel, n);
    Object* driver = v->rcoDriver.p;
    GameController* gc = g_pgcTest;
    const bool thrown = mode2 == ROLL_ANI || mode2 == KNOCKED_UP_ANI || mode2 == KNOCKED_AWAY_ANI;
    // Charged to the player as driver, whose id is -1. The thrown test keeps a continuing contact
    // from charging again once a throw animation is playing.
    if (driver != nullptr && driver->id == -1 && impact >= 0.034925f && !thrown && gc != nullptr) {
        gc->AddPoints(-20, this);
        gc->stats.nCivilUnrest++;
    }
    if (impact < 0.0116417f)
        return info ? VectorDir(-cr->Normal() * cr->Dist()) : VectorDir(0.0f, 0.0f, 0.0f);
    // Face the car.
    const VectorPos p = mat.GetTrans();
    // LookAlong replaces the whole matrix, so the position is saved before and put back after.
    mat = LookAlong(VectorDir(-n));
    mat.SetTrans(p);
    SayEither(PVO_CarHit_1 + 1, PVO_CarHit_1);
    u16 anim;
    VectorDir d = n;
    float side, lift, limit;
    int snd;
    if (impact >= 0.1397f) {
        anim = ROLL_ANI;
        side = 0.0f, lift = 0.1f, limit = 0.00052083f, snd = 10;
        if (gc != nullptr)
            gc->stats.nCivilUnrest++;
    } else if (impact >= 0.06985f) {
        anim = KNOCKED_UP_ANI;
        side = 0.2f, lift = 2.0f, limit = 0.0260417f, snd = 10;
    } else {
        anim = KNOCKED_AWAY_ANI;
        // across is level and at right angles to the normal. Adding or taking away twice its
        // length throws the pedestrian mostly sideways, about 63 degrees off the car's push, to a
        // random side.
        const VectorDir across = n ^ VectorDir(0.0f, 1.0f, 0.0f);
        d = (rand() & 1) ? VectorDir(n + across * 2.0f) : VectorDir(n - across * 2.0f);
        side = 0.25f, lift = 2.5f, limit = 0.0208333f, snd = 11;
    }
    BlendToAnim(anim, 3);
    if (driver != nullptr)
        ReactToBadDriver(driver);
    if (u32(world.time) > lastcollsoundtime) {
        const int chan = sound.AllocChannel(false);
        if (chan >= 0) {
            // The next sound is held off for at least 60 units of world time. The time is set only
            // when a channel was found, so a failed attempt can be repeated at the next contact.
            lastcollsoundtime = u32(world.time) + 60 + u32(RandomN(10));
            sound.Play(chan, sndbank_car, u16(snd));
            sound.SetPosition(chan, GetWorldPos());
        }
    }
    // Within the present bands the limit decides the y part. The gentlest hit that gets here,
    // 0.0116417 times 2.5, is about 0.029, already above its limit of 0.0208333. Changing lift
    // alone therefore has no effect unless it is lowered a good deal.
    const VectorDir h = d * (impact * side) + VectorDir(0.0f, -std::min(impact * lift, limit), 0.0f);
    // Of several hits the strongest throw is kept, whatever order they arrive in.
    if (h.LengthSq() > hitvel.LengthSq())
        hitvel = h;
    return VectorDir(0.0f, 0.0f, 0.0f);
}

VectorDir Bystander::CollideWithPedestrian(CollisionRecord* cr)
{
    Object* other = cr->HitObj();
    const bool info = cr->GetInfo();
    const VectorDir push = info ? VectorDir(-cr->Normal() * cr->Dist()) : VectorDir(0.0f, 0.0f, 0.0f);
    // A blow by the player's striking limb.
    Object* part = cr->HisPart();
    // Blows are looked at before shoves, because a hit must end in the recoil and not in a bump.
    // The player is asked by message whether the contact counts, and a zero answer lets it go on
    // as an ordinary touch.
    if (other != nullptr && other->id == -1 && part != nullptr && (part->flags & 0x1000u)) {
        SpecialMessage q(SMSG_Q_COLLISION, nullptr);
        if (other->SendMessage(OM_SPECIAL, &q) != 0) {
            ReactToDaceCombatHit(cr);
            return push;
        }
    }
    if (!info || Ragdoll() || other == nullptr || !(other->id == -1 || IsCrimeCharacter(other)))
        return push;
    if (mode2 == DUCK_ANI || mode2 == BUMPED_ANI || (mode2 >= SHOVED_L_ANI && mode2 <= SHOVED_FRONT_R_ANI))
        return push;
    const VectorDir rel = Flat(other->GetWorldPos() - GetWorldPos());
    const float r = rel.Length();
    const bool voice = JBNPCVO.state == StreamJukebox::STOPPED && morphstate != Morph_Pending_To_Provoked_Fighter;
    // Closer than 0.25 is a shove, from there to below 0.375 a bump. Farther contacts get no
    // animation or voice but still reach ReactToDaceBump.
    if (r < 0.25f) {
        if (voice)
            Say(PVO_RudeReaction_2, true);
        const float fx = Dot(rel, VectorXYZ(mat.x.v));
        if (Dot(rel, VectorXYZ(mat.z.v)) < 0.0f) {
            shovedfrombehind = true;
            BlendToAnim(fx > 0.0f ? SHOVED_R_ANI : SHOVED_L_ANI, 3);
        } else {
            shovedfrombehind = false;
            BlendToAnim(fx < 0.0f ? SHOVED_FRONT_R_ANI : SHOVED_FRONT_L_ANI, 3);
        }
    } else if (r < 0.375f) {
        BlendToAnim(BUMPED_ANI, 5);
        if (voice)
            Say(PVO_RudeReaction_1, true);
    }
    ReactToDaceBump(cr);
    return push;
}

// ---------------------------------------------------------------------------
// Encounters

void Bystander::InteractWithObject(Object* obj)
{
    // The thought gets the position and a null object. Since randf() comes last, no draw is spent
    // unless the other conditions hold.
    if (bored && thought == Thought_None && obj != nullptr && obj->type == OBJT_STATIC && randf() < 0.5f)
        SetThought(Thought_Interested, nullptr, obj->GetWorldPos(), 600.0f);
}

void Bystander::GetLost()
{
    if (bored && randf() < 0.05f && thought == Thought_None)
        SetThought(Thought_Lost, nullptr, kOrigin, 300.0f);
}

void Bystander::InteractWithVehicles()
{
    const VectorPos own = GetWorldPos();
    for (ObjectIterator it = world.vehlist.Begin(); !it.IsEOList(); ++it) {
        Object* v = *it;
        if (v == nullptr || v->IsDead() || v->type != OBJT_VEHICLE)
            continue;
        // Tested anew for each car, so the search ends as soon as a carjacking has given the
        // pedestrian a thought.
        if (!bored || thought != Thought_None)
            return;
        const VectorDir rel = v->GetWorldPos() - own;
        const float d2 = rel.LengthSq();
        if (d2 > 3.125f * 3.125f && d2 < 4.6875f * 4.6875f && Dot(rel, VectorXYZ(mat.z.v)) > 0.0f &&
            randf() < 0.1f)
            CarjackObject(v);
    }
}

// Goes through the other characters in list order. Surrender is tried before the boredom test,
// while every other encounter needs a bored pedestrian with no thought.
void Bystander::InteractWithPedestrians()
{
    const float dealer = IsDealerChar(charid) ? 0.5f : 0.0f;
    const float hooker = IsHookerChar(charid) ? 0.5f : 0.0f;
    const VectorPos own = GetWorldPos();
    const VectorXYZ fwd(mat.z.v);
    for (ObjectIterator it = world.pedlist.Begin(); !it.IsEOList(); ++it) {
        Object* p = *it;
        if (p == nullptr || p->IsDead() || p->type != OBJT_CHARACTER || p->parent != nullptr || p == this)
            continue;
        const VectorDir rel = p->GetWorldPos() - own;
        const float d2 = rel.LengthSq();
        const bool ahead = Dot(rel, fwd) > 0.0f;
        // rel points from this pedestrian to the other, so a negative product means the other is
        // turned towards it.
        const bool facing = Dot(rel, VectorXYZ(p->mat.z.v)) < 0.0f;
        auto within = [d2](float lo, float hi) { return d2 > lo * lo && d2 < hi * hi; };
        // 1. Held up at gunpoint.
        const bool isPlayer = p->id == -1;
        bool targetsMe = false;
        // The casts are allowed by the id tests in front of them: -1 for Dace and the crime range
        // for BadGuy.
        if (isPlayer)
            targetsMe = static_cast<Dace*>(p)->target.p == this;
        else if (IsCrimeCharacter(p))
            targetsMe = static_cast<BadGuy*>(p)->target.p == this;
        // An armed character within 1.5625 is noticed from any side, but one between there and
        // 7.8125 must be in front. The walk through the list goes on afterwards, as a later
        // character may also be aiming.
        if (targetsMe && thought != Thought_Surrender &&
            (d2 < 1.5625f * 1.5625f || (d2 < 7.8125f * 7.8125f && ahead)))
            SetThought(Thought_Surrender, p, kOrigin, 600.0f);
        // 2.
        if (!bored || thought != Thought_None)
            continue;
        // 3. The player.
        if (isPlayer) {
            if (within(0.625f, 1.25f) && ahead && randf() < 0.1f)
                GetInterestedInObject(p, 600.0f);
            if (ahead && facing && within(0.625f, 1.5625f)) {
                if (randf() < 0.05f)
                    MugObject(p);
                if (randf() < dealer)
                    DealObject(p);
                if (randf() < hooker)
                    PropObject(p);
            }
            continue;
        }
        // 4, 5. The down are gawked at.
        if (CharacterDown(p)) {
            if (d2 < 3.125f * 3.125f && ahead && randf() < 0.2f)
                GetInterestedInObject(p, 600.0f);
            continue;
        }
        if (IsCrimeCharacter(p))
            continue;
        // 6. Another pedestrian standing.
        if (p->messagehandler != &Bystander::Bystander_mh)
            continue;
        Bystander* o = static_cast<Bystander*>(p);
        // Both must face each other and the other must have no thought of its own, so nobody is
        // drawn out of an encounter already under way.
        if (!ahead || !facing || o->thought != Thought_None)
            continue;
        // Each in turn with its own draw, until one starts a thought.
        if (within(0.625f, 0.9375f) && randf() < 0.2f && GreetObject(p)) {
            // The other pedestrian is told only when the greeting was accepted here, so it does
            // not answer one that never began.
            SpecialMessage m(SMSG_PED_GREET, this);
            p->SendMessage(OM_SPECIAL, &m);
        }
        // The rings overlap, so thought is read again before each draw. At a distance of 2, fight
        // and rob are both possible; at 1, mug, deal and prop are.
        if (thought == Thought_None && within(3.125f, 3.4375f) && randf() < 0.05f && ChaseObject(p)) {
            SpecialMessage m(SMSG_PED_FLEE, this);
            p->SendMessage(OM_SPECIAL, &m);
        }
        if (thought == Thought_None && within(1.5625f, 3.125f) && randf() < 0.1f)
            FightObject(p);
        if (thought == Thought_None && within(1.5625f, 4.6875f) && randf() < 0.05f)
            RobObject(p);
        if (thought == Thought_None && within(0.625f, 1.5625f) && randf() < 0.05f)
            MugObject(p);
        if (thought == Thought_None && within(0.625f, 1.5625f) && randf() < dealer)
            DealObject(p);
        if (thought == Thought_None && within(0.625f, 1.5625f) && randf() < hooker)
            PropObject(p);
    }
}
