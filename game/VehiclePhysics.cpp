// One tick of a four-wheeled car: engine and gearbox, each wheel's ground
// contact, suspension and tyre, drag, the rigid-body step and the special
// moves.  World y points down; the car's rows are x right, y down, z forward.
// Forces are velocity changes (the integrator has no mass); the time scale
// is the world's playback speed, read afresh by every step.
#include "ZevEngine2/Utilities.h"
#include "ZevEngine2/particle.h"
#include "ZevEngine2/PS2/Sound.h"
#include "game/GameFlow.h"
#include "game/MAIN.h"
#include "game/QuadTree.h"
#include "game/Rain.h"
#include "game/SkidMarks.h"
#include "game/TestPart.h"
#include "game/Vehicle.h"
#include "game/VehicleFrame.h"
#include "game/smoke.h"

// Runs one tick of a car from throttle to movement. MoveVehicle settles the engine and gear first,
// then asks MoveWheel for each wheel's force in the car's frame, sums forces and torques, and
// hands them to the integrator. With the car on its side or roof, OverturnedContact supplies them
// instead. SpecialMoveStep and the damping then adjust the velocities, which act in the next tick.
// Wheel speeds, skid flags and fEngine carry over between ticks, so the order of the steps
// matters. Helpers such as WheelBrake, TyreExtras and GroundPush serve the motorbike's step as
// well.
float g_fSlide = 0.25f;
float g_fRollResist = 0.05f;
// One entry per wheel index, written while that wheel carries load. A wheel that leaves the ground
// keeps its last value here.
float g_rgfTires[4];

namespace {

// The cinematic drive keeps the gearbox and the tyres quiet.
bool CinematicDrive()
{
    return g_pgcTest != nullptr && g_pgcTest->mode == 11;
}

float Clamp(float v, float lo, float hi)
{
    return std::min(std::max(v, lo), hi);
}

// c clamped to plus or minus l, keeping its sign.
float ClampAbs(float c, float l)
{
    return Clamp(c, -l, l);
}

VectorXZ HorizontalUnit(const VectorXYZ& v)
{
    return Normalise(VectorXZ(v[0], v[2]));
}

// The turn from the heading f toward the direction m (positive one way).
float TurnFrom(const VectorXZ& m, const VectorXZ& f)
{
    // For unit vectors this is the sine of the angle between them: heading (0, 1) and target (0.5,
    // 0.866) in x and z give 0.5, or 30 degrees. It peaks at 90 degrees and falls back to zero
    // when the two are opposed, so it can't tell "aligned" from "facing backwards".
    return m[0] * f[2] - f[0] * m[2];
}

void StopWheelSound(Wheel& w)
{
    Vehicle::StopSFX(&w.iChan);
}

}  // namespace

float Vehicle::CalcEnginePower()
{
    // An engine at 0.05 or less gives no power at all. MoveWheel relies on the exact zero to let
    // an idling car come to rest.
    return fEngine > 0.05f ? fEngine * fPowerMult : 0.0f;
}

float Vehicle::CalcBodyRestOffset()
{
    if (wheel[0] == nullptr)
        return 0.0f;
    // At rest the spring alone carries kWheelLoad, so the wheel sits kWheelLoad / spring above its
    // fully extended height; y points down, hence the minus.
    if (!bCycle)
        return wheel[0]->rest - kWheelLoad / wheel[0]->spring;
    if (pobjFork == nullptr)
        return wheel[0]->rest - kWheelLoad / wheel[0]->spring;
    const VectorPos p = pobjFork->mat * VectorPos(0.0f, wheel[0]->rest, 0.0f);
    // The load is divided by the fork's y component and the result multiplied by it again, so the
    // sag stays vertical while the rest height follows the tilt of the fork.
    return p[1] - (CalcCycleFrontWheelYOffset(kWheelLoad) / wheel[0]->spring) * pobjFork->mat.y[1];
}

void Vehicle::TimeScaledMoveDynamicObject2(VectorDir force, VectorDir torque)
{
    // The scale goes in as the time step, so callers pass forces that are not yet scaled.
    MoveDynamicObject2(force, torque, world.playbackSpeed);
}

void Vehicle::TimeScaledApplyLocalForce(VectorDir force, VectorPos point)
{
    ApplyLocalForce(force * world.playbackSpeed, point);
}

float Vehicle::EngineDemand()
{
    // The factor makes the throttle nearly a switch: any fAccel above about 0.001 demands more
    // than a full engine. How fast the engine follows is limited in EngineAndGears.
    float e = fAccel * 999.99994f;
    if (!HasDriver()) {
        // An empty car stands with its hand brake on.
        fAccel = 0.0f;
        e = 0.0f;
        fHandBrake = 0.02f;
        fEngine = 0.0f;
    }
    // Comes after the empty-car case, so a peel-out demands a full engine even with nobody at the
    // wheel.
    if (bPeelOut)
        e = 1.0f;
    return e;
}

void Vehicle::EngineAndGears(float e, bool rearSkidding)
{
    const bool driver = HasDriver();
    const int driverId = DriverId();
    // The loss grows with the square of the engine: 0.025 a step at full, 0.00625 at half. The
    // rise below never passes the demand e, so a closed throttle leaves just this decay.
    fEngine -= fEngine * fEngine * 0.025f;
    if (fEngine < e)
        fEngine += std::min(bPeelOut ? 0.045f : 0.075f, e - fEngine);
    // At most one shift a step; reverse and neutral are the driver's.
    int shift = 0;
    // With the throttle off and the rear wheels sliding, the change down comes already below 0.75
    // instead of 0.6.
    const bool downRequest = fAccel < 0.0000125f && rearSkidding && gear > 0 && fEngine < 0.75f;
    if (gear >= 2 && (fEngine < 0.6f || downRequest)) {
        gear--;
        // Scaling by old ratio over new keeps fEngine * fRatios[gear] unchanged, so the target
        // speed does not jump at a shift. With ratios of, say, 0.4 and 0.6, a change down from the
        // higher at 0.5 gives 0.75, and both products are 0.3.
        fEngine *= fRatios[gear + 1] / fRatios[gear];
        shift = 13;
    } else if (!rearSkidding && gear > 0 && gear < 5 && fEngine > 0.975f) {
        gear++;
        fEngine *= fRatios[gear - 1] / fRatios[gear];
        shift = 12;
    }
    if (shift != 0 && !CinematicDrive() && driver && driverId < 0) {
        const int ch = sound.AllocChannel(false);
        if (ch >= 0) {
            sound.Play(ch, sndbank_car, u16(shift));
            sound.SetVolume(ch, 0.5f, 0.0f);
            sound.SetPosition(ch, GetWorldPos());
        }
    }
}

void Vehicle::MoveVehicle()
{
    const float s = world.playbackSpeed;
    const int driverId = DriverId();

    // 1. The peel-out burst pushes from just below the body's origin.
    if (vSpecialMove == VSpecialMove_PeelOutBurst) {
        if (--iBurstTimeLeft <= 0) {
            vSpecialMove = VSpecialMove_None;
        } else {
            // A total of zero must not be divided by; the quotient then counts as 0 and the push
            // is half of fBurstAccelValue.
            const int q = iTotalBurstTime != 0 ? iBurstTimeLeft / iTotalBurstTime : 0;
            const float F = float(q + 1) * fBurstAccelValue * 0.5f;
            TimeScaledApplyLocalForce(VectorDir(0.0f, 0.0f, F), VectorPos(0.0f, 0.0625f, 0.0f));
        }
    }
    // 2.
    vel[1] += kVehGravity * s;
    // 3.
    auto skidding = [&](int i) { return wheel[i] != nullptr && (wheel[i]->flags & WHEELF_SKIDDING) != 0; };
    // These flags are last tick's, since MoveWheel has not run yet. A missing wheel counts as not
    // skidding, and a wheel in the air as skidding, so a car in flight does not change up.
    const bool allSkidding = skidding(0) && skidding(1) && skidding(2) && skidding(3);
    const bool rearSkidding = skidding(2) && skidding(3);
    // 4.
    const float fwd = Dot(vel.xyz(), mat.z.xyz());
    // Reverse shares the ratio of the forward gear with the same number; the sign goes back onto
    // the target speed afterwards.
    const int ag = std::abs(int(gear));
    float tgt = fEngine * fRatios[ag] * kRatioSpeed * fMaxCarSpeed;
    if (gear < 0)
        tgt = -tgt;
    // 5.
    const float e = EngineDemand();
    // 6.
    if (vSpecialMove == VSpecialMove_BeingPinned && --iBurstTimeLeft <= 0)
        vSpecialMove = VSpecialMove_None;
    // 7, 8.
    EngineAndGears(e, rearSkidding);
    // 9. The player's steering is squared for fine control near the centre.
    float a = steer;
    // The factor is 6 / pi, so at a steer of 0.5236 (30 degrees) the squared curve meets the plain
    // one. At half that, 0.2618, the player gets 0.1309. Other drivers steer in a straight line.
    if (driverId == -1)
        a = steer * fabsf(steer) * 1.9098593f;

    VectorDir F(0.0f, 0.0f, 0.0f), T(0.0f, 0.0f, 0.0f);
    VectorDir normals(0.0f, 0.0f, 0.0f);
    int n = 0;
    const bool switchblade =
        vSpecialMove == VSpecialMove_BackSwitchBlade || vSpecialMove == VSpecialMove_FrontSwitchBlade;
    if (mat.y[1] <= 0.005f) {
        // 10. On its side or roof.
        OverturnedContact(F, T, 3);
    } else {
        // 11.
        const Matrix lvm = LocalVelocityMatrix();
        const float P = CalcEnginePower();
        // A mark for "no driven wheel on the ground": if it stays this high, the engine gets no
        // feedback below. Otherwise the lowest feedback of the touching driven wheels wins.
        float m = 10000.0f;
        float c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        VectorDir Fcar(0.0f, 0.0f, 0.0f);
        for (int i = 0; i < 4; i++) {
            if (wheel[i] == nullptr)
                continue;
            const WheelResult r = MoveWheel(i, lvm, a, fwd, tgt, P, allSkidding);
            c[i] = r.compression;
            if (r.touching) {
                n++;
                normals += r.normal;
                if (wheel[i]->flags & WHEELF_DRIVEN)
                    m = std::min(m, r.engine);
            }
            // 13.
            Fcar += r.force;
            // Point and force are both in the car's frame, so the torque is too. The summed force
            // is turned to the world later, but the torque stays as it is.
            T += r.point ^ r.force;
        }
        // 12.
        if (m < 1.0f && fEngine != 0.0f)
            fEngine += m;
        // During a switchblade the tyres neither brake nor steer the car's path, and the drag
        // below is skipped too: it keeps its momentum while SpecialMoveStep swings the body round.
        if (switchblade) {
            Fcar[0] = 0.0f;
            Fcar[2] = 0.0f;
        }
        // The anti-roll bar. Compressions are negative, so wheels 0 and 2 pressed in by 0.02 each
        // against 1 and 3 hanging free give 0.04 * fTBarFact. Equal pairs cancel, so a heave of
        // the whole body adds no roll.
        T[2] += (c[1] + c[3] - c[0] - c[2]) * fTBarFact;
        F = ToWorld(mat, Fcar);
    }
    // Kept before the drag is taken off, because SpecialMoveStep measures the sideways push of the
    // tyres alone.
    const VectorDir tyreForce = F;

    // 14.
    const VectorPos old = mat.GetTrans();
    if (!switchblade) {
        // Drag grows with the square of the speed and leaves out y, so it does not slow a fall or
        // the springs.
        const VectorDir h(vel[0], 0.0f, vel[2]);
        F -= h * (Cd * Length(h));
    }
    TimeScaledMoveDynamicObject2(F, T);
    // 15. A nearly stopped car does not creep.
    if (vel[0] * vel[0] + vel[2] * vel[2] < 8.470523e-08f) {
        // Height and velocity are left alone: the suspension can still settle, and a push can
        // build up until the speed passes about 0.00029 and the car moves off.
        mat.w[0] = old[0];
        mat.w[2] = old[2];
    }
    // 16.
    if (n < 3)
        vel[1] += 0.00046835912f * s;
    // 17.
    fEngine = Clamp(fEngine, 0.0f, 1.0f);
    // 18.
    VectorDir d(0.0f, 0.0f, 0.0f);
    // Ground normals point up, so the average is negated to compare with the car's y row, which
    // points down. With no wheel touching, the sum is zero and must not be normalised.
    if (n > 0)
        d = -Normalise(normals);
    // 19.
    bool twoWheelRan = false;
    SpecialMoveStep(tyreForce, a, twoWheelRan, n);
    // 20. Back onto four wheels.
    if (!twoWheelRan && n >= 1 && n <= 2 && mat.y[1] > 0.0f && Dot(d, mat.y.xyz()) < 0.9875f) {
        // The cross product grows with the sine of the tilt: at 30 degrees the correction is
        // 0.0005 a tick. It starts beyond about 9 degrees (cosine 0.9875), and is left out when
        // the two-wheel move ran, which would otherwise be fought by it.
        const VectorDir r = ToCar(mat, d ^ VectorDir(mat.y.xyz())) * 0.001f;
        angvel[0] -= r[0];
        angvel[1] -= r[1];
        angvel[2] -= r[2];
    }
    // 21.
    const float damp = fAngVelDamp * s;
    angvel[0] -= angvel[0] * damp;
    angvel[1] -= angvel[1] * damp;
    angvel[2] -= angvel[2] * damp;
}

void Vehicle::OverturnedContact(VectorDir& F, VectorDir& T, int wheelMask)
{
    // Forces and torques gather here in world axes, and the torque is turned into the car's frame
    // once at the end. T must therefore come in as zero. The velocity matrix is taken before the
    // loop, so slowing the fall at one corner does not change the speed seen at the next.
    const Matrix wvm = WorldVelocityMatrix();
    COLLISION* col = GetCollision();
    for (COLLISION* rec = col; rec != nullptr && rec->type == COLL_BOX; rec = reinterpret_cast<CollBox*>(rec)->Next()) {
        const Cuboid& box = reinterpret_cast<CollBox*>(rec)->box;
        for (int k = 0; k < 8; k++) {
            const bool bx = k & 1, bz = k & 2, by = k & 4;
            // With y down, a positive sum means the corner lies below the body's middle. On its
            // roof mat.y[1] is -1, so the roof corners (by false) get +1 and are tested, while the
            // wheel corners get -1 and are passed over.
            const float up = (bx ? mat.x[1] : -mat.x[1]) + (bz ? mat.z[1] : -mat.z[1]) + (by ? mat.y[1] : -mat.y[1]);
            if (up < 0.0f)
                continue;
            Wheel* w = wheel[k & wheelMask];
            VectorPos p;
            if (by) {
                if (w == nullptr)
                    continue;
                // Corners on the underside are taken at the bottom of the tyre rather than at the
                // box, and are passed over if that wheel is gone.
                p = w->mat.GetTrans() + VectorDir(0.0f, w->radius, 0.0f);
            } else {
                p = VectorPos(bx ? box.max[0] : box.min[0], box.min[1], bz ? box.max[2] : box.min[2]);
            }
            const VectorPos wp = PointToWorld(mat, p);
            VectorDir normal;
            const float ground = world.GroundHeight(wp, &normal, w != nullptr ? &w->ghc : nullptr);
            const float depth = wp[1] - ground;
            if (depth <= 0.0f)
                continue;
            if (vel[1] > 0.0f)
                vel[1] -= depth * 0.03125f;
            const Vector v = wvm * Vector(p, 1.0f);
            // The push out of the ground also cancels the corner's fall. At a depth of 0.064 and a
            // fall of 0.01, Fy is -0.001 - 0.01 = -0.011, and the next line makes it -0.0115.
            float Fy = -depth * 0.015625f;
            if (v[1] > 0.0f)
                Fy = std::min(0.0f, Fy - v[1]);
            const VectorDir force(-0.025f * v[0], Fy - 0.05f * std::max(0.0f, v[1]), -0.025f * v[2]);
            F += force;
            T += VectorDir(wp - mat.GetTrans()) ^ force;
        }
    }
    T = ToCar(mat, T);
}

// vMiscSpecial holds the direction the move aims at, and its fourth element a turn to use while
// the car faces away from it. Every turn but the two-wheel one is limited by speed over radius, so
// a slow car does not spin on the spot.
void Vehicle::SpecialMoveStep(const VectorDir& Fworld, float a, bool& twoWheelRan, int n)
{
    const VectorXZ hf = HorizontalUnit(mat.z.xyz());
    const VectorXZ hm = HorizontalUnit(vMiscSpecial.xyz());
    const float speed = Length(vel.xyz());
    const float r = radius != 0.0f ? radius : 1.0f;
    switch (vSpecialMove) {
    case VSpecialMove_EmergencyStop: {
        const VectorDir ms(vMiscSpecial.xyz());
        // The brake bites only as far as the nose points along the stop direction. Fully lined up
        // with a unit direction, the car loses a quarter of its speed along it each tick.
        const float along = std::max(0.0f, Dot(ms, VectorDir(mat.z.xyz())));
        const VectorDir dv = ms * (0.25f * along * Dot(VectorDir(vel.xyz()), ms));
        vel[0] -= dv[0];
        vel[1] -= dv[1];
        vel[2] -= dv[2];
        const float c = ClampAbs(TurnFrom(hm, hf), speed / r);
        angvel[1] += 0.15f * c - 0.6125f * angvel[1];
        break;
    }
    case VSpecialMove_BackSwitchBlade:
    case VSpecialMove_FrontSwitchBlade: {
        const float av = vel[0] * vMiscSpecial[0] + vel[2] * vMiscSpecial[2];
        const float b = mat.z[0] * vMiscSpecial[0] + mat.z[2] * vMiscSpecial[2];
        // While the target lies behind the nose, the sine from TurnFrom would shrink toward zero,
        // so the stored turn drives the car until the target is in front.
        float c = b <= 0.0f ? vMiscSpecial[3] : TurnFrom(hm, hf);
        c = ClampAbs(c, fabsf(av) / r);
        angvel[1] += 0.25f * c - 0.5f * angvel[1];
        // c has been clamped by the speed along the target, so the move ends when the car is lined
        // up and also when it has nearly stopped.
        if (fabsf(c) < 0.01f) {
            angvel[1] *= 0.5f;
            vSpecialMove = VSpecialMove_None;
        }
        break;
    }
    case VSpecialMove_90DegreeTurn:
    case VSpecialMove_BeingPinned: {
        const bool pinned = vSpecialMove == VSpecialMove_BeingPinned;
        const float lateral = fabsf(Dot(VectorDir(Fworld), VectorDir(mat.x.xyz())));
        // Part of the tyres' sideways push is turned into speed along the new direction, so the
        // car carries its way through the turn.
        const VectorDir add = VectorDir(vMiscSpecial.xyz()) * (0.4f * lateral);
        // A pinned car gets a floor under its turning limit, since it may be pushed round while
        // barely moving.
        const float limit = pinned ? std::max(speed, 0.0232833f) / r : speed / r;
        vel[0] += add[0];
        vel[1] += add[1];
        vel[2] += add[2];
        const float c = ClampAbs(TurnFrom(hm, hf), limit);
        angvel[1] += (pinned ? 0.125f : 0.1f) * c - 0.6125f * angvel[1];
        if (fabsf(c) < 0.1f)
            vSpecialMove = VSpecialMove_None;
        break;
    }
    case VSpecialMove_TwoWheels_Left:
    case VSpecialMove_TwoWheels_Right: {
        if (n < 2)
            break;
        twoWheelRan = true;
        // The roll to hold is 0.3 pi, or 54 degrees, to either side. With fewer than two wheels
        // down the move pauses, and twoWheelRan stays false so that the righting step may act.
        const float target = vSpecialMove == VSpecialMove_TwoWheels_Left ? -0.94247788f : 0.94247788f;
        const float err = target - mat.GetEuler()[2];
        const VectorXZ hv = HorizontalUnit(vel.xyz());
        const float drift = hv[0] * hf[2] - hf[0] * hv[2];
        angvel[1] += 5e-05f * drift + 0.001f * a - 0.125f * angvel[1];
        const VectorDir vc = ToCar(mat, vel.xyz());
        // Takes off 5 percent of the motion along the car's own x and y rows, leaving the forward
        // part alone.
        const VectorDir slip = ToWorld(mat, VectorDir(vc[0], vc[1], 0.0f)) * 0.05f;
        vel[0] -= slip[0];
        vel[1] -= slip[1];
        vel[2] -= slip[2];
        angvel[2] += 0.06125f * err - 0.375f * angvel[2];
        break;
    }
    default:
        break;
    }
}

float Vehicle::WheelBrake(Wheel& w, float b, bool driven, bool wasSkidding, float ratioSpeed)
{
    // The braking step never exceeds the wheel's speed, so a wheel stops at zero and is not driven
    // backwards.
    const float beta = std::min(b * fBrakeCoeff, fabsf(w.speed));
    if ((driven && fHandBrake != 0.0f) || !wasSkidding)
        w.speed = w.speed > 0.0f ? w.speed - beta : w.speed + beta;
    if (!driven)
        return 0.0f;
    // Judged on the speed after braking. A wheel at 0.05 braked by 0.02 turns at 0.03, below the
    // limit, so the engine loses 0.02 / (2 * ratioSpeed). An undriven wheel returned above, having
    // no hold on the engine.
    const float kb = fabsf(w.speed) < 0.034925f ? 2.0f : 3.0f;
    return -beta / (kb * ratioSpeed);
}

float Vehicle::RollingResistance(float L, float speed)
{
    // Rolling backwards (or standing) the resistance is the full load share,
    // as the tuning was made with.
    if (speed > 0.0f)
        return -std::min(L * g_fRollResist, 0.25f * speed);
    return std::max(L * g_fRollResist, 0.25f * speed);
}

void Vehicle::TyreExtras(const Wheel& w, bool spinning, float fwd, VectorDir& Fw)
{
    if (w.bDamaged) {
        const VectorDir vc = ToCar(mat, vel.xyz());
        Fw[0] -= 0.01f * vc[0];
        Fw[2] -= 0.01f * vc[2];
        // A burst tyre drags, and above a crawl it also kicks the car upward at random, y being
        // negative upward.
        if (fabsf(fwd) > 0.011641667f)
            Fw[1] -= randf() * 0.001277343f;
    }
    if (spinning)
        Fw[0] += randf() * 0.0013020834f - 0.00065104169f;
}

void Vehicle::GroundPush(VectorDir& Fw, const VectorDir& nc, float depth, float vn, float kerbPush, bool kerb,
                         bool steep)
{
    // On ground, the sideways part of the normal pushes in step with the depth, so level ground
    // adds nothing. Against a kerb, kerbPush is zero or negative, so subtracting it pushes out
    // along the normal.
    if (!kerb) {
        Fw[0] += nc[0] * std::max(depth, 0.0f) * 0.2f;
        Fw[2] += nc[2] * std::max(depth, 0.0f) * 0.2f;
        if (steep && fabsf(nc[1]) < 0.707f)
            Fw -= nc * (std::min(0.0f, vn) * 0.125f);
    } else {
        Fw[0] -= nc[0] * kerbPush;
        Fw[2] -= nc[2] * kerbPush;
    }
}

// One wheel: ground, suspension, brakes, drive, grip or slide, its force
// and point of application in the car's frame, its effects and its spin.
WheelResult Vehicle::MoveWheel(int i, const Matrix& lvm, float a, float fwd, float tgt, float P, bool allSkidding)
{
    Wheel& w = *wheel[i];
    const float s = world.playbackSpeed;
    const bool steered = (w.flags & WHEELF_STEERED) != 0;
    const bool driven = (w.flags & WHEELF_DRIVEN) != 0;
    const bool wasSkidding = (w.flags & WHEELF_SKIDDING) != 0;
    const int ag = std::abs(int(gear));
    // The speed at a full engine in this gear. Dividing a speed difference by it turns it into a
    // share of fEngine, the unit of r.engine.
    const float ratioSpeed = fRatios[ag] * kRatioSpeed * fMaxCarSpeed;
    WheelResult r{VectorDir(0.0f, 0.0f, 0.0f), VectorPos(0.0f, 0.0f, 0.0f), 0.0f, false,
                  VectorDir(0.0f, -1.0f, 0.0f), 0.0f};
    float delta = 0.0f;
    float f = 0.0f;

    // 1.
    const float theta = steered ? 0.875f * a : 0.0f;
    w.ang.y = theta;
    // These split car-frame vectors into the wheel's rolling axis (sn, cs) and its side axis (cs,
    // -sn); the finished force is put back together with the same pair.
    const float sn = ee::sinf(theta), cs = ee::cosf(theta);
    // 2.
    const VectorPos p = w.mat.GetTrans() + VectorDir(0.0f, w.radius, 0.0f);
    // p is the bottom of the tyre in the car's frame, and v below is the velocity of that point,
    // including the body's spin.
    const VectorPos pw = PointToWorld(mat, p);
    const Vector v4 = lvm * Vector(p, 1.0f);
    const VectorDir v(v4[0], v4[1], v4[2]);
    // 3.
    VectorDir n;
    const float yg = world.GroundHeight(pw, &n, &w.ghc);
    const float depth = pw[1] - yg;
    const VectorPos G(pw[0], yg, pw[2]);
    r.normal = n;
    // 4.
    float b = driven ? (fHandBrake == 0.0f ? fBrake : std::max(fHandBrake, fBrake)) : fBrake;
    if (bPeelOut && steered)
        b = (i == 0 && a > 0.0f) || (i == 1 && a < 0.0f) ? 0.0f : 0.01f;
    // 5.
    const float h = PointToCar(mat, G)[1] - w.radius;
    const bool kerb = n[1] == 0.0f;
    const VectorDir nc = ToCar(mat, n);
    const float vn = Dot(v, nc);
    // Both terms are zero or negative. With rsres[3] at 0.01 and vn at -0.04 this is -0.00125 -
    // 0.01 = -0.01125.
    const float kerbPush = -std::min(fabsf(w.ghc.rsres[3]), 0.02f) * 0.125f + 0.25f * std::min(vn, 0.0f);
    bool marking = false;

    if (h < w.rest) {
        // 7. Suspension.
        r.touching = true;
        // Negative when pressed in, and limited by the bump stop. With rest 0.2 and yoffset 0.1, h
        // = 0.15 gives -0.05, and h = 0.05 gives -0.1.
        const float c = std::max(h, w.yoffset) - w.rest;
        float k = c * w.spring;
        // The load for grip comes from the spring alone, before the damper is added, and shrinks
        // on a slope.
        const float L = -k * fabsf(nc[1]);
        if (w.yoffset < h || w.mat.w[1] < h) {
            // The wheel's move since last tick serves as its speed, so this must come before the
            // wheel is put at its new height.
            k += (h - w.mat.w[1]) * w.damper;
            w.mat.w[1] = h;
        } else {
            // On the bump stop: the body's fall is stopped here. The check
            // on the fall is scaled by the world's speed, never the fall
            // itself (above normal speed that would multiply it at every
            // wheel and tick until the car flew apart).
            k += std::max(-0.234375f, h - w.mat.w[1]) * 0.05f;
            if (vel[1] > 0.0f)
                vel[1] = std::max(0.0f, vel[1] + (h - w.mat.w[1]) * 0.0078125f * s);
            w.mat.w[1] = w.yoffset;
        }
        r.compression = c;
        const bool newFrame = VehicleNewWholeFrame();
        // 8.
        if (gRain.density != 0.0f && newFrame) {
            const float kr = Clamp(Length(v) * gRain.density * 10.0f, 0.1f, 1.0f);
            Rain::Splash_Spawn(G, kr, kr);
        }
        // 9.
        if (newFrame && ((w.bDamaged && fabsf(fwd) > 0.011641667f) || h - w.yoffset < (w.rest - w.yoffset) * 0.2f)) {
            // Sparks come from a burst tyre at speed, or from a wheel in the last fifth of its
            // travel. The scattered point is put back at ground height.
            VectorPos q = G + RandSphere(0.15625f);
            q[1] = yg;
            Sparkler_Create(this, PointToCar(mat, q), 0.5f, 12.0f, 0.0f);
        }
        // 10.
        const float u = v[0] * sn + v[2] * cs;
        // u is the speed along the wheel's roll and wl the speed across it; with no steer they are
        // v[2] and v[0].
        const float wl = v[0] * cs - v[2] * sn;
        VectorDir vg = v;
        vg[0] -= nc[0] * vn;
        vg[2] -= nc[2] * vn;
        // The slip between tyre and ground, which is zero for a wheel rolling freely at u. Motion
        // along the normal has been removed first, so climbing a slope does not read as slip.
        const VectorDir sigma(vg[0] - sn * w.speed, 0.0f, vg[2] - cs * w.speed);
        // 11.
        if (b != 0.0f)
            delta = WheelBrake(w, b, driven, wasSkidding, ratioSpeed);
        // 12.
        if (driven) {
            // Positive when the ground turns the wheel faster than the engine would, in either
            // direction of travel: the car is then braked by its engine, otherwise driven.
            const float ed = gear > 0 ? u - tgt : tgt - u;
            const float g = w.fKinGrip * 1250.0f * L;
            if (ed > 0.0f) {
                if (!wasSkidding) {
                    // Engine braking takes half the excess speed but no more than the grip: an
                    // excess of 0.02 with g at 0.006 gives -0.006, not -0.01.
                    f = std::max(-g, -0.5f * ed);
                    if (gear <= 0)
                        f = -f;
                    delta += (ed * (bPeelOut ? 0.00125f : 0.5f) + f) / ratioSpeed;
                } else {
                    delta += ed * (bPeelOut ? 0.00125f : 0.125f) / ratioSpeed;
                }
            } else {
                // Constant power: the force falls as the target speed rises. Close to zero the
                // division is left out.
                const float D = fabsf(tgt) > 0.00001f ? P / (fabsf(tgt) * 8000.0f) : P;
                if (wasSkidding) {
                    if (fBrake == 0.0f && !bPeelOut)
                        delta += 0.125f * ed / ratioSpeed;
                } else {
                    if (float(gear) * u < 0.0f) {
                        // Rolling against the gear: static friction holds.
                        f = -sigma[2] * w.fStaticFact;
                        if (D == 0.0f && fabsf(u) < 0.001f)
                            f = -0.225f * u;
                    } else {
                        f = gear > 0 ? std::min(D, g) : std::max(-D, -g);
                    }
                    if (!bPeelOut)
                        delta += (0.5f * ed + f) / ratioSpeed;
                }
            }
            w.speed = (tgt + w.speed) * 0.5f;
        } else if (b == 0.0f) {
            // A braked wheel is left out, as the ground would otherwise spin it up again against
            // WheelBrake.
            w.speed += (u - w.speed) * 0.25f;
        }
        // 13.
        VectorDir sp = sigma;
        sp[2] *= b != 0.0f ? 0.375f : 0.2f;
        const float spLen = Length(sp);
        const VectorDir dl = spLen != 0.0f ? sp / spLen : VectorDir(0.0f, 0.0f, 1.0f);
        const float dlong = dl[0] * sn + dl[2] * cs;
        const float dlat = dl[0] * cs - dl[2] * sn;
        // With neither drive nor brake this is zero, so plain rolling can't break the grip; then
        // only sideways speed can.
        const float fd = (f != 0.0f || b != 0.0f) ? f + 0.25f * (driven ? u - w.speed : 0.0f) : 0.0f;
        // For 15 ticks after a collision the limit is an eighth of fSlip. Otherwise it rises with
        // speed, to 1.25 times at fMaxCarSpeed.
        const float mu = world.time - iLastCollTime <= 15 ? w.fSlip * 0.125f
                                                          : w.fSlip * (1.0f + 0.25f * fabsf(fwd) / fMaxCarSpeed);
        const bool spinning = driven && bPeelOut;
        float t;
        // A circle of grip shared by drive and side. With L * mu at 0.05, an fd of 0.03 and a wl
        // of 0.04 just hold; a wl of 0.05 slides.
        if (spinning || (L * mu) * (L * mu) < fd * fd + wl * wl) {
            // 14. Sliding.
            const float K = -std::min(std::min(2500.0f * L, 1.0f) * w.fKinGrip, spLen * g_fSlide);
            // K is negative, so the force opposes the slip. Its size is limited by load and by a
            // share of the slip itself, so it fades as the slide ends.
            t = K * dlat;
            f = K * dlong;
            if (spinning) {
                // In a peel-out one rear wheel drives, chosen by the steering, so the car pivots.
                // At a steer of 0.5236 its force doubles; with the wheel straight both get none.
                // The side force fades meanwhile to an eighth.
                if ((i == 2 && steer > 0.0f) || (i == 3 && steer < 0.0f))
                    f *= 1.9098593f * 2.0f * fabsf(steer);
                else
                    f = 0.0f;
                t *= 1.0f - 1.6711268f * fabsf(steer);
            } else if (driven) {
                if (fHandBrake == 0.0f && allSkidding)
                    t *= 1.2f;
                if (fabsf(dl[0]) > 0.1f && fBrake == 0.0f && fHandBrake == 0.0f)
                    w.speed += 0.5f * (u - w.speed) - 0.125f * f;
            } else {
                if (bPeelOut)
                    t *= 1.25f;
                w.speed += 0.5f * (u - w.speed);
            }
            w.flags |= WHEELF_SKIDDING;
            // A full-strength skid needs 0.083 of sideways speed or twice that along the roll;
            // marks start at 0.6, or 0.05 sideways.
            const float j = spinning ? 1.0f : std::min(12.0f * std::max(fabsf(0.5f * u), fabsf(wl)), 1.0f);
            marking = w.bDamaged || spinning || j >= 0.6f;
            if (marking) {
                if (spinning || world.time % 2 == 0)
                    SkidSmoke_Spawn(G, ToWorld(mat, v), driven ? j + 0.2f : j);
                if (HasDriver() && DriverId() < 0 && !CinematicDrive() && (spinning || j >= 1.0f)) {
                    // The channel stays with the wheel while it slides, so the sound starts once
                    // and afterwards just has its pitch, place and volume updated.
                    if (w.iChan < 0) {
                        w.iChan = sound.AllocChannel(true);
                        if (w.iChan >= 0)
                            sound.Play(w.iChan, sndbank_car, 2);
                    }
                    if (w.iChan >= 0) {
                        sound.SetPitch(w.iChan, (j - 0.6f) * 0.875f + 0.85f, 0.0f);
                        sound.SetPosition(w.iChan, G);
                        if (vchannel* ch = sound.GetChannel(w.iChan)) {
                            ch->minVol = 0.0f;
                            ch->minVolAt = 31.25f;
                            ch->maxVol = 0.1f + 0.2f * j;
                            ch->maxVolAt = 0.0f;
                        }
                    }
                }
            } else {
                StopWheelSound(w);
            }
        } else {
            // 15. Gripping.
            t = -(sp[0] * cs - sp[2] * sn) * w.fStaticFact;
            if (b != 0.0f)
                f += -std::min(w.fKinGrip * 2500.0f * L, spLen * 0.125f) * dlong;
            // Rolling backwards (or standing) the resistance is the full
            // load share, as the tuning was made with.
            f += RollingResistance(L, w.speed);
            w.flags &= ~WHEELF_SKIDDING;
            // 16.
            StopWheelSound(w);
        }
        // 17.
        VectorDir Fw(f * sn + t * cs, k, f * cs - t * sn);
        TyreExtras(w, spinning, fwd, Fw);
        g_rgfTires[i] = k / nc[1];
        GroundPush(Fw, nc, depth, vn, kerbPush, kerb, true);
        r.force = Fw;
        // Applying the force at 0.6 of the height shortens the lever, so the body rolls and
        // pitches less than it would from the ground.
        r.point = VectorPos(p[0], p[1] * 0.6f, p[2]);
        r.engine = delta;
    } else if (kerb) {
        // 18. Beside a kerb: pushed off its face.
        r.force = VectorDir(-nc[0] * kerbPush, 0.0f, -nc[2] * kerbPush);
        // r.touching stays false, so a wheel against a kerb does not count among the wheels on the
        // ground.
        r.point = p;
    } else {
        // 18. In the air: fully out, counted as skidding.
        w.flags |= WHEELF_SKIDDING;
        w.mat.w[1] = w.rest;
        // With no ground to hold it, a driven wheel turns at the engine's speed at once, and a
        // free one loses 5 percent a tick.
        w.speed = driven ? tgt : w.speed * 0.95f;
        StopWheelSound(w);
        r.point = p;
    }

    // 19. The skid mark.
    if (marking && w.pskdr == nullptr && HasDriver()) {
        const int limit = DriverId() == -1 ? SkidDraw::MAX_MARKS_PLAYER : SkidDraw::MAX_MARKS;
        // The total is shared by all cars, and the player's car has its own limit. A wheel over
        // the limit goes without a mark.
        if (SkidDraw::total < limit)
            w.pskdr = SkidDraw::Create();
    }
    if (w.pskdr != nullptr) {
        if (marking)
            w.pskdr->iFadeCount = 2;
        const bool finish = !marking && w.pskdr->iFadeCount == 0;
        if (w.pskdr->AddPos(G, n, finish)) {
            // Once AddPos reports the end, the wheel lets go of the mark, and its next skid starts
            // a new one.
            w.pskdr->flags |= SKID_FINISHED;
            w.pskdr = nullptr;
        }
    }
    // 20.
    if (w.radius != 0.0f)
        w.ang.x = FixAng(w.ang.x - w.speed / w.radius);
    // The matrix's turn is rebuilt from the angles every tick, so steering and spin must be
    // changed in ang, not in the matrix.
    w.mat.SetRot(VectorXYZ(w.ang));
    return r;
}
