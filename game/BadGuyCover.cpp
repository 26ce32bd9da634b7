// Cover and sniping: a shooter under pressure runs behind the nearest object
// between him and the player (or to a placed cover point) and fights from
// there; a sniper moves between the nodes of his path, takes one aimed shot
// from each and may hide at the path's ends.
#include "game/BadGuy.h"

#include <algorithm>
#include <cmath>

#include "ZevEngine2/PS2/Model.h"
#include "ZevEngine2/modelfile.h"
#include "game/GameFlow.h"
#include "game/GameModes.h"
#include "game/Player.h"
#include "game/QuadTree.h"

using BA = BadGuyAnims;

namespace {

// Gives a shooter somewhere to hide and a sniper a round of firing posts. The Start and Restart
// functions choose a clip, a mode and a counter; the Frame functions then read the playing clip in
// mode2 to tell which step he is at, act when cyclesleft or timeleft is zero, and finish by
// animating him. A sniper's place is patht, measured in splines along movepath, so whole numbers
// are nodes; he changes between modes 26 and 36 as he reaches them.
constexpr int kCoverSlot = 195;       // the level's model file of placed cover points
constexpr u16 kCoverNode = 0x8063;
// About 6 degrees in radians, multiplied by playbackSpeed where it is used.
constexpr float kTurn = 0.10472f;
constexpr float kMaxCoverDist2 = 244.140625f;   // 15.625 squared

// Gives a unit heading on the ground plane; a vector with no flat part comes back as zero, so
// callers test the length before turning.
VectorDir Flat(VectorDir d)
{
    d[1] = 0.0f;
    return d.LengthSq() > 0.0f ? Normalise(d) : d;
}

// Less aggression means longer in cover: 0 gives 5 cycles, 0.5 gives 2 because 2.5 is cut off, and
// 1 gives the floor of 1.
s16 CoverCycles(float aggro) { return s16(std::max(1, int((1.0f - aggro) * 5.0f))); }

bool Arrived(float oldt, float t, float dest)
{
    // The sign test catches a node stepped over in one frame: going from 1.96 to 2.03 with dest 2
    // misses the 0.025 window but changes side.
    return std::fabs(t - dest) < 0.025f || ((t - dest) < 0.0f) != ((oldt - dest) < 0.0f);
}

// Visits the placed cover points in the world in order; false without the
// model file (a file without the cover node has none).
template <class Visit>
bool VisitPlacedCoverPoints(Visit&& visit)
{
    MDLFILE* mf = g_GlobalMFI.GetMF(kCoverSlot, false);
    if (mf == nullptr)
        return false;
    const NODE* root = mf->FindNode1(0, kCoverNode);
    if (root == nullptr)
        return true;
    const Matrix place = g_pgcTest != nullptr ? g_pgcTest->matPH : Matrix(true);
    // The guard ends the walk after 4096 nodes, so a sibling chain that loops cannot hang it.
    int guard = 0;
    for (u16 i = root->child; i != 0xFFFF && guard < 4096; guard++) {
        const NODE* n = mf->GetNode(i);
        if (n == nullptr)
            break;
        // A node's position counts as an offset from the root node, and place then carries the sum
        // into the world.
        const VectorPos local = root->Pos() + VectorDir(n->Pos());
        visit(place * local);
        i = n->sibling;
    }
    return true;
}

}  // namespace

// Looks for a spot on the far side of a nearby object, seen from the player. *out may be written
// even when no spot is accepted, so read it only after a result of 1.
int Enemy::CheckAreaForCover(VectorPos* out)
{
    if (dace == nullptr || out == nullptr)
        return 0;
    CollisionChecker probe;
    const Cuboid box(VectorPos(-0.9375f, -0.625f, 0.0f), VectorPos(0.9375f, 0.0f, 3.125f));
    probe.CheckBox(mat, box, 1, 0);
    const VectorPos player = dace->GetWorldPos();
    const VectorPos from = torso != nullptr ? torso->GetWorldPos() : GetWorldPos();
    bool accepted = false;
    // The order is a preference: once a pass has accepted a spot, the later kinds are not tried.
    const u8 passes[3] = {OBJT_VEHICLE, OBJT_STATIC, OBJT_PLACEHOLDER};
    for (int pass = 0; pass < 3 && !accepted; pass++) {
        for (int k = 0; k < probe.numcollobjs; k++) {
            Object* o = probe.collobjs[k];
            if (o == nullptr || o->type != passes[pass])
                continue;
            const VectorDir d = o->GetWorldPos() - player;
            const float len = Length(VectorXYZ(d));
            if (len <= 0.0f)
                continue;
            const float e = pass == 0 ? o->radius : 0.3125f;
            // Extends the line from the player through the object by e: with the object 10 away
            // and e 0.3125, the spot lies 10.3125 from the player. Vehicles use their own radius
            // for e.
            const VectorPos c = player + d * ((len + e) / len);
            if (!accepted && (c - from).LengthSq() < kMaxCoverDist2) {
                *out = c;
                accepted = true;
            } else if (o->radius > 0.0f) {
                *out = c;
            }
        }
    }
    return accepted ? 1 : 0;
}

void Enemy::Start_Shoot_TakeCover()
{
    const VectorPos from = torso != nullptr ? torso->GetWorldPos() : GetWorldPos();
    auto runTo = [this](VectorPos p) {
        takecoverPos = p;
        mode = 25;
        // A run already playing is left alone, so a new goal does not restart the clip.
        if (mode2 != RunAni())
            BlendToAnim(RunAni(), 5);
    };
    if (target != nullptr && targetspotted) {
        bool found = false;
        VectorPos best;
        float bestd = 0.0f;
        const VectorPos tp = target->GetWorldPos();
        const bool haveFile = VisitPlacedCoverPoints([&](VectorPos p) {
            VectorPos hit;
            VectorDir n;
            // A null result means a clear line from the point to the target, which makes it
            // useless as cover.
            if (world.CheckRay(p, tp, &hit, &n, target->GetRoot(), nullptr, 0x900) == nullptr)
                return;
            if (std::fabs(p[1] - from[1]) >= 0.625f)
                return;
            // When something stands between the point and the shooter, a shooter with a path goes
            // to the path position nearest the point instead.
            if (movepath != nullptr && world.CheckRay(p, from, &hit, &n, GetRoot(), nullptr, 0x900) != nullptr)
                p = VectorPos(movepath->Evaluate(GetNearestMovePathPos(p)).xyz());
            const float d2 = (p - from).LengthSq();
            // Squared distances suffice for picking the nearest; on a tie the first point visited
            // stays.
            if (!found || d2 < bestd) {
                best = p;
                bestd = d2;
                found = true;
            }
        });
        // The search among nearby objects is only for levels without the cover file. With the file
        // but no fitting point he falls through to the moves below.
        if (haveFile) {
            if (found) {
                runTo(best);
                return;
            }
        } else {
            VectorPos c;
            if (CheckAreaForCover(&c)) {
                runTo(c);
                return;
            }
        }
    }
    // No cover: duck or reload where he stands.
    if (!rightgunarm.IsLoaded() && mode2 != +BA::GUN_RELOAD_ANI && mode2 != +BA::GUN_DUCK_RELOAD_ANI)
        BlendToAnim(+BA::GUN_RELOAD_ANI, 5);
    else if (hostage == nullptr && mode2 != +BA::GUN_DUCK_ANI)
        BlendToAnim(+BA::GUN_DUCK_ANI, 5);
    cyclesleft = CoverCycles(aggro);
}

int Enemy::Restart_Shoot_TakeCover()
{
    BlendToAnim(hostage != nullptr ? +BA::GUN_HOLDHOSTAGE_IDLE_ANI : +BA::GUN_DUCK_ANI, 5);
    cyclesleft = CoverCycles(aggro);
    // Tells whether there is more than one cycle to wait: true at aggression 0.5, which gives 2,
    // and false at 1.
    return cyclesleft > 1;
}

void Enemy::Frame_Shoot_TakeCover()
{
    const bool spotted = target != nullptr && targetspotted;
    if (IsBusy()) {
        if (spotted && mode2 == +BA::GUN_GETUP_ANI)
            TurnTowardFlat(target->GetWorldPos() - GetWorldPos());
    } else if (target == nullptr) {
        // Nothing to hide from: he holds where he is.
    } else if (mode2 == RunAni()) {
        const VectorDir to = takecoverPos - GetWorldPos();
        FaceAlong(to);
        // Height is left out, so a goal slightly above or below him still counts as reached.
        if (Length(VectorXYZ(VectorDir(to[0], 0.0f, to[2]))) < 0.15625f) {
            if (rightgunarm.gun != nullptr)
                BlendToAnim(hostage != nullptr ? +BA::GUN_HOLDHOSTAGE_IDLE_ANI : +BA::GUN_DUCK_ANI, 5);
            else
                BlendToAnim(+BA::GIVEUP_ANI, 5);
            cyclesleft = CoverCycles(aggro);
        }
    } else {
        TurnTowardFlat(target->GetWorldPos() - GetWorldPos());
        const bool armed = rightgunarm.gun != nullptr;
        if (cyclesleft != 0) {
            // An empty gun is reloaded while he is still down, and the wait is set to one last
            // cycle.
            if (armed && !rightgunarm.IsLoaded() && mode2 != +BA::GUN_RELOAD_ANI &&
                mode2 != +BA::GUN_DUCK_RELOAD_ANI) {
                BlendToAnim(+BA::GUN_DUCK_RELOAD_ANI, 5);
                cyclesleft = 1;
            }
        } else if (!armed) {
            // Unarmed, he gives up three times in four and otherwise shows anger.
            BlendToAnim(RandomN(4) != 0 ? +BA::GIVEUP_ANI : +BA::ANGRY_ANI, 5);
            cyclesleft = 2;
        } else if (hostage != nullptr ||
                   (mode2 != +BA::GUN_DUCK_ANI && mode2 != +BA::GUN_DUCK_RELOAD_ANI)) {
            // A hostage holder, or a man not ducked, goes to mode 24 without peeking.
            mode = 24;
        } else {
            // Peek round the right side first, then the left.
            const VectorPos here = GetWorldPos();
            const VectorDir side(mat.x.xyz());
            const VectorPos tp = target->GetWorldPos();
            auto clear = [&](VectorPos p) {
                VectorPos hit;
                VectorDir n;
                // His own body is no cover.
                return world.CheckRay(p, tp, &hit, &n, target->GetRoot(), GetRoot(), 0x900) == nullptr;
            };
            // Steps out half the time, else rolls.
            auto peek = [this](BA walk, BA roll) {
                if (RandomN(100) < 50) {
                    BlendToAnim(+walk, 5);
                    cyclesleft = 1;
                } else {
                    BlendToAnim(+roll, 5);
                    cyclesleft = 2;
                }
            };
            // The lines are tested from 0.2 to either side of where he stands; with neither clear
            // he patrols instead.
            if (clear(here + side * 0.2f)) {
                peek(BA::GUN_WALK_RIGHT_ANI, BA::GUN_DUCK_ROLL_R_ANI);
            } else if (clear(here - side * 0.2f)) {
                peek(BA::GUN_WALK_LEFT_ANI, BA::GUN_DUCK_ROLL_L_ANI);
            } else {
                Start_Shoot_Patrol();
            }
        }
    }
    ShooterAnimate(1.0f);
}

// ---------------------------------------------------------------------------
// Sniping

void Enemy::SetNextSnipingNode()
{
    const int nseg = movepath != nullptr ? movepath->NumSplines() : 0;
    // Rounds patht to the nearest node: 1.6 becomes 2. On a path of three splines node 0 leads to
    // 1, node 3 back to 2, and the nodes between choose a side at random.
    const int n = int(patht + 0.49f);
    int next;
    if (n < nseg && n > 0) {
        positivedir = (rand() & 1) != 0;
        next = positivedir ? n + 1 : n - 1;
    } else if (n <= 0) {
        next = n + 1;
        positivedir = true;
    } else {
        next = n - 1;
        positivedir = false;
    }
    destpatht = float(next);
}

void Enemy::Start_Shoot_Sniping()
{
    BlendToAnim(IdleAni(), 10);
    // Holds him for 40 counts before the first try, as the idle branch of the frame function waits
    // for zero.
    timeleft = 40;
    mode = 26;
    UpdateMovePathPos();
}

void Enemy::Restart_Shoot_Sniping()
{
    if (behavior >= MOVING) {
        SetNextSnipingNode();
        BlendToAnim(+BA::GUN_RUN_ANI, 10);
    } else {
        BlendToAnim(IdleAni(), 10);
    }
}

void Enemy::Start_Shoot_TakeCover_Sniping()
{
    BlendToAnim(hostage != nullptr ? +BA::GUN_HOLDHOSTAGE_IDLE_ANI : +BA::GUN_DUCK_ANI, 5);
    mode = 36;
    cyclesleft = CoverCycles(aggro);
    UpdateMovePathPos();
}

void Enemy::Restart_Shoot_TakeCover_Sniping()
{
    BlendToAnim(hostage != nullptr ? +BA::GUN_HOLDHOSTAGE_IDLE_ANI : +BA::GUN_DUCK_ANI, 5);
    cyclesleft = CoverCycles(aggro);
}

namespace {

// The wait after a try that found no shot: up to 179 frames at no
// aggression, up to 59 at full.
int SniperWait(float aggro) { return RandomN(int((1.0f - aggro) * 2.0f * 60.0f) + 60); }

}  // namespace

void Enemy::Frame_Shoot_Sniping()
{
    const bool spotted = target != nullptr && targetspotted;
    auto faceTarget = [&] {
        if (spotted)
            TurnTowardFlat(target->GetWorldPos() - GetWorldPos());
    };
    const u16 a = mode2;
    if (IsBusy()) {
        if (a == +BA::GUN_GETUP_ANI)
            faceTarget();
    } else if (a == +BA::GUN_RUN_ANI) {
        // Kept from before the update, so that Arrived can see whether the node was passed in this
        // frame.
        const float oldt = patht;
        const VectorDir m = Flat(positivedir ? pathdir : pathdir * -1.0f);
        if (m.LengthSq() > 0.0f)
            TurnToward(m, kTurn * world.playbackSpeed);
        UpdateMovePathPos();
        if (Arrived(oldt, patht, destpatht)) {
            const int nseg = movepath != nullptr ? movepath->NumSplines() : 0;
            // Hiding at node 0 needs only some hiding behaviour, while the last node needs
            // START_END_HIDING.
            if ((hidebehavior != NO_HIDING && destpatht == 0.0f) ||
                (hidebehavior == START_END_HIDING && destpatht == float(nseg)))
                Start_Shoot_TakeCover_Sniping();
            else
                Start_Shoot_Sniping();
        }
    } else if (a == +BA::GUN_IDLE_FIRE_ANI) {
        faceTarget();
        const int gm = rightgunarm.GetMode();
        if (sight != nullptr && (gm == GunArm::JUST_SHOT || gm == GunArm::RECOIL || gm == GunArm::RECOIL_TO_AIM ||
                                 gm == GunArm::RECOIL_TO_SHOOT || gm == GunArm::RECOIL_TO_QUIT_AIMING))
            sight->flags |= 1u;
        if (timeleft == 0) {
            if (sight != nullptr)
                sight->flags |= 1u;
            timeleft = SniperWait(aggro);
            Restart_Shoot_Sniping();
        }
    } else if (a == IdleAni() || a == +BA::GUN_IDLE_NOSHOOT_ANI || a == +BA::GUN_IDLE_ANI) {
        faceTarget();
        if (timeleft == 0) {
            bool shot = false;
            if (spotted && pTargetTorso != nullptr && rightgunarm.CanAimAt(pTargetTorso->GetWorldPos())) {
                VectorPos hit;
                VectorDir n;
                Object* from = rightgunarm.hand != nullptr ? rightgunarm.hand : this;
                Object* aim = dace != nullptr && dace->GetRoot() != nullptr ? dace->GetRoot() : target->GetRoot();
                Object* in = world.CheckRay(from->GetWorldPos(), pTargetTorso->GetWorldPos(), &hit, &n,
                                            aim, GetRoot(), 0x900);
                // The shot is taken when the ray meets nothing, or meets an object that has
                // special 15.
                if (in == nullptr || in->FindSpecialIndex(15) != 0) {
                    // Set before the trigger is pulled: a gun that will not fire leads to a reload
                    // here, not to the wait and move below.
                    shot = true;
                    if (rightgunarm.ShootGun()) {
                        SpecialMessage m(SMSG_SHOT_AT, rightgunarm.gun);
                        target->SendMessage(OM_SPECIAL, &m);
                        BlendToAnim(+BA::GUN_IDLE_FIRE_ANI, 10);
                    } else {
                        BlendToAnim(+BA::GUN_RELOAD_ANI, 5);
                        rightgunarm.DeactivateGun();
                    }
                    timeleft = 40;
                }
            }
            if (!shot) {
                timeleft = SniperWait(aggro);
                if (behavior >= MOVING) {
                    SetNextSnipingNode();
                    BlendToAnim(+BA::GUN_RUN_ANI, 10);
                }
            }
        }
    }
    ShooterAnimate(1.0f);
    UpdateMovePathPos();
}

void Enemy::Frame_Shoot_TakeCover_Sniping()
{
    const bool spotted = target != nullptr && targetspotted;
    if (IsBusy()) {
        if (spotted && mode2 == +BA::GUN_GETUP_ANI)
            TurnTowardFlat(target->GetWorldPos() - GetWorldPos());
    } else if (mode2 == +BA::GUN_RUN_ANI) {
        const float oldt = patht;
        const VectorDir m = Flat(positivedir ? pathdir : pathdir * -1.0f);
        if (m.LengthSq() > 0.0f)
            TurnToward(m, kTurn * world.playbackSpeed);
        UpdateMovePathPos();
        // Only the mode changes; the sniping frame takes over with the run clip still playing.
        if (Arrived(oldt, patht, destpatht))
            mode = 26;
    } else if (cyclesleft == 0) {
        // The end he hides at decides the way out: from patht 0 he runs forward to 1, from 3 back
        // to 2.
        positivedir = patht < 0.5f;
        const int n = int(patht + 0.49f);
        destpatht = float(positivedir ? n + 1 : n - 1);
        BlendToAnim(+BA::GUN_RUN_ANI, 10);
    } else if (spotted) {
        TurnTowardFlat(target->GetWorldPos() - GetWorldPos());
    }
    ShooterAnimate(1.0f);
}
