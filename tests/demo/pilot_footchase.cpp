// The pad pilot in a chase on foot: the player sprints after the runner,
// tackles him once within reach and arrests him where he lies.
#include <cmath>

#include "tests/demo/pad_pilot.h"

#include "game/BadGuy.h"
#include "game/GameFEntChase.h"
#include "game/GameFlow.h"
#include "game/MAIN.h"
#include "game/Player.h"

namespace demo_test {
namespace {

constexpr uint16_t kCircle = 0x0020, kCross = 0x0040;   // the pad library's bits
// Within this of the runner a tackle reaches him (the game's reach is a
// little more), and within this of him down the player arrests him.
constexpr float kTackleFrom = 2.5f;
constexpr float kArrestFrom = 1.2f;
// A dive passing him further aside than this misses him.
constexpr float kTackleAside = 0.25f;

}  // namespace

bool PadPilot::CatchRunner(console::host::PadInput& pad)
{
    const auto* chase = static_cast<const PursuitMissionController*>(g_pgcTest->pMission);
    Object* runner = chase->target;
    if (chase->ppmp == nullptr || chase->ppmp->pegrp == nullptr || runner == nullptr ||
        runner->GetRoot()->type == OBJT_VEHICLE)
        return false;
    if (dace == nullptr || dace->GetRoot() != dace)
        return true;
    const VectorPos at = dace->GetWorldPos(), him = runner->GetWorldPos();
    const float dx = him[0] - at[0], dz = him[2] - at[2];
    const float d = std::hypot(dx, dz);
    const int a = static_cast<const Guy*>(runner)->mode2;
    const bool down = a == +BadGuyAnims::SPRINT_TACKLED_ANI || a == +BadGuyAnims::SPRINT_TRIP_ANI ||
                      a == +BadGuyAnims::SPRINT_TACKLED_GETUP_ANI;
    if (down) {
        if (d > kArrestFrom)
            PushStick(dx, dz, 1.0f, pad);
        else
            Pulse(pad, kCircle);
        return true;
    }
    PushStick(dx, dz, 1.0f, pad);
    // A tackle is a dive from a sprint along the way the player faces: he
    // dives once sprinting with the runner close ahead in his line (out of
    // a sprint the button starts a fist fight instead).
    const VectorDir f(dace->mat.z.xyz());
    const float ahead = f[0] * dx + f[2] * dz, aside = std::fabs(f[0] * dz - f[2] * dx);
    if (dace->mode2 == PED_SPRINT_ANI && d < kTackleFrom && ahead > 0.0f && aside < kTackleAside)
        Pulse(pad, kCross);
    return true;
}

}  // namespace demo_test
