// Blows the player takes on foot: blocked or landed, the damage the
// attacker names, the recoil or knock-down, the sounds and sparks, the fight
// events, and the daze counter the enemy fighters read.
#include "game/Player.h"

#include <algorithm>

#include "ZevEngine2/World.h"
#include "game/BadGuy.h"
#include "game/GameFlow.h"
#include "game/PlayerPedAnims.h"
#include "game/QuadTree.h"
#include "game/TestPart.h"

using namespace pedanim;

namespace {

// Bits 23, 24 and 25 of the attacking object's flags. The first two steer the block and recoil
// choice; the third forces a knock-down on a player who is not already down.
constexpr u32 kLowBit = 0x00800000;
constexpr u32 kMidBit = 0x01000000;
constexpr u32 kFinishingBit = 0x02000000;
constexpr int SMSG_EV_PLAYER_BLOW_LANDED = 23003;
constexpr int SMSG_PLAYER_ATTACKING = 96;
constexpr u32 kDazeFrames = 121;
// A hit this far above his origin (y points down) is a high one.
constexpr float kHighHit = -0.421875f;
// A semitone down: the knock-down thud.
constexpr float kKnockdownPitch = 0.8409f;

bool Odd() { return (rand() & 1) != 0; }

}  // namespace

// The low bit is tested first, so it wins if both are set. With the mid bit alone, half the blocks
// are low and a quarter go to each high one; with neither, a low block is never picked.
int Dace::CalculateBlockAni(unsigned int f)
{
    if (f & kLowBit)
        return COMBAT_BLOCK_LOW_ANI;
    if ((f & kMidBit) && Odd())
        return COMBAT_BLOCK_LOW_ANI;
    return Odd() ? COMBAT_BLOCK_HIGH_ANI : COMBAT_BLOCK_HIGH_2_ANI;
}

// Picks by the hit point in the player's own frame: y = -0.5 gives the high recoil, y = -0.3 the
// low one, and a point exactly on the threshold counts as low.
int Dace::CalculateRecoilAni(VectorPos localpt) { return localpt[1] < kHighHit ? COMBAT_RECOIL_HIGH_ANI : COMBAT_RECOIL_LOW_ANI; }

int Dace::CalculateBackRecoilAni(VectorPos localpt)
{
    return localpt[1] < kHighHit ? COMBAT_RECOIL_BACK_HIGH_ANI : COMBAT_RECOIL_BACK_LOW_ANI;
}

int Dace::CalculateKnockdownAni(VectorPos) { return COMBAT_KNOCKDOWN_ANI; }

// Picks by the attacker's flag bits instead of the hit point; a mid blow is low or high at even
// odds.
int Dace::CalculateRecoilAni(unsigned int f)
{
    if (f & kLowBit)
        return COMBAT_RECOIL_LOW_ANI;
    if ((f & kMidBit) && Odd())
        return COMBAT_RECOIL_LOW_ANI;
    return COMBAT_RECOIL_HIGH_ANI;
}

int Dace::CalculateBackRecoilAni(unsigned int f)
{
    if (f & kLowBit)
        return COMBAT_RECOIL_BACK_LOW_ANI;
    if ((f & kMidBit) && Odd())
        return COMBAT_RECOIL_BACK_LOW_ANI;
    return COMBAT_RECOIL_BACK_HIGH_ANI;
}

int Dace::CalculateKnockdownAni(unsigned int) { return COMBAT_KNOCKDOWN_ANI; }

// A blow passes through three gates in order: the target's own veto, the block, then the landed
// hit. Every path returns -1.
int Dace::Collision_Pedestrian_Blow(CollisionRecord* cr)
{
    Object* attacker = cr->HitObj();
    const VectorPos point = cr->Point();
    const VectorDir rel(point - GetWorldPos());
    // Projects the offset onto the player's axes, so z >= 0 means the blow came from the front and
    // a smaller y means higher up.
    const VectorPos localpt(Dot(rel, VectorDir(mat.x.xyz())), Dot(rel, VectorDir(mat.y.xyz())), Dot(rel, VectorDir(mat.z.xyz())));
    const bool front = localpt[2] >= 0.0f;
    const u32 now = u32(world.time);
    // Saved before the overwrite, since the block test below needs the time of the blow before
    // this one. The new time is stored even for blocked blows, so they too hold back the daze
    // refill.
    const u32 previous = hitbyattacktime;
    hitbyattacktime = now;
    hitbyattackguy = attacker;

    // A non-zero reply to either event ends the blow here, with no block, damage or sound. The
    // second event is sent only if the first returns 0.
    if (target != nullptr && attacker == static_cast<Object*>(target) && HasEnemyHandler(attacker) &&
        (SendEvent(SMSG_PLAYER_ATTACKING, target) != 0 || SendEvent(SMSG_Q_MELEE, target) != 0))
        return -1;

    const u16 a = mode2;
    const bool blocking = In(a, COMBAT_BLOCK_LOW_ANI, COMBAT_BLOCK_HIGH_2_ANI);
    const bool busy = In(a, COMBAT_BACK_H_ANI, COMBAT_LYINGDOWN_H_GETUP_ANI) || Grappled(a) ||
                      In(a, COMBAT_RECOIL_LOW_L_ANI, COMBAT_KNOCKDOWN_GETUP_TIRED_ANI);
    const u32 aflags = attacker->flags;
    if (front && (blocking || a == COMBAT_MOVE_BACK_ANI || (!busy && lastrelativecontrollerdir[2] < 0.0f))) {
        BreakFinishing();
        // A blow less than 6 frames after the last one, met while already blocking, does not
        // restart the block animation or its sound.
        if (!(blocking && previous != Never && now - previous < 6)) {
            BlendToAnim(u16(CalculateBlockAni(aflags)), 6);
            PlayCombatSfx(Odd() ? 1 : 0, point, 1.0f);
        }
        if (gameeventobj != nullptr)
            SendEvent(SMSG_EV_ATTACK_BLOCKED, gameeventobj);
        SendEvent(SMSG_EV_ATTACK_BLOCKED, attacker);
        if (strength > 1.0f)
            TakeFightingDamage(0.5f);
        return -1;
    }
    if (front && blocking)
        return -1;

    SpecialMessage q(SMSG_Q_COLLISION, nullptr);
    q.param[0].p = cr;
    // The attacker's reply to the collision query is the damage.
    const int damage = attacker->SendMessage(OM_SPECIAL, &q);

    const bool finishing = (aflags & kFinishingBit) != 0;
    const bool down = In(a, COMBAT_KNOCKDOWN_ANI, COMBAT_KNOCKDOWN_LAND_ANI);
    if (!down) {
        // A finishing blow ends any daze and refills the counter. Other blows count it down, and
        // at zero each further one restarts the daze clock.
        if (finishing) {
            dazedstarttime = Never;
            curhitstodaze = totalhitstodaze;
        } else {
            if (curhitstodaze != 0)
                curhitstodaze--;
            if (curhitstodaze == 0) {
                dazedstarttime = now;
                SendEvent(SMSG_EV_HIT_UNBLOCKED, gameeventobj);
            }
        }
    }
    BreakFinishing();
    TakeFightingDamage(float(damage));

    if (cr->GetInfo())
        SmokePuff_Spawn(point, 0.03125f);
    // Scales a 31-bit rand() to 0..n-1, so 30 + r(11) gives 30 to 40. The product is widened first
    // so that it cannot overflow.
    auto r = [](int n) { return int(static_cast<long long>(rand()) * n / 0x80000000LL); };
    if (finishing)
        FinishSpray_SpawnCluster(30 + r(11), point);
    else
        Sweat_SpawnCluster(10 + r(7), point, VectorDir(0.0f, 0.0f, 0.0f));
    if (g_pgcTest != nullptr)
        g_pgcTest->ScreenFlash(strength <= 0.0f ? 90.0f : 18.0f, Colour(0x80, 0x80, 0x80, 0x80));

    // Strength is tested after the damage call, so the blow that empties it is the one that knocks
    // him down.
    if (!down && (finishing || strength <= 0.0f)) {
        SendEvent(SMSG_EV_PLAYER_BLOW_LANDED, gameeventobj);
        BlendToAnim(u16(CalculateKnockdownAni(localpt)), 3);
        airvelocity = VectorDir(0.0f, 0.000232833f, 0.006985f);
        PlayCombatSfx(17, point, kKnockdownPitch);
    } else {
        // A recoil; a blow taken while already down plays none, but he
        // still turns on a lone foe and cries out.
        if (!down) {
            const u16 anim = u16(front ? CalculateRecoilAni(localpt) : CalculateBackRecoilAni(localpt));
            if (anim == mode2)
                SetAnim(anim, -1, -1);
            else
                BlendToAnim(anim, 3);
        }
        if (target == nullptr) {
            target = GetLoneEnemyInRadius(AttackRingOuter);
            facemode = true;
        }
        const bool high = mode2 == COMBAT_RECOIL_HIGH_ANI || mode2 == COMBAT_RECOIL_BACK_HIGH_ANI;
        int n;
        // The coin flip below adds 0 or 1 to n: damage of 3 or more plays 13-14 high or 9-10 low,
        // damage 2 draws from 13-16 or 9-12, and less plays 15-16 or 11-12.
        if (damage >= 3)
            n = high ? 13 : 9;
        else if (damage == 2)
            n = high ? (Odd() ? 15 : 13) : (Odd() ? 9 : 11);
        else
            n = high ? 15 : 11;
        PlayCombatSfx(n + (Odd() ? 0 : 1), point, 1.0f);
    }
    if (gameeventobj != nullptr)
        SendEvent(SMSG_EV_ATTACK_HIT, gameeventobj);
    SendEvent(SMSG_EV_ATTACK_HIT, attacker);
    return -1;
}

// One timer runs at a time: the daze, then the quiet spell after the last blow, then the refill.
// With 3 of 5 hits left, the counter reaches 4 after 121 quiet frames and 5 after 121 more.
void Dace::UpdateDazeState()
{
    const u32 now = u32(world.time);
    auto refill = [&]() {
        curhitstodaze = s16(std::min<int>(curhitstodaze + 1, totalhitstodaze));
        // A full counter stops the refill clock; otherwise the wait starts over for the next hit.
        dazecountertime = curhitstodaze >= totalhitstodaze ? Never : now;
    };
    if (dazedstarttime != Never) {
        if (now - dazedstarttime >= kDazeFrames) {
            dazedstarttime = Never;
            curhitstodaze = totalhitstodaze;
        }
    } else if (hitbyattacktime != Never) {
        if (now - hitbyattacktime >= kDazeFrames) {
            hitbyattacktime = Never;
            refill();
        }
    } else if (dazecountertime != Never) {
        if (now - dazecountertime >= kDazeFrames)
            refill();
    }
}
