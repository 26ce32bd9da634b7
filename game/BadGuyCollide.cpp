// What a shooter does when something touches it: standing on and pushing
// against world objects, cars, the player's body and his blows; the damage
// routines every enemy kind shares, the pop-out clamp, the combat sounds and
// the seat in a car.
#include "game/BadGuy.h"

#include <algorithm>
#include <cmath>

#include "ZevEngine2/Anim.h"
#include "ZevEngine2/PS2/Sound.h"
#include "ZevEngine2/Utilities.h"
#include "ZevEngine2/modelfile.h"
#include "ZevEngine2/PS2/Model.h"
#include "game/GameAudio.h"
#include "game/GameEvents.h"
#include "game/MAIN.h"
#include "game/PlayerAnim.h"
#include "game/QuadTree.h"
#include "game/TestPart.h"
#include "game/Vehicle.h"

using BA = BadGuyAnims;

namespace {

// Both ends are included, so the ranges rest on the numeric order of the animation list: an entry
// placed between two named ends joins the range.
bool In(u16 a, BA lo, BA hi) { return a >= +lo && a <= +hi; }

// Disarmed guard, shield grapple or arrest: the paired moves.
bool InPairedAni(u16 a)
{
    return In(a, BA::GUARD_DISARMED_ANI, BA::GUARD_DISARMED_P_ANI) ||
           In(a, BA::GUN_GRAPPLED_ANI, BA::GUN_GRAPPLED_RELEASE_ANI) || In(a, BA::ARRESTED_ANI, BA::ARRESTED_LYINGDOWN_R_ANI);
}

}  // namespace

// The test is strict: strength 3 less a hit of 3 leaves 0 and does not set GUYF_DYING here.
// ShooterCollision_Blow tests for zero or less afterwards and so catches that case. Below zero,
// strength is put back to 0.
void Enemy::TakeFightingDamage(float d)
{
    if (d == 0.0f)
        return;
    strength -= d;
    if (strength < 0.0f) {
        PlayVoice(NPCVO_Killed);
        flags |= GUYF_DYING;
        SetBlendFactorHierarchy(this, 1, 0.0f);
        blendamt = 0.0f;
        strength = 0.0f;
    }
}

// Both listeners are told before the strength comes off, so if they look at this guy they still
// see him as he was before the hit.
void Enemy::ShooterRegisterUnblockedHit(Object* attacker, int s)
{
    SpecialMessage m(SMSG_EV_ATTACK_HIT, this);
    if (gameeventobj != nullptr)
        gameeventobj->SendMessage(OM_SPECIAL, &m);
    if (attacker != nullptr)
        attacker->SendMessage(OM_SPECIAL, &m);
    TakeFightingDamage(float(s));
}

VectorDir Enemy::GetPopOut()
{
    // The limit is 0.15625 squared, which spares a square root for short pushes. A push 0.5 long
    // comes back 0.15625 long in the same direction; one of 0.1 is returned unchanged.
    VectorDir p = Guy::GetPopOut();
    if (p.LengthSq() > 0.02441407f)
        p = Normalise(p) * 0.15625f;
    return p;
}

void Enemy::PlayCombatSfx(int snd, VectorPos local)
{
    // A low byte of 0xFF means there is no combat bank to play from, so this leaves before a
    // channel is taken.
    if ((sndbank_comb & 0xFF) == 0xFF)
        return;
    const int chan = sound.AllocChannel(false);
    if (chan < 0)
        return;
    sound.Play(chan, sndbank_comb, u16(snd));
    sound.SetPosition(chan, mat * local);
}

int Enemy::ShooterCollision_Blow(CollisionRecord* cr)
{
    Object* attacker = cr->HitObj();
    SpecialMessage q(SMSG_Q_COLLISION, this, cr);
    // The attacker's answer is the damage. With -1 the damage and the hit event are skipped, yet
    // the knock-down below still follows; no attacker counts as 0.
    const int s = attacker != nullptr ? attacker->SendMessage(OM_SPECIAL, &q) : 0;
    DropHostage();
    if (s != -1)
        ShooterRegisterUnblockedHit(attacker, s);
    const bool info = cr->GetInfo();
    if (info)
        SmokePuff_Spawn(cr->Point(), 0.03125f);
    if (strength <= 0.0f) {
        BlendToAnim(+BA::GUN_KILLED_ANI, 5);
        PlayVoice(NPCVO_Killed);
        flags |= GUYF_DYING;
        if (gameeventobj != nullptr) {
            SpecialMessage m(SMSG_EV_KNOCKED_DOWN, this, attacker != nullptr ? int(attacker->id) : 0, 4);
            gameeventobj->SendMessage(OM_SPECIAL, &m);
        }
        // Leaving here keeps the knock-down below from replacing the death animation.
        return -1;
    }
    // A guy already falling or getting up is not knocked down afresh, and the blow makes no sound.
    if (mode2 != +BA::GUN_KNOCKDOWN_ANI && mode2 != +BA::GUN_GETUP_ANI) {
        BlendToAnim(+BA::GUN_KNOCKDOWN_ANI, mode2 == +BA::GUN_DUCK_ANI ? 7 : 3);
        cyclesleft = 1;
        const bool heavy = attacker != nullptr && (attacker->flags & 0x01800000) != 0;
        // Sounds lie in pairs, an odd number and the one after it; the choice below finds the pair
        // and a coin picks within it. With contact info, a heavy attacker and s of 2, a first coin
        // of 1 gives 9, and the second coin then plays 9 or 10.
        int first, second;
        if (!info) {
            first = s >= 3 ? 9 : 15;
        } else if (s >= 3) {
            first = heavy ? 9 : 13;
        } else if (s == 2) {
            const bool coin = (rand() & 1) == 1;
            first = heavy ? (coin ? 9 : 11) : (coin ? 13 : 15);
        } else {
            first = heavy ? 15 : 11;
        }
        second = first + 1;
        const int snd = (rand() & 1) == 1 ? first : second;
        Matrix m = mat;
        const VectorPos local = info ? cr->LocalPoint(m) : (torso != nullptr ? torso->GetRelativePos(this)
                                                                               : VectorPos(0.0f, 0.0f, 0.0f));
        PlayCombatSfx(snd, local);
    }
    return -1;
}

// Works out up to three pushes for one contact and adds them only at the end, so an early return
// drops whatever was gathered. The reply stays 0 except after a car or a blow.
int Enemy::ShooterCollision(CollisionRecord* cr)
{
    Object* other = cr->HitObj();
    if (other == nullptr)
        return 0;
    Object* root = GetRoot();
    // While he hangs from a vehicle, only projectiles can touch him.
    if (root != nullptr && root != this && root->type == OBJT_VEHICLE && other->type != OBJT_PROJECTILE)
        return 0;
    if ((flags & GUYF_DEAD) || In(mode2, BA::GUN_GRAPPLED_IDLE_ANI, BA::GUN_GRAPPLED_WALK_RIGHT_ANI) || mode == 22 ||
        (behavior >= STATIONARY_HANGING && behavior <= STATIONARY_COPTER))
        return 0;
    const VectorDir n = cr->Normal();
    VectorDir hard(0.0f, 0.0f, 0.0f), soft(0.0f, 0.0f, 0.0f), velcand(0.0f, 0.0f, 0.0f);
    int reply = 0;
    // The push runs against the normal and loses its vertical part, so contacts from the side
    // never lift or sink him. A normal of (0.6, 0.8, 0) with a distance of -0.5 gives (0.3, 0, 0).
    auto flatPush = [&]() {
        VectorDir p = n * -cr->Dist();
        p[1] = 0.0f;
        return p;
    };
    const u8 t = other->type;
    if (t == OBJT_STATIC || t == OBJT_DYNAMIC || t == OBJT_PLACEHOLDER) {
        if (mode != 33) {
            // A normal within about 45 degrees of straight down the y axis counts as something
            // stood on. Dynamic objects never become ground this way and go on to the side test.
            if (n[1] < -0.707f && t != OBJT_DYNAMIC) {
                Object* part = cr->HisPart() != nullptr ? cr->HisPart() : other;
                VectorDir gn(0.0f, -1.0f, 0.0f);
                const float h = GetObjectGroundHeight(cr->HisCol(), part->GetWorldMatrix(), groundterrainy,
                                                      GetWorldPos(), &gn);
                // Among several ground contacts the smallest height value wins; with no ground
                // object yet, any height is taken.
                if (groundobj == nullptr || h < groundobjy) {
                    groundobj = other;
                    groundobjy = h;
                    groundobjdist = cr->Dist();
                    groundobjnormal = Normalise(n);
                }
            } else if (std::fabs(n[1]) < 0.95f) {
                // These pushes are added at once and hard stays zero, so the end of the method
                // does not add them again.
                if (InPairedAni(mode2) && victimdata == nullptr && target != nullptr &&
                    target->type == OBJT_CHARACTER) {
                    if (t == OBJT_DYNAMIC)
                        AddToSoftPopOut(flatPush(), other);
                    else
                        AddToPopOut(flatPush(), true);
                } else {
                    hard = flatPush();
                }
                if (mode == 25 && (mode2 == +BA::GUN_RUN_ANI ||
                                   (hostage != nullptr && mode2 == +BA::GUN_HOLDHOSTAGE_WALK_FWD_ANI))) {
                    // A nonzero draw puts him straight at his cover point, keeping his facing; a
                    // zero draw turns him along the obstacle instead.
                    if (RandomN(4) != 0) {
                        mat.w = Vector(takecoverPos, 1.0f);
                    } else {
                        const VectorDir z(mat.z.xyz());
                        // Takes out the part of his facing that runs into the obstacle: facing
                        // (0.6, 0, 0.8) against normal (1, 0, 0) leaves (0, 0, 0.8). Facing it
                        // squarely leaves nothing, hence the length test before normalising. The
                        // turn rate is 12 degrees times the playback speed.
                        VectorDir slide = z - n * Dot(z, n);
                        if (slide.LengthSq() > 0.0f)
                            TurnToward(Normalise(slide), 0.20944f * world.playbackSpeed);
                        return 0;
                    }
                }
                if ((behavior == MOVING || behavior == RUN_AWAY || behavior == AVOID_OBSTACLE) && maxwander > 0.03125f) {
                    const VectorDir z(mat.z.xyz());
                    // Ten degrees to one side or the other, by which side of his facing the normal
                    // lies on.
                    const float turn = (z ^ n)[1] > 0.0f ? 0.174533f : -0.174533f;
                    // The position is left out of the product and only the axes are copied back,
                    // so he turns on the spot.
                    const Matrix r = RotY(turn) * Matrix(mat.x, mat.y, mat.z, Vector(0.0f, 0.0f, 0.0f, 1.0f));
                    mat.x = r.x;
                    mat.y = r.y;
                    mat.z = r.z;
                    behavior = AVOID_OBSTACLE;
                    cyclesleft = 1;
                }
            }
        }
    } else if (t == OBJT_VEHICLE) {
        if (!(flags & GUYF_DEAD))
            reply = CollideWithVehicle(cr);
    } else if (t == OBJT_CHARACTER) {
        if (other == static_cast<Object*>(hostage) || (other->flags & GUYF_DYING))
            return 0;
        // Paired moves need the two bodies close together, so neither pushes nor blows apply.
        if (InPairedAni(mode2))
            return 0;
        if (InGuardMode() && other->id == -1) {
            const u16 a = mode2;
            // Touching a guard alerts him, unless he is in an ordinary animation and the other is
            // just opening a grab.
            const bool ordinary = !(a == +BA::GUARD_ALARM_PULLOUTGUN_ANI || a == +BA::GUARD_ALARM_VOCAL_ANI ||
                                    a == +BA::GUN_DUCK_ANI || a == +BA::GUN_DUCK_RECOIL_ANI ||
                                    In(a, BA::GUN_DUCK_ROLL_L_ANI, BA::GUN_DUCK_ROLL_R_ANI) ||
                                    a == +BA::GUN_LYINGDOWN_ANI || (a >= 172 && a <= 176) || (a >= 180 && a <= 182));
            const u16 theirs = static_cast<Guy*>(other)->mode2;
            if (!(ordinary && IsGrabOpener(theirs)))
                TargetNoticed();
            return 0;
        }
        Object* part = cr->HisPart();
        if (part != nullptr && (cr->HisID() & 0x1000)) {
            SpecialMessage q(SMSG_Q_COLLISION, this);
            const int ans = other->SendMessage(OM_SPECIAL, &q);
            // Read after the message goes out, so a change of animation made while the attacker
            // answers counts. A guy already recoiling, down or getting up takes no new blow from
            // this contact.
            const u16 a = mode2;
            if (ans != 0 && a != +BA::GUN_RECOIL_ANI && a != +BA::GUN_DUCK_RECOIL_ANI && a != +BA::GUN_GETUP_ANI &&
                a != +BA::GUN_KNOCKDOWN_ANI && !InPairedAni(a))
                reply = ShooterCollision_Blow(cr);
        }
        Object* theirTorso = other->FindSubObject(20);
        VectorDir outA, outB;
        // When both torsos are there, they decide the push: one result moves him softly, the other
        // competes for newpushoutvel. Otherwise the contact normal is used.
        if (theirTorso != nullptr && torso != nullptr &&
            PushOutCharacter(theirTorso, torso, &outA, &outB, 1.0f, 1.25f)) {
            soft = outA;
            velcand = outB;
        } else if (std::fabs(n[1]) < 0.95f) {
            soft = flatPush();
        }
    } else {
        if (std::fabs(n[1]) < 0.95f)
            velcand = flatPush();
    }
    // Keeps the longest candidate over several contacts; they are not summed.
    if (velcand.LengthSq() > newpushoutvel.LengthSq())
        newpushoutvel = velcand;
    if (hard.LengthSq() > 0.0f)
        AddToPopOut(hard, true);
    if (soft.LengthSq() > 0.0f)
        AddToSoftPopOut(soft, other);
    return reply;
}

void Enemy::PutIn(Vehicle* v, int seat)
{
    if (v == nullptr)
        return;
    car = v;
    flags &= ~OBJF_SHADOW;
    MDLFILE* mf = v->GetMF();
    // The seat locator among the car node's children.
    NODE* node = nullptr;
    // The index is checked against the node count before use. The locator's id is 0x8000 plus the
    // low 11 bits of the seat, so seat 3 looks for 0x8003.
    if (mf != nullptr && v->i16OrigIndex >= 0 && v->i16OrigIndex < mf->nNodes)
        node = mf->FindNode1(mf->nodes[v->i16OrigIndex].child, u16(0x8000 | (seat & 0x7FF)));
    if (node != nullptr) {
        mat = node->GetMatrix();
        mat.w = Vector(node->Pos() - v->vdCOGOffset, 1.0f);
    } else {
        // Without a locator he is placed at the car's own origin, unturned.
        mat = Matrix(true);
    }
    if (parent != nullptr)
        Detach();
    v->Attach(this);
    SetAnim(v->bCycle ? 21 : 1);
    // Poses the bones now, because the code below reads biproot's matrix from the seated pose.
    AnimateHierarchy(1.0f);
    if (biproot != nullptr) {
        // Flattens biproot's heading so that it stands level; a heading straight up or down has no
        // flat part and is left alone.
        VectorDir z(biproot->mat.z.xyz());
        z[1] = 0.0f;
        if (z.LengthSq() > 0.0f) {
            const Matrix l = LookAlong(Normalise(z));
            biproot->mat.x = l.x;
            biproot->mat.y = l.y;
            biproot->mat.z = l.z;
        }
        // Shifts him back by biproot's offset. With no rotation, a seat at (1, 0, 2) and biproot
        // at (0, 1, 0) give (1, -1, 2), and childpos below comes back to (1, 0, 2).
        mat.w = Vector(mat.GetTrans() - VectorDir(biproot->mat.w.xyz()), 1.0f);
        // The seat point in the car's frame, as the driving frames place the
        // runner by it: the runner hangs from the car, so a point of the
        // world there would put him as far from the car as the car is from
        // the world's origin.
        const Matrix rot(mat.x, mat.y, mat.z, Vector(0.0f, 0.0f, 0.0f, 1.0f));
        childpos = VectorPos((rot * VectorPos(biproot->mat.GetTrans())).xyz()) + VectorDir(mat.GetTrans());
    }
    if (gameeventobj != nullptr) {
        SpecialMessage m(SMSG_EV_ENEMY_IN_CAR, this, v);
        gameeventobj->SendMessage(OM_SPECIAL, &m);
    }
    gotincartime = world.time;
    Start_Run_Driving();
}
