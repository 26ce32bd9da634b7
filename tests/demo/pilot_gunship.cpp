// The pad pilot in the escape from the gunship: it follows the car as fast
// as the car goes, so the player turns on it: he brings the car round at a
// crawl until the gunship hovers ahead of the bonnet (where his guns lock
// on to it), holds the car there and fires from the window until it is
// downed and stops following; then he drives away as in any escape.
#include <algorithm>
#include <cmath>

#include "tests/demo/pad_pilot.h"

#include "game/GameFEntChase.h"
#include "game/GameFlow.h"
#include "game/Helicopter.h"
#include "game/MAIN.h"
#include "game/Player.h"
#include "game/Vehicle.h"

namespace demo_test {
namespace {

constexpr uint16_t kR1 = 0x0008, kCircle = 0x0020, kCross = 0x0040, kSquare = 0x0080;   // the pad library's bits
// A shot goes when the fire button is let go: held this many fields of
// each round of kShotFields.
constexpr uint32_t kAimFields = 6, kShotFields = 10;
// Within this bearing (radians either side of the bonnet) the car is held
// still and the guns fire; the guns lock on within a quarter turn.
constexpr float kAhead = 0.5f;
// Beyond this bearing the downed gunship lies behind the car.
constexpr float kBehind = 2.6f;
// The crawl the car turns at.
constexpr float kCrawl = 0.05f;
// Fields of shots that no longer wear the gunship down before another
// target is picked.
constexpr uint32_t kNoHitFields = 60;
// A push of the stick is held this long, a frame or two of the game's.
constexpr uint32_t kPushFields = 4;

}  // namespace

bool PadPilot::FleeGunship(console::host::PadInput& pad)
{
    const auto* escape = static_cast<const EscapeMissionController*>(g_pgcTest->pMission);
    Object* pursuer = escape->pursuer;
    if (pursuer == nullptr || pursuer->messagehandler != Helicopter::staticmh)
        return false;
    const auto* gunship = static_cast<const Helicopter*>(pursuer);
    Vehicle* car = PlayersCar();
    if (car == nullptr || fleeing_) {
        Flee(pad);
        return true;
    }
    const VectorPos at = car->GetWorldPos(), it = pursuer->GetWorldPos();
    const float tx = it[0] - at[0], tz = it[2] - at[2];
    const float ax = car->mat.z[0], az = car->mat.z[2];
    float bearing = std::atan2(ax * tz - az * tx, ax * tx + az * tz);
    const Vector& v = car->Vel();
    const float speed = v[0] * ax + v[1] * car->mat.z[1] + v[2] * az;
    if (gunship->mode != Helicopter::HM_FOLLOWING) {
        // Downed: the car brought round with the gunship behind it, then
        // away along the roads.
        if (std::fabs(bearing) > kBehind) {
            Flee(pad);
            return true;
        }
        bearing -= std::copysign(3.14159265f, bearing);
    } else if (std::fabs(bearing) < kAhead) {
        pad.buttons |= kCircle;
        if (dace == nullptr || dace->target.p == nullptr)
            return true;
        // The guns lock on to the gunship or one of its gunners; shots at a
        // gunner at its side may pass it by.  While they wear it down no
        // more, a push of the right stick, to either side in turn, picks
        // another target.
        if (gunship->fStrength != gunship_strength_) {
            gunship_strength_ = gunship->fStrength;
            gunship_hit_at_ = field_;
        } else if (field_ - gunship_hit_at_ >= kNoHitFields) {
            retargets_++;
            gunship_hit_at_ = field_;
        }
        if (field_ - gunship_hit_at_ < kPushFields && retargets_ > 0)
            pad.sticks[0] = retargets_ % 2 ? 0xFF : 0x00;
        if (field_ - shot_from_ >= kShotFields)
            shot_from_ = field_;
        if (field_ - shot_from_ < kAimFields)
            pad.buttons |= kR1;
        return true;
    }
    pad.sticks[2] = StickByte(std::clamp(-2.0f * bearing, -1.0f, 1.0f));
    if (speed < kCrawl)
        pad.buttons |= kCross;
    else if (speed > 1.5f * kCrawl)
        pad.buttons |= kSquare;
    return true;
}

}  // namespace demo_test
