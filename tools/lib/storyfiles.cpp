// The story's files from the game's tables (see storyfiles.h).
// Standard headers come before the game's, whose common header renames the
// C library's heap and printing functions for game code.
#include <algorithm>
#include <ee/libm.h>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/lib/storyfiles.h"

#include "tools/lib/adpcm.h"
#include "tools/lib/city.h"
#include "tools/lib/crimesets.h"
#include "tools/lib/humanoid.h"
#include "tools/lib/miscfiles.h"
#include "tools/lib/motion.h"
#include "tools/lib/sampledisc.h"
#include "tools/lib/samplesound.h"

#include "game/GameAudio.h"
#include "game/GameFlow.h"
#include "game/cine.h"

namespace tools {

std::string DiscPathOf(const char* gamePath)
{
    std::string path = gamePath;
    if (path.rfind("KORVALIS\\", 0) == 0)
        path = path.substr(9);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

namespace {

// Who each scene a row plays animates: the characters its step has made by
// the time the scene starts (the disc catalogue's test holds this to the
// steps themselves), those its generators and the game it sets going make
// among them (scene 88's runner -2, scene 146's drivers -3 and -4): one the
// scene left out would stay on the spot where the step made the player.
const std::vector<SceneCast> kCasts = {
    {1, {-3, -2, -1}}, {2, {-3, -2, -1}}, {3, {-3, -2, -1}}, {4, {-5, -4, -3, -2, -1}},
    {5, {-5, -4, -3, -2, -1}}, {6, {-5, -4, -3, -2, -1}}, {7, {-5, -4, -3, -2, -1}}, {8, {-5, -4, -3, -2, -1}},
    {9, {-5, -4, -3, -2, -1}}, {10, {-5, -4, -3, -2, -1}}, {11, {-7, -6, -5, -4, -3, -2, -1}}, {13, {-1}},
    {14, {-1}}, {15, {-2, -1}}, {16, {-2, -1}}, {19, {-1}}, {20, {-3, -2, -1}}, {21, {-103, -102, -3, -2, -1}},
    {22, {-101, -1}}, {23, {-101, -3, -2, -1}}, {24, {-101, -4, -3, -2, -1}}, {25, {-5, -4, -3, -2, -1}},
    {26, {-101, -5, -4, -3, -2, -1}}, {27, {-104, -103, -102, -101, -1}}, {30, {-101, -1}}, {31, {-101, -1}}, {32, {-1}},
    {33, {-103, -102, -3, -2, -1}}, {34, {-102, -101, -1}}, {35, {-102, -101, -1}}, {36, {-4, -3, -1}},
    {38, {-5, -3, -2, -1}}, {39, {-5, -3, -2, -1}}, {40, {-101, -2, -1}}, {41, {-101, -4, -1}},
    {43, {-7, -6, -5, -4, -3, -1}}, {44, {-7, -6, -5, -4, -3, -1}}, {45, {-103, -102, -101, -7, -6, -5, -4, -1}},
    {46, {-103, -102, -101, -7, -6, -5, -4, -1}}, {47, {-1}}, {48, {-7, -6, -5, -4, -3, -1}}, {49, {-101, -1}},
    {50, {-2, -1}}, {51, {-1}}, {52, {-1}}, {53, {-1}}, {55, {-2, -1}}, {56, {-5, -4, -3, -2, -1}},
    {57, {-2, -1}}, {58, {-2, -1}}, {59, {-5, -2, -1}}, {60, {-104, -103, -102, -101, -5, -2, -1}},
    {61, {-2, -1}},
    {62, {-6, -5, -4, -3, -1}}, {63, {-5, -4, -3, -2, -1}}, {65, {-1}}, {66, {-1}}, {67, {-1}},
    {68, {-4, -3, -2, -1}}, {69, {-4, -3, -2, -1}}, {70, {-2, -1}}, {71, {-2, -1}}, {72, {-1}}, {73, {-1}},
    {74, {-6, -5, -4, -3, -2, -1}}, {75, {-6, -5, -1}}, {76, {-6, -5, -1}}, {77, {-7, -6, -5, -1}},
    {78, {-7, -6, -5, -2, -1}}, {79, {-7, -6, -5, -1}}, {80, {-7, -6, -5, -4, -3, -2, -1}},
    {81, {-7, -6, -5, -1}}, {82, {-7, -6, -5, -4, -3, -2, -1}}, {83, {-7, -6, -2, -1}},
    {84, {-7, -6, -4, -3, -2, -1}}, {85, {-6, -5, -2, -1}}, {86, {-7, -6, -5, -4, -3, -2, -1}},
    {87, {-101, -7, -6, -5, -4, -3, -2, -1}}, {88, {-2, -1}}, {89, {-5, -3, -2, -1}}, {90, {-5, -3, -2, -1}},
    {91, {-4, -3, -2, -1}}, {92, {-4, -3, -2, -1}}, {94, {-2, -1}}, {95, {-7, -6, -5, -2, -1}},
    {96, {-11, -10, -9, -8, -7, -6, -5, -1}}, {97, {-101, -11, -10, -9, -8, -7, -6, -5, -1}}, {98, {-101, -1}},
    {99, {-7, -6, -5, -4, -3, -2, -1}}, {100, {-101, -7, -6, -5, -1}}, {101, {-102, -101, -1}},
    {102, {-6, -5, -4, -3, -2, -1}}, {104, {-2, -1}}, {105, {-5, -4, -3, -2, -1}}, {106, {-5, -4, -3, -2, -1}},
    {108, {-103, -2, -1}}, {109, {-2, -1}}, {110, {-2, -1}}, {112, {-2, -1}}, {113, {-2, -1}},
    {114, {-7, -6, -5, -4, -3, -2, -1}}, {116, {-103, -102, -101, -5, -4, -3, -2, -1}},
    {117, {-5, -4, -3, -2, -1}},
    {118, {-5, -4, -3, -2, -1}}, {119, {-5, -4, -3, -2, -1}}, {120, {-4, -3, -2, -1}}, {121, {-6, -3, -2, -1}},
    {122, {-7, -6, -5, -4, -2, -1}}, {123, {-6, -3, -2, -1}}, {124, {-7, -6, -5, -4, -3, -2, -1}},
    {125, {-7, -6, -5, -4, -3, -2, -1}}, {126, {-4, -3, -2, -1}}, {127, {-4, -3, -2, -1}}, {128, {-2, -1}},
    {129, {-2, -1}}, {131, {-2, -1}}, {132, {-1}}, {133, {-3, -2, -1}}, {134, {-5, -4, -3, -2, -1}},
    {135, {-102, -101, -100, -3, -2, -1}}, {136, {-3, -2, -102, -101, -100, -1}},
    {137, {-3, -2, -102, -101, -100, -1}}, {139, {-8, -7, -6, -5, -4, -3, -2, -1}},
    {140, {-8, -7, -6, -5, -4, -3, -2, -1}}, {141, {-5, -4, -3, -2, -1}}, {142, {-3, -2, -1}},
    {143, {-5, -4, -3, -2, -1}}, {144, {-3, -2, -1}}, {145, {-11, -10, -9, -8, -7, -6, -5, -4, -3, -2, -1}},
    {146, {-4, -3, -2, -1}}, {147, {-4, -3, -2, -1}}, {148, {-8, -7, -6, -5, -4, -3, -2, -1}},
    {149, {-8, -7, -6, -5, -4, -3, -2, -1}}, {150, {-8, -7, -6, -5, -4, -3, -2, -1}},
};

// One view of the scene camera: from eye toward at, from the given frame.
struct CameraKey
{
    u16 time;
    VectorPos eye, at;
};

// The scene camera's entry: moving from one key's view to the next; two
// keys of one frame cut from the first view to the second.
AniChar CameraTrack(const std::vector<CameraKey>& keys, float zoom, u16 length)
{
    AniStream pos(ANIM_TYPE_POS), rot(ANIM_TYPE_QUAT), z(ANIM_TYPE_ZOOM);
    for (const CameraKey& k : keys) {
        pos.Vec(k.time, k.eye);
        rot.Rot(k.time, Quaternion(LookAlong(Normalise(VectorDir(k.at - k.eye)))));
    }
    z.Float(0, zoom).Float(length, zoom);
    AniChar c;
    c.length = length;
    c.bundles.push_back({0, {pos, rot, z}});
    return c;
}

// A car standing still at `at`, turned by `turn`: its body (animation id
// 0) keyed at both ends of the block.
AniChar Parked(VectorPos at, Quaternion turn, u16 length)
{
    AniStream pos(ANIM_TYPE_POS), rot(ANIM_TYPE_QUAT);
    pos.Vec(0, at).Vec(length, at);
    rot.Rot(0, turn).Rot(length, turn);
    AniChar c;
    c.length = length;
    c.bundles.push_back({0, {pos, rot}});
    return c;
}

// The scenes that end on a race's grid, by row of the table: episode 9's
// race (both its scenes) starts with the player's car (-166) and the
// rival's (-167) side by side behind the start line at the scene's spot
// (the course sets off east, +x, from it), the rival's on the player's
// right, and the cast by the nose of the player's car, behind the line too.
// The step makes both cars at that one spot, where the rival's would stand
// in the player's and wreck it; a player left standing on the line would
// step back over it to his car and owe the race a lap.
struct SceneCar
{
    int id;
    VectorPos at;
};
struct SceneGrid
{
    int scene;
    VectorPos cast;   // where the cast and the camera's view of them move
    SceneCar cars[2];
};
const SceneGrid kSceneGrids[] = {
    {112, VectorPos(-4.5f, 0.0f, 2.5f), {{-166, VectorPos(-8.0f, 0.0f, 0.0f)}, {-167, VectorPos(-8.0f, 0.0f, -3.5f)}}},
    {113, VectorPos(-4.5f, 0.0f, 2.5f), {{-166, VectorPos(-8.0f, 0.0f, 0.0f)}, {-167, VectorPos(-8.0f, 0.0f, -3.5f)}}},
};

// The scenes whose step makes several cars at the scene's one spot, by
// row of the table, with the cars' ids: each car is given a spot of its own
// in the lane, one behind the other toward the west (the spots of these
// scenes face east along their street), so that none starts inside
// another.  The cast stands clear of the first.  A car the player then
// pursues stands first, ahead of his, so that it drives off away from
// him, but for scene 26's tailed car: it stands behind his and passes him
// as both set off at speed.  Scene 136 shares its file with 137 (the
// look-up finds both by one name) and so holds 137's cars, which a start
// of no such object skips.
constexpr float kLaneFirst = -3.0f;   // west of the spot, behind the cast
struct SceneLane
{
    int scene;
    std::vector<int> cars;
    // Where the lane's first car stands; the rest follow it west.
    VectorPos first = VectorPos(kLaneFirst, 0.0f, 0.0f);
};
// The spots of some scenes lie on a pavement, 6.5 from their street's
// middle line, in the walkers' way: their lanes stand at the kerb, 4.6
// from the line with their wheels on the road (as the placements' cars at
// the kerb stand): south of a spot on Elm Street's or Station Street's
// north pavement, north of one on Elm Street's south pavement.  Scene 30's
// pair stays on the pavement: the drive after it sets off west, behind the
// player's car, and at the kerb the other car stands in its way.
constexpr float kPavementToKerb = 6.5f - 4.6f;
const VectorPos kLaneSouth(kLaneFirst, 0.0f, -kPavementToKerb), kLaneNorth(kLaneFirst, 0.0f, kPavementToKerb);
const SceneLane kSceneLanes[] = {
    {6, {-166, -167, -168, -169}, kLaneSouth}, {9, {-166, -167}, kLaneSouth}, {10, {-166, -167}, kLaneSouth},
    {22, {-166, -2}}, {26, {-166, -167, -168, -169}, kLaneNorth}, {27, {-166, -168}},
    {30, {-166, -167}}, {40, {-167, -166}}, {43, {-166, -167}},
    {49, {-167, -166, -168, -169}}, {50, {-166, -167}}, {51, {-166, -167, -168, -169}}, {53, {-166, -168, -169}},
    {55, {-166, -167, -168, -169}}, {60, {-166, -167, -168}}, {73, {-166, -167, -168, -169}},
    {77, {-166, -167, -168, -169, -170}}, {78, {-167, -166, -168, -169}}, {79, {-166, -167}},
    {81, {-166, -167, -168, -169, -170}}, {82, {-167, -168, -169, -170}}, {83, {-166, -167}},
    {99, {-166, -167, -168, -169, -170}}, {100, {-166, -167, -168, -169, -170}},
    {108, {-166, -167, -168, -169, -170}, kLaneSouth}, {116, {-167, -166}}, {117, {-166, -167, -168, -169, -170}},
    {124, {-166, -167, -168, -169, -170, -171}, kLaneNorth}, {126, {-166, -167, -168}}, {127, {-166, -167}},
    {128, {-166, -167}, kLaneSouth}, {129, {-166, -167, -168, -169}, kLaneSouth}, {135, {-167, -168, -169}},
    {136, {-167, -168, -169}}, {137, {-167, -168, -169}}, {140, {-166, -167, -168}}, {150, {-167, -168, -169}},
    // Scene 146's spot stands at the mouth of Mill Avenue: its six cars
    // stand east of it, inside the impound lot, not across the avenue.
    {146, {-166, -167, -168, -169, -170, -171}, VectorPos(18.0f, 0.0f, 0.0f)},
    // Scene 123 plays in the office, the room standing at the spot where
    // its step makes the police cars: they wait in the street before the
    // office's front wall, out of the room.
    {123, {-167, -168, -169, -170, -171}, VectorPos(6.0f, 0.0f, -6.0f)},
    {87, {-167, -166, -168, -169, -170}}, {88, {-167, -166, -168, -169, -170}},
    // Scene 76's tail sets its car off east along the lane from where it
    // stands: the lane begins ahead of the player, not behind him, where
    // the car drove off brushing past him.
    {76, {-167, -166}, VectorPos(5.0f, 0.0f, 0.0f)},
    // The gunship escape's car (-166) stays where its step makes it, the
    // player's spot, from which the escape drives off (kSpotCar); the two
    // parked cars stand well behind it, out of the line from the car to the
    // gunship, which hovers north of the spot while the player fires on it.
    {101, {-168, -169}, VectorPos(-8.0f, 0.0f, 0.0f)},
    // Scenes whose step makes the player's car (or the one he takes) on
    // the spot where he stands: it is parked in the lane.
    {34, {-166}}, {85, {-167}}, {94, {-166}}, {118, {-166}, kLaneNorth}, {147, {-166}}, {148, {-166}},
};
// Cars a lane holds stand this far apart, nose to tail (a car is at most
// 1.6 long).
constexpr float kLaneSpacing = 3.0f;

// The scenes played in a room, its spot at the middle of the room's floor,
// by how far behind the cast the camera may stand: inside the room's walls
// and short of the furniture against its back wall (an office's or a
// diner's 5 deep with a bookcase or a counter behind the cast, a parlour's
// or a house's 6, a club's or a dojo's 7, the larger rooms' 8 or more), and
// in front of the foes of a fist fight standing along the room's back from
// the scene on (scene 7: the bistro's, 1.8 behind the cast; its middle one
// would stand just before the camera).
struct IndoorScenes
{
    float reach;
    std::vector<int> scenes;
};
const IndoorScenes kIndoorScenes[] = {
    {1.4f, {7}},
    {2.1f, {1, 4, 5, 11, 23, 25, 36, 38, 41, 56, 62, 63, 69, 70, 74, 89, 90, 102, 114}},
    {2.5f, {8, 32, 35, 52, 57, 61, 66, 132, 133, 136, 139}},
    {3.0f, {13, 14, 44, 45, 46, 47, 50, 75, 91, 92, 104, 105, 131}},
    {3.5f, {19, 20, 21, 24, 39, 43, 48, 58, 59, 65, 67, 68, 71, 80, 84, 86, 95, 96, 106, 119, 120, 121, 122,
            123, 125, 134, 141, 142, 143, 144, 145}},
};

// A scene's rank: how far apart its cast stands across it, how far behind
// the player, and how far before him lies the point it turns toward (a body
// is 0.16 across: the rank stands well clear of the player's turn and of
// the closing view, 1.0 behind him).
constexpr float kRankSpacing = 0.45f, kRankBack = 0.5f, kRankLooks = 1.5f;

// Scenes whose rank stays standing where the game after them plays: it
// stands shifted from its place, out of that game's way.  The spot of
// scenes 128 and 129 lies in the middle of Elm Street's north pavement,
// 1.5 from the kerb: their rank stands 0.7 farther back, at the kerb, out
// of the walkers' way along the pavement.  Scene 68 plays in the middle of
// the altar room, and the shoot-out after it is fought from there east to
// the pillars: its rank stands in the back corner west of the door.  Scene
// 148 plays in the middle of the yard of the fist fight after it, whose
// fighters come from its far end and circle the player: its rank stands
// by the near wall.  Scenes 7, 75, 121 and 142 play in the middle of the
// room of the fist fight after them, whose fighters circle the player
// there: their ranks stand along the front wall west of the door, beyond
// the fighters' ring.
struct RankShift
{
    int scene;
    VectorDir by;
};
const RankShift kRankShifts[] = {{128, VectorDir(0.0f, 0.0f, -0.7f)},
                                 {129, VectorDir(0.0f, 0.0f, -0.7f)},
                                 {68, VectorDir(-2.6f, 0.0f, -3.0f)},
                                 {148, VectorDir(0.0f, 0.0f, -3.6f)},
                                 {142, VectorDir(-3.0f, 0.0f, -2.9f)},
                                 {7, VectorDir(-1.8f, 0.0f, -2.2f)},
                                 {75, VectorDir(-2.2f, 0.0f, -2.45f)},
                                 {121, VectorDir(-2.6f, 0.0f, -2.95f)}};

// Scenes whose step makes two characters of one id on the scene's spot:
// the scene plays one of them and the other stays on the spot, so the cast
// stands kSpotClear east of it.  Scene 127's step makes the limousine's
// passenger (-2) by its own runner generator, and the pursuit it sets
// going gives its runner the same id.
const int kSpotKept[] = {127};
constexpr float kSpotClear = 0.6f;
// Scenes whose step leaves a car on the spot for the game after them to
// drive off from (the gunship escape's; the jet chase's, whose airfield
// keeps the jet's taxiway clear of it there): the player, and the camera on
// him, stand kCarClear east of it (half a car's length and a body's reach),
// not inside it; the rank stands clear of it where it is.
const int kSpotCar[] = {97, 101};
constexpr float kCarClear = 1.2f;

// A figure standing at from, turned `facing` from the camera; sparse keys
// keep the scene small.
AniChar Standing(MotionGenerator g, u16 length, VectorXYZ from, float facing)
{
    ClipRow row{0, g, MotionParams{0.0f, 1.0f, false, 0.0f, from, facing}, length, false, {}, {}};
    row.keyStep = 30;
    return GenerateClip(row, SampleHumanoids()[0].look);
}

// Voice lines of each length come in this many variants.
constexpr int kVoiceVariants = 13;

// Half a second of a soft two-note chord on one of twelve roots.
std::vector<int16_t> SceneSound(int root)
{
    const size_t n = size_t(0.5 * 44100.0);
    const double hz = 196.0 * ee::pow(2.0, double(root) / 12.0);
    std::vector<int16_t> pcm(n);
    for (size_t i = 0; i < n; i++) {
        const double t = double(i) / 44100.0;
        const double env = ee::sin(3.14159265358979 * double(i) / double(n));
        pcm[i] = int16_t(1500.0 * env * (ee::sin(6.283185307 * hz * t) + ee::sin(6.283185307 * hz * 1.5 * t)));
    }
    return pcm;
}

}  // namespace

const std::vector<SceneCast>& StorySceneCasts()
{
    return kCasts;
}

CineScene StoryScene(const SceneCast& cast)
{
    // The player on the spot, facing the camera; the others a rank behind
    // him, alternately to his right and his left, each a body's width and
    // more from the next, turned a little toward the view before him.  The
    // step makes them all on the spot, and then plays on from where the
    // scene leaves them: the rank behind leaves the player's ways clear (to
    // his car, which a lane puts to the west, and into a room), and stands
    // out of the closing view from behind him.
    std::vector<int> order = {-1};
    for (int id : cast.actors)
        if (id != -1)
            order.push_back(id);
    const SceneGrid* grid = nullptr;
    for (const SceneGrid& g : kSceneGrids)
        if (g.scene == cast.scene)
            grid = &g;
    auto listed = [&](const auto& scenes) {
        return std::find(std::begin(scenes), std::end(scenes), cast.scene) != std::end(scenes);
    };
    // The rank stands about `rank`; the player, and the camera on him,
    // about `by`.
    VectorDir rank = grid != nullptr ? VectorDir(grid->cast) : VectorDir(0.0f, 0.0f, 0.0f);
    if (listed(kSpotKept))
        rank = rank + VectorDir(kSpotClear, 0.0f, 0.0f);
    const VectorDir by = listed(kSpotCar) ? rank + VectorDir(kCarClear, 0.0f, 0.0f) : rank;
    VectorDir shift(0.0f, 0.0f, 0.0f);
    for (const RankShift& r : kRankShifts)
        if (r.scene == cast.scene)
            shift = r.by;
    std::vector<VectorPos> at;
    std::vector<float> facing;
    for (size_t i = 0; i < order.size(); i++) {
        const float side = i == 0 ? 0.0f : ((i & 1) ? 1.0f : -1.0f) * float((i + 1) / 2);
        const float x = kRankSpacing * side, z = i == 0 ? 0.0f : -kRankBack - 0.05f * std::fabs(side);
        at.push_back(VectorPos(x, 0.0f, z) + (i == 0 ? by : rank + shift));
        facing.push_back(i == 0 ? 0.0f : ee::atan2(-(x + shift[0]), kRankLooks - (z + shift[2])));
    }
    float wide = 1.6f + 0.25f * float(order.size());
    for (const IndoorScenes& room : kIndoorScenes)
        if (listed(room.scenes))
            wide = std::min(wide, room.reach);
    const VectorPos eye0 = VectorPos(0.3f, -0.8f, wide) + by, at0 = VectorPos(0.0f, -0.3f, 0.0f) + by;
    const VectorPos eye1 = VectorPos(0.35f, -0.55f, 1.3f) + by, at1 = VectorPos(0.0f, -0.45f, 0.0f) + by;
    // A scene ends with a cut to the view from behind the player, the one
    // his own camera takes when play goes on: from the close-up before him
    // it would swing through him to get there (in a room, with no room to
    // swing round him).
    const VectorPos eye2 = VectorPos(0.0f, -0.65f, -1.0f) + by;
    const VectorPos at2 = VectorPos(0.0f, -0.47f, 0.0f) + by;
    const u16 length = kStorySceneFrames, cut = length - kStorySceneFrames / 6;

    CineScene s;
    s.starts.push_back({5000, eye0, Quaternion(Matrix(true))});
    for (size_t i = 0; i < order.size(); i++)
        s.starts.push_back({order[i], at[i], Quaternion(RotY(facing[i]))});
    AniGroup play, last;
    std::vector<CameraKey> track = {{0, eye0, at0}, {cut, eye1, at1}};
    track.insert(track.end(), {{cut, eye2, at2}, {length, eye2, at2}});
    play.chars.push_back(CameraTrack(track, 1.6f, length));
    last.chars.push_back(CameraTrack({{0, eye2, at2}, {1, eye2, at2}}, 1.6f, 1));
    for (size_t i = 0; i < order.size(); i++) {
        const VectorXYZ from(at[i][0], at[i][1], at[i][2]);
        play.chars.push_back(Standing(i == 0 ? kMotionGesture : kMotionIdle, length, from, facing[i]));
        last.chars.push_back(Standing(kMotionIdle, 1, from, facing[i]));
    }
    auto park = [&](int id, VectorPos at, Quaternion turn) {
        s.starts.push_back({id, at, turn});
        play.chars.push_back(Parked(at, turn, length));
        last.chars.push_back(Parked(at, turn, 1));
    };
    if (grid != nullptr)
        for (const SceneCar& car : grid->cars)
            park(car.id, car.at, Quaternion(Matrix(true)));
    for (const SceneLane& lane : kSceneLanes)
        if (lane.scene == cast.scene)
            for (size_t i = 0; i < lane.cars.size(); i++)
                park(lane.cars[i], lane.first - VectorDir(kLaneSpacing * float(i), 0.0f, 0.0f),
                     Facing(VectorXZ(1.0f, 0.0f)));
    s.blocks = {play, last};
    return s;
}

bool AddStoryFiles(std::vector<PakInputFile>& files, std::string& error)
{
    // By the stored form: two names the look-up cannot tell apart are one
    // file (the scene table's "M11_S7B01" and "M11_S7B02" both find
    // "M11_S7B0").
    std::set<std::string> have;
    for (const PakInputFile& f : files)
        have.insert(PakStoredPath(f.path));
    auto lacks = [&](const std::string& path) { return have.insert(PakStoredPath(path)).second; };

    // The music table's pieces.
    for (int i = 0; i < NUM_SONGSAMPLES; i++) {
        const std::string path = DiscPathOf(songsamples[i].file);
        if (lacks(path))
            files.push_back({path, EncodeAdpcm(StoryMusic(i), AdpcmLoop::kRaw), "generated music"});
    }
    // Lines and scene sounds come in a few variants, each encoded once:
    // the encoder's search is most of the disc's making time.
    std::map<int, std::vector<u8>> encoded;
    auto voice = [&](int seed, int syllables) -> const std::vector<u8>& {
        const int variant = seed % kVoiceVariants;
        auto [it, fresh] = encoded.try_emplace(syllables * 1000 + variant);
        if (fresh)
            it->second = EncodeAdpcm(SampleVoiceLine(1000 + variant, syllables), AdpcmLoop::kRaw);
        return it->second;
    };
    // The player's voice table: two syllables a line.
    for (int row = 0; row < NUM_DACEVOTRAX; row++) {
        if (DaceVOTrax[row].file == nullptr)
            continue;
        const std::string path = DiscPathOf(DaceVOTrax[row].file);
        if (lacks(path))
            files.push_back({path, voice(row, 2), "generated voice"});
    }
    // Every line of every character voice bank: one syllable each.
    for (int bank = 0; bank <= NPCVOBank_LAST; bank++)
        for (int kind = 0; kind < NUM_NPCVOSUFFIXES; kind++) {
            const std::string path = std::string("DemoData/NPCVO/") + NPCVOPrefixes[bank] + NPCVOSuffixes[kind] + ".VB";
            if (lacks(path))
                files.push_back({path, voice(bank + kind, 1), "generated voice"});
        }
    // Every character of the model table in full detail, looking as its
    // low-detail figure does where the disc has one.
    std::vector<HumanoidCharacter> looks = SampleHumanoids();
    for (const HumanoidCharacter& c : CrimeCastHumanoids(looks))
        looks.push_back(c);
    for (const MdlFNInfo& m : rmfniMain) {
        char name[128];
        if (GetModelFileName(m.iID, name) == nullptr)
            continue;
        const std::string path = DiscPathOf(name);
        if (!lacks(path))
            continue;
        HumanoidLook look;
        look.charid = m.iID;
        look.height = 1.62f + 0.02f * float(m.iID % 13);
        look.build = 0.85f + 0.05f * float(m.iID % 7);
        look.shirt = Colour(u8(40 + (m.iID * 37) % 180), u8(40 + (m.iID * 53) % 180), u8(40 + (m.iID * 71) % 180), 128);
        look.trousers = Colour(u8(20 + (m.iID * 29) % 90), u8(20 + (m.iID * 43) % 90), u8(20 + (m.iID * 61) % 90), 128);
        for (const HumanoidCharacter& c : looks)
            if (c.look.charid == m.iID) {
                look = c.look;
                look.lowDetail = false;
                look.driverCopy = false;
            }
        PakInputFile f{path, {}, "generated model"};
        if (!WriteP2B(HumanoidFile(look), f.data, error)) {
            error = path + ": " + error;
            return false;
        }
        files.push_back(std::move(f));
    }
    // The props the steps load by name.
    for (const auto& [path, model] : StoryPropFiles()) {
        if (!lacks(path))
            continue;
        PakInputFile f{path, {}, "generated model"};
        if (!WriteP2B(model, f.data, error)) {
            error = path + ": " + error;
            return false;
        }
        files.push_back(std::move(f));
    }
    // Every scene of the scene table with its sound.
    for (int scene = 0; scene < NUM_CINEMATICS; scene++) {
        const std::string cin = "DemoData/Cine/" + DiscPathOf(CineNames[scene].CINFile);
        const std::string vb = "DemoData/Cine/" + DiscPathOf(CineNames[scene].VAGFile);
        if (lacks(cin)) {
            SceneCast cast{scene, {-1}};
            for (const SceneCast& c : kCasts)
                if (c.scene == scene)
                    cast = c;
            PakInputFile f{cin, {}, "generated scene"};
            if (!WriteCinema(StoryScene(cast), f.data, error)) {
                error = cin + ": " + error;
                return false;
            }
            files.push_back(std::move(f));
        }
        if (lacks(vb)) {
            auto [it, fresh] = encoded.try_emplace(-1 - scene % 12);
            if (fresh)
                it->second = EncodeAdpcm(SceneSound(scene % 12), AdpcmLoop::kRaw);
            files.push_back({vb, it->second, "generated scene sound"});
        }
    }
    return true;
}

}  // namespace tools
