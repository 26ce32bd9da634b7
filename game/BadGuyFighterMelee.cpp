// The fist fighter in contact: touches, blows, blocks and dazes, the ends of
// its animations (falls, chains, finishers, victory) and its special
// messages (commands, grabs, knock-backs, bullets and queries).
#include "game/BadGuy.h"

#include <algorithm>
#include <cmath>

#include "ZevEngine2/Anim.h"
#include "ZevEngine2/AnimFile.h"
#include "ZevEngine2/EntTypes.h"
#include "ZevEngine2/Utilities.h"
#include "game/BadGuyFighter.h"
#include "game/GameAudio.h"
#include "game/GameEvents.h"
#include "game/GameFlow.h"
#include "game/Player.h"
#include "game/PlayerAnim.h"
#include "game/QuadTree.h"
#include "game/TestPart.h"

using BA = BadGuyAnims;
using namespace fighter;

namespace {

// A null receiver is skipped here, so callers may pass gameeventobj or an attacker without a test.
// The message lives on this stack frame, so its address holds only until SendMessage returns.
void Send(Object* to, int code, Object* about, Variant p0 = 0, Variant p1 = 0)
{
    if (to == nullptr)
        return;
    SpecialMessage m(code, about, p0, p1);
    to->SendMessage(OM_SPECIAL, &m);
}

bool IsEnemyHandler(Object* o) { return AsEnemy(o) != nullptr; }

// FighterCollision lets characters pass through a fighter in one of these, and FighterAnimLoop
// ends them by taking the fighter out, with 285 and 288 scored in their own case.
bool IsDyingAni(u16 a)
{
    return a == 175 || a == 176 || (a >= 180 && a <= 182) || a == 204 || a == 205 || a == 285 || a == 288;
}

// Older than 120 frames: set and earlier than now - 120.
bool Older120(Guy::WorldTime t) { return t != -1 && t < world.time - 120; }

// Clips 174 to 182 are the range that picks a row of kLaunch. UpdateDazeHits uses this to keep a
// dazed fighter dazed while the player is finishing him.
bool PlayerFinishing()
{
    return dace != nullptr && (dace->finishingstartcount != Dace::Never || (dace->mode2 >= 174 && dace->mode2 <= 182));
}

}  // namespace

// Turns the fighter about its vertical axis by ang (rotation rows only).
static void Turn(Enemy* e, float ang)
{
    // Only the three rotation rows are copied back, so the position in mat.w stays put whatever
    // the product gives for it.
    const Matrix r = RotY(ang) * e->mat;
    e->mat.x = r.x;
    e->mat.y = r.y;
    e->mat.z = r.z;
}

// A fighter flying back meets a wall: indoors the building's own surfaces
// (collision soups), outdoors a placed object standing more than 0.625
// above its feet.
static bool HitsWall(CollisionRecord* cr, Object* other, bool indoors, float feet)
{
    // A contact without a collision shape is not taken for a wall.
    if (indoors)
        return cr->HisCol() != nullptr && cr->HisCol()->type == COLL_SOUP;
    // Heights grow downward, so the box's min is its top. With feet at 2.0 and a top at 1.0 the
    // difference is 1.0 and it counts as a wall; a top at 1.5 gives 0.5 and does not.
    return other->type == OBJT_PLACEHOLDER && feet - other->GetBox().min[1] > 0.625f;
}

const u8 Enemy::EnemyCollStrengths[7][12] = {
    {1, 2, 2, 3, 3, 4, 10, 8, 6, 12, 12, 12}, {1, 2, 2, 3, 3, 4, 10, 8, 6, 12, 12, 12},
    {2, 3, 1, 2, 3, 4, 8, 10, 6, 12, 12, 12},  {1, 2, 2, 3, 3, 4, 10, 8, 6, 12, 12, 12},
    {3, 4, 4, 5, 3, 4, 12, 10, 12, 14, 14, 14}, {2, 3, 1, 2, 3, 1, 1, 1, 1, 1, 1, 1},
    {2, 1, 3, 2, 1, 3, 3, 3, 3, 3, 3, 3},
};

// ---------------------------------------------------------------------------
// Touches and blows

int Enemy::FighterCollision(CollisionRecord* cr)
{
    // Mode 29 gets its own answer before the contact is read. FighterAnimLoop leaves that mode
    // alone too.
    if (mode == 29)
        return -2;
    Object* other = cr->HitObj();
    if (other == nullptr)
        return 0;
    // Three separate ways out of a contact: push competes for newpushoutvel, hard goes to
    // AddToPopOut and soft goes to AddToSoftPopOut together with the other object. They are filled
    // in by the branches and handed on at the end.
    VectorDir push(0.0f, 0.0f, 0.0f), hard(0.0f, 0.0f, 0.0f), soft(0.0f, 0.0f, 0.0f);
    int result = 0;
    // This is the animation at the moment of contact. Blows and blends below can change mode2, so
    // code that needs the newer value reads mode2 again.
    const u16 a = mode2;
    // The contact's details, worked out once for every use below.
    const bool info = cr->GetInfo();
    const VectorDir n = cr->Normal();
    if (other->type == OBJT_CHARACTER) {
        // In these states contact with a character does nothing at all, blows included. Clips 105
        // to 110 qualify only once FighterAnimLoop has set the airborne flag at their end.
        if (mode == 22 || IsHeld(a) || (a >= 111 && a <= 118) || ((a >= 105 && a <= 110) && (flags & ENEMYF_AIRBORNE)) ||
            IsDyingAni(a) || (flags & 0x60000000))
            return 0;
        if (mode == 0 && other->id == -1)
            StartFighting();
        Object* part = cr->HisPart();
        bool blow = false;
        int stren = 0;
        // A blow needs a touching part that carries 0x1000 and contact details that could be
        // worked out. The strength asked for here serves the small shove further down;
        // FighterCollision_Blow asks for its own.
        if (part != nullptr && (part->flags & 0x1000) && info) {
            SpecialMessage q(SMSG_Q_COLLISION, this, cr);
            stren = other->SendMessage(OM_SPECIAL, &q);
            if (target == nullptr)
                target = other;
            const bool dazed = dazedstarttime != -1;
            bool ignore = false;
            // One attack gets one answer. With an attack stamped at 500 and a hit registered at
            // 503, later touches are ignored until an attack is stamped after 503. The stamps
            // belong to the target's attacks, so blows from others skip this test, and so does a
            // dazed fighter.
            if (other == target && !dazed && lastenemyattack != -1) {
                if ((lastenemyattackhit != -1 && lastenemyattackhit >= lastenemyattack) ||
                    (lastenemyattackblock != -1 && lastenemyattackblock >= lastenemyattack))
                    ignore = true;
            }
            // Someone held, dead or on the floor can't be struck, except in the lying clips 286
            // and 143, which FighterCollision_Blow handles on its own terms.
            if (IsHeld(a) || combatmode == CM_DEAD || (IsFloored(a) && a != 286 && a != 143))
                ignore = true;
            if (!ignore) {
                result = FighterCollision_Blow(cr);
                // With no attack on record, the blow supplies the time itself. A hit or block
                // registered just now carries the same time, so the next touch from the target
                // counts as already answered.
                if (lastenemyattack == -1)
                    lastenemyattack = world.time;
                blow = true;
            }
        }
        // The part of the other that touched: one of its body spheres?
        auto touchedBy = [cr](const CollSphere* spheres, int from, int to) {
            // The shapes are compared by address, which works because a body contact points into
            // the owner's sphere array. Both ends of the range are included.
            for (int k = from; k <= to; k++)
                if (cr->HisCol() == reinterpret_cast<const COLLISION*>(&spheres[k]))
                    return true;
            return false;
        };
        if (blow) {
            // mode2 is read afresh because the blow may have started a new clip. 0.000244141 is
            // 0.015625 squared, so only an overlap longer than the step is moved, and then by
            // exactly that step. The test also keeps a zero vector away from Normalise.
            if (stren >= 1 && ((mode2 >= 142 && mode2 <= 146) || (mode2 >= 119 && mode2 <= 121))) {
                VectorDir v = -(n * cr->Dist());
                v[1] = 0.0f;
                if (v.LengthSq() > 0.000244141f)
                    soft = Normalise(v) * 0.015625f;
            }
        } else if (!cr->IsFlipped() && (hardpopmask != 0 || prevhardpopmask != 0)) {
            // While either hard pop mask is set, an unflipped record without a blow stops here,
            // before any shove between characters is worked out.
            return 0;
        } else if (a == 286 || a == 143 || a == 287 || (a >= 105 && a <= 110)) {
            result = 0;
        } else if ((a >= 142 && a <= 146) || (a >= 119 && a <= 121)) {
            // The depth is negative, so the minus sign makes the push run along the normal: a
            // depth of -0.1 with a normal of (1, 0, 0) gives (0.1, 0, 0). Height is dropped so
            // that characters don't lift or sink each other.
            push = -VectorDir(n[0], 0.0f, n[2]) * cr->Dist();
            result = 2;
        } else {
            result = 2;
            const Enemy* fellow = AsEnemy(other);
            if (fellow != nullptr && fellow->mode2 == 136 && touchedBy(fellow->bodycollspheres, 0, 1)) {
                // a fellow flying back, legs first: nothing
            } else if (target == other && other == dace && dace->mode2 >= 162 && dace->mode2 <= 206 &&
                       touchedBy(dace->bodycollspheres, 3, 6)) {
                // his striking hands and feet shove the fighter back
                push = -VectorDir(n[0], 0.0f, n[2]) * cr->Dist();
            } else if (!(other->flags & 0x50000000)) {
                // Both characters need a sub-object 20, and PushOutCharacter writes its answer
                // into soft and push. If either lacks it, the contact still returns 2 but moves
                // nobody.
                Object* mine = FindSubObject(20);
                Object* his = other->FindSubObject(20);
                if (mine != nullptr && his != nullptr)
                    PushOutCharacter(mine, his, &soft, &push, 1.0f, 1.5f);
            }
        }
    } else if (other->type == OBJT_VEHICLE) {
        return CollideWithVehicle(cr);
    } else if (other->type == OBJT_STATIC || other->type == OBJT_PLACEHOLDER || other->type == OBJT_DYNAMIC) {
        if (mode == 22)
            return 0;
        // Running into such an object turns clips 124, 125 and 134 into an attack chosen by style.
        // Stamping lastevent matters: FighterAnimLoop counts an attack as landed only if the hit
        // came after that time.
        if (mode == 21 && (a == 124 || a == 125 || a == 134) && other->FindSpecialIndex(15) != 0) {
            combatmode = CM_ATTACK;
            BlendToAnim((style == 1 || style == 3) ? +BA::COMBAT_ATTACK_3A_ANI : +BA::COMBAT_ATTACK_2A_ANI, 5);
            lastevent = world.time;
        }
        const bool indoors = g_pgcTest != nullptr && g_pgcTest->bInterior;
        if (info && a == 136 && combatmode != CM_DEAD && mode == 21 && HitsWall(cr, other, indoors, GetWorldPos()[1])) {
            // The normal points back at the fighter, so a normal that agrees with his facing means
            // the wall is behind him. For unit vectors 0.5 allows about 60 degrees to either side.
            const VectorDir fwd(mat.z[0], mat.z[1], mat.z[2]);
            if (Dot(n, fwd) > 0.5f) {
                SmokePuff_Spawn(cr->Point(), 0.125f);
                // The horizontal part must be longer than 0.1 (0.01 is its square), since a nearly
                // vertical normal gives no direction to face.
                if (VectorDir(n[0], 0.0f, n[2]).LengthSq() > 0.01f)
                    FaceAlong(n);
                // Clip 136 sets this flag when it ends in FighterAnimLoop, so it has to be cleared
                // as the flight stops against the wall.
                flags &= ~ENEMYF_AIRBORNE;
                BlendToAnim(+BA::COMBAT_RECOIL_WALL_ANI, 3);
            }
        }
        if (offenseactive && mode2 == 101 && combatoverlayanims == BoxerOverlayAnims) {
            // The Boxer's lunging finisher swings its arms and body through
            // the scenery.
            const COLLISION* mine = cr->MyCol();
            for (int k = 3; k <= 6; k++)
                if (mine == reinterpret_cast<const COLLISION*>(&bodycollspheres[k]))
                    return 0;
        }
        // With victimdata set and no grapple separation, scenery neither moves the fighter nor
        // gives him ground.
        if (victimdata != nullptr && !grappleseparation)
            return 0;
        // Read again, because the wall and attack branches above may have changed the animation.
        const u16 now2 = mode2;
        if (now2 >= 105 && now2 <= 110 && target != nullptr && info) {
            const VectorDir tp = target->GetWorldPos() - GetWorldPos();
            const VectorDir cp = cr->Point() - GetWorldPos();
            // Only scenery on the target's side of the fighter breaks the grab off; something
            // touched behind his back gives a negative product. The target is told of the release
            // so that he isn't left held.
            if (Dot(tp, cp) > 0.0f) {
                BlendToAnim(+BA::COMBAT_RECOIL_HIGH_ANI, 20);
                Send(target, SMSG_RELEASED, this);
            }
        }
        Matrix wm = GetWorldMatrix();
        // With heights growing downward, a normal below -0.707 belongs to a surface tilted less
        // than about 45 degrees. The contact must also lie within 0.078125 of the fighter's origin
        // in height, so a ledge at his chest is pushed against and not stood on.
        if (info && indoors && n[1] < -0.707f && other->type != OBJT_DYNAMIC &&
            std::fabs(cr->LocalPoint(wm)[1]) <= 0.078125f) {
            TakeGround(cr, other);
        } else if (info) {
            // Out of the scenery: the normal points back at the fighter and
            // the depth is negative.
            const VectorDir out = n * (-0.95f * cr->Dist());
            if (other->type == OBJT_DYNAMIC)
                soft = out;
            else
                hard = out;
        }
    }
    // The longest push wins instead of being summed, so several contacts with one character don't
    // throw the fighter further than the deepest needs.
    if (push.LengthSq() > newpushoutvel.LengthSq())
        newpushoutvel = push;
    if (hard.LengthSq() > 0.0f)
        AddToPopOut(hard, true);
    if (soft.LengthSq() > 0.0f)
        AddToSoftPopOut(soft, other);
    return result;
}

// A floor met indoors under the fighter's feet: the higher of it and the
// ground already held is stood on.  Leaving a slope for it pushes the
// fighter off the slope's face.
void Enemy::TakeGround(CollisionRecord* cr, Object* other)
{
    Object* part = cr->HisPart() != nullptr ? cr->HisPart() : other;
    VectorDir gn(0.0f, -1.0f, 0.0f);
    // The ground is sampled 0.0625 above the fighter's position, as negative is up.
    const VectorPos at = GetWorldPos() + VectorDir(0.0f, -0.0625f, 0.0f);
    const float h = GetObjectGroundHeight(cr->HisCol(), part->GetWorldMatrix(), groundterrainy, at, &gn);
    // A smaller height is a higher floor. Holding ground at 1.0, a floor at 1.2 is refused and one
    // at 0.8 is taken; equal heights keep the present one.
    if (groundobj != nullptr && groundobjy <= h)
        return;
    // Below 0.95 the old ground tilts more than about 18 degrees. Its stored normal and depth give
    // the sideways push, so this must run before the fields are overwritten below. Clips 105 to
    // 118 and a fighter with a victim are left where they are.
    if (groundobj != nullptr && std::fabs(groundobjnormal[1]) < 0.95f && !(flags & 0x50000000) &&
        !(mode2 >= 105 && mode2 <= 118) && victimdata == nullptr) {
        VectorDir off = -(groundobjnormal * groundobjdist);
        off[1] = 0.0f;
        AddToPopOut(off, true);
    }
    groundobj = other;
    groundobjy = h;
    groundobjdist = cr->Dist();
    groundobjnormal = Normalise(cr->Normal());
}

// Vertical and forward parts of inAirSpeed, one row for each player clip from 174 to 182. Clip 176
// uses row 2, which gives (0, 0.0093, 0.0233). The sideways part is zero.
static const float kLaunch[9][2] = {
    {-0.009313332f, 0.011641667f}, {0.018626664f, 0.023283334f}, {0.009313332f, 0.023283334f},
    {-0.009313332f, 0.011641667f}, {0.018626664f, 0.023283334f}, {0.009313332f, 0.034925003f},
    {0.027939996f, 0.011641667f},  {0.009313332f, 0.011641667f}, {0.009313332f, 0.034925003f},
};

// Settles one blow: refuse it, block it, or register it and pick the reaction, which is a
// knock-down, a daze or a recoil. Each path returns -1, so the outcome has to be read from
// combatmode, mode2 and the time stamps.
int Enemy::FighterCollision_Blow(CollisionRecord* cr)
{
    Object* attacker = cr->HitObj();
    SpecialMessage q(SMSG_Q_COLLISION, this, cr);
    const int stren = attacker != nullptr ? attacker->SendMessage(OM_SPECIAL, &q) : 0;
    bool bodyblow = false;
    if (IsEnemyHandler(attacker)) {
        const Enemy* ea = static_cast<const Enemy*>(attacker);
        // The striking part counts as a body blow if it hangs from the same node as the attacker's
        // torso, or from the node two levels above that one. Such a blow isn't stopped by the
        // guard below.
        Object* part = cr->HisPart();
        if (part != nullptr && ea->torso != nullptr && ea->torso->parent != nullptr) {
            Object* tp = ea->torso->parent;
            Object* tpp = tp->parent != nullptr ? tp->parent->parent : nullptr;
            bodyblow = part->parent == tp || (tpp != nullptr && part->parent == tpp);
        }
    }
    const u32 af = attacker != nullptr ? attacker->flags : 0;
    // A fighter lying in 286 or 143 can be hit only by an attacker whose flags carry 0x04000000.
    if ((dace != nullptr && dace->mode2 >= 228 && dace->mode2 <= 230) || (flags & 0x70000000) ||
        ((mode2 == 286 || mode2 == 143) && !(af & 0x04000000)))
        return -1;
    const bool finishing = (af & 0x02000000) != 0;
    const bool info = cr->GetInfo();
    Matrix me = mat;
    // The sounds are played at this point in the fighter's own space. Without contact details the
    // torso stands in, and without a torso the origin.
    const VectorPos local = info ? cr->LocalPoint(me)
                                 : (torso != nullptr ? torso->GetRelativePos(this) : VectorPos(0.0f, 0.0f, 0.0f));
    if (mode == 21 && combatmode == CM_DEFEND && !finishing && !bodyblow) {
        // An attack is blocked once but may touch over many frames. With the attack at 500 and the
        // block registered at 502, later touches find 502 not below 500 and return without another
        // event or sound.
        if (lastenemyattackblock == -1 || (lastenemyattack != -1 && lastenemyattackblock < lastenemyattack)) {
            FighterRegisterBlockedHit(attacker, 0);
            if (info)
                PlayCombatSfx((rand() & 1) == 0 ? 1 : 0, local);
            // The flag lasts until FighterAnimLoop clears it at the end of an animation.
            flags |= 0x04000000;
        }
        return -1;
    }
    // This has to come first: it passes the damage on and may start or clear the daze, and the
    // branches below go by strength and dazedstarttime.
    FighterRegisterUnblockedHit(attacker, stren, finishing);
    if (info) {
        SmokePuff_Spawn(cr->Point(), 0.03125f);
        if (finishing) {
            // Multiplying in 64 bits avoids overflow. With a 31-bit rand() the shift leaves 0 to
            // 10, so 30 to 40 drops; the sweat below gets 10 to 16 the same way.
            FinishSpray_SpawnCluster(30 + int((long long)rand() * 11 >> 31), cr->Point());
            if (!nodamage && g_pgcTest != nullptr)
                g_pgcTest->ScreenFlash(strength <= 0.0f ? 90.0f : 18.0f, kFlashGrey);
        } else {
            Sweat_SpawnCluster(10 + int((long long)rand() * 7 >> 31), cr->Point(), VectorDir(0.0f, 0.0f, 0.0f));
        }
    }
    // A finishing blow floors the fighter even if he has strength left, and a lack of strength
    // floors him whatever the blow.
    if (finishing || strength <= 0.0f) {
        if (strength <= 0.0f)
            world.playbackSpeed = 0.48f;
        // The daze count is restored, so a fighter who gets up again starts with the full number
        // of hits.
        curhitstodaze = totalhitstodaze;
        if (attacker != nullptr && attacker->id == -1 && attacker == dace) {
            const int pa = dace->mode2;
            // A player clip outside the table's range uses row 0. Anyone but the player gives no
            // launch speed.
            const int k = pa >= 174 && pa <= 182 ? pa - 174 : 0;
            inAirSpeed = VectorDir(0.0f, kLaunch[k][0], kLaunch[k][1]);
        } else {
            inAirSpeed = VectorDir(0.0f, 0.0f, 0.0f);
        }
        if (mode2 == 286 || mode2 == 143 || mode2 == 140 || mode2 == 141) {
            if (mode2 == 143)
                Turn(this, 3.14159265f);
            BlendToAnim(+BA::LYING_DOWN_KILLED_ANI, 3);
        } else {
            BlendToAnim(+BA::COMBAT_KNOCKDOWN_ANI, 2);
        }
        PlayCombatSfx(17, local);
        // This split decides what FighterAnimLoop does once he is down: CM_KNOCKED_DOWN lets him
        // rise again, while CM_DEAD leads to the scoring and the dead clips.
        if (strength <= 0.0f) {
            flags |= GUYF_DYING;
            combatmode = CM_DEAD;
            if (gameeventobj != nullptr)
                Send(gameeventobj, SMSG_EV_KNOCKED_DOWN, this, attacker != nullptr ? int(attacker->id) : 0, 4);
            PlayVoice(10);
        } else {
            combatmode = CM_KNOCKED_DOWN;
            Send(gameeventobj, SMSG_EV_PLAYER_BLOW_LANDED, this);
            PlayVoice(9);
        }
        flags &= ~0x04000000u;
        return -1;
    }
    // This also catches the very hit that used up the daze count a moment ago. A dazed fighter
    // gets no recoil and no impact sound.
    if (dazedstarttime != -1) {
        BlendToAnim(+BA::COMBAT_IDLE_DAZED_ANI, 3);
        return -1;
    }
    if (flags & 0x2000) {
        ReBlendToAnim(+BA::COMBAT_RECOIL_INAIR_ANI, 3, -1, -1, false);
    } else if (mode2 == 286 || mode2 == 143 || mode2 == 140 || mode2 == 141) {
        if (mode2 == 143)
            Turn(this, 3.14159265f);
        ReBlendToAnim(+BA::LYING_DOWN_RECOIL_ANI, 3, -1, -1, false);
        if (g_pgcTest != nullptr)
            g_pgcTest->ScreenFlash(9.0f, kFlashGrey);
    } else {
        ReBlendToAnim(u16(CalculateRecoilAni(af)), 3, -1, -1, false);
    }
    if (info) {
        // Sounds come in pairs. Strength 3 or more takes 9 or 13, lighter blows 11 or 15, the
        // first of each for low attacks; strength 2 draws between the two. A second draw picks
        // within the pair, so a low blow of strength 2 can play any from 9 to 12.
        const bool low = (af & 0x01800000) != 0;
        int first;
        if (stren >= 3)
            first = low ? 9 : 13;
        else if (stren == 2)
            first = low ? ((rand() & 1) ? 9 : 11) : ((rand() & 1) ? 13 : 15);
        else
            first = low ? 11 : 15;
        PlayCombatSfx((rand() & 1) ? first : first + 1, local);
    } else {
        const int first = stren >= 3 ? 9 : 15;
        PlayCombatSfx((rand() & 1) ? first : first + 1, local);
    }
    flags |= 0x04000000;
    combatmode = CM_RECOIL;
    return -1;
}

// Decides whether the fighter puts up his guard against an attack at the given height. The tests
// run from cannot (finisher, distance, busy clip, daze) through must (the stance covers that
// height) to a draw.
int Enemy::ReactToAttack(int, int, int height, int, bool finishing)
{
    Object* t = target;
    if (finishing || (t != nullptr && (t->GetWorldPos() - GetWorldPos()).Length() >= 0.625f))
        return CM_NEUTRAL;
    const u16 a = mode2;
    // Counted in frames since the clip began: clips 93 to 118 can't turn into a guard after frame
    // 16, and 142 to 146 not before frame 30.
    const float in = frame - firstanimframe;
    if ((a >= 93 && a <= 118 && in > 16.0f) || (a >= 142 && a <= 146 && in < 30.0f))
        return CM_NEUTRAL;
    if (dazedstarttime != -1 || (a >= 135 && a <= 144) || a == 286 || a == 287 || a == 289 || a == 296 || a == 297)
        return CM_NEUTRAL;
    // Height 2 is covered by both stances, 3 only by the high one and 1 only by the low one.
    // Anything else falls through to the draw.
    if (IsHighStance(a) && (height == 2 || height == 3))
        return CM_DEFEND;
    if (IsLowStance(a) && (height == 1 || height == 2))
        return CM_DEFEND;
    // With randf() even over 0 to 1, an aggro of 0 guards half the time, 0.6 gives 80 percent and
    // 1 nearly always.
    return randf() < aggro * 0.5f + 0.5f ? CM_DEFEND : CM_NEUTRAL;
}

// Records the hit, tells the event object and the attacker, counts toward the daze and passes the
// damage on. A finishing blow, or one to a lying fighter, ends a daze instead of building one.
void Enemy::FighterRegisterUnblockedHit(Object* hitobj, int stren, bool finishing)
{
    lastenemyattackhit = world.time;
    Send(gameeventobj, SMSG_EV_ATTACK_HIT, this);
    Send(hitobj, SMSG_EV_ATTACK_HIT, this);
    if (!finishing && mode2 != 286 && mode2 != 143) {
        // With a count of 3, the third hit brings it to 0 and starts the daze. At 0 the block is
        // skipped, so further hits don't restart the daze's clock.
        if (curhitstodaze > 0) {
            curhitstodaze--;
            if (curhitstodaze == 0) {
                dazedstarttime = world.time;
                Send(gameeventobj, SMSG_EV_HIT_UNBLOCKED, this);
            }
        }
    } else {
        dazedstarttime = -1;
    }
    TakeFightingDamage(float(stren));
}

// A block costs neither strength nor daze count. Its time stamp is what keeps the same attack from
// being answered twice.
void Enemy::FighterRegisterBlockedHit(Object* hitobj, int)
{
    Send(gameeventobj, SMSG_EV_ATTACK_BLOCKED, this);
    Send(hitobj, SMSG_EV_ATTACK_BLOCKED, this);
    lastenemyattackblock = world.time;
}

// Works through three stages, one per call: wait out a daze, then let the last hit grow old, then
// give back hits one at a time.
void Enemy::UpdateDazeHits()
{
    auto refill = [this] {
        // With 3 of 5 hits left and the last hit at 1000, time 1121 brings the count to 4 and 1242
        // to 5. At the full count the timer goes back to -1.
        curhitstodaze = std::min(curhitstodaze + 1, totalhitstodaze);
        dazecountertime = curhitstodaze >= totalhitstodaze ? -1 : world.time;
    };
    if (dazedstarttime != -1) {
        Object* t = target;
        const bool mayRecover = t == nullptr || t != dace || !PlayerFinishing();
        if (Older120(dazedstarttime) && mayRecover) {
            dazedstarttime = -1;
            curhitstodaze = totalhitstodaze;
            // The recovery changes the clip only if the dazed idle is still playing, so another
            // reaction isn't cut short.
            if (mode2 == +BA::COMBAT_IDLE_DAZED_ANI)
                BlendToAnim((rand() & 1) ? +BA::COMBAT_IDLE_HIGH_ANI : +BA::COMBAT_IDLE_LOW_ANI, 15);
        }
        return;
    }
    if (lastenemyattackhit != -1) {
        if (Older120(lastenemyattackhit)) {
            lastenemyattackhit = -1;
            refill();
        }
        return;
    }
    if (curhitstodaze < totalhitstodaze && (dazecountertime == -1 || Older120(dazecountertime)))
        refill();
}

void Enemy::FighterAnimate()
{
    float speed = animspeed;
    const u16 a = mode2;
    if (mode == 21 && (attackmode == AM_ACTIVE || attackmode == AM_FRONT)) {
        // Aggression speeds attacks up and fatigue slows them: aggro 0.5 and fatigue 0.5 give 1 +
        // 1.5 / 3, or 1.5 times the base speed.
        if (a >= 93 && a <= 104)
            speed = animspeed * (1.0f + (2.0f * aggro + 1.0f - GetFatigue()) * 0.33333f);
        else if (a >= 119 && a <= 121 && target != nullptr && target == dace)
            speed = dace->animspeed;
    }
    // Comes last so that it overrides animspeed and the scaling above for these clips.
    if ((a >= 105 && a <= 118) || a == 123 || a == 259 || a == 260)
        speed = 1.0f;
    AnimateHierarchy(speed);
}

// ---------------------------------------------------------------------------
// Ends of animations

void Enemy::ChainAttack(int attackanim)
{
    // The blend must come first, because the announcement is about the animation now playing.
    BlendToAnim(u16(attackanim), 10);
    AnnounceAttack(this);
}

// The turn that ends a grapple move, by style; false when none applies.
static bool GrappleEndTurn(Enemy* e, u16 ended, bool afterloop)
{
    // Angles are in radians: 2.61799 is 150 degrees and 1.48353 is 85. After an ordinary grapple
    // the caller goes to clip 84 when a turn was made and to a random idle otherwise.
    const float pi = 3.14159265f;
    switch (e->style) {
    case 0:
        if (ended == 112 || ended == 114 || ended == 116) {
            Turn(e, pi);
            return true;
        }
        return false;
    case 1:
        if (ended >= 111 && ended <= 116) {
            const bool odd = ended == 111 || ended == 113 || ended == 115;
            Turn(e, afterloop && odd ? 2.61799f : pi);
            return true;
        }
        return false;
    case 3:
        if (ended == 111 || ended == 114) {
            Turn(e, pi);
            return true;
        }
        if (ended == 113 || ended == 116) {
            Turn(e, 1.48353f);
            return true;
        }
        return false;
    default: return false;
    }
}

// The conditional yields the counter itself, so the single increment applies to whichever one was
// chosen.
static void Score(bool good)
{
    if (g_pgcTest == nullptr)
        return;
    (good ? g_pgcTest->stats.nGoodDisposals : g_pgcTest->stats.nBadDisposals)++;
}

// The order of the checks matters: a busted fighter first, then falls, holds and deaths, then a
// beaten player, and ordinary combat last. Each earlier stage returns, so later ones can assume it
// doesn't apply.
int Enemy::FighterAnimLoop(AnimEventMessage* loopmsg)
{
    flags &= ~0x04000000u;
    const u16 ended = mode2;
    AnimChar* endedclip = nullptr;
    if (ended < TOTAL_BADGUY_ANIS) {
        // An overlay clip for this number takes precedence over the base set. The pointer is kept
        // so the last line can tell whether the clip was replaced.
        const int slot = CombatAnimOverlayIndex[ended];
        if (combatoverlayanims != nullptr && slot != -1)
            endedclip = combatoverlayanims[slot];
        if (endedclip == nullptr && anims != nullptr)
            endedclip = anims[ended];
    }
    // Only slot 0 drives the fighter's decisions; the end of an animation in another slot changes
    // nothing beyond the flag cleared above.
    if (loopmsg != nullptr && loopmsg->slot != 0)
        return 0;
    if (mode == 29 || victimdata != nullptr)
        return 0;
    auto points = [this] {
        if (g_pgcTest != nullptr)
            g_pgcTest->AddPoints(10, this);
    };
    auto takeOut = [this] {
        target = nullptr;
        flags |= 0x40000000 | ENEMYF_AIRBORNE;
        flags &= ~ENEMYF_ACTIVE;
        Send(gameeventobj, SMSG_EV_CHARACTER_DIED, this);
        return 0;
    };
    if (flags & GUYF_BUSTED) {
        flags |= 0x50000000 | 0x20002;
        flags &= ~ENEMYF_ACTIVE;
        points();
        Score(true);
        Send(gameeventobj, SMSG_EV_ENEMY_SUBDUED, this);
        return -1;
    }
    const u16 a = ended;
    if (mode == 21 && (IsFloored(a) || IsHeld(a) || IsDyingAni(a))) {
        ishigh = (rand() & 1) != 0;
        // Anyone on the floor in another combat mode, such as CM_DEAD, is scored and doesn't get
        // up.
        const bool alive = combatmode == CM_KNOCKED_DOWN || combatmode == CM_BLOWNAWAY;
        switch (a) {
        case 135: BlendToAnim(136, 5); return -1;
        case 136: flags |= ENEMYF_AIRBORNE; return -1;
        case 137:
        case 143:
            if (alive) {
                if (a == 137)
                    BlendToAnim(+BA::LYING_DOWN_ANI, 5);
                else
                    flags |= ENEMYF_AIRBORNE;
                // The fighter is set on the ground's height as the fall ends, so the next clip
                // doesn't start above or below it.
                mat.w[1] = GetGroundHeight(GetWorldPos());
                return -1;
            }
            points();
            Score(true);
            if (g_pgcTest != nullptr)
                g_pgcTest->stats.nPerpCasualties++;
            if (a == 143) {
                combatmode = CM_DEAD;
                return takeOut();
            }
            BlendToAnim(StyleHas(139) ? +BA::COMBAT_KNOCKDOWN_FAIL_TO_GETUP_ANI : +BA::LYING_DOWN_DEAD_ANI, 5);
            mat.w[1] = GetGroundHeight(GetWorldPos());
            return -1;
        case 138:
        case 144:
            // The more tired he is, the likelier the tired idle: a fatigue of 0.3 gives it about
            // 30 percent of the time.
            if (Chance(GetFatigue()))
                BlendToAnim(+BA::COMBAT_IDLE_TIRED_ANI, 10);
            else
                BlendToAnim((rand() & 1) ? +BA::COMBAT_IDLE_HIGH_ANI : +BA::COMBAT_IDLE_LOW_ANI, 10);
            return -1;
        case 142: BlendToAnim(143, 5); return -1;
        case 140:
        case 141:
        case 283:
        case 287: BlendToAnim(138, 10); return -1;
        case 284: SetAnim(286); return -1;
        case 286:
        case 296: {
            // Bolder fighters get up sooner: aggro 0 gives int(3.4) or 3 loops, 0.5 gives int(1.9)
            // or 1, and 1 gives 0, which is raised to 1.
            const int loops = std::max(1, int((1.0f - aggro) * 3.0f + 0.4f));
            if (numloops < loops)
                return 0;
            BlendToAnim(138, 10);
            return -1;
        }
        case 285:
        case 288:
            combatmode = CM_DEAD;
            points();
            Score(false);
            if (g_pgcTest != nullptr)
                g_pgcTest->stats.nPerpCasualties++;
            return takeOut();
        case 123: {
            static const struct { int index; float ang; } turns[] = {
                {80, 0.436332f}, {81, 3.14159265f}, {85, 2.18166f}, {84, -1.39626f}, {88, -1.74533f}, {86, -0.663225f}};
            // The throw's index decides how far he must be turned to match the lying clip; an
            // index not in the table leaves him as he is.
            for (const auto& t : turns)
                if (t.index == grappleindexoverride)
                    Turn(this, t.ang);
            combatmode = CM_KNOCKED_DOWN;
            if (strength <= 0.0f)
                SetAnim(StyleHas(139) ? +BA::COMBAT_KNOCKDOWN_FAIL_TO_GETUP_ANI : +BA::LYING_DOWN_DEAD_ANI);
            else
                SetAnim(+BA::LYING_DOWN_ANI);
            return -1;
        }
        default:
            // Clips 180 and 181 take the fighter out like the rest but add no points, disposal or
            // casualty.
            if (a >= 174 && a <= 182 && a != 180 && a != 181) {
                points();
                Score(false);
                if (g_pgcTest != nullptr)
                    g_pgcTest->stats.nPerpCasualties++;
            }
            return takeOut();
        }
    }
    Object* t = target;
    // The player carries the flag that takeOut sets on a fighter. The fighter then plays 148 and
    // 149 once and alternates between 150 and 151. A grapple that just ended is still given its
    // turn first.
    if (t != nullptr && t == dace && (dace->flags & 0x40000000)) {
        combatmode = CM_NEUTRAL;
        if (a >= 111 && a <= 118)
            GrappleEndTurn(this, a, false);
        switch (a) {
        case 148:
            PlayVoice(4);
            BlendToAnim(149, 10);
            break;
        case 149: BlendToAnim(150, 5); break;
        case 150: SetAnim(151); break;
        case 151: SetAnim(150); break;
        default: BlendToAnim(148, 10); break;
        }
        return -1;
    }
    if (mode == 21) {
        if (attackmode == AM_PASSIVE) {
            SelectActiveAnim();
        } else if (attackmode == AM_ACTIVE || attackmode == AM_FRONT) {
            const float fat = GetFatigue();
            // A hit counts only if it is newer than lastevent. Chaining stamps lastevent again, so
            // the next blow must land too before the chain goes on.
            const bool landed = lastattackhit != -1 && (lastevent == -1 || lastattackhit > lastevent);
            auto randomIdle = [this] {
                BlendToAnim((rand() & 1) ? +BA::COMBAT_IDLE_HIGH_ANI : +BA::COMBAT_IDLE_LOW_ANI, 10);
            };
            if (a >= 93 && a <= 98) {
                bool chain = false;
                // Two draws, either of which will do: with aggro and fatigue at 0.5 the chances
                // are 0.5 and 0.7, together 0.85. Only AM_FRONT chains, and not while the player
                // is busy.
                if (landed && attackmode == AM_FRONT && !PlayerBusy(t))
                    chain = Chance(aggro) || Chance(0.95f - fat * 0.5f);
                if (chain) {
                    lastevent = world.time;
                    // 93, 95 and 97 open a pair and lead to the next number. The closing blows go
                    // on to a finisher only against a dazed player: from 94 to 99, or 102 for a
                    // boss, and from 96 or 98 to 100 or 103.
                    if (a == 93 || a == 95 || a == 97) {
                        const u16 next = u16(a + 1);
                        if (StyleHas(next))
                            ChainAttack(next);
                        else
                            SelectAttackAnim(true);
                    } else {
                        const bool dazedPlayer = t != nullptr && t == dace && dace->dazedstarttime != Dace::Never;
                        const u16 fin = a == 94 ? (isboss ? 102 : 99) : (isboss ? 103 : 100);
                        if (dazedPlayer && StyleHas(fin))
                            ChainAttack(fin);
                        else
                            SelectAttackAnim(true);
                    }
                } else {
                    randomIdle();
                    combatmode = CM_POSTATTACK;
                }
            } else if (a >= 99 && a <= 104) {
                if (landed && StyleHas(91)) {
                    BlendToAnim(91, 5);
                    PlayVoice(4);
                } else {
                    randomIdle();
                }
            } else if (a >= 105 && a <= 110) {
                // With this flag set, FighterCollision ignores characters for as long as one of
                // these clips stays on.
                flags |= ENEMYF_AIRBORNE;
                return -1;
            } else if (a >= 111 && a <= 118) {
                if (GrappleEndTurn(this, a, true))
                    SetAnim(84);
                else
                    randomIdle();
                return -1;
            } else if (a >= 126 && a <= 129) {
                ishigh = a == 126 || a == 128;
                if (numloops == 1)
                    return 0;
                SelectFrontAnim(true);
            } else if (a == 124 || a == 125 || a == 130 || a == 131) {
                ishigh = a == 124 || a == 130;
                SelectFrontAnim(true);
            } else if (a == 85 || a == 87 || a == 89 || a == 92 || a == 147) {
                if (a == 85)
                    ishigh = true;
                if (a == 87)
                    ishigh = false;
                SelectFrontAnim(true);
            } else if (a == 122) {
                SelectFrontAnim(false);
            } else if (a == 84 || a == 86) {
                ishigh = a == 84;
                const bool near = t != nullptr && (t->GetWorldPos() - GetWorldPos()).Length() < 0.3125f;
                // Both draws must succeed here, unlike in the chain: aggro and fatigue at 0.5 give
                // 0.5 times 0.75, about 37 percent. Otherwise 84 moves on to 85 and 86 to 87.
                if (near && !PlayerBusy(t) && Chance(aggro) && Chance(1.0f - fat * 0.5f)) {
                    SelectAttackAnim(true);
                } else {
                    combatmode = CM_NEUTRAL;
                    SetAnim(u16(a + 1));
                }
            } else if (a <= 147) {
                SelectFrontAnim(true);
            }
        }
    }
    // Looked up again because the branches above may have changed mode2 or the overlay set.
    AnimChar* now = nullptr;
    if (mode2 < TOTAL_BADGUY_ANIS) {
        const int slot = CombatAnimOverlayIndex[mode2];
        if (combatoverlayanims != nullptr && slot != -1)
            now = combatoverlayanims[slot];
        if (now == nullptr && anims != nullptr)
            now = anims[mode2];
    }
    // Returns 0 only if the number and the clip are both unchanged and the clip carries 0x8000.
    // The same number with a different overlay clip still counts as a change and gives -1.
    return mode2 == ended && now == endedclip && now != nullptr && (now->flags & 0x8000) ? 0 : -1;
}
