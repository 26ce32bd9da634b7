// Cover along walls: the search for a wall spline at the player, backing
// onto it in gun mode, following it while he slides along, moving in cover,
// and the turn toward the target while firing.
#include <algorithm>
#include <cmath>

#include "ZevEngine2/World.h"
#include "game/Player.h"
#include "game/PlayerPedAnims.h"
#include "game/QuadTree.h"
#include "game/Road.h"

namespace {

// The whole part of a non-negative curve position.
float FloorF(float t) { return float(int(t)); }

bool In(int v, int lo, int hi) { return v >= lo && v <= hi; }

constexpr u32 kButCross = BUT_CROSS;

// Animations during which no cover is entered.
bool BlocksEntry(int a)
{
    // Both ends of each range count, so 137 blocks entry and 138 does not.
    return In(a, 129, 137) || In(a, 183, 197) || In(a, 239, 247) || In(a, 284, 293);
}

// Height falls along +y in this world, so up is negative y.
const VectorXYZ kUp(0.0f, -1.0f, 0.0f);

// The horizontal unit direction across a wall with tangent t.
VectorDir Across(VectorDir t)
{
    VectorXYZ c = VectorXYZ(t) ^ kUp;
    c[1] = 0.0f;
    return VectorDir(Normalise(c));
}

bool Closed(const Spline& s)
{
    // A closed curve repeats its first control point as its last. UpdateWallSpline relies on this
    // to run past either end of the segment list.
    const int n = s.Count();
    return n >= 4 && s[0] == s[n - 1];
}

}  // namespace

// Gathers the wall segments near a probe point, then keeps the one with the smallest sideways
// offset. dist sets how far the probe lies from the player along his facing or gun-mode movement;
// 0 probes at the player himself. out may be null when only the yes or no matters, and it is left
// untouched on failure.
bool Dace::CheckForSplineEntry(CheckSpline* out, float dist)
{
    const Matrix w = GetWorldMatrix();
    VectorPos p = w.GetTrans();
    if (!facemode) {
        p = p + VectorDir(w.z.xyz()) * dist;
    } else {
        VectorDir off(0.0f, 0.0f, 0.0f);
        bool any = true;
        if (mode2 == GUNS_WALK_FWD_ANI || mode2 == GUNS_RUN_FWD_ANI)
            off = VectorDir(0.0f, 0.0f, 1.0f);
        else if (mode2 == GUNS_WALK_BACK_ANI || mode2 == GUNS_RUN_BACK_ANI)
            off = VectorDir(0.0f, 0.0f, -1.0f);
        else if (mode2 == GUNS_WALK_SIDE_L_ANI || mode2 == GUNS_RUN_SIDE_L_ANI)
            off = VectorDir(1.0f, 0.0f, 0.0f);
        else if (mode2 == GUNS_WALK_SIDE_R_ANI || mode2 == GUNS_RUN_SIDE_R_ANI)
            off = VectorDir(-1.0f, 0.0f, 0.0f);
        else
            any = false;
        if (any) {
            // The offset is built in the player's own axes and turned into world space by the next
            // line. With dist 0.5, a forward walk and no facemodemovedir, the probe lies 0.5 along
            // his z axis.
            const VectorDir l = (off + facemodemovedir) * dist;
            p = p + VectorDir(w.x.xyz()) * l[0] + VectorDir(w.y.xyz()) * l[1] + VectorDir(w.z.xyz()) * l[2];
        }
    }

    // Both loops stop at 24 candidates, so segments later in the list are not considered once the
    // array is full.
    CheckSpline cand[24];
    int n = 0;
    for (Link<WallSpline>* l = world.spllist.Head(); !l->IsEOList() && n < 24; l = l->Next()) {
        const WallSpline* ws = l->data;
        if (ws == nullptr || ws->spline == nullptr)
            continue;
        const int segs = ws->spline->NumSplines();
        for (int k = 0; k < segs && n < 24; k++) {
            const Bezier& b = ws->spline->GetBezier(k);
            if (!ConvexHullCheck(b, VectorXZ(p[0], p[2]), 0.46875f))
                continue;
            cand[n].b = b;
            cand[n].s = ws->spline;
            // t starts as the segment number and gains the position within the segment below:
            // segment 2 at 0.25 becomes 2.25. Users split it again with FloorF.
            cand[n].t = float(k);
            cand[n].i = ws->objindex;
            cand[n].c = ws->crouch ? 1 : 0;
            n++;
        }
    }
    if (n == 0)
        return false;

    float best = -0.15625f;
    int chosen = -1;
    for (int i = 0; i < n; i++) {
        // Flattening the control points to the probe's height makes the offset purely horizontal.
        // Height is judged separately, on the unflattened curve at the same parameter, and must
        // differ by less than 0.3125.
        Bezier flat = cand[i].b;
        for (int j = 0; j < 4; j++)
            flat[j][1] = p[1];
        VectorDir dir;
        const VectorXYZ q = flat.CalcParams(p, dir);
        cand[i].t += q[2];
        const float cy = cand[i].b.Evaluate(q[2])[1];
        if (!(std::fabs(p[1] - cy) < 0.3125f))
            continue;
        // A held offset below -0.15625 gives way to whatever comes next; otherwise the smaller
        // magnitude wins. Offsets -0.3, 0.4 and -0.1 are chosen in turn, and the last one passes
        // the final test.
        if (i == 0 || best < -0.15625f || std::fabs(q[0]) < std::fabs(best)) {
            best = q[0];
            chosen = i;
        }
    }
    if (chosen < 0 || !(best > -0.15625f))
        return false;
    if (out != nullptr)
        *out = cand[chosen];
    return true;
}

// Projects the player onto the current segment again and steps to a neighbour when he has slid off
// its end. On success the plane, the across direction and the curve position all describe the same
// point. On failure those keep their old values, though collbezier may already be a neighbouring
// segment, so the caller has to search anew or leave cover.
bool Dace::UpdateWallSpline()
{
    if (collspline == nullptr)
        return false;
    const int n = collspline->NumSplines();
    int k = int(collsplinet);
    const VectorPos p = GetWorldPos();
    VectorDir tan;
    VectorXYZ q = collbezier.CalcParams(p, tan);
    bool wrapped = false;
    // A parameter of exactly 0 or 1 counts as off the segment. The limit of n tries ends the loop
    // at a corner where two neighbours would keep handing the player to each other.
    for (int tries = 0; q[2] <= 0.0f || q[2] >= 1.0f; tries++) {
        if (tries >= n || wrapped)
            return false;
        if (q[2] <= 0.0f) {
            if (--k < 0) {
                if (!Closed(*collspline))
                    return false;
                k = n - 1;
                wrapped = true;
            }
        } else if (++k >= n) {
            if (!Closed(*collspline))
                return false;
            k = 0;
            wrapped = true;
        }
        collbezier = collspline->GetBezier(k);
        q = collbezier.CalcParams(p, tan);
        // The seam of a closed curve may be crossed once per call, and the segment beyond it must
        // hold the player straight away.
        if (wrapped && (q[2] <= 0.0f || q[2] >= 1.0f))
            return false;
    }
    const VectorDir t = Normalise(tan);
    // The plane passes through the player with the wall's tangent as its normal, so it cuts across
    // the wall rather than lying along it.
    collideplane = Plane(t, -Dot(VectorXYZ(p), VectorXYZ(t)));
    collideperp = Across(t);
    collsplinet = float(k) + q[2];
    collbezparams = q;
    return true;
}

// Entry takes two stages over separate calls. The first accepts a wall, stores it and sets
// PUSH_STATIC; a later call, once more than one frame has passed, starts the turn and its
// animation. That is why the call that finds the wall still returns false.
bool Dace::GunCheckForWallSplineEntry(PlayerController&)
{
    if (collidestate == PUSH_STATIC) {
        if (BlocksEntry(mode2))
            collidestate = FREE;
        VectorDir dir;
        if (collbezier.CalcParams(GetWorldPos(), dir)[0] <= -0.15625f) {
            collidestate = FREE;
            return false;
        }
        if (frame - pushpullframe <= 1.0f)
            return true;
        float s = 1.0f;
        if (target != nullptr) {
            const VectorDir to = Normalise(VectorDir(target->GetWorldPos() - GetWorldPos()));
            // The sign of the vertical part of the cross product tells which side the target is
            // on, and so which standing idle to use. With no target, s stays 1 and the left one is
            // taken.
            s = (VectorXYZ(backmat.z.xyz()) ^ VectorXYZ(to))[1];
        }
        if (collideheightcrouch) {
            collidestate = TURNING_STATIC_HALF;
            BlendToAnim(GUNS_HWALL_IDLE_ANI, 20);
        } else {
            collidestate = TURNING_STATIC_FULL;
            BlendToAnim(s > 0.0f ? GUNS_FWALL_IDLE_L_ANI : GUNS_FWALL_IDLE_R_ANI, 20);
        }
        // GunMoveTurning compares world time with this to end the turn. The 20 matches the blend
        // length above, so change them together.
        collideturntime = u32(world.time + 20);
        return true;
    }
    if (BlocksEntry(mode2) || shootmode == SHOOT_PRECISION || mode2 == GUNS_IDLE_PICKUP_ANI)
        return false;
    CheckSpline c;
    if (!CheckForSplineEntry(&c, 0.0f))
        return false;
    const float u = c.t - FloorF(c.t);
    if (target != nullptr) {
        if (Object* torso = target->FindSubObject(20)) {
            const VectorPos wallpt(c.b.Evaluate(u).xyz());
            // The ray runs from the target to the wall point, with the player and the target
            // passed along as exceptions. A null result refuses the wall, since nothing then
            // stands between them. A target without subobject 20 skips this test.
            if (world.CheckRay(torso->GetWorldPos(), wallpt, nullptr, nullptr, this, target.p, 0xFF00) == nullptr)
                return false;
        }
    }
    VectorDir tan = c.b.EvaluateTangent(u);
    tan[1] = 0.0f;
    VectorXYZ across = VectorXYZ(tan) ^ kUp;
    // He must face against the across direction, that is, toward the wall from its open side.
    // Facing exactly along the wall gives 0 and is refused.
    if (!(Dot(across, VectorXYZ(GetWorldMatrix().z.xyz())) < 0.0f))
        return false;
    collbezier = c.b;
    collideobjindex = c.i;
    collideheightcrouch = c.c != 0;
    pushpullframe = frame;
    collidestate = PUSH_STATIC;
    collspline = c.s;
    collsplinet = c.t;
    across[1] = 0.0f;
    backmat = LookAlong(VectorDir(Normalise(across)));
    // Standing cover puts his back to the wall, so the across direction is his facing. In crouched
    // cover he faces the wall, hence the flip; GunCover makes the same choice with the sign of
    // collideperp.
    if (collideheightcrouch)
        backmat.z = -backmat.z;
    return false;
}

// Turns the body toward the target only while collidestate is FREE, so it does not fight the turns
// made in cover. Both returns hand back facemode as it stands.
bool Dace::GunReorient()
{
    const bool beginback = mode2 == 311 || mode2 == 312 || mode2 == 327 || mode2 == 328;
    if (!((facemode || beginback) && target != nullptr && collidestate == FREE))
        return facemode;
    Object* aim = target.p;
    if (target->type == OBJT_CHARACTER)
        if (Object* t = target->FindSubObject(20))
            aim = t;
    VectorDir d = VectorDir(aim->GetWorldPos() - GetWorldPos());
    d[1] = 0.0f;
    d = Normalise(d);
    if (target2 != nullptr && (mode2 == GUNS_IDLE_FIRE_ANI || mode2 == 309 || mode2 == 310 || mode2 == 329 ||
                               mode2 == 330)) {
        VectorDir f(GetWorldMatrix().z.xyz());
        f[1] = 0.0f;
        // A dot product below 0.5 means the target is more than 60 degrees off his facing, which
        // restarts the firing animation.
        if (Dot(VectorXYZ(d), VectorXYZ(Normalise(f))) < 0.5f)
            BlendToAnim(GUNS_IDLE_RESTART_FIRE_ANI, 5);
    }
    // In these four animations his back goes to the target, so the goal direction is reversed.
    if (beginback)
        d = -d;
    const bool quick = mode2 == GUNS_IDLE_BEGIN_FIRE_ANI || mode2 == GUNS_IDLE_RESTART_FIRE_ANI || beginback;
    // The quick rate is 15 degrees and the other 9, both scaled by playback speed so that slow
    // motion slows the turn as well.
    TurnToward(d, world.playbackSpeed * (quick ? 0.261799f : 0.15708f));
    return facemode;
}

// Step 28 of the gun frame: following the wall, or looking for one.
void Dace::GunCover(PlayerController& pc)
{
    if (collidestate == BACK_STATIC_FULL || collidestate == BACK_STATIC_HALF) {
        // While the stored wall still holds him, he only needs to be kept square to it. Otherwise
        // a fresh search either moves him to another wall, changing between standing and crouched
        // if the heights differ, or drops him to FREE.
        if (UpdateWallSpline()) {
            const VectorDir to = collidestate == BACK_STATIC_FULL ? collideperp : -collideperp;
            TurnToward(to, 0.17453294f * world.playbackSpeed);
            return;
        }
        CheckSpline c;
        if (!CheckForSplineEntry(&c, 0.0f)) {
            collidestate = FREE;
            collspline = nullptr;
            BlendToAnim(GUNS_IDLE_ANI, 5);
            return;
        }
        const bool crouch = c.c != 0;
        if (crouch != collideheightcrouch)
            BlendToAnim(crouch ? GetHalfHeightAnim(mode2) : GetFullHeightAnim(mode2), 10);
        collideheightcrouch = crouch;
        collbezier = c.b;
        collspline = c.s;
        collideobjindex = c.i;
        collsplinet = c.t;
        collidestate = crouch ? BACK_STATIC_HALF : BACK_STATIC_FULL;
        VectorDir tan = c.b.EvaluateTangent(c.t - FloorF(c.t));
        backmat = LookAlong(Normalise(tan));
        TurnToward(collideperp, 0.10471976f * world.playbackSpeed);
        return;
    }
    // The button is needed only to find a wall. Once PUSH_STATIC is set, the second stage runs
    // without it.
    if (collidestate == PUSH_STATIC || (collidestate == FREE && (pc.pad & kButCross) && NoShotFor(60)))
        GunCheckForWallSplineEntry(pc);
}

// ---------------------------------------------------------------------------
// Moving in cover.

namespace {

// The stick rests for the cover moves below 0.75 on both axes.
bool StickRests(const Dace::PlayerController& pc)
{
    return std::max(std::fabs(pc.cdir[0]), std::fabs(pc.cdir[2])) < 0.75f;
}

}  // namespace

// Chooses the animation from the stick's heading: within 60 degrees of 0 is away from the wall, 60
// to 170 on either side slides along it, and the last wedge, toward the wall, idles.
void Dace::GunMoveBackFull(PlayerController& pc)
{
    u16 idleside = GUNS_FWALL_IDLE_L_ANI;
    if (target != nullptr) {
        const VectorDir to = Normalise(VectorDir(target->GetWorldPos() - GetWorldPos()));
        idleside = (VectorXYZ(backmat.z.xyz()) ^ VectorXYZ(to))[1] > 0.0f ? GUNS_FWALL_IDLE_L_ANI
                                                                          : GUNS_FWALL_IDLE_R_ANI;
    }
    const u16 idle = mode2 == GUNS_FWALL_WALK_L_ANI   ? u16(GUNS_FWALL_IDLE_L_ANI)
                     : mode2 == GUNS_FWALL_WALK_R_ANI ? u16(GUNS_FWALL_IDLE_R_ANI)
                                                      : idleside;
    facemode = false;
    if (StickRests(pc)) {
        speed = 0.0f;
        // Held, hit, knocked down or recoiling he only stops.
        if (mode2 == GUNS_FWALL_IDLE_L_ANI || mode2 == GUNS_FWALL_IDLE_R_ANI || mode2 == GUNS_FWALL_FIREAHEAD_ANI ||
            pedanim::Hit(mode2))
            return;
        BlendToAnim(idle, 5);
        return;
    }
    speed = Length(VectorXYZ(pc.cdir));
    const float a = Heading(pc.ldir);
    u16 want = idle;
    int morph = 5;
    if (a < -2.9670599f || a >= 2.9670599f) {
        want = idle;
    } else if (a < -1.0471976f) {
        want = GUNS_FWALL_WALK_L_ANI;
    } else if (a < 1.0471976f) {
        if (speed > RunThreshold) {
            // Leaving the wall takes a push above RunThreshold; a weaker one leaves him idling.
            collidestate = PULL_STATIC;
            pushpullframe = frame;
            BlendToAnim(GUNS_FWALL_WALK_L_ANI, 5);
            BlendToAnim(GUNS_IDLE_ANI, 10);
            speed = 0.0f;
            return;
        }
    } else {
        want = GUNS_FWALL_WALK_R_ANI;
    }
    if (want == mode2)
        return;
    // Without a target the idle defaults to the left one, so this keeps a right idle or a
    // fire-ahead pose from flipping over by itself.
    if (want == GUNS_FWALL_IDLE_L_ANI && (mode2 == GUNS_FWALL_FIREAHEAD_ANI || mode2 == GUNS_FWALL_IDLE_R_ANI))
        return;
    BlendToAnim(want, morph);
}

// The crouched counterpart of GunMoveBackFull. He faces the wall here, so pulling off needs the
// stick back, at a heading below -170 degrees, and a push forward idles.
void Dace::GunMoveBackHalf(PlayerController& pc)
{
    facemode = false;
    if (StickRests(pc)) {
        speed = 0.0f;
        if (mode2 == GUNS_HWALL_IDLE_ANI || In(mode2, GUNS_IDLE_FIRE_ANI, GUNS_IDLE_RESTART_FIRE_ANI) ||
            In(mode2, 309, 312) || In(mode2, 327, 330) || mode2 == GUNS_FWALL_FIREAHEAD_ANI ||
            mode2 == GUNS_HWALL_FIREAHEAD_ASSUME_ANI || mode2 == GUNS_HWALL_FIREAHEAD_REVERT_ANI ||
            pedanim::Hit(mode2))
            return;
        BlendToAnim(GUNS_HWALL_IDLE_ANI, 5);
        return;
    }
    speed = Length(VectorXYZ(pc.cdir));
    const float a = Heading(pc.ldir);
    u16 want = GUNS_HWALL_IDLE_ANI;
    if (a < -2.9670599f) {
        if (speed > RunThreshold) {
            collidestate = PULL_STATIC;
            pushpullframe = frame;
            BlendToAnim(GUNS_HWALL_WALK_L_ANI, 5);
            BlendToAnim(GUNS_IDLE_ANI, 10);
            speed = 0.0f;
            return;
        }
    } else if (a < -1.0471976f) {
        want = GUNS_HWALL_WALK_L_ANI;
    } else if (a < 1.0471976f) {
        want = GUNS_HWALL_IDLE_ANI;
    } else if (a < 2.9670599f) {
        want = GUNS_HWALL_WALK_R_ANI;
    }
    if (speed == 0.0f)
        want = GUNS_HWALL_IDLE_ANI;
    if (want != mode2)
        BlendToAnim(want, 5);
}

// The body root follows the body through a turn onto or off the wall.
void Dace::RootAlongBody()
{
    if (biproot == nullptr)
        return;
    // Only the axes are replaced; the translation is saved and put back so the root does not jump.
    const VectorPos at = biproot->mat.GetTrans();
    const Matrix look = LookAlong(VectorDir(0.0f, 0.0f, 1.0f));
    biproot->mat.x = look.x;
    biproot->mat.y = look.y;
    biproot->mat.z = look.z;
    biproot->mat.SetTrans(at);
}

// Turns him to backmat while the wall data is kept current, then promotes the turning state to the
// matching BACK state. The comparison is strict: with collideturntime at 120, the change comes at
// 121.
void Dace::GunMoveTurning(PlayerController&)
{
    TurnToward(VectorDir(backmat.z.xyz()), 0.17453294f * world.playbackSpeed);
    RootAlongBody();
    UpdateWallSpline();
    if (u32(world.time) > collideturntime) {
        if (collidestate == TURNING_STATIC_FULL)
            collidestate = BACK_STATIC_FULL;
        else if (collidestate == TURNING_STATIC_HALF)
            collidestate = BACK_STATIC_HALF;
    }
    facemode = false;
}

// Undoes the entry turn by facing opposite to backmat while gliding to its position.
void Dace::GunMoveReturning(PlayerController&)
{
    TurnToward(-VectorDir(backmat.z.xyz()), 0.17453294f * world.playbackSpeed);
    RootAlongBody();
    // Straight back to the cover point, a 48th of a unit a frame, stopping
    // on it rather than passing it.
    const VectorPos at = mat.GetTrans();
    const VectorDir to = VectorDir(backmat.GetTrans() - at);
    const float left = Length(VectorXYZ(to));
    // The test avoids dividing by zero on arrival. From 0.05 away he takes two full steps of
    // 0.0208333, and the third covers the remaining 0.0083 exactly.
    if (left > 0.0f)
        mat.SetTrans(at + to * (std::min(0.0208333f, left) / left));
    facemode = false;
}
