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
    if (d < kTackleFrom)
        Pulse(pad, kCross);
    return true;
}

}  // namespace demo_test
