// What others tell and ask a runner (its special messages), what it does
// when an animation ends, the choice a stopped runner makes between giving
// up, fighting and shooting, its collisions, and any enemy's reaction to a
// car that hits it.
#include "game/BadGuyRunnerShared.h"

#include <algorithm>

#include "ZevEngine2/Anim.h"
#include "ZevEngine2/Utilities.h"
#include "game/Bystander.h"
#include "game/GameEvents.h"
#include "game/GameFlow.h"
#include "game/Player.h"
#include "game/PlayerAnim.h"
#include "game/Vehicle.h"
#include "game/Weapons.h"

using namespace runner;

namespace {

// Tested with a bitwise AND, so either bit alone is enough to count as down.
constexpr unsigned kDownOrDying = GUYF_DYING | GUYF_DEAD;

// Builds a vector from the first three parameters, so it suits only messages whose sender filled
// in all three.
VectorPos ParamPos(const SpecialMessage* m)
{
    return VectorPos(float(m->param[0]), float(m->param[1]), float(m->param[2]));
}

}  // namespace

// ---------------------------------------------------------------------------
// Messages

void Enemy::RunnerKill()
{
    // Strength goes to exactly zero because SMSG_DAMAGE and SMSG_BULLET_HIT compare it with 0.0f
    // to ignore further harm. GUYF_DEAD is not set here; RunnerAnimLoop sets it once the killed
    // animation has ended.
    strength = 0.0f;
    // When he dies in mode 7 during one of the animations 55 to 62, the car's driver is told to
    // resume. The car pointer is tested before its rcoDriver is read.
    if (mode == 7 && car != nullptr && car->rcoDriver != nullptr && mode2 >= 55 && mode2 <= 62)
        Send(car->rcoDriver, SMSG_CD_RESUME, this);
    BlendToAnim(mode2 == +BA::GETUP_ANI || mode2 == +BA::LYING_DOWN_ANI ? +BA::LYING_DOWN_KILLED_ANI : +BA::KILLED_ANI, 3);
    flags |= GUYF_DYING;
}

// The return value is the reply to the sender. Queries and requests such as SMSG_TACKLED answer
// through it, plain orders give 0, and -1 follows the change into a bystander.
int Enemy::RunnerSpecial(SpecialMessage* m)
{
    Object* obj = m->obj;
    // Copied before any handler runs, so the tests below see the animation that was playing when
    // the message came.
    const u16 a = mode2;
    // For ids from -150 to -101, both ends included, bit 0x20 moves from the runner to the object
    // he was sent to. Other ids and a null object change nothing.
    auto idRule = [this](Object* v) {
        if (id >= -150 && id <= -101 && v != nullptr) {
            flags &= ~0x20u;
            v->flags |= 0x20;
        }
    };
    // Returns false if he survives and true if the blow is fatal. The test is strict: 5 damage
    // against strength 5 is fatal. In that case strength is left as it was, and the caller has to
    // do the killing.
    auto hurt = [this](float d) {
        if (d < strength) {
            strength -= d;
            if (mode == 2 || mode == 4)
                BlendToAnim(+BA::SPRINT_RECOIL_ANI, 3);
            else if (mode == 0)
                Start_Run_Evasion();
            return false;
        }
        return true;
    };
    switch (m->submsg) {
    case SMSG_HIBERNATE: Hibernate(); return 0;
    case SMSG_UNHIBERNATE: UnHibernate(); return 0;
    case SMSG_TACKLED:
        // This only answers whether a tackle may take hold; no state changes here. Oblivious
        // runners, the listed modes and the rolling or lying animations refuse it.
        if (oblivious || mode == 7 || mode == 8 || mode == 11 || mode == 15 || a == +BA::SPRINT_TACKLED_ANI ||
            a == +BA::ROLL_ANI || a == +BA::ROLL_HURT_ANI || a == +BA::LYING_DOWN_ANI ||
            a == +BA::LYING_DOWN_KILLED_ANI || a == +BA::LYING_DOWN_DEAD_ANI)
            return 0;
        return 1;
    case SMSG_SHOT_AT:
        // The distance is squared: 549.3164 is 23.4375 times itself, so shots reported by an
        // object farther away than that leave no mark.
        if (obj != nullptr && Dist2(obj->GetWorldPos(), GetWorldPos()) < 549.3164f)
            lastshotattime = world.time;
        return 0;
    case SMSG_PUT_IN_VEHICLE:
        PutIn(static_cast<Vehicle*>(obj), int(m->param[0]));
        idRule(obj);
        return 0;
    case SMSG_DAMAGE:
        // Repeated damage during the death animation is dropped here, so the animation is not
        // started again.
        if (strength == 0.0f || (flags & kDownOrDying))
            return 0;
        if (hurt(float(int(m->param[0]))))
            RunnerKill();
        return 0;
    case SMSG_GIVE_UP: GiveUp(); return 0;
    case SMSG_GRABBED: {
        // Only a runner standing in the give-up animation can be grabbed, and only by a known
        // grabber.
        if (a != +BA::GIVEUP_ANI || obj == nullptr)
            return 0;
        const VictimData* row = nullptr;
        // The row is looked up by the grabber's own animation, and the first match wins. No match
        // leaves row null, which is refused further down.
        for (const VictimData& v : VictimDataTable)
            if (v.enemyani == u16(int(m->param[0]))) {
                row = &v;
                break;
            }
        Object* hold = obj->FindSubObject(SUB_GRAB);
        Matrix gm = hold != nullptr ? hold->GetWorldMatrix() : obj->GetWorldMatrix();
        // A half turn about the vertical makes him face against the grab point's direction. The
        // translation is left out of the product, so that only the axes turn, and it is put back
        // afterwards.
        const Matrix turned = RotY(3.1415927f) * Matrix(gm.x, gm.y, gm.z, Vector(0.0f, 0.0f, 0.0f, 1.0f));
        gm = Matrix(turned.x, turned.y, turned.z, gm.w);
        // Takes x and z from the grab point but keeps the runner's own height.
        gm.w = Vector(VectorPos(gm.w[0], mat.w[1], gm.w[2]), 1.0f);
        // Everything up to here worked on locals, so a refusal leaves the runner as he was. The
        // distance limit is squared: 1.25 means about 1.12 units on the flat.
        if (row == nullptr || row->victimani != +BA::ARRESTED_BUT_DOWN_ANI ||
            FlatDist2(gm.GetTrans(), GetWorldPos()) >= 1.25f)
            return 0;
        SetTarget(obj);
        // The table row is copied into a member so that morphlen can be changed for this grab
        // alone, and so that victimdata points at something that lives as long as the enemy.
        currentvictimdata = *row;
        if (int(m->param[1]) != 0)
            currentvictimdata.morphlen = int(m->param[1]);
        victimdata = &currentvictimdata;
        grappledstartpos = mat.GetTrans();
        const VectorDir z = FlatUnit(VectorDir(gm.z.xyz()));
        // A grab point facing straight up or down has no flat direction; its axes are then used as
        // they are.
        if (z.LengthSq() > 0.0f) {
            const Matrix l = LookAlong(z);
            gm = Matrix(l.x, l.y, l.z, gm.w);
        }
        grappledmat = gm;
        grappledframe = frame;
        const float yawG = ee::atan2(float(gm.z[0]), float(gm.z[2]));
        const float yawMe = ee::atan2(float(mat.z[0]), float(mat.z[2]));
        // Spreads the turn over the morph. A yaw difference of 1.5 radians and a morphlen of 10
        // give 0.15 a frame. The lower bound of 1 avoids dividing by zero.
        grappleturnspeed = std::fabs(yawG - yawMe) / float(std::max(1, currentvictimdata.morphlen));
        flags &= ~ENEMYF_AIRBORNE;
        ReBlendToAnim(+BA::ARRESTED_BUT_DOWN_ANI, 5, -1, -1, false);
        flags |= ENEMYF_HOLDING;
        return 1;
    }
    case SMSG_RELEASED:
        flags &= ~ENEMYF_HOLDING;
        victimdata = nullptr;
        // The mode decides what he goes back to: surrender, sprint, run or walk. Any other mode
        // falls back to waiting.
        switch (mode) {
        case 11: Start_Run_Surrender(); break;
        case 2: Start_Run_Running(MOVE_SPRINT); break;
        case 4: Start_Run_Running(MOVE_RUN_NORMAL); break;
        case 1: Start_Run_Running(MOVE_WALK); break;
        default: Start_Run_Waiting(); break;
        }
        return 0;
    case SMSG_ATTACK_OBJECT: AttackObject(obj, int(m->param[0])); return 0;
    case SMSG_ATTACK_OBJECT_NODAMAGE: AttackObjectNoDamage(obj, int(m->param[0])); return 0;
    case SMSG_SHOOT_OBJECT: ShootObject(obj); return 0;
    case SMSG_SHOOT_OBJECT_NODAMAGE: ShootObjectNoDamage(obj); return 0;
    case SMSG_RUN_AWAY_FROM: RunAwayFromObject(obj); return 0;
    case SMSG_HARASS_OBJECT: HarassObject(obj); return 0;
    case SMSG_PED_WARNING_NEARBY:
    case SMSG_PED_SHOTS_A:
        // The flag latches: once it is set, later warnings skip the tests. Outside a random
        // mission, or without a dace near enough, it stays false. SMSG_Q_29004 reports it.
        if (!warnedbydace && dace != nullptr &&
            Dist2(dace->GetWorldPos(), GetWorldPos()) < OnFootActivationDist * OnFootActivationDist &&
            g_pgcTest != nullptr && g_pgcTest->bRandomMissionActive)
            warnedbydace = true;
        return 0;
    case SMSG_TAKE_HOSTAGE: TakeObjectHostage(obj); return 0;
    case SMSG_ALLY_WITH: AllyWithObject(obj); return 0;
    case SMSG_SEEK_OBJECT: SeekObject(obj); return 0;
    case SMSG_WANDER: Wander(); return 0;
    case SMSG_GET_IN_CAR:
        // An order to get into something that is not a car is not obeyed.
        if (mode != 11 && (obj == nullptr || AsVehicle(obj) != nullptr)) {
            // Mode 11 ignores the order. A null object passes the test above, so the call can also
            // be made with no particular car.
            GetInCar(AsVehicle(obj));
            idRule(obj);
        }
        return 0;
    case SMSG_CONGREGATE: Congregate(ParamPos(m)); return 0;
    case SMSG_SCOOT_OVER: ScootOver(); return 0;
    case SMSG_REACT_TO: ReactToObject(obj); return 0;
    case SMSG_THREATEN: ThreatenObject(obj, int(m->param[0])); return 0;
    // MorphIntoBystander is the last thing done, and -1 goes straight back without another member
    // being read.
    case SMSG_MORPH_TO_BYSTANDER: MorphIntoBystander(obj); return -1;
    case SMSG_CHASE_OBJECT: ChaseObject(obj); return 0;
    case SMSG_QUERY_FEMALE: return IsFemaleChar(charid);
    case SMSG_QUERY_HOTTIE: return IsHottieChar(charid);
    case SMSG_QUERY_SHABBY: return IsShabbyChar(charid);
    case SMSG_STOP_CAR: StopCar(); return 0;
    case SMSG_TURN_INTO_HOSTAGE: TurnIntoHostage(); return 0;
    case SMSG_STRUGGLE_WITH: StruggleWithObject(obj); return 0;
    case SMSG_BAIL_OUT:
        if (car != nullptr && car->rcoDriver != nullptr) {
            VectorPos q = car->GetWorldPos();
            // The new goal lies up to 502.92 units either way from the car on x and z, at the same
            // height. A draw of 0.5 gives an offset of 0.
            q = VectorPos(q[0] + randf() * 1005.84f - 502.92f, q[1], q[2] + randf() * 1005.84f - 502.92f);
            // The message carries the address of the local q, so the receiver has to use the point
            // during the SendMessage call; it is gone when this block ends.
            SpecialMessage drive(SMSG_CD_SET_DRIVE, nullptr, 4, &q);
            car->rcoDriver->SendMessage(OM_SPECIAL, &drive);
            Start_Run_Driving();
        }
        return 0;
    case SMSG_SPOTTED_QUERY: seenbydace = true; return 0;
    case SMSG_BODY_SNATCH:
        gEnemyCommandLog.last = "Enemy::BodySnatch";
        gEnemyCommandLog.count++;
        gEnemyCommandLog.obj = obj;
        gEnemyCommandLog.arg = 0;
        // The handler pointer shows whether obj really is a Bystander before the cast. Anything
        // else is passed on as null.
        BodySnatch(obj != nullptr && obj->messagehandler == &Bystander::Bystander_mh ? static_cast<Bystander*>(obj)
                                                                                      : nullptr);
        return 0;
    case SMSG_SOFT_POPOUT:
        if (!(a >= 163 && a <= 167))
            AddToGeneralSoftPopOut(VectorDir(ParamPos(m)));
        return 0;
    case SMSG_CD_SEAT_TAKEN: PulloutObject(obj); return 0;
    case SMSG_CD_DRIVER_LEFT:
        if (issurrendering)
            RunAwayFromObject(PlayerObject());
        return 0;
    case SMSG_CD_PINNED: WalkTo(ParamPos(m)); return 0;
    case SMSG_PLAYER_RGUN_FLAG_OFF:
        // Clearing OBJF_HIDDEN shows the gun again; the ON message below sets the bit and hides
        // it.
        if (rightgunarm.gun != nullptr)
            rightgunarm.gun->flags &= ~OBJF_HIDDEN;
        return 0;
    case SMSG_PLAYER_RGUN_FLAG_ON:
        if (rightgunarm.gun != nullptr)
            rightgunarm.gun->flags |= OBJF_HIDDEN;
        return 0;
    case SMSG_BULLET_HIT: {
        if (mode == 8 || strength == 0.0f || (flags & kDownOrDying))
            return 0;
        auto* b = static_cast<Bullet*>(obj);
        // A message without a bullet counts as a hit of strength 0. It takes nothing away but can
        // still set off the recoil or the evasion in hurt.
        const float s = b != nullptr ? b->GetStrength() : 0.0f;
        // In mode 11 any hit is fatal. Otherwise a hit kills when it equals or exceeds what is
        // left: 3 against 3 kills, 2 against 3 leaves 1.
        if (s < strength && mode != 11) {
            hurt(s);
        } else {
            strength = 0.0f;
            if (mode == 11)
                flags &= ~ENEMYF_AIRBORNE;
            // In mode 7 he keeps the animation he is in and is only marked as dying. Mode 8 never
            // gets this far, having returned above.
            if (mode != 7 && mode != 8)
                BlendToAnim(a == +BA::GETUP_ANI || a == +BA::LYING_DOWN_ANI ? +BA::LYING_DOWN_KILLED_ANI
                                                                             : +BA::KILLED_ANI,
                            3);
            flags |= GUYF_DYING;
        }
        // A runner without a target takes whoever fired the bullet, looked up by the source id the
        // bullet carries.
        if (target == nullptr && b != nullptr)
            SetTarget(world.objectlist.Find(int(b->sourceid)));
        return 0;
    }
    case SMSG_EV_ARREST:
        // Turns the axes by half a turn without touching the position before the arrest animation
        // begins. Its end, in RunnerAnimLoop, marks him as busted and gives the points. The reply
        // is 1 even if he was not down.
        if (a == +BA::ARRESTED_BUT_DOWN_ANI) {
            flags &= ~ENEMYF_AIRBORNE;
            const Matrix r = RotY(3.1415927f) * Matrix(mat.x, mat.y, mat.z, Vector(0.0f, 0.0f, 0.0f, 1.0f));
            mat.x = r.x;
            mat.y = r.y;
            mat.z = r.z;
            SetAnim(+BA::ARRESTED_ANI);
        }
        return 1;
    case SMSG_MODE_START:
        // The first event object to register stays; later senders do not replace it.
        if (gameeventobj == nullptr)
            gameeventobj = obj;
        return 0;
    case SMSG_Q_SPOTTABLE: return iLastDrawnTime;
    case SMSG_Q_SHOOT_TARGET: return seenbydace;
    case SMSG_Q_29004: return warnedbydace;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Animation ends

void Enemy::RunnerDeathReport()
{
    // GUYF_DEAD is the guard against a second report, so callers have to call this before they set
    // that flag. A body that passes through two death animations is then reported once.
    if (gameeventobj != nullptr && !(flags & GUYF_DEAD))
        Send(gameeventobj, SMSG_EV_CHARACTER_DIED, this);
}

// Picks the next step from the animation that has just ended. It gives 0 where that animation may
// run on, -1 where the end has been dealt with, and -2 after a change into another kind of
// character.
int Enemy::RunnerAnimLoop(AnimEventMessage*)
{
    const u16 a = mode2;
    // Reads morphed when it is called, so it has to come after the handler that may change him.
    auto afterMorph = [this] { return morphed ? -2 : -1; };
    switch (a) {
    case 63:
    case 64:
    case 65:
    case 66:
    case +BA::ARRESTED_BUT_DOWN_ANI:
        // The bit is set as these animations end, although none of them leads to a jump here. The
        // grab and arrest messages clear it before they start the next animation.
        flags |= ENEMYF_AIRBORNE;
        return -1;
    case 69: {
        // Whether a driver was actually pulled out decides the follow-up: 73 with one, 63 without
        // one or without a car.
        Object* d = car != nullptr ? car->KickOutDriver(Vehicle::KICKOUT_PULLOUT, true, this) : nullptr;
        BlendToAnim(d != nullptr ? 73 : 63, 5);
        return -1;
    }
    case 70:
    case 73:
        if (mode == 7) {
            BlendToAnim(a == 70 ? 64 : 63, 5);
        } else if (mode == 15) {
            // He is detached before the attack begins. AttackObject may change his kind, hence the
            // check of morphed on return.
            DetachW();
            AttackObject(target, 5);
        }
        return afterMorph();
    case 71:
    case 72: DetachFromCar(); return -1;
    case +BA::SPRINT_DART_L_ANI:
    case +BA::SPRINT_DART_R_ANI:
    case +BA::SPRINT_RECOIL_ANI:
    case +BA::SPRINT_SHOVE_L_ANI:
    case +BA::SPRINT_SHOVE_R_ANI:
    case +BA::SPRINT_TRIP_ANI:
    case +BA::SPRINT_YANK_L_ANI:
    case +BA::SPRINT_YANK_R_ANI:
    case +BA::DUCK_ANI: RestartPreviousMoveAnim(); return -1;
    case +BA::SPRINT_GETBEARINGS_ANI:
        RestartPreviousMoveAnim();
        End_StoppingAtCorner();
        return -1;
    case +BA::SPRINT_LOOKBACK_ANI:
    case +BA::WALK_LOOKBACK_ANI: EndLookBack(); return -1;
    case +BA::SPRINT_FIREBACK_L_ANI:
    case +BA::SPRINT_FIREBACK_R_ANI:
        // Counts one shot for each loop: with 3 left, two loops go on and the third ends the
        // shooting. Testing for 0 first keeps the counter from going below zero.
        if (numshotsleft == 0 || --numshotsleft == 0) {
            EndFireBack();
            RestartPreviousMoveAnim();
            return -1;
        }
        return 0;
    case +BA::SPRINT_TACKLED_ANI: SetAnim(+BA::SPRINT_TACKLED_GETUP_ANI); return -1;
    case +BA::SPRINT_TACKLED_GETUP_ANI: {
        const float d2 = target != nullptr ? Dist2(target->GetWorldPos(), GetWorldPos()) : 0.0f;
        // Before pursuitserioustime the choice is left to SelectStoppedStrategy; -1 means that no
        // such time is set.
        if (pursuitserioustime != -1 && world.time < pursuitserioustime)
            SelectStoppedStrategy();
        else if (randf() < shootingchance && target != nullptr && d2 < 12.5f)
            MorphIntoShooter();
        else if (randf() < fightingchance && target != nullptr && d2 < 1.875f)
            MorphIntoFighter(5);
        else if (randf() < aggro * 0.5f)
            Start_Run_Evasion();
        else
            Start_Run_Surrender();
        return afterMorph();
    }
    case +BA::SPRINT_TAKECOVER_ANI:
        // The counter is tested before it is lowered, so a count of 2 plays the animation three
        // times in all.
        if (numtakecoverloops == 0) {
            EndTakeCover();
            return -1;
        }
        numtakecoverloops--;
        return 0;
    case +BA::ARRESTED_ANI:
        flags |= u32(GUYF_BUSTED) | u32(ENEMYF_AIRBORNE);
        if (g_pgcTest != nullptr) {
            g_pgcTest->AddPoints(10, this);
            g_pgcTest->stats.nGoodDisposals++;
        }
        if (gameeventobj != nullptr)
            Send(gameeventobj, SMSG_EV_ENEMY_SUBDUED, this);
        return -1;
    case +BA::STRUGGLE_ATTACKER_GETUP_ANI:
        Send(gameeventobj, SMSG_EV_RUNNER_REACT, this);
        return afterMorph();
    case +BA::STRUGGLE_VICTIM_GETUP_ANI: MorphIntoBystander(target); return -2;
    case +BA::HARRASS_GUN_ASSUME_ANI:
    case +BA::HARRASS_KNIFE_ASSUME_ANI:
    case +BA::HARRASSED_FEMALE_ASSUME_ANI:
    // Relies on the enum order: the animation that follows each of these four has to be the next
    // value.
    case +BA::HARRASSED_MALE_ASSUME_ANI: BlendToAnim(u16(a + 1), 5); return -1;
    case +BA::GETUP_ANI:
        if (mode != 1)
            Start_Run_Evasion();
        return -1;
    case +BA::GETUP_HURT_ANI: Start_Run_Surrender(); return -1;
    case +BA::SHOCKED_ANI:
        if (mode == 12) {
            Send(gameeventobj, SMSG_EV_RUNNER_REACT, this);
            return afterMorph();
        }
        Start_Run_Evasion();
        return -1;
    case +BA::ROLL_ANI:
        // A roll begun by a car can end with no strength left. The body then goes to the lying
        // killed animation, whose end reports the death; otherwise he gets up.
        if (strength <= 0.0f) {
            BlendToAnim(+BA::LYING_DOWN_KILLED_ANI, 5);
            strength = 0.0f;
        } else {
            SetAnim(+BA::GETUP_ANI);
        }
        return -1;
    case +BA::ROLL_HURT_ANI: SetAnim(+BA::GETUP_HURT_ANI); return -1;
    case +BA::LYING_DOWN_ANI:
    case +BA::RUN_OVER_ANI: SetAnim(+BA::GETUP_ANI); return -1;
    case +BA::KILLED_ANI:
    case +BA::LYING_DOWN_KILLED_ANI:
        RunnerDeathReport();
        flags |= u32(GUYF_DEAD) | u32(OBJF_SELFANIMATING) | u32(OBJF_NOCOLLISION);
        return -1;
    case +BA::LYING_DOWN_DEAD_ANI:
    case +BA::RUN_OVER_DEAD_ANI:
        RunnerDeathReport();
        flags |= u32(GUYF_DEAD) | u32(OBJF_SELFANIMATING);
        flags &= ~0x20u;
        return -1;
    case +BA::CARTRANS_CAR_JUMP_BACK_ANI:
        BlendToAnim(+BA::WALK_ANI, 15);
        Start_Run_Evasion();
        return -1;
    case +BA::CARTRANS_CAR_JUMP_FWD_ANI: BlendToAnim(+BA::GETUP_ANI, 15); return -1;
    // Nothing new is started, so mode2 stays at the give-up animation, which SMSG_GRABBED
    // requires.
    case +BA::GIVEUP_ANI: return -1;
    default: return 0;
    }
}

// Tries the stronger inclination first, then the other, and surrenders if neither is taken. The
// target must exist and be in range in either case. The result is always 0.
int Enemy::SelectStoppedStrategy()
{
    const float d2 = target != nullptr ? Dist2(target->GetWorldPos(), GetWorldPos()) : 0.0f;
    // Two draws, each of which can make him willing. With fatigue 0.75 and aggro 0.2 he refuses in
    // 0.75 times 0.8 of the cases, so he is willing in 40 percent. A chance of exactly 1 needs no
    // luck.
    auto willing = [this](float ch) { return randf() < 1.0f - fatigue || randf() < aggro || ch == 1.0f; };
    auto asShooter = [&] {
        if (willing(shootingchance) && target != nullptr && d2 < 12.5f) {
            MorphIntoShooter();
            return true;
        }
        return false;
    };
    auto asFighter = [&] {
        if (willing(fightingchance) && target != nullptr && d2 < 1.875f) {
            MorphIntoFighter(5);
            return true;
        }
        return false;
    };
    // An option whose chance is 0 is never taken, the first tried included:
    // a runner with no will to shoot or fight always gives up.
    bool done;
    // Equal chances go to shooting. The first option tried here is larger than the other, so it
    // needs no test against 0.
    if (shootingchance < fightingchance)
        done = asFighter() || (shootingchance > 0.0f && asShooter());
    else
        done = (shootingchance > 0.0f && asShooter()) || (fightingchance > 0.0f && asFighter());
    if (!done)
        Start_Run_Surrender();
    return 0;
}

// Starts a behaviour from its number. Numbers without a case of their own, such as 3, 20 and 23,
// leave the choice to SelectStoppedStrategy.
void Enemy::Start_Runner_Mode(int m)
{
    switch (m) {
    case 0: Start_Run_Waiting(); break;
    case 1: Start_Run_Wander(); break;
    case 2: Start_Run_Evasion(); break;
    case 4: Start_Run_Running(MOVE_RUN_FAST); break;
    case 5: Start_Run_Tackled(); break;
    case 6: Start_Run_Hit(); break;
    case 7: Start_Run_Transition(); break;
    case 8: Start_Run_Driving(); break;
    case 9: Start_Run_Stopping(); break;
    case 10: Start_Run_Passenger(); break;
    case 11: Start_Run_Surrender(); break;
    case 12: Start_Run_React(); break;
    case 13: Start_Run_Threaten(); break;
    case 14: Start_Run_Dive(); break;
    case 15: Start_Run_Pullout(); break;
    case 16: Start_Run_Struggle(); break;
    case 17: Start_Run_StruggleGetUp(); break;
    case 18: Start_Run_Congregate(); break;
    case 19: Start_Run_WalkTo(); break;
    case 21: MorphIntoFighter(5); break;
    case 22:
    case 24: MorphIntoShooter(); break;
    default: SelectStoppedStrategy(); break;
    }
}

// ---------------------------------------------------------------------------
// Collisions

VectorDir Enemy::GetObjectVelocity(Object* o)
{
    if (o == nullptr)
        return VectorDir(0.0f, 0.0f, 0.0f);
    // A character's speed is not looked up: its facing divided by 384 stands in for it, even when
    // it is standing. For a unit facing that is about 0.0026 a frame.
    if (o->type == OBJT_CHARACTER)
        return VectorDir(o->mat.z.xyz()) * (1.0f / 384.0f);
    if (o->type == OBJT_VEHICLE)
        return VectorDir(static_cast<DynamicObject*>(o)->Vel().xyz());
    return VectorDir(0.0f, 0.0f, 0.0f);
}

// Returns a push for a slow touch. For a real hit it does everything itself, damage, animation and
// throw, and returns zero, so a caller must not expect a push then.
VectorDir Enemy::CollideWithVehicleHit(CollisionRecord* cr)
{
    Object* other = cr->HitObj();
    const VectorDir v = GetObjectVelocity(other);
    const bool info = cr->GetInfo();
    // Without contact details the object's own direction of travel serves as the normal.
    VectorDir n = FlatUnit(info ? cr->Normal() : v);
    const float s = Dot(v, n);
    // s is the speed along the normal. Slow contact, or movement away from him, only pushes him
    // out by the contact depth.
    if (s < 0.0116417f)
        return info ? VectorDir(-n * cr->Dist()) : VectorDir(0.0f, 0.0f, 0.0f);
    if (n.LengthSq() > 0.0f) {
        const Matrix l = LookAlong(-n);
        mat.x = l.x;
        mat.y = l.y;
        mat.z = l.z;
    }
    u16 anim;
    float loss, kh, kl, cap;
    // Three grades by speed. At 0.1 he is knocked up, loses 4, flies on at 0.1 times 0.2, which is
    // 0.02, and is lifted by 0.026, since the cap of 1/38.4 is below 0.1 times 2.
    if (s >= 0.1397f) {
        anim = +BA::ROLL_ANI, loss = 16.0f, kh = 0.0f, kl = 0.1f, cap = 1.0f / 1920.0f;
    } else if (s >= 0.06985f) {
        anim = +BA::KNOCKED_UP_ANI, loss = 4.0f, kh = 0.2f, kl = 2.0f, cap = 1.0f / 38.4f;
    } else {
        anim = +BA::KNOCKED_AWAY_ANI, loss = 1.0f, kh = 0.25f, kl = 2.5f, cap = 1.0f / 48.0f;
    }
    // The two harder grades make him lose his hostage. The lightest one instead throws him aside,
    // with a sideways part twice as long as the forward one and the side picked at random.
    if (s >= 0.06985f)
        DropHostage();
    else
        n = n + (n ^ VectorDir(0.0f, 1.0f, 0.0f)) * ((rand() & 1) ? 2.0f : -2.0f);
    BlendToAnim(anim, 3);
    strength -= loss;
    if (strength <= 0.0f) {
        strength = 0.0f;
        flags |= GUYF_DYING;
    }
    SetBlendFactorHierarchy(this, 1, 0.0f);
    const VectorDir hv = n * (s * kh) + VectorDir(0.0f, -std::min(cap, s * kl), 0.0f);
    // Only a stronger throw replaces the present one, so a second, weaker contact does not slow
    // him down. Up is negative y, hence the minus before the lift.
    if (hv.LengthSq() > hitvel.LengthSq())
        hitvel = hv;
    // Any other kind of enemy becomes a runner first, because the hit state started next is a
    // runner's state.
    if (enemytype != ENEMYTYPE_RUNNER)
        MorphIntoRunner();
    Start_Run_Hit();
    return VectorDir(0.0f, 0.0f, 0.0f);
}

// Applies the push of a slow touch at once. RunnerCollision calls CollideWithVehicleHit directly
// instead and hands the push to its own finish step.
int Enemy::CollideWithVehicle(CollisionRecord* cr)
{
    const VectorDir push = CollideWithVehicleHit(cr);
    if (push.LengthSq() > 0.0f)
        AddToPopOut(push, true);
    return 0;
}

int Enemy::RunnerCollision(CollisionRecord* cr)
{
    Object* other = cr->HitObj();
    if (other == nullptr)
        return 0;
    Object* hispart = cr->HisPart();
    Object* mypart = cr->MyPart();
    // Three ways of being moved: hard goes to the direct pop-out, soft to the soft one, and
    // framepush to the velocity that is smoothed over later frames. They take effect only through
    // finish, so a plain return of 0 drops them.
    VectorDir hard(0.0f, 0.0f, 0.0f), soft(0.0f, 0.0f, 0.0f), framepush(0.0f, 0.0f, 0.0f);
    const bool arrested = mode2 == +BA::ARRESTED_ANI || mode2 == +BA::ARRESTED_BUT_DOWN_ANI;
    // Affects only mode 1. The threshold is the percentage of cases in which he veers by 10
    // degrees; in the rest he turns right round. At 80 that is four to one.
    auto turnWander = [this](int threshold) {
        if (mode != 1)
            return;
        const int r = RandomN(100);
        if (r < threshold)
            wanderdir = VectorDir((RotY(0.1745329f) * Vector(wanderdir, 0.0f)).xyz());
        else
            wanderdir = -wanderdir;
    };
    auto finish = [&] {
        if (framepush.LengthSq() > newpushoutvel.LengthSq())
            newpushoutvel = framepush;
        if (hard.LengthSq() > 0.0f)
            AddToPopOut(hard, true);
        if (soft.LengthSq() > 0.0f)
            AddToSoftPopOut(soft, other);
        return 0;
    };
    const bool character = other->type == OBJT_CHARACTER;
    // This comes before the test of modes 7, 15, 8 and 10, so a runner in mode 7, 10 or 15 can
    // still be brought down by such a part.
    if (character && hispart != nullptr && (hispart->flags & 0x1000)) {
        if (mode != 11 && mode != 8) {
            Start_Run_Tackled();
            return finish();
        }
    }
    if (mode == 7 || mode == 15 || mode == 8 || mode == 10)
        return 0;
    if (character && mypart != nullptr && (mypart->flags & 0x1000))
        return finish();
    if (other->type == OBJT_STATIC || other->type == OBJT_PLACEHOLDER || mode2 == +BA::SPRINT_TACKLED_ANI) {
        if (!cr->GetInfo())
            return finish();
        const VectorDir n = cr->Normal();
        // Up is negative y, so a strongly negative normal means a surface to stand on.
        if (n[1] < -0.703125f) {
            float h = groundterrainy;
            h = GetObjectGroundHeight(other->GetCollision(), other->GetWorldMatrix(), h, GetWorldPos(), nullptr);
            // A smaller y is higher. With ground at -1.0 already found, a surface at -1.5 replaces
            // it and one at -0.5 is ignored.
            if (groundobj != nullptr && !(h < groundobjy))
                return finish();
            if (groundobj != nullptr && std::fabs(groundobjnormal[1]) < 0.95f)
                hard = Flat(-groundobjnormal * groundobjdist);
            groundobj = other;
            groundobjy = h;
            groundobjdist = cr->Dist();
            groundobjnormal = Normalise(n);
        } else if (std::fabs(n[1]) < 0.95f) {
            hard = Flat(-n * cr->Dist());
            if (arrested && target != nullptr)
                AddToPopOut(hard, true);
            turnWander(80);
        }
        return finish();
    }
    if (character) {
        if ((flags & kDownOrDying) || arrested)
            return 0;
        // A sprinting runner shoves characters with id 100 or more aside. The sign along his own x
        // axis tells which arm to use, and no push is stored.
        if (other->id >= 100 && mode2 == +BA::SPRINT_ANI) {
            const float x = Dot(other->GetWorldPos() - GetWorldPos(), VectorDir(mat.x.xyz()));
            BlendToAnim(x < 0.0f ? +BA::SPRINT_SHOVE_L_ANI : +BA::SPRINT_SHOVE_R_ANI, 3);
            return finish();
        }
        if (other->id == -1 && other->parent == nullptr) {
            const u16 pa = static_cast<Guy*>(other)->mode2;
            if (pa == PED_CHASE_TACKLE_ANI || pa == PED_CHASE_TACKLE_INAIR_ANI || pa == PED_CHASE_TACKLE_LAND_ANI)
                return 0;
        }
        Object* mine = FindSubObject(SUB_TORSO);
        Object* his = other->FindSubObject(SUB_TORSO);
        bool overlap = false;
        if (mine != nullptr && his != nullptr)
            overlap = PushOutCharacter(mine, his, &soft, &framepush, 1.0f, 1.25f);
        // When the torsos do not overlap, or one is missing, the contact's own depth gives the
        // push, flattened so that it cannot lift him.
        if (!overlap && cr->GetInfo())
            framepush = Flat(cr->Normal()) * -cr->Dist();
        if (mode2 == +BA::WALK_ANI || mode2 == +BA::GUN_WALK_FWD_ANI)
            turnWander(70);
        return finish();
    }
    if (other->type == OBJT_VEHICLE) {
        hard = CollideWithVehicleHit(cr);
        if (arrested && target != nullptr && hard.LengthSq() > 0.0f)
            AddToPopOut(hard, true);
        return finish();
    }
    if (cr->GetInfo()) {
        const VectorDir n = cr->Normal();
        // Other things push him only if the contact normal points against his facing.
        if (Dot(n, Forward(this)) < 0.0f)
            framepush = n * -cr->Dist();
    }
    return finish();
}
