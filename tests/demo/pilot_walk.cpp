// The pad pilot on foot in a room: straight at where he is going while
// nothing stands in the way of his body at his knees, else round the
// furniture by the shortest way over the floor, found a step at a time over
// cells a tenth of a unit across, each one a man may stand on when a ray from
// his waist down to the floor meets none of the set's furniture; he heads
// for the farthest point of that way that his body passes on a straight
// line (not one that only his middle would pass, edging him into a pillar's
// side).
#include <cmath>
#include <queue>
#include <vector>

#include "game/GameFlow.h"
#include "game/Player.h"
#include "game/QuadTree.h"
#include "tests/demo/pad_pilot.h"

namespace demo_test {
namespace {

using console::host::PadInput;

constexpr float kCell = 0.1f;
// The floor searched: this far each way from the midpoint of the walk.
constexpr int kReachCells = 40;
// What a ray meets: the set's furniture and walls (not the characters).
constexpr unsigned short kSolid = 0x100;
constexpr float kKnee = 0.15f, kWaist = 0.45f, kAnkle = 0.02f;
// Half a man's width, with his arms held up in the stance.
constexpr float kBody = 0.2f;

// A ray from a to b: true when it meets none of the set.
bool Clear(VectorPos a, VectorPos b)
{
    VectorPos hit;
    VectorDir normal;
    return world.CheckRay(a, b, &hit, &normal, dace, nullptr, kSolid) == nullptr;
}

// A walk from a to b at one height: true when his body passes, the rays
// along its middle and along each side meeting nothing.
bool Passes(VectorPos a, VectorPos b)
{
    const float dx = b[0] - a[0], dz = b[2] - a[2], len = std::hypot(dx, dz);
    if (len == 0.0f)
        return true;
    const VectorPos side(-dz / len * kBody, 0.0f, dx / len * kBody);
    return Clear(a, b) && Clear(a + side, b + side) && Clear(a - side, b - side);
}

}  // namespace

void PadPilot::WalkRoundTo(const Object* goal, PadInput& pad)
{
    if (dace == nullptr || goal == nullptr)
        return;
    const VectorPos at = dace->GetWorldPos(), to = goal->GetWorldPos();
    const float ground = at[1];
    auto straight = [&] { PushStick(to[0] - at[0], to[2] - at[2], 1.0f, pad); };
    if (Passes(VectorPos(at[0], ground - kKnee, at[2]), VectorPos(to[0], ground - kKnee, to[2]))) {
        walk_.clear();
        straight();
        return;
    }
    // The way round, planned afresh every half second.
    if (walk_.empty() || field_ - walk_from_ >= 30) {
        walk_from_ = field_;
        walk_.clear();
        const int n = 2 * kReachCells + 1;
        const float x0 = (at[0] + to[0]) * 0.5f - kReachCells * kCell, z0 = (at[2] + to[2]) * 0.5f - kReachCells * kCell;
        auto cell = [&](float x, float z) {
            const float fi = (x - x0) / kCell, fk = (z - z0) / kCell;
            return fi >= 0.0f && fk >= 0.0f && fi < float(n) && fk < float(n) ? int(fk) * n + int(fi) : -1;
        };
        const int from = cell(at[0], at[2]), target = cell(to[0], to[2]);
        if (from < 0 || target < 0) {
            straight();
            return;
        }
        std::vector<int> came(size_t(n * n), -2);
        std::queue<int> q;
        came[size_t(from)] = -1;
        q.push(from);
        while (!q.empty() && came[size_t(target)] == -2) {
            const int c = q.front();
            q.pop();
            const int ci = c % n, ck = c / n;
            for (const auto& [di, dk] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
                const int i = ci + di, k = ck + dk, next = k * n + i;
                if (i < 0 || k < 0 || i >= n || k >= n || came[size_t(next)] != -2)
                    continue;
                const float x = x0 + (float(i) + 0.5f) * kCell, z = z0 + (float(k) + 0.5f) * kCell;
                // Open floor, and a step onto it that passes no wall.
                const float cx = x0 + (float(ci) + 0.5f) * kCell, cz = z0 + (float(ck) + 0.5f) * kCell;
                if (next != target && (!Clear(VectorPos(x, ground - kWaist, z), VectorPos(x, ground - kAnkle, z)) ||
                                       !Clear(VectorPos(cx, ground - kKnee, cz), VectorPos(x, ground - kKnee, z))))
                    continue;
                came[size_t(next)] = c;
                q.push(next);
            }
        }
        if (came[size_t(target)] == -2) {
            straight();
            return;
        }
        for (int c = target; c != -1; c = came[size_t(c)])
            walk_.push_back({x0 + (float(c % n) + 0.5f) * kCell, z0 + (float(c / n) + 0.5f) * kCell});
    }
    // The farthest point of the way (it runs from the goal back to the
    // player) that he can walk to in a straight line, his body passing;
    // pressed against something, one that his middle can reach.
    for (const bool body : {true, false})
        for (const auto& [x, z] : walk_) {
            const VectorPos from(at[0], ground - kKnee, at[2]), there(x, ground - kKnee, z);
            if (body ? Passes(from, there) : Clear(from, there)) {
                PushStick(x - at[0], z - at[2], 1.0f, pad);
                return;
            }
        }
    const auto& [x, z] = walk_.back();
    PushStick(x - at[0], z - at[2], 1.0f, pad);
}

}  // namespace demo_test
