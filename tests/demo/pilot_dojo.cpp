// The pad pilot in the dojo: the session counts the blows the player lands
// with its attack, the running attack in the first session (a blow thrown
// while he runs at a dummy).  The player runs at the nearest dummy standing,
// strikes as he comes within reach at a run, and backs off to run at it
// again.  A dummy he cannot get at (one dropped in beyond the room's wall)
// is left after a while.
#include <algorithm>
#include <cmath>
#include <limits>

#include "game/GameFlow.h"
#include "game/MAIN.h"
#include "game/Player.h"
#include "game/QuadTree.h"
#include "game/SideGames.h"
#include "tests/demo/pad_pilot.h"

namespace demo_test {
namespace {

using console::host::PadInput;

constexpr uint16_t kSquare = 0x0080;
// A blow thrown at a run reaches a dummy when thrown this close to it.
constexpr float kStrike = 0.45f;
// Backed off this far, the player has the run-up for the next blow.
constexpr float kRunUp = 2.0f;
// Fields spent at one dummy with no blow landed before it is left.
constexpr uint32_t kGiveUp = 360;

bool IsDummy(const Object* o)
{
    return o->messagehandler == BoardDummy::BoardDummy_mh || o->messagehandler == WoodDummy::WoodDummy_mh;
}

}  // namespace

void PadPilot::Train(PadInput& pad)
{
    Dace* player = dace;
    const auto* dojo = static_cast<const DojoTrainingModeController*>(g_pgcTest->pMission);
    if (player == nullptr)
        return;
    if (dojo->round != dojo_round_) {
        dojo_round_ = dojo->round;
        dojo_left_.clear();
    }
    const VectorPos at = player->GetWorldPos();
    // The nearest dummy standing that is not left.
    TrainingDummy* d = nullptr;
    float dist = std::numeric_limits<float>::max();
    for (ObjectLink* l = world.objectlist.Head(); !l->IsEOList(); l = l->Next()) {
        Object* o = l->data;
        if (o == nullptr || o->IsDead() || !IsDummy(o) || std::ranges::count(dojo_left_, o) != 0)
            continue;
        const VectorPos p = o->GetWorldPos();
        if (const float r = std::hypot(p[0] - at[0], p[2] - at[2]); r < dist) {
            dist = r;
            d = static_cast<TrainingDummy*>(o);
        }
    }
    if (d == nullptr)
        return;
    if (d != dojo_dummy_ || d->curhitstodaze < d->totalhitstodaze || d->state != BoardDummy::BOARD_STOPPED) {
        dojo_dummy_ = d;
        dojo_from_ = field_;
    } else if (field_ - dojo_from_ > kGiveUp) {
        dojo_left_.push_back(d);
        return;
    }
    const VectorPos to = d->GetWorldPos();
    const float dx = to[0] - at[0], dz = to[2] - at[2];
    // Through a blow the stick stays on the dummy; then the player backs
    // off for a run-up.
    const int a = player->mode2;
    if (a >= PlayerAnims::COMBAT_BACK_H_ANI && a <= PlayerAnims::COMBAT_LYINGDOWN_H_GETUP_ANI) {
        backing_ = true;
        PushStick(dx, dz, 1.0f, pad);
        return;
    }
    if (backing_ && dist > kRunUp)
        backing_ = false;
    PushStick(dx, dz, backing_ ? -1.0f : 1.0f, pad);
    if (!backing_ && a == PlayerAnims::COMBAT_RUN_FWD_ANI && dist < kStrike && field_ % 4 < 2)
        pad.buttons |= kSquare;
}

}  // namespace demo_test
