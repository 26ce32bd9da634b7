// The pad pilot in the car races: the lap race round the mission's course,
// the 24/7 lap race from its start gate round to its line, and the street
// race to its finish line.  The pilot gets into his car and drives the
// course with Drive(), at full pace and through the line without stopping.
#include <array>
#include <cmath>
#include <vector>

#include "tests/demo/pad_pilot.h"

#include "ZevEngine2/PS2/Bezier.h"
#include "game/GameFlow.h"
#include "game/MAIN.h"
#include "game/Player.h"
#include "game/Race247.h"
#include "game/SideGames.h"
#include "game/QuadTree.h"
#include "game/Vehicle.h"

namespace demo_test {
namespace {

constexpr uint16_t kL1 = 0x0004;   // the pad library's bit

// The pace of a race: the car's best on the straights and a brisk one
// through the corners.
constexpr float kRaceCruise = 0.7f;
constexpr float kRaceCorner = 0.21f;
// How far past its line the course runs on, so that the car crosses it at
// speed rather than stopping on it.
constexpr float kRunOn = 20.0f;

using Course = std::vector<std::array<float, 2>>;

// Points about a unit apart along the mission spline from parameter t0 to
// t1.
void AlongSpline(const Spline& s, float t0, float t1, Course& out)
{
    const float chord = 40.0f * (t1 - t0);
    const int steps = std::max(int(chord), 4);
    for (int k = 0; k <= steps; k++) {
        const Vector v = s.Evaluate(t0 + (t1 - t0) * float(k) / float(steps));
        out.push_back({v[0], v[2]});
    }
}

// On from the course's last point along (dx, dz).
void RunOn(Course& c, float dx, float dz)
{
    const float l = std::hypot(dx, dz);
    if (c.empty() || l <= 0.0f)
        return;
    const std::array<float, 2> end = c.back();
    for (float d = 1.0f; d <= kRunOn; d += 1.0f)
        c.push_back({end[0] + dx / l * d, end[1] + dz / l * d});
}

bool IsRace(const Object* m)
{
    return m != nullptr && (m->messagehandler == RaceMissionController::staticmh ||
                            m->messagehandler == StreetRaceMissionController::staticmh ||
                            m->messagehandler == Race247MissionController::staticmh);
}

}  // namespace

std::vector<std::array<float, 2>> PadPilot::RaceCourse()
{
    Course c;
    const GameController* gc = g_pgcTest;
    const Object* m = gc != nullptr ? gc->pMission : nullptr;
    const Spline* s = gc != nullptr ? gc->psplMission : nullptr;
    if (!IsRace(m) || m->messagehandler == StreetRaceMissionController::staticmh || s == nullptr ||
        s->NumSplines() < 1)
        return c;   // the street race: by the roads to its finish line
    const float n = float(s->NumSplines());
    if (m->messagehandler == RaceMissionController::staticmh) {
        // Round the circuit twice: the car follows the nearest stretch of
        // it, and before the end of the first round the second is ahead.
        AlongSpline(*s, 0.0f, n, c);
        const Course lap = c;
        c.insert(c.end(), lap.begin() + 1, lap.end());
        return c;
    }
    // The 24/7 course ends at its line, crossed along the course's last
    // tangent.
    AlongSpline(*s, 0.0f, n, c);
    const VectorDir t = s->Tangent(n);
    RunOn(c, t[0], t[2]);
    return c;
}

bool PadPilot::Race(console::host::PadInput& pad)
{
    const Object* m = g_pgcTest->pMission;
    if (!IsRace(m))
        return false;
    // The result shows: hands off.
    if (m->mode != 0)
        return true;
    Object* player = PlayerObject();
    Object* root = player != nullptr ? player->GetRoot() : nullptr;
    if (root == nullptr || root->type != OBJT_VEHICLE) {
        BoardCar(pad);
        return true;
    }
    racing_ = true;
    Drive(pad);
    return true;
}

// A race that starts with the player on foot by his car (the rival's stands
// beside it): he walks up to its side, facing it, so that it is in the
// camera's view (a car the player does not see he cannot get into), and L1
// gets him in.
void PadPilot::BoardCar(console::host::PadInput& pad)
{
    if (dace == nullptr)
        return;
    const VectorPos at = dace->GetWorldPos();
    // The rival's car, which the player must leave alone.
    const Object* m = g_pgcTest->pMission;
    Object* rival = nullptr;
    if (m->messagehandler == RaceMissionController::staticmh)
        rival = static_cast<const RaceMissionController*>(m)->rcTarget.p;
    else if (m->messagehandler == StreetRaceMissionController::staticmh)
        rival = static_cast<const StreetRaceMissionController*>(m)->rcTarget.p;
    if (rival != nullptr)
        rival = rival->GetRoot();
    const Vehicle* car = nullptr;
    float best = 1e9f;
    for (ObjectLink* l = world.objectlist.Head(); !l->IsEOList(); l = l->Next()) {
        const Object* o = l->data;
        if (o == nullptr || o->IsDead() || o->type != OBJT_VEHICLE)
            continue;
        const auto* v = static_cast<const Vehicle*>(o);
        const float d = std::hypot(v->GetWorldPos()[0] - at[0], v->GetWorldPos()[2] - at[2]);
        if (o != rival && d < best) {
            best = d;
            car = v;
        }
    }
    if (car == nullptr)
        return;
    const float dx = car->GetWorldPos()[0] - at[0], dz = car->GetWorldPos()[2] - at[2];
    if (best > 1.4f)
        PushStick(dx, dz, 1.0f, pad);
    if (best < 2.5f)
        Pulse(pad, kL1);
}

void PadPilot::RacePace(float& cruise, float& corner)
{
    cruise = kRaceCruise;
    corner = kRaceCorner;
}

}  // namespace demo_test
