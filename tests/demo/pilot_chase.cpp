// The pad pilot in the chases in cars: the tail, the pursuit of a car and
// the jet chase.  The pilot keeps the way the target has driven as a trail
// of points and steers his car along it, so that he takes the target's own
// turns through the city; near enough he drives straight at it.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "game/Airplane.h"
#include "game/GameFEntChase.h"
#include "game/GameFlow.h"
#include "game/Guy.h"
#include "game/MAIN.h"
#include "game/Player.h"
#include "game/QuadTree.h"
#include "game/SideGames.h"
#include "game/Vehicle.h"
#include "tests/demo/pad_pilot.h"

namespace demo_test {
namespace {

using console::host::PadInput;

constexpr uint16_t kR1 = 0x0008, kCross = 0x0040, kSquare = 0x0080, kCircle = 0x0020;
// The game controller's mode in a pursuit in cars (a chase on foot is
// another mode).
constexpr int kCarPursuit = 2;

struct Spot {
    float x = 0, z = 0;
};

float Dist(Spot a, Spot b)
{
    return std::hypot(a.x - b.x, a.z - b.z);
}

Spot At(const Object* o)
{
    const VectorPos p = o->GetWorldPos();
    return {p[0], p[2]};
}

// Speed along the car's heading, world units a field.
float Forward(const Vehicle* car)
{
    const Vector& v = car->Vel();
    return v[0] * car->mat.z[0] + v[1] * car->mat.z[1] + v[2] * car->mat.z[2];
}

// What the pilot keeps of a chase from field to field.
struct Chase {
    const Object* mission = nullptr;   // the game it is for
    std::vector<Spot> trail;           // where the target has been, a unit or more apart
    size_t near = 0;                   // the trail's point the car was nearest at the last field
    int still = 0;                     // fields the car has not moved while it should
    int reverseUntil = -1;             // backing off an obstacle until then
    float reverseSteer = 0, steer = 0;
    int stucks = 0;
    int fireFrom = -1000;              // when the fire button last went down
};
Chase g_chase;

// The target's trail, one point a unit or more on from the last.
void Record(Spot t)
{
    if (g_chase.trail.empty() || Dist(g_chase.trail.back(), t) > 1.0f)
        g_chase.trail.push_back(t);
}

// The trail's point nearest the car, looked for from the last one found on
// (a trail that crosses itself does not throw the car back).
size_t NearestOnTrail(Spot at)
{
    const std::vector<Spot>& t = g_chase.trail;
    size_t best = std::min(g_chase.near, t.size() - 1);
    float bestD = Dist(t[best], at);
    for (size_t i = best; i < t.size() && i < best + 400; i++)
        if (float d = Dist(t[i], at); d < bestD) {
            bestD = d;
            best = i;
        }
    // Left the trail well behind (reversing, pushed aside): any point.
    if (bestD > 15.0f)
        for (size_t i = 0; i < t.size(); i++)
            if (float d = Dist(t[i], at); d < bestD) {
                bestD = d;
                best = i;
            }
    g_chase.near = best;
    return best;
}

// The largest turn of the trail over the stretch ahead of point i.
float TurnAhead(size_t i, float stretch)
{
    const std::vector<Spot>& t = g_chase.trail;
    if (i + 3 >= t.size())
        return 0.0f;
    const float h0 = std::atan2(t[i + 3].z - t[i].z, t[i + 3].x - t[i].x);
    float turn = 0, run = 0;
    for (size_t k = i; k + 1 < t.size() && run < stretch; k++) {
        run += Dist(t[k], t[k + 1]);
        const float h = std::atan2(t[k + 1].z - t[k].z, t[k + 1].x - t[k].x);
        turn = std::max(turn, std::fabs(std::remainder(h - h0, 6.2831853f)));
    }
    return turn;
}

}  // namespace

// A shot from the window at the player's target: the fire button held a
// while (he aims) and let go (the shot goes), again and again while he has
// `at` as his target.
static void FireAt(const Object* at, uint32_t field, PadInput& pad)
{
    if (dace == nullptr || at == nullptr || (dace->target.p != at && dace->target.p != const_cast<Object*>(at)->GetRoot()))
        return;
    if (int(field) - g_chase.fireFrom >= 10)
        g_chase.fireFrom = int(field);
    if (int(field) - g_chase.fireFrom < 6)
        pad.buttons |= kR1;
}

// The car steered at `aim` and driven at `want` (world units a field): Cross
// below it, Square well above it, the hand brake at a stop.  A car that
// should move and does not backs off on full lock the other way and comes
// at the obstacle again.
static void DriveAt(Vehicle* car, Spot aim, float want, uint32_t field, PadInput& pad)
{
    Chase& c = g_chase;
    const float speed = Forward(car);
    if (c.reverseUntil > int(field)) {
        pad.buttons |= kSquare;
        pad.sticks[2] = StickByte(c.reverseSteer);
        return;
    }
    if (want > 0.02f && std::fabs(speed) < 0.01f) {
        if (++c.still > 45) {
            c.still = 0;
            c.reverseUntil = int(field) + 60;
            c.reverseSteer = std::fabs(c.steer) > 0.2f ? -std::copysign(1.0f, c.steer) : (c.stucks++ % 2 ? 1.0f : -1.0f);
        }
    } else {
        c.still = 0;
    }
    const Spot at = At(car);
    const float tx = aim.x - at.x, tz = aim.z - at.z;
    const float ax = car->mat.z[0], az = car->mat.z[2];
    const float angle = std::atan2(ax * tz - az * tx, ax * tx + az * tz);
    c.steer = std::clamp(-2.0f * angle, -1.0f, 1.0f);
    pad.sticks[2] = StickByte(c.steer);
    if (want <= 0.0f && std::fabs(speed) < 0.03f)
        pad.buttons |= kCircle;
    else if (speed > want * 1.1f + 0.01f)
        pad.buttons |= kSquare;
    else if (speed < want)
        pad.buttons |= kCross;
}

// Along the target's trail to the point `ahead` units on from the car, or
// straight at `goal` once the trail's end is nearer than that.
static Spot AimOnTrail(Vehicle* car, float ahead, Spot goal, size_t* nearOut)
{
    const Spot at = At(car);
    const size_t near = NearestOnTrail(at);
    *nearOut = near;
    const std::vector<Spot>& t = g_chase.trail;
    size_t aim = near;
    for (float run = 0; aim + 1 < t.size() && run < ahead; aim++)
        run += Dist(t[aim], t[aim + 1]);
    return aim + 1 >= t.size() ? goal : t[aim];
}

bool PadPilot::PlayChase(PadInput& pad)
{
    GameController* gc = g_pgcTest;
    const Object* m = gc->pMission;
    const bool tail = m->messagehandler == TailMissionController::staticmh;
    const bool pursuit = m->messagehandler == PursuitMissionController::staticmh && gc->mode == kCarPursuit;
    const bool jet = m->messagehandler == LearJetChaseMissionController::staticmh;
    if (!tail && !pursuit && !jet)
        return false;
    if (g_chase.mission != m) {
        g_chase = Chase{};
        g_chase.mission = m;
    }
    Object* target = nullptr;
    if (tail)
        target = static_cast<const TailMissionController*>(m)->target;
    else if (pursuit)
        target = static_cast<const PursuitMissionController*>(m)->target;
    else
        for (ObjectLink* l = world.objectlist.Head(); !l->IsEOList(); l = l->Next())
            if (Object* o = l->data; o != nullptr && !o->IsDead() && o->messagehandler == Airplane::staticmh &&
                                     static_cast<Airplane*>(o)->app.planetype == 0)
                target = o;
    Vehicle* car = PlayersCar();
    if (car == nullptr) {
        WalkToCar(pad);
        return true;
    }
    if (target == nullptr)
        return true;
    const Spot at = At(car), there = At(target->GetRoot());
    Record(there);
    const float speed = Forward(car);
    const Object* troot = target->GetRoot();
    const float tspeed =
        troot->type == OBJT_VEHICLE ? Forward(static_cast<const Vehicle*>(troot)) : 0.0f;
    size_t near = 0;
    if (tail) {
        // The gap the game measures: between the two cars' bodies.
        const float gap = Dist(at, there) - troot->radius - car->radius;
        constexpr float kGap = 16.0f;
        const Spot aim = AimOnTrail(car, 5.0f + 12.0f * std::fabs(speed), there, &near);
        float want = std::clamp(tspeed + 0.02f * (gap - kGap), 0.0f, 0.4f);
        if (gap < 8.0f)
            want = 0.0f;
        if (TurnAhead(near, 10.0f + 60.0f * std::fabs(speed)) > 0.6f)
            want = std::min(want, 0.2f);
        DriveAt(car, aim, want, field_, pad);
        return true;
    }
    if (pursuit) {
        const float d = Dist(at, there);
        // Stopped: beside it, held there.
        if (std::fabs(tspeed) < 0.006985f && d < 7.0f) {
            DriveAt(car, there, 0.0f, field_, pad);
            return true;
        }
        // Near: kept a few lengths behind it, where the shots from the
        // window reach it and a blow does not wreck the player's own car
        // first; far: along its way at full speed.
        constexpr float kBehind = 3.5f;
        const Spot aim = d < 25.0f ? there : AimOnTrail(car, 5.0f + 12.0f * std::fabs(speed), there, &near);
        float want = d < 25.0f ? std::clamp(tspeed + 0.03f * (d - kBehind), 0.0f, 0.45f) : 0.45f;
        if (d >= 25.0f && TurnAhead(near, 10.0f + 60.0f * std::fabs(speed)) > 0.6f)
            want = 0.2f;
        DriveAt(car, aim, want, field_, pad);
        FireAt(target, field_, pad);
        return true;
    }
    // The jet: at it across the airfield, firing from the window whenever
    // the player has it as his target (the shot goes on the button's
    // release).
    DriveAt(car, there, 0.45f, field_, pad);
    FireAt(target, field_, pad);
    return true;
}

}  // namespace demo_test
