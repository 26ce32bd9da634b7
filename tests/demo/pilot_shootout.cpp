// The pad pilot in a gun fight or on the firing range: the player's guns
// come out by themselves when the game starts and lock on to the nearest
// gunman (or target) in sight, and reload themselves when they run low; the
// pilot walks at the nearest gunman while none is locked on (round the
// figures a scene left standing), and taps the fire button (a pistol fires
// as it is let go) once the sights cover the one locked on.
#include <algorithm>
#include <cmath>
#include <limits>

#include "game/BadGuy.h"
#include "game/GameFlow.h"
#include "game/GameModes.h"
#include "game/Mannequin.h"
#include "game/SideGames.h"
#include "game/MAIN.h"
#include "game/Player.h"
#include "game/QuadTree.h"
#include "tests/demo/pad_pilot.h"

namespace demo_test {
namespace {

using console::host::PadInput;

constexpr uint16_t kR2 = 0x0002, kR1 = 0x0008;
// How far off the line to a foe's chest the sights may be for a shot to hit
// him: about a hand's breadth at the range's five metres.
constexpr float kCover = 0.03f;
// In a gun fight the gunmen fire from the moment it starts (their wait
// between bursts has long run out on the world's clock once the rows before
// have been played), so the player fires as the sights swing onto a gunman,
// this far off his chest: the sights close in on him by half every few
// fields and the shots that follow find him, where waiting for the range's
// closeness leaves the gunmen the first bursts.
constexpr float kCoverGunman = 0.1f;
// Closer than this across the floor to a foe above him, the player is
// under him.
constexpr float kUnder = 3.0f;

// A gunman still standing: a character of the enemies' ids with strength
// left, not hidden or out of play.
bool Standing(const Object* o)
{
    return o->type == OBJT_CHARACTER && o->id >= -150 && o->id <= -101 && !(o->flags & (0x70000000 | OBJF_HIDDEN)) &&
           static_cast<const Enemy*>(o)->strength > 0.0f;
}

Object* NearestGunman(const VectorPos& at)
{
    Object* best = nullptr;
    float nearest = std::numeric_limits<float>::max();
    for (ObjectLink* l = world.objectlist.Head(); !l->IsEOList(); l = l->Next()) {
        Object* o = l->data;
        if (o == nullptr || o->IsDead() || !Standing(o))
            continue;
        const VectorPos p = o->GetWorldPos();
        if (const float d = std::hypot(p[0] - at[0], p[2] - at[2]); d < nearest) {
            nearest = d;
            best = o;
        }
    }
    return best;
}

// What a step aside must not run into: the set's walls and furniture and
// the characters; looked for at the knee, a stride out.
constexpr unsigned short kSolid = 0x900;
constexpr float kKnee = 0.15f, kStride = 1.2f;
// A demon on its swoop at a spot within kSwoopReach of the player.
constexpr float kSwoopReach = 1.5f;
const Demon* Swooping(const VectorPos& at)
{
    for (ObjectLink* l = world.objectlist.Head(); !l->IsEOList(); l = l->Next()) {
        const Object* o = l->data;
        if (o == nullptr || o->IsDead() || o->messagehandler != &Demon::Demon_mh)
            continue;
        const auto* d = static_cast<const Demon*>(o);
        if (d->state == Demon::DEMON_ATTACK &&
            std::hypot(d->vpTarget[0] - at[0], d->vpTarget[2] - at[2]) < kSwoopReach)
            return d;
    }
    return nullptr;
}

// The figures a scene leaves standing (in the demons' arena, a rank of
// them in its middle) take part in no collision: the ray does not find
// them, yet a player sees them there and walks round them.  One standing on
// his floor within kClear of his way, `ahead` along it, is in the way (two
// bodies' widths, each 0.16 across, and a little room).  A way a figure
// blocks is turned by kTurn, and by twice that, for one round him.
constexpr float kClear = 0.4f, kFloor = 0.5f, kTurn = 0.6f;
// Walking at a gunman, a figure this far ahead is stepped round.
constexpr float kWalkAhead = 0.6f;
// A figure a scene left standing: a character in no collision, shown.
bool SceneFigure(const Object* o, const Object* player)
{
    return o != nullptr && o != player && o->type == OBJT_CHARACTER && o->parent == nullptr &&
           !(o->flags & (OBJF_HIDDEN | OBJF_DEAD)) && (o->flags & OBJF_NOCOLLISION);
}

bool FigureInTheWay(const Object* player, const VectorPos& at, float sx, float sz, float ahead)
{
    for (ObjectLink* l = world.objectlist.Head(); !l->IsEOList(); l = l->Next()) {
        const Object* o = l->data;
        if (!SceneFigure(o, player))
            continue;
        const VectorPos p = o->GetWorldPos();
        if (std::fabs(p[1] - at[1]) > kFloor)
            continue;
        // Across the floor: the nearest point of the stride to him.
        const float dx = p[0] - at[0], dz = p[2] - at[2];
        const float along = std::clamp(dx * sx + dz * sz, 0.0f, ahead);
        if (std::hypot(dx - sx * along, dz - sz * along) < kClear)
            return true;
    }
    return false;
}

// (sx, sz) turned by `by` radians across the floor.
void Turn(float& sx, float& sz, float by)
{
    const float c = std::cos(by), n = std::sin(by);
    const float x = sx * c - sz * n;
    sz = sx * n + sz * c;
    sx = x;
}

// A demon swooping dives at the spot the player stood on when it set off:
// he steps aside off its line, to a side with room to step into (nothing
// there, wall, pillar, altar, anybody or a scene's figure, within a
// stride), and shoots on as he goes, whether or not his sights have a
// demon.  The demons circle the arena's middle (the world's origin across
// the floor): of the two sides the one toward it is tried first, so that
// his dodges do not drive him into a corner with no side left to step
// into; a side a figure blocks is tried turned kTurn either way before the
// other (one the set blocks is given up).  True when the stick has been pushed.
bool Dodge(Dace* player, const VectorPos& at, PadInput& pad)
{
    const Object* m = g_pgcTest->pMission;
    if (m == nullptr || m->messagehandler != DemonMissionController::staticmh)
        return false;
    const Demon* swoop = Swooping(at);
    if (swoop == nullptr)
        return false;
    const VectorPos start = swoop->GetWorldPos();
    const float ax = swoop->vpTarget[0] - start[0], az = swoop->vpTarget[2] - start[2];
    const float len = std::max(std::hypot(ax, az), 1e-4f);
    const float inward = az * -at[0] - ax * -at[2] >= 0.0f ? 1.0f : -1.0f;
    for (float side : {inward, -inward})
        for (float tilt : {0.0f, kTurn, -kTurn}) {
            float sx = az / len * side, sz = -ax / len * side;
            Turn(sx, sz, tilt);
            VectorPos hit;
            VectorDir normal;
            const VectorPos knee(at[0], at[1] - kKnee, at[2]);
            const VectorPos past(at[0] + sx * kStride, at[1] - kKnee, at[2] + sz * kStride);
            if (world.CheckRay(knee, past, &hit, &normal, player, nullptr, kSolid) != nullptr)
                break;
            if (!FigureInTheWay(player, at, sx, sz, kStride)) {
                PushStick(sx, sz, 1.0f, pad);
                return true;
            }
        }
    return false;
}

// Thrown by a demon into a scene's figure (they stand through him), he
// walks out of it, away from its middle, as a player would.
bool StepOutOfFigure(const Object* player, const VectorPos& at, PadInput& pad)
{
    const Object* m = g_pgcTest->pMission;
    if (m == nullptr || m->messagehandler != DemonMissionController::staticmh)
        return false;
    for (ObjectLink* l = world.objectlist.Head(); !l->IsEOList(); l = l->Next()) {
        const Object* o = l->data;
        if (!SceneFigure(o, player))
            continue;
        const VectorPos p = o->GetWorldPos();
        const float dx = at[0] - p[0], dz = at[2] - p[2], d = std::hypot(dx, dz);
        if (std::fabs(p[1] - at[1]) > kFloor || d >= kClear)
            continue;
        if (d < 1e-3f)
            PushStick(-at[0], -at[2], 1.0f, pad);   // toward the arena's middle
        else
            PushStick(dx / d, dz / d, 1.0f, pad);
        return true;
    }
    return false;
}

}  // namespace

void PadPilot::ShootOut(PadInput& pad)
{
    Dace* player = dace;
    if (player == nullptr)
        return;
    const VectorPos at = player->GetWorldPos();
    const bool dodged = Dodge(player, at, pad) || StepOutOfFigure(player, at, pad);
    if (player->target == nullptr) {
        if (Object* foe = NearestGunman(at); foe != nullptr && !dodged) {
            const VectorPos to = foe->GetWorldPos();
            const float dx = to[0] - at[0], dz = to[2] - at[2], d = std::max(std::hypot(dx, dz), 1e-4f);
            for (float tilt : {0.0f, kTurn, -kTurn, 2.0f * kTurn, -2.0f * kTurn}) {
                float sx = dx / d, sz = dz / d;
                Turn(sx, sz, tilt);
                if (!FigureInTheWay(player, at, sx, sz, std::min(d, kWalkAhead))) {
                    PushStick(sx, sz, 1.0f, pad);
                    break;
                }
            }
        }
        return;
    }
    // A tap (a pistol fires as the button comes up) once the sights are on
    // him: the shot flies from the gun through the sights, so they need
    // not have reached him, only cover him as the player sees them.  Down
    // for two fields, up for six.
    Object* t = player->target;
    if (player->reticle == nullptr)
        return;
    Object* chest = t->FindSubObject(20);
    const VectorPos aim = chest != nullptr ? chest->GetWorldPos() : t->GetWorldPos();
    Object* eye = player->FindSubObject(20);
    const VectorPos from = eye != nullptr ? eye->GetWorldPos() : at;
    const VectorDir toSights(player->reticle->GetWorldPos() - from), toHim(aim - from);
    const float ls = Length(toSights), lh = Length(toHim);
    const bool gunfight = g_pgcTest->pMission != nullptr &&
                          g_pgcTest->pMission->messagehandler == ShootoutMissionController::staticmh;
    const float cover = gunfight ? kCoverGunman : kCover;
    const bool covered = ls > 0.0f && lh > 0.0f && Dot(toSights, toHim) > lh * ls * std::cos(cover);
    // Once the sights have covered him they stay with him (a hit knocks
    // him about and the sights swing after him): shots go on at him.
    if (covered)
        sighted_ = t;
    // The dragon right overhead (over the middle of its cellar) is out of
    // the guns' reach: the player backs away from under him.  (The demons
    // circle overhead all the time: backing away from them only takes him
    // into a corner.)
    const VectorPos over = t->GetWorldPos();
    const float dx = over[0] - at[0], dz = over[2] - at[2], across = std::hypot(dx, dz);
    const Object* m = g_pgcTest->pMission;
    if (m != nullptr && m->messagehandler == DragonMissionController::staticmh && across < kUnder &&
        over[1] < at[1] - 1.0f)
        PushStick(across > 0.01f ? dx : 0.0f, across > 0.01f ? dz : 1.0f, -1.0f, pad);
    // A gun run dry is reloaded with R2 (it reloads itself only while the
    // player stands idle, which the shooting never lets him do).
    if (!player->leftgunarm.IsLoaded() || !player->rightgunarm.IsLoaded()) {
        if (field_ % 8 < 2)
            pad.buttons |= kR2;
        return;
    }
    if (sighted_ == t && field_ % 8 < 2)
        pad.buttons |= kR1;
}

}  // namespace demo_test
