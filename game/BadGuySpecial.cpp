// What a shooter or guard answers to the special messages: the commands of
// missions, random crimes and generators, damage, knock-backs, noises and
// bullets, the player's grab and release, the queries; and the surrender
// state and the hostage a shooter holds.
#include "game/BadGuy.h"

#include <cmath>

#include "ZevEngine2/PS2/Model.h"
#include "game/Bystander.h"
#include "game/GameAudio.h"
#include "game/GameEvents.h"
#include "game/GameFlow.h"
#include "game/HUD.h"
#include "game/QuadTree.h"
#include "game/Player.h"
#include "game/Vehicle.h"
#include "game/Weapons.h"
#include "game/smoke.h"

using BA = BadGuyAnims;

namespace {

// The codes of the enemies' message set.
namespace msg {
// The values are compared as plain ints with submsg, so they must match what senders pass. Orders
// and queries arrive here; the SMSG_EV_ codes go the other way, out to gameeventobj. SMSG_GRABBED
// and SMSG_RELEASED travel both ways, since a shooter sends them to his own hostage.
enum : int
{
    SMSG_PUT_IN_VEHICLE = 26,
    SMSG_DAMAGE = 27,
    SMSG_GIVE_UP = 30,
    SMSG_GRABBED = 31,
    SMSG_RELEASED = 32,
    SMSG_SHIELD_ANIM = 33,
    SMSG_SPECIAL_ANIM_A = 34,
    SMSG_SPECIAL_ANIM_B = 35,
    SMSG_SPECIAL_ANIM_C = 36,
    SMSG_SPECIAL_ANIM_D = 37,
    SMSG_SET_ON_FIRE = 39,
    SMSG_ATTACK_OBJECT = 50,
    SMSG_ATTACK_OBJECT_NODAMAGE = 51,
    SMSG_SHOOT_OBJECT = 52,
    SMSG_SHOOT_OBJECT_NODAMAGE = 53,
    SMSG_RUN_AWAY_FROM = 54,
    SMSG_HARASS_OBJECT = 55,
    SMSG_PED_WARNING_NEARBY = 56,
    SMSG_PED_SHOTS_A = 57,
    SMSG_TAKE_HOSTAGE = 60,
    SMSG_ALLY_WITH = 61,
    SMSG_SEEK_OBJECT = 62,
    SMSG_WANDER = 63,
    SMSG_GET_IN_CAR = 64,
    SMSG_REACT_TO = 67,
    SMSG_THREATEN = 68,
    SMSG_KNOCKBACK = 80,
    SMSG_MORPH_TO_BYSTANDER = 82,
    SMSG_CHASE_OBJECT = 83,
    SMSG_TURN_INTO_HOSTAGE = 89,
    SMSG_STRUGGLE_WITH = 90,
    SMSG_SPOTTED_QUERY = 93,
    SMSG_BODY_SNATCH = 97,
    SMSG_SOFT_POPOUT = 99,
    SMSG_CD_SUSPEND = 101,
    SMSG_CD_SEAT_TAKEN = 103,
    SMSG_PLAYER_RGUN_FLAG_OFF = 131,
    SMSG_PLAYER_RGUN_FLAG_ON = 133,
    SMSG_BULLET_HIT = 20464,
    SMSG_EV_KNOCKED_DOWN = 23004,
    SMSG_EV_CHARACTER_DIED = 23006,
    SMSG_EV_TARGET_LOST = 23013,
    SMSG_EV_GUARD_29 = 23029,
    SMSG_EV_THREATENED = 23036,
    SMSG_MODE_START = 28001,
    SMSG_Q_SPOTTABLE = 29002,
    SMSG_Q_SHOOT_TARGET = 29003,
    SMSG_Q_29004 = 29004,
};
}  // namespace msg

// Set when strength runs out, by SMSG_DAMAGE or by a bullet. From then on damage, knock-backs,
// noises and bullets have no effect on his strength or clip.
constexpr unsigned kDown = 0x20000000;   // felled
constexpr unsigned kGone = 0x40000000;   // beaten for good

// Both ends count. The test leans on the order of the BadGuyAnims values, so a clip inserted
// inside a range joins every group tested with that range.
bool In(u16 a, BA lo, BA hi) { return a >= +lo && a <= +hi; }

bool AnyOf(u16 a, std::initializer_list<BA> set)
{
    for (BA b : set)
        if (a == +b)
            return true;
    return false;
}

// A null receiver is skipped, so callers can pass gameeventobj before it has been set. The message
// lives on this stack frame and is gone when Send returns.
void Send(Object* to, int code, Object* about, Variant p0 = 0, Variant p1 = 0)
{
    if (to == nullptr)
        return;
    SpecialMessage m(code, about, p0, p1);
    to->SendMessage(OM_SPECIAL, &m);
}

// Points and texts go to the game controller when there is one.
void Score(int points, const Object* at, const char* text)
{
    // Zero points skip the controller but still show the text, which is how "PRECISE SHOT!"
    // appears without a reward.
    if (g_pgcTest != nullptr && points != 0)
        g_pgcTest->AddPoints(points, at);
    if (text != nullptr)
        AddScreenText(text, STP_CENTER);
}

// The grab rows by the player's opening animation.
const Guy::VictimData& GunsGrabRow() { return Enemy::VictimDataTable[3]; }
// Found by position, so the table's order matters. Grabbed compares the opener with this row's
// enemyani to tell an arrest from the other grabs.
const Guy::VictimData& ArrestRow() { return Enemy::VictimDataTable[13]; }

// Covers the held idle and walks, but not the opening GUN_GRAPPLED_ANI or the release clip.
// BulletHit needs the difference: a held man can be shot, while one being seized or let go cannot.
bool HeldGrapple(u16 a) { return In(a, BA::GUN_GRAPPLED_IDLE_ANI, BA::GUN_GRAPPLED_WALK_RIGHT_ANI); }

}  // namespace

// True through a grab from opening to release, a guard's disarming and an arrest. In these clips
// soft pushes are ignored, bullets count only in the held part, and a new grab is normally
// refused.
bool Enemy::InProtectedAnim() const
{
    const u16 a = mode2;
    return a == +BA::GUN_GRAPPLED_ANI || HeldGrapple(a) || a == +BA::GUN_GRAPPLED_RELEASE_ANI ||
           In(a, BA::GUARD_DISARMED_ANI, BA::GUARD_DISARMED_P_ANI) ||
           In(a, BA::ARRESTED_ANI, BA::ARRESTED_LYINGDOWN_R_ANI);
}

// Orders answer 0, and so does an unknown code. The answers that carry meaning come from Grabbed
// (1 when the grab took hold), the queries and the morph.
int Enemy::ShooterSpecial(SpecialMessage* m)
{
    Object* obj = m->obj;
    // An enemy of a car chase hands its decisions to the car it sits in.
    auto carRule = [this, obj] {
        // Both ends of the id range count. The car is read when the rule runs, not when the lambda
        // is made, so it must be called after GetInCar or PutIn; if car is still null then, the
        // message's object gets the active flag instead.
        if (id >= -150 && id <= -101) {
            flags &= ~ENEMYF_ACTIVE;
            Object* c = car != nullptr ? static_cast<Object*>(car) : obj;
            if (c != nullptr)
                c->flags |= ENEMYF_ACTIVE;
        }
    };
    switch (m->submsg) {
    case msg::SMSG_ATTACK_OBJECT: AttackObject(obj, int(m->param[0])); return 0;
    case msg::SMSG_ATTACK_OBJECT_NODAMAGE: AttackObjectNoDamage(obj, int(m->param[0])); return 0;
    case msg::SMSG_SHOOT_OBJECT: ShootObject(obj); return 0;
    case msg::SMSG_SHOOT_OBJECT_NODAMAGE: ShootObjectNoDamage(obj); return 0;
    case msg::SMSG_RUN_AWAY_FROM: RunAwayFromObject(obj); return 0;
    case msg::SMSG_HARASS_OBJECT: HarassObject(obj); return 0;
    case msg::SMSG_TAKE_HOSTAGE: TakeObjectHostage(obj); return 0;
    case msg::SMSG_ALLY_WITH: AllyWithObject(obj); return 0;
    case msg::SMSG_SEEK_OBJECT: SeekObject(obj); return 0;
    case msg::SMSG_WANDER: Wander(); return 0;
    case msg::SMSG_GET_IN_CAR:
        // An order to get into something that is not a car is not obeyed.
        if (mode != 11 && (obj == nullptr || AsVehicle(obj) != nullptr)) {
            // A message without an object passes the test as well, so this call is also reached
            // when no car is named.
            GetInCar(AsVehicle(obj));
            carRule();
        }
        return 0;
    case msg::SMSG_REACT_TO: ReactToObject(obj); return 0;
    case msg::SMSG_THREATEN: ThreatenObject(obj, int(m->param[0])); return 0;
    // Answers -1 where the other orders answer 0, so a sender can tell the morph apart.
    case msg::SMSG_MORPH_TO_BYSTANDER: MorphIntoBystander(obj); return -1;
    case msg::SMSG_CHASE_OBJECT: ChaseObject(obj); return 0;
    case msg::SMSG_TURN_INTO_HOSTAGE: TurnIntoHostage(); return 0;
    case msg::SMSG_STRUGGLE_WITH: StruggleWithObject(obj); return 0;
    case msg::SMSG_BODY_SNATCH: BodySnatch(static_cast<Bystander*>(obj)); return 0;
    case msg::SMSG_CD_SEAT_TAKEN: PulloutObject(obj); return 0;
    case msg::SMSG_GIVE_UP: GiveUp(); return 0;

    case msg::SMSG_PUT_IN_VEHICLE:
        // The cast is unchecked, unlike the AsVehicle test for SMSG_GET_IN_CAR, so the sender must
        // name a real Vehicle.
        PutIn(static_cast<Vehicle*>(obj), int(m->param[0]));
        carRule();
        return 0;
    case msg::SMSG_DAMAGE: {
        // Someone already felled or without strength is passed over, so his death is reported once
        // and his voice is not played again.
        if (strength == 0.0f || (flags & (kDown | kGone)))
            return 0;
        const float amount = float(int(m->param[0]));
        // Damage equal to the strength left fells him: with 30 left, 20 leaves 10, while 30 is not
        // less than 30 and goes on to the fall below.
        if (amount < strength) {
            strength -= amount;
            return 0;
        }
        strength = 0.0f;
        if (rightgunarm.gun != nullptr)
            DropWeapon();
        BlendToAnim(+BA::LYING_DOWN_KILLED_ANI, 3);
        flags |= kDown;
        PlayVoice(NPCVO_Killed);
        Send(gameeventobj, msg::SMSG_EV_CHARACTER_DIED, this);
        return 0;
    }
    case msg::SMSG_GRABBED: return Grabbed(m);
    case msg::SMSG_RELEASED: Released(m); return 0;
    case msg::SMSG_SHIELD_ANIM:
        // Guards have their own clips for being led back and for standing held; the forward, left
        // and right walks below use the shooter clips for both.
        BlendToAnim(InGuardMode() ? +BA::GUARD_DISARMED_BACK_ANI : +BA::GUN_GRAPPLED_WALK_BACK_ANI, 3);
        return 0;
    case msg::SMSG_SPECIAL_ANIM_A:
        BlendToAnim(InGuardMode() ? +BA::GUARD_DISARMED_IDLE_ANI : +BA::GUN_GRAPPLED_IDLE_ANI, 3);
        return 0;
    case msg::SMSG_SPECIAL_ANIM_B: BlendToAnim(+BA::GUN_GRAPPLED_WALK_FWD_ANI, 3); return 0;
    case msg::SMSG_SPECIAL_ANIM_C: BlendToAnim(+BA::GUN_GRAPPLED_WALK_LEFT_ANI, 3); return 0;
    case msg::SMSG_SPECIAL_ANIM_D: BlendToAnim(+BA::GUN_GRAPPLED_WALK_RIGHT_ANI, 3); return 0;
    case msg::SMSG_SET_ON_FIRE:
        if (torso != nullptr)
            Flamer_Create(torso, VectorPos(0.0f, 0.0f, 0.0f), 240.0f, 0.4f, true);
        return 0;
    case msg::SMSG_PED_WARNING_NEARBY:
    case msg::SMSG_PED_SHOTS_A:
        // Once set, the warning stays set here, and SMSG_Q_29004 reports it. It counts only while
        // a random mission runs and dace is within OnFootActivationDist; squares are compared to
        // spare a square root.
        if (!warnedbydace && dace != nullptr && g_pgcTest != nullptr && g_pgcTest->bRandomMissionActive &&
            (dace->GetWorldPos() - GetWorldPos()).LengthSq() < OnFootActivationDist * OnFootActivationDist)
            warnedbydace = true;
        return 0;
    case msg::SMSG_KNOCKBACK: {
        if (flags & (kDown | kGone))
            return 0;
        const VectorDir d(float(m->param[0]), float(m->param[1]), float(m->param[2]));
        // Only the level part of the push turns him, and only if longer than 0.1. A push of (0.05,
        // 2, 0.05) gives 0.005, so he keeps his facing and still goes down.
        if (d[0] * d[0] + d[2] * d[2] > 0.01f)
            Face(d);
        flags &= ~ENEMYF_AIRBORNE;
        // If he is already in the knockdown clip it is set directly instead of being blended into.
        if (mode2 == +BA::GUN_KNOCKDOWN_ANI)
            SetAnim(+BA::GUN_KNOCKDOWN_ANI);
        else
            BlendToAnim(+BA::GUN_KNOCKDOWN_ANI, 5);
        return 0;
    }
    case msg::SMSG_SPOTTED_QUERY: seenbydace = true; return 0;
    case msg::SMSG_SOFT_POPOUT:
        if (!InProtectedAnim())
            AddToGeneralSoftPopOut(VectorDir(float(m->param[0]), float(m->param[1]), float(m->param[2])));
        return 0;
    case msg::SMSG_CD_SUSPEND: HearNoise(m); return 0;
    case msg::SMSG_PLAYER_RGUN_FLAG_OFF:
        // The same low bit of the gun's flags is cleared here and set by the next case; the other
        // bits are kept, and an unarmed man ignores both messages.
        if (rightgunarm.gun != nullptr)
            rightgunarm.gun->flags &= ~1u;
        return 0;
    case msg::SMSG_PLAYER_RGUN_FLAG_ON:
        if (rightgunarm.gun != nullptr)
            rightgunarm.gun->flags |= 1u;
        return 0;
    case msg::SMSG_BULLET_HIT: BulletHit(m); return 0;
    case msg::SMSG_MODE_START:
        // The first sender stays the receiver of his events; a later start message does not
        // replace it. Until one arrives, Send drops his reports.
        if (gameeventobj == nullptr)
            gameeventobj = obj;
        return 0;
    case msg::SMSG_Q_SPOTTABLE: return iLastDrawnTime;
    // Set by SMSG_SPOTTED_QUERY, which despite its name records the sighting and answers 0; this
    // is the case that reads it back.
    case msg::SMSG_Q_SHOOT_TARGET: return seenbydace ? 1 : 0;
    case msg::SMSG_Q_29004: return warnedbydace ? 1 : 0;
    default: return 0;
    }
}

// The first parameter must hold a pointer to the noise's position. Only game mode 13 listens, and
// the felled do not react.
void Enemy::HearNoise(SpecialMessage* m)
{
    if (g_pgcTest == nullptr || g_pgcTest->mode != 13 || (flags & (kDown | kGone)))
        return;
    const VectorPos* at = m->param[0];
    if (at == nullptr)
        return;
    // Height is dropped so that he turns level. A noise straight above, say (0, 3, 0), flattens to
    // zero length and is refused before Normalise would have to divide by it.
    VectorDir dir = *at - GetWorldPos();
    dir[1] = 0.0f;
    if (dir.LengthSq() <= 0.0f)
        return;
    dir = Normalise(dir);
    // The dot product with his forward axis is negative when the noise is behind him, and then he
    // walks; in front, or exactly to the side at 0, he looks around. Facing (0, 0, 1) with the
    // noise toward (0, 0, -1) gives -1, so he walks.
    BlendToAnim(Dot(dir, VectorDir(mat.z.xyz())) < 0.0f ? +BA::GUARD_WALK_ANI : +BA::GUARD_IDLE_LOOKAROUND_ANI, 5);
    cyclesleft = 1;
    bHeardNoise = true;
    timeleft = 60;
    vdNoiseDir = dir;
    TurnToward(dir, 0.10472f * world.playbackSpeed);
    flags &= ~ENEMYF_HOLDING;
}

void Enemy::BulletHit(SpecialMessage* m)
{
    auto* bullet = static_cast<Bullet*>(m->obj);
    GameController* gc = g_pgcTest;
    // Counted before the tests below, so a hit that does no harm still enters the statistics.
    if (!iscop && !ishostage && gc != nullptr)
        gc->stats.nEnemyBulletHits++;
    const u16 a = mode2;
    // Held clips are taken out of the protection on purpose: a man in a grapple can be shot in the
    // grabber's arms, and Released then deals with a captive who is already down.
    const bool ignored =
        strength == 0.0f || (flags & kDown) || behavior == STATIONARY_COPTER ||
        (InProtectedAnim() && !HeldGrapple(a)) || mode == 36 ||
        (mode == 26 && AnyOf(a, {BA::GUN_RUN_ANI, BA::GUN_RECOIL_ANI, BA::GUN_DUCK_RECOIL_ANI,
                              BA::GUN_LYINGDOWN_RECOIL_ANI}));
    if (!ignored && bullet != nullptr) {
        // Without a game controller the multiplier is 1, so the bullet's own strength counts.
        float damage = bullet->GetStrength() * (gc != nullptr ? gc->stats.fDamageMultiplier : 1.0f);
        // The struck part and its collision: zones count only when both are named.
        Object* part = m->param[2];
        const int partcoll = int(m->param[3]);
        const VectorPos* at = m->param[0];
        // The struck bone chooses how he falls: the struck part's kind; a
        // limb zone struck through a part of no kind (the body spheres) counts
        // as the right hand 50 or the other limbs 67.
        int bone = BodyPartKind(part);
        // Compares squares, so 0.01 means within 0.1 of the part's centre. It dereferences at, so
        // it may be called only after the null check below.
        auto near = [at](Object* p) { return p != nullptr && (p->GetWorldPos() - *at).LengthSq() < 0.01f; };
        // The tests run in order of precedence: a hostage counts as a hostage even if he is also
        // surrendering or a cop. The other argument matters only for someone surrendering.
        auto killText = [&](int other) {
            if (ishostage)
                Score(-20, this, "HOSTAGE KILLED...");
            else if (issurrendering)
                Score(other, this, other > 0 ? "PRISONER KILLED..." : "PERP KILLED TRYING TO SURRENDER...");
            else if (iscop)
                Score(-20, this, "POLICEMAN KILLED...");
            else
                Score(10, this, "PERP KILLED...");
        };
        bool zoned = false;
        if (part != nullptr && partcoll != 0 && at != nullptr) {
            if (near(head)) {
                zoned = true;
                // Raising the damage to exactly what is left makes the later "less than strength"
                // test fail, so a head hit kills whatever the bullet's strength.
                damage = strength;
                killText(10);
                if (gc != nullptr) {
                    gc->stats.nPrecisionHead++;
                    gc->stats.nPrecisionKills++;
                }
            } else {
                // The order matters: index 0, the right hand, is the one that becomes bone 50
                // below. The loop stops at the first limb near the point, so a hit is doubled only
                // once.
                Object* limbs[4] = {rhand, lhand, lfoot, rfoot};
                for (int k = 0; k < 4 && !zoned; k++) {
                    if (!near(limbs[k]))
                        continue;
                    zoned = true;
                    // With 30 strength left, a bullet of 10 becomes 20 and he lives, showing the
                    // text alone; one of 20 becomes 40 and fells him for 10 points.
                    damage *= 2.0f;
                    if (gc != nullptr)
                        gc->stats.nPrecisionLimbs++;
                    if (damage < strength) {
                        Score(0, this, "PRECISE SHOT!");
                    } else {
                        Score(10, this, "PERP NEUTRALIZED!");
                        if (gc != nullptr) {
                            gc->stats.nPrecisionDisables++;
                            gc->stats.nPrecisionKills++;
                        }
                    }
                    if (bone == 0)
                        bone = k == 0 ? 50 : 67;
                }
            }
        }
        // Zone hits have already shown their own text, so the general kill text is kept for hits
        // outside the zones.
        if (!zoned && damage >= strength)
            killText(-20);
        // Any hit that counts makes him let go of his hostage, even one he survives.
        DropHostage();
        if (damage < strength) {
            strength -= damage;
            // A held man keeps his grapple clip, so the hold is not broken by the hit. Otherwise
            // the recoil fits his posture, and each special recoil is in its own set, so repeated
            // hits keep him ducked, lying or on the same side.
            if (!HeldGrapple(mode2)) {
                const u16 c = mode2;
                if (AnyOf(c, {BA::GUN_DUCK_ANI, BA::GUN_DUCK_RECOIL_ANI}))
                    BlendToAnim(+BA::GUN_DUCK_RECOIL_ANI, 3);
                else if (AnyOf(c, {BA::GUN_GETUP_ANI, BA::GUN_KNOCKDOWN_ANI, BA::GUN_LYINGDOWN_RECOIL_ANI}))
                    BlendToAnim(+BA::GUN_LYINGDOWN_RECOIL_ANI, 15);
                else if (AnyOf(c, {BA::GUN_CARCASS_IDLE_L_ANI, BA::GUN_CARCASS_RECOIL_L_ANI}))
                    BlendToAnim(+BA::GUN_CARCASS_RECOIL_L_ANI, 5);
                else if (AnyOf(c, {BA::GUN_CARCASS_IDLE_R_ANI, BA::GUN_CARCASS_RECOIL_R_ANI}))
                    BlendToAnim(+BA::GUN_CARCASS_RECOIL_R_ANI, 5);
                else
                    BlendToAnim(+BA::GUN_RECOIL_ANI, 3);
                cyclesleft = 1;
                timeleft = 1000;
            }
        } else {
            // The clip at the moment of the hit is kept, because both the points and the choice of
            // fall depend on it and the blends below replace it.
            const u16 was = mode2;
            if (rightgunarm.gun != nullptr)
                DropWeapon();
            // Only shots with source -1, which stands for dace further down, count for the longest
            // shot and these points. They come on top of the kill text's: a plain body kill gives
            // 10 + 10 = 20, or 10 + 5 = 15 if he was lying down.
            if (!ishostage && !iscop && bullet->sourceid == -1 && gc != nullptr) {
                const float dist = Length(VectorXYZ(GetWorldPos() - bullet->sourcePos));
                if (dist > gc->stats.fMaxShotDistance)
                    gc->stats.fMaxShotDistance = dist;
                gc->AddPoints(AnyOf(was, {BA::GUN_LYINGDOWN_ANI, BA::GUN_LYINGDOWN_RECOIL_ANI}) ? 5 : 10, this);
            }
            strength = 0.0f;
            u16 down;
            // Posture is tested first, then usefalldeath, then hanging in the carcass clips; the
            // struck bone decides only when none of these apply.
            if (AnyOf(was, {BA::GUN_LYINGDOWN_RECOIL_ANI, BA::GUN_GETUP_ANI, BA::GUN_DUCK_ANI, BA::GUN_DUCK_RECOIL_ANI}) ||
                HeldGrapple(was)) {
                down = +BA::GUN_LYINGDOWN_KILLED_ANI;
                BlendToAnim(down, 3);
            } else if (usefalldeath) {
                Face(CalculateFallDir());
                down = +BA::GUN_KILLED_FALL_ANI;
                BlendToAnim(down, 3);
            } else if (In(was, BA::GUN_CARCASS_IDLE_L_ANI, BA::GUN_CARCASS_RECOIL_R_ANI)) {
                DetachW();
                // Held, he read no ground: the fall lands on the floor
                // under him, not on whatever ground he last read (none, if
                // he was taken up before his first frame).
                GetGroundHeight(GetWorldPos());
                down = +BA::GUN_CARCASS_KILLED_INAIR_ANI;
                BlendToAnim(down, 10);
                // Marks the frame at which he starts to drop.
                jumpframe = frame;
            } else {
                // Bone 0 means no known limb, and one of two general deaths is drawn at random. A
                // right hand struck through a part of no kind was given 50 above and so gets the R
                // clip; 67 falls through to the legs.
                if (bone == 0)
                    down = RandomN(2) == 0 ? +BA::GUN_KILLED_ANI : +BA::GUN_KILLED2_ANI;
                else if (bone == 30 || bone == 31)
                    down = +BA::GUN_NEUTRALIZED_L_ANI;
                else if (bone == 49 || bone == 50)
                    down = +BA::GUN_NEUTRALIZED_R_ANI;
                else
                    down = +BA::GUN_NEUTRALIZED_LEGS_ANI;
                BlendToAnim(down, 3);
            }
            // The neutralized clips are left without the death cry.
            if (!AnyOf(down, {BA::GUN_NEUTRALIZED_L_ANI, BA::GUN_NEUTRALIZED_R_ANI, BA::GUN_NEUTRALIZED_LEGS_ANI}))
                PlayVoice(NPCVO_Killed);
            hostage = nullptr;
            flags |= kDown;
            Send(gameeventobj, msg::SMSG_EV_KNOCKED_DOWN, this, int(bullet->id), 1);
        }
    }
    // A shooter with no one to shoot at turns on whoever shot him.
    if (target == nullptr && bullet != nullptr) {
        // This runs even for a hit that did no harm. Source -1 means dace; any other id is looked
        // up in the world and may no longer be found, in which case he stays without a target.
        Object* from = bullet->sourceid == -1 && dace != nullptr ? static_cast<Object*>(dace)
                                                                 : world.Find(bullet->sourceid);
        if (from != nullptr && from != this) {
            target = from;
            // He aims at the shooter's sub-object 20, or at the whole object if it has none.
            pTargetTorso = from->FindSubObject(20);
            if (pTargetTorso == nullptr)
                pTargetTorso = from;
        }
    }
}

// Answers 1 when the hold is taken and 0 when it is refused. Parameter 0 is the grabber's opening
// animation, which selects the row of VictimDataTable that governs the hold.
int Enemy::Grabbed(SpecialMessage* m)
{
    Object* grabber = m->obj;
    if (grabber == nullptr)
        return 0;
    const bool special = ishostage || issurrendering;
    const u16 a = mode2;
    if (InProtectedAnim() || AnyOf(a, {BA::GUARD_ALARM_PULLOUTGUN_ANI, BA::GUARD_ALARM_VOCAL_ANI, BA::GUN_DUCK_ANI,
                                    BA::GUN_DUCK_RECOIL_ANI, BA::GUN_DUCK_ROLL_L_ANI, BA::GUN_DUCK_ROLL_R_ANI,
                                    BA::GUN_LYINGDOWN_ANI, BA::GUN_LYINGDOWN_RECOIL_ANI, BA::GUN_GETUP_ANI,
                                    BA::GUN_LYINGDOWN_KILLED_ANI, BA::GUN_KILLED_ANI, BA::GUN_KILLED2_ANI,
                                    BA::GUN_KILLED_FALL_ANI, BA::GUN_KILLED_FALL_INAIR_ANI,
                                    BA::GUN_KILLED_FALL_LAND_ANI})) {
        // In these clips a grab fails, except that a hostage or surrendering man can still be
        // taken by a grabber whose id is not -1, the player's.
        if (!special || grabber->id == -1)
            return 0;
    }
    // The arrest serves only who gives up; the other grabs refuse him, save
    // the plain hold a hostage or a prisoner is always taken with.
    const u16 opener = u16(int(m->param[0]));
    // Wider than issurrendering alone: the give-up clip also opens him to arrest and closes him to
    // the ordinary grabs.
    const bool givingup = issurrendering || a == +BA::GIVEUP_ANI;
    const VictimData* row = nullptr;
    if (opener == ArrestRow().enemyani) {
        if (!givingup)
            return 0;
        row = &ArrestRow();
    } else if (special) {
        row = &GunsGrabRow();
    } else {
        // The search does not stop at a match, so if two rows shared an opener the later one would
        // win.
        for (const VictimData& v : VictimDataTable)
            if (v.enemyani == opener)
                row = &v;
        if (row == nullptr || givingup)
            return 0;
    }
    // He works from his own copy of the row, so victimdata points into this object and not into
    // the shared table.
    currentvictimdata = *row;
    Object* grip = grabber->FindSubObject(31);
    const VectorPos grippos = grip != nullptr ? grip->GetWorldPos() : grabber->GetWorldPos();
    // The reach is measured from the grabber's grip, sub-object 31, not from his centre. With a
    // dist of 2, a gap of 2.5 gives 6.25 > 4 and the grab fails. Rows that morph the grappler,
    // hostages and prisoners skip the test.
    if (!row->morphgrappler && !special && (GetWorldPos() - grippos).LengthSq() > row->dist * row->dist)
        return 0;
    victimdata = &currentvictimdata;
    pTargetTorso = grabber->FindSubObject(20);
    const Matrix gm = grabber->GetWorldMatrix();
    // His old place must be saved before mat.w is overwritten with the grip's position just below.
    // He then faces the same way as the grabber.
    grappledstartpos = GetWorldPos();
    grappledmat = gm;
    grappledmat.w = Vector(grippos, 1.0f);
    mat.w = Vector(grippos, 1.0f);
    Face(VectorDir(gm.z.xyz()));
    grappledframe = frame;
    grappleseparation = false;
    grappleturnspeed = 0.10472f;
    grapplebankoverride = -1;
    grappleindexoverride = -1;
    flags &= ~ENEMYF_AIRBORNE;
    ReBlendToAnim(row->victimani, 0, -1, -1, false);
    // If he was after dace, gameeventobj hears that he has lost his target now that he is held.
    if (target != nullptr && target == static_cast<Object*>(dace)) {
        Send(gameeventobj, msg::SMSG_EV_TARGET_LOST, this);
        Send(gameeventobj, msg::SMSG_EV_GUARD_29, this);
    }
    deathtime = -1;
    return 1;
}

// A true first parameter (keep) sends him straight to his idle clip and clears victimdata, without
// the release clip.
void Enemy::Released(SpecialMessage* m)
{
    Object* grabber = m->obj;
    const bool keep = int(m->param[0]) != 0;
    if (InGuardMode()) {
        BlendToAnim(+BA::GUARD_DISARMED_DROP_ANI, 3);
        return;
    }
    // He was shot while held: BulletHit left him in the grabber's arms, and the body is let go
    // here with its victim data cleared.
    if (flags & kDown) {
        if (rightgunarm.gun != nullptr)
            DropWeapon();
        BlendToAnim(+BA::GUN_NEUTRALIZED_L_ANI, 3);
        victimdata = nullptr;
        return;
    }
    // A missing grabber, or one that is not a character, counts as having no strength, the same as
    // a dead one.
    const float grabberStrength =
        grabber != nullptr && grabber->type == OBJT_CHARACTER ? static_cast<Guy*>(grabber)->strength : 0.0f;
    // Felled men have returned above, so of the two flags only kGone can still matter here.
    // Normally the release clip needs a living grabber; if he died, the captive goes straight to
    // idle.
    if (!ishostage && !issurrendering && !keep && (grabberStrength > 0.0f || (flags & (kDown | kGone)))) {
        BlendToAnim(+BA::GUN_GRAPPLED_RELEASE_ANI, 3);
    } else {
        BlendToAnim(IdleAni(), 3);
        if (keep)
            victimdata = nullptr;
    }
    // The event is sent while he is still a shooter, and the morph comes last, after his other
    // state has been settled.
    if (ishostage) {
        ishostage = false;
        Send(gameeventobj, msg::SMSG_EV_THREATENED, this, grabber);
        MorphIntoBystander(grabber);
    }
}

// ---------------------------------------------------------------------------
// Surrender and hostages

void Enemy::Frame_Shoot_Surrender()
{
    // He turns toward dace only during the give-up clip, and a weapon still in hand is dropped on
    // whichever frame finds it.
    ShooterAnimate(1.0f);
    if (mode2 == +BA::GIVEUP_ANI && dace != nullptr)
        TurnTowardFlat(dace->GetWorldPos() - GetWorldPos());
    if (rightgunarm.gun != nullptr)
        DropWeapon();
}

void Enemy::DropHostage()
{
    if (hostage == nullptr)
        return;
    if (g_pgcTest != nullptr)
        LowerStat(g_pgcTest->stats.nCivilUnrest, 2);
    // The hostage is copied and the member cleared before the message goes out, so a call back
    // into DropHostage during the release finds nothing to drop and cannot lower the unrest twice.
    RCptr<Object> h = hostage;
    hostage = nullptr;
    SpecialMessage m(msg::SMSG_RELEASED, this);
    h->SendMessage(OM_SPECIAL, &m);
}

// True only when the bystander accepts the grab; a null or unwilling one leaves both hostage and
// the shooter's clip as they were.
bool Enemy::TakeHostage(Bystander* b)
{
    if (b == nullptr)
        return false;
    // Must come before the message: the grip is moved to where the bystander stands, and a grab
    // handler such as Grabbed reads the grabber's sub-object 31 to place the victim.
    if (Object* grip = FindSubObject(31))
        grip->mat.SetTrans(b->GetRelativePos(this));
    const u16 reach = +BA::GUN_HOLDHOSTAGE_REACH_ANI;
    // The overlay set is preferred when it is loaded and has an entry for this clip; otherwise the
    // ordinary set is used. With neither, the length sent is 0.
    AnimChar* clip = combatoverlayanims != nullptr && CombatAnimOverlayIndex[reach] != -1
                         ? combatoverlayanims[CombatAnimOverlayIndex[reach]]
                         : (anims != nullptr ? anims[reach] : nullptr);
    const int length = clip != nullptr ? clip->length : 0;
    SpecialMessage m(msg::SMSG_GRABBED, this, int(reach), length, 2, 8, 0, 0);
    if (b->SendMessage(OM_SPECIAL, &m) == 0)
        return false;
    BlendToAnim(reach, 5);
    // Recorded only after acceptance, so DropHostage sends a release only to someone who was
    // really taken.
    hostage = b;
    return true;
}
