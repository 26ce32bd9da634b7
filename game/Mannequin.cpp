// The mannequin: a shooting-practice figure that glides in (or swings its
// torso up), turns to the player, raises its gun arm and lobs tennis balls
// at him at a steady beat until its strength is shot away.
#include "game/Mannequin.h"

#include <cmath>

#include "ZevEngine2/EntTypes.h"
#include "ZevEngine2/Utilities.h"
#include "ZevEngine2/PS2/Bezier.h"
#include "ZevEngine2/PS2/Model.h"
#include "game/GameEvents.h"
#include "game/GameFEnt.h"
#include "game/GameFlow.h"
#include "game/QuadTree.h"
#include "game/Weapons.h"

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr u32 kShootable = 0x20;
constexpr u32 kBeaten = 0x40000000;
constexpr int kMuzzle = 0x8000;
constexpr int kBallSlot = 195;
constexpr u16 kBallNode = 6003;
constexpr int kBallLife = 80;
constexpr float kGlideStep = 0.02f;   // of the arrival path a frame: 50 frames
enum { M_ARRIVE, M_FIRE, M_DOWN };

Name nameMannequin("Mannequin", &Mannequin::Mannequin_mh);

// The low 16 bits of the mode clock, matching the u16 stateFrame; intervals taken from it must be
// cut back to u16 as well so that they survive the wrap.
u16 Now16()
{
    return u16(ModeNow() & 0xFFFF);
}

// The sub-object's axes become RotX(a)'s; its place stays.
void SetAngle(Object* o, float a)
{
    // A model lacking the torso or arm sub-object is tolerated here, so the M_DOWN and pathless
    // arrival code can call this unchecked.
    if (o == nullptr)
        return;
    const Matrix r = RotX(a);
    o->mat.x = r.x;
    o->mat.y = r.y;
    o->mat.z = r.z;
}

}  // namespace

// OM_CREATE is answered before o is looked at, since it asks for a new object; for any other
// message o must already be a Mannequin.
intptr_t Mannequin::Mannequin_mh(Object* o, OBJMESSAGE msg, void* data)
{
    if (msg == OM_CREATE)
        return NewCreatureReply<Mannequin>(Mannequin_mh);
    return static_cast<Mannequin*>(o)->mh(msg, data);
}

// Stamps the clock only; callers set state themselves, and Fire uses it to begin the next
// interval.
void Mannequin::Restart()
{
    stateFrame = Now16();
}

void Mannequin::BulletHit(Object* bullet)
{
    const float s = bullet != nullptr ? static_cast<Bullet*>(bullet)->GetStrength() : 0.0f;
    // A hit equal to the remaining strength already fells it: from 10, a hit of 4 leaves 6, and a
    // further 6 goes to the else branch. A null bullet counts as strength 0.
    if (s < strength) {
        strength -= s;
    } else {
        state = M_DOWN;
        Restart();
        flags = (flags & ~kShootable) | kBeaten | OBJF_NOCOLLISION;
        strength = 0.0f;
        if (g_pgcTest != nullptr)
            g_pgcTest->ScreenFlash(18.0f, Colour(128, 0, 0, 128));
    }
    SendSpecial(gameeventobj, SMSG_EV_TARGET_DOWN, this, 0);
}

// Needs pArm and pTarget non-null, which Frame checks first. The arm is put at the exact angle
// before the muzzle is looked up, so the ball starts from the final pose.
void Mannequin::Fire(float a)
{
    fArmAngle = a;
    SetAngle(pArm, a);
    NODE* muzzle = nullptr;
    Object* holder = pArm->FindNodeHierarchy(kMuzzle, muzzle);
    MDLFILE* balls = g_GlobalMFI.GetMF(kBallSlot, false);
    const NODE* ball = balls != nullptr && balls->HasData() ? balls->FindNodeById1(0, kBallNode) : nullptr;
    // Without its muzzle or its ball the shot waits: it is tried again next
    // frame.
    if (holder == nullptr || muzzle == nullptr || ball == nullptr)
        return;
    // The direction runs from the arm's origin to the target; only the starting place is then
    // moved to the muzzle, so the ball flies parallel to that line.
    Matrix shot = LookatMatrix(pArm->GetWorldPos(), pTarget->GetWorldPos());
    shot.SetTrans(VectorPos(holder->GetWorldMatrix() * muzzle->Pos()));
    Weapon weapon = gWeapons[WEAP_TENNISBALL];
    ShootBullet(shot, VectorDir(0.0f, 0.0f, 0.0f), balls, unsigned(ball - balls->nodes), &weapon,
                id, kBallLife, false);
    Restart();
}

void Mannequin::Frame()
{
    // The cast keeps the difference right across the wrap: a start at 65530 and a present 10 give
    // 16.
    const u16 elapsed = u16(Now16() - stateFrame);
    switch (state) {
    case M_ARRIVE:
        if (arrivepath != nullptr) {
            // The place is set before the step is tested, so the path's end point is shown before
            // firing begins.
            mat.SetTrans(VectorPos(arrivepath->Evaluate(fCurPathT).v));
            if (fCurPathT >= 1.0f) {
                state = M_FIRE;
                Restart();
            } else {
                // Fifty steps of a fiftieth: the sum's rounding must not
                // leave it a hair short of the end, a step too many.
                fCurPathT += kGlideStep;
                if (fCurPathT > 1.0f - kGlideStep * 0.5f)
                    fCurPathT = 1.0f;
            }
        } else {
            // With no path the torso is folded at once, and M_FIRE then swings it up.
            fTorsoAngle = kHalfPi;
            SetAngle(pTorso, kHalfPi);
            state = M_FIRE;
            Restart();
        }
        break;
    case M_FIRE: {
        if (pTarget == nullptr)
            break;
        // Takes off a tenth of the angle a frame, so pi/2 falls below 0.1 after 27 frames. Turning
        // and aiming wait until then; a figure that glided in has angle 0 and skips this.
        if (pTorso != nullptr && fTorsoAngle > 0.1f) {
            fTorsoAngle -= fTorsoAngle * 0.1f;
            SetAngle(pTorso, fTorsoAngle);
            break;
        }
        if (pArm == nullptr)
            break;
        const VectorPos from = pArm->GetWorldPos();
        VectorDir u = pTarget->GetWorldPos() - from;
        VectorDir flat(u[0], 0.0f, u[2]);
        const float fl = std::sqrt(Dot(flat, flat));
        // A target straight above or below has no horizontal direction, so the turn is skipped
        // rather than dividing by zero.
        if (fl > 0.0f)
            TurnToward(VectorDir(flat * (1.0f / fl)), 0.2f * world.playbackSpeed);
        const float len = std::sqrt(Dot(u, u));
        if (len <= 0.0f)
            break;
        // Equal heights give pi/2, and a ratio of 0.5 gives pi/2 - pi/6, about 1.047. The clamp
        // keeps rounding from pushing the ratio outside asin's domain.
        const float a = kHalfPi - ee::asin(std::clamp(u[1] / len, -1.0f, 1.0f));
        // No shot while the arm is more than 0.1 radian off; Fire closes the small remainder in
        // one step.
        if (std::fabs(fArmAngle - a) > 0.1f) {
            fArmAngle += (a - fArmAngle) * 0.1f;
            SetAngle(pArm, fArmAngle);
            break;
        }
        // With aggro 0.5 the threshold is 45, so the shot comes at 46. The count also runs while
        // the torso rises and the arm aims, so the first shot may follow as soon as the arm is on
        // target.
        if (elapsed > 30 + int(floor(aggro * 30.0f)))
            Fire(a);
        break;
    }
    case M_DOWN:
        if (fArmAngle > 0.0f) {
            fArmAngle -= fArmAngle * 0.1f;
            SetAngle(pArm, fArmAngle);
        }
        // Goes back along the arrival path at twice the arrival speed, 25 frames from the end to
        // the start, and holds at 0. If felled on the way in, it retreats from where it was.
        if (arrivepath != nullptr) {
            mat.SetTrans(VectorPos(arrivepath->Evaluate(fCurPathT).v));
            fCurPathT = std::max(fCurPathT - 0.04f, 0.0f);
        } else {
            fTorsoAngle += (kHalfPi - fTorsoAngle) * 0.2f;
            SetAngle(pTorso, fTorsoAngle);
        }
        break;
    default:
        break;
    }
}

int Mannequin::mh(OBJMESSAGE msg, void* data)
{
    switch (msg) {
    case OM_INIT: {
        flags = (flags & ~OBJF_NOCOLLISION) | OBJF_FRAMECALL | kShootable;
        // Replaces the character type given at creation.
        type = OBJT_DYNAMIC;
        // State 0 is M_ARRIVE, so the arrival begins with the first OM_FRAME, without waiting for
        // SMSG_MODE_START.
        round = state = 0;
        fCurPathT = fTorsoAngle = fArmAngle = 0.0f;
        // A path has to be assigned after OM_INIT, or it is lost here. Strength and aggro are not
        // touched.
        arrivepath = nullptr;
        stateFrame = recoilFrame = Now16();
        Object* player = world.objectlist.Find(-1);
        if (player == nullptr)
            player = PlayerObject();
        // Looked up only here; if it is null, the figure stays idle in M_FIRE.
        pTarget = player != nullptr ? player->FindSubObject(20) : nullptr;
        pTorso = FindSubObject(1);
        pArm = FindSubObject(2);
        InitialiseChildCollisions();
        return 0;
    }
    case OM_FRAME:
        Frame();
        return 0;
    case OM_SPECIAL:
        break;
    case OM_DIE:
        // No member may be touched after this, hence the immediate return.
        delete this;
        return -1;
    default:
        return 0;
    }
    const SpecialMessage& m = *static_cast<SpecialMessage*>(data);
    switch (m.submsg) {
    case SMSG_MODE_START:
        flags |= kShootable;
        state = M_ARRIVE;
        // Kept as the receiver of the event BulletHit sends. The path position is not reset, so a
        // figure already at the end goes on to M_FIRE on its next frame.
        gameeventobj = m.obj;
        return -1;
    case SMSG_MODE_FINISHED:
        // Lowers the figure as a felling hit does, but leaves its flags and strength alone and
        // sends no event.
        state = M_DOWN;
        Restart();
        return -1;
    case SMSG_BULLET_HIT:
        BulletHit(m.obj);
        return -1;
    // param[0] is where the answer goes and param[1] the point's number. The reply is 1 even for
    // an unlisted number or a null destination.
    case SMSG_Q_RETICLE_POS: {
        VectorPos* out = m.param[0];
        if (out == nullptr)
            return 1;
        switch (int(m.param[1])) {
        case 0: *out = VectorPos(0.1f, 0.0f, 0.0f); break;
        case 1: *out = VectorPos(-0.1f, 0.0f, 0.0f); break;
        case 6: *out = VectorPos(0.05f, 0.15f, 0.0f); break;
        case 7: *out = VectorPos(-0.05f, 0.15f, 0.0f); break;
        case 15: *out = VectorPos(0.0f, -0.2f, 0.0f); break;
        default:
            // The "no point" answer: a position at the origin.
            *out = VectorPos(0.0f, 0.0f, 0.0f);
            break;
        }
        return 1;
    }
    default:
        return 0;
    }
}
