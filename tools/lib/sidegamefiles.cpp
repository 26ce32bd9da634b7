// Models of the side games (see sidegamefiles.h).
#include "tools/lib/sidegamefiles.h"

#include <cstddef>

#include "ZevEngine2/PS2/Model.h"
#include "game/EntParams.h"
#include "tools/lib/npcfiles.h"
#include "tools/lib/p2b_sample.h"

namespace tools {

namespace {

constexpr u16 kNoGeometry = 0xF000 | MDL_NOGEOM;

NODE IdNode(u16 model, u16 id, VectorPos pos = VectorPos(0, 0, 0))
{
    return MakeNode(model, pos, VectorXYZ(0, 0, 0), id);
}

}  // namespace

const VectorPos kDojoSpots[5] = {VectorPos(-1.5f, 0.0f, 1.0f), VectorPos(1.5f, 0.0f, 1.0f),
                                 VectorPos(-1.5f, 0.0f, 3.0f), VectorPos(1.5f, 0.0f, 3.0f),
                                 VectorPos(0.0f, 0.0f, 2.5f)};

void AddDojoTraining(P2BFile& f, VectorPos models, VectorPos spots)
{
    const u16 m = u16(f.models.size());
    // The dummies, a board a man's height and a little over half as wide
    // and a post of a man's girth, stand on their origin (the dojo rests
    // them there on the floor), each a box to strike as well as to see, of
    // the character's kind (a blow lands on it as on a foe's body).
    const float dummies[2][3] = {{0.15f, 0.3f, 0.02f}, {0.09f, 0.3f, 0.09f}};
    const Colour woods[2] = {Colour(150, 110, 70, 128), Colour(120, 80, 40, 128)};
    const UvRect whole[6] = {{0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}};
    for (int k = 0; k < 2; k++) {
        const float* h = dummies[k];
        f.models.push_back(MappedBoxModel(h[0], h[1], h[2], TEXID_NONE, false, whole, woods[k], VectorXYZ(0, -h[1], 0)));
    }
    f.models.push_back(BoxModel(0.2f, 0.3f, 0.12f, TEXID_NONE, false, Colour(220, 210, 200, 128)));
    f.models.push_back(BoxModel(0.04f, 0.04f, 0.04f, TEXID_NONE, false, Colour(200, 230, 60, 128)));
    f.models.push_back(BoxModel(0.04f, 0.04f, 0.3f, TEXID_NONE, false, Colour(60, 60, 60, 128)));
    for (u16 k = 0; k < 2; k++) {
        CollisionChain box;
        const float* h = dummies[k];
        box.Box(MakeCollisionID(1, 3), Cuboid(VectorPos(-h[0], -2.0f * h[1], -h[2]), VectorPos(h[0], 0.0f, h[2])));
        NODE node = IdNode(u16(m + k), u16(512 + k), models);
        node.collision = u16(f.collisions.size());
        f.collisions.push_back(box);
        f.AddNode(-1, node);
    }
    for (int i = 0; i < 5; i++)
        f.AddNode(-1, IdNode(kNoGeometry, u16(0x8001 + i),
                             VectorPos(kDojoSpots[i][0] + spots[0], kDojoSpots[i][1], kDojoSpots[i][2] + spots[2])));
    const int mannequin = f.AddNode(-1, IdNode(u16(m + 2), 6000, models));
    f.AddNode(mannequin, IdNode(u16(m + 2), 1, VectorPos(0.0f, -0.6f, 0.0f)));
    const int arm = f.AddNode(mannequin, IdNode(u16(m + 4), 2, VectorPos(0.25f, -0.8f, 0.0f)));
    f.AddNode(arm, MakeNode(0x8000, VectorPos(0.0f, 0.0f, 0.4f)));
    f.AddNode(mannequin, IdNode(u16(m + 3), 20, VectorPos(0.0f, -0.9f, 0.0f)));
    f.AddNode(-1, IdNode(u16(m + 3), 6003, models));
}

P2BFile DojoInteriorFile()
{
    P2BFile f;
    f.AddNode(-1, MakeNode(kNoGeometry));
    AddDojoTraining(f, VectorPos(0, 0, 0));
    return f;
}

// The demon: a body that its swoop drives into the player (a collision box
// of the body's size) and its two glowing eyes.
P2BFile DemonFile()
{
    constexpr float hx = 0.4f, hy = 0.3f, hz = 0.6f;
    P2BFile f;
    f.models = {BoxModel(hx, hy, hz, TEXID_NONE, false, Colour(60, 20, 20, 128)),
                BoxModel(0.08f, 0.08f, 0.01f, TEXID_NONE, false, Colour(255, 120, 40, 128))};
    CollisionChain box;
    box.Box(MakeCollisionID(1, 1), Cuboid(VectorPos(-hx, -hy, -hz), VectorPos(hx, hy, hz)));
    f.collisions.push_back(box);
    NODE root = MakeNode(0);
    root.collision = 0;
    const int body = f.AddNode(-1, root);
    f.AddNode(body, IdNode(1, 50, VectorPos(0.15f, -0.2f, 0.5f)));
    f.AddNode(body, IdNode(1, 51, VectorPos(-0.15f, -0.2f, 0.5f)));
    return f;
}

P2BFile DragonFile()
{
    P2BFile f;
    f.models = {BoxModel(0.5f, 0.4f, 1.2f, TEXID_NONE, false, Colour(40, 90, 50, 128)),
                BoxModel(0.25f, 0.2f, 0.35f, TEXID_NONE, false, Colour(50, 110, 60, 128)),
                BoxModel(0.2f, 0.05f, 0.3f, TEXID_NONE, false, Colour(120, 40, 30, 128))};
    // The body stops bullets: a box of its size.
    CollisionChain box;
    box.Box(MakeCollisionID(1, 1), Cuboid(VectorPos(-0.5f, -0.4f, -1.2f), VectorPos(0.5f, 0.4f, 1.2f)));
    f.collisions.push_back(box);
    NODE root = MakeNode(0);
    root.collision = 0;
    const int body = f.AddNode(-1, root);
    const int head = f.AddNode(body, IdNode(1, 85, VectorPos(0.0f, -0.3f, 1.4f)));
    f.AddNode(head, IdNode(2, 86, VectorPos(0.0f, 0.2f, 0.1f)));
    f.AddNode(head, MakeNode(0x8064, VectorPos(0.08f, -0.05f, 0.35f)));
    f.AddNode(head, MakeNode(0x8065, VectorPos(-0.08f, -0.05f, 0.35f)));
    f.AddNode(head, MakeNode(0x8066, VectorPos(0.0f, 0.1f, 0.4f)));
    return f;
}

P2BFile FireballFile()
{
    P2BFile f;
    constexpr float h = 0.15f;
    f.models = {BoxModel(h, h, h, TEXID_NONE, false, Colour(255, 140, 20, 128))};
    // The ball's own box: without one the projectile meets nothing on its
    // way. The bullet code sets its collision ids when it is fired.
    CollisionChain ball;
    ball.Box(0x0101, Cuboid(VectorPos(-h, -h, -h), VectorPos(h, h, h)));
    f.collisions = {ball};
    NODE n = MakeNode(0);
    n.collision = 0;
    f.AddNode(-1, n);
    return f;
}

HumanoidLook MutantLook()
{
    // The proportions of the figure the group's clips are made for; only
    // the colours are its own: grey-green skin, rags.
    HumanoidLook l = EnemyLook();
    l.charid = 135;
    l.skin = Colour(110, 135, 95, 128);
    l.shirt = Colour(70, 60, 45, 128);
    l.trousers = Colour(55, 50, 40, 128);
    l.shoes = Colour(90, 110, 80, 128);
    return l;
}

P2BFile MutantFile()
{
    return HumanoidFile(MutantLook());
}

std::vector<std::pair<std::string, P2BFile>> SideGameFiles()
{
    std::vector<std::pair<std::string, P2BFile>> v;
    v.emplace_back("DemoData/Char/Demon.P2B", DemonFile());
    v.emplace_back("DemoData/Misc/FIREBALL.P2B", FireballFile());
    v.emplace_back("DemoData/Char/DRAGON.P2B", DragonFile());
    return v;
}

void RangeFigures(SetupFile& s, VectorPos store)
{
    auto figure = [&](Colour c, u16 id, float x) {
        s.file.models.push_back(BoxModel(kRangeFigureHalf[0], kRangeFigureHalf[1], kRangeFigureHalf[2], TEXID_NONE,
                                         false, c));
        // The board stops bullets: a box a little deeper than the board,
        // so that no shot slips through it between two frames.
        CollisionChain box;
        box.Box(MakeCollisionID(1, 0), Cuboid(VectorPos(-kRangeFigureHalf[0], -kRangeFigureHalf[1], -0.1f),
                                              VectorPos(kRangeFigureHalf[0], kRangeFigureHalf[1], 0.1f)));
        s.file.collisions.push_back(box);
        NODE n = MakeNode(u16(s.file.models.size() - 1), VectorPos(store[0] + x, store[1], store[2]),
                          VectorXYZ(0, 0, 0), id);
        n.collision = u16(s.file.collisions.size() - 1);
        const int node = s.file.AddNode(-1, n);
        s.file.models.push_back(BoxModel(0.05f, 0.05f, 0.05f, TEXID_NONE, false, Colour(200, 40, 40, 128)));
        s.file.AddNode(node, MakeNode(u16(s.file.models.size() - 1), VectorPos(0, -0.6f, 0), VectorXYZ(0, 0, 0), 20));
    };
    figure(Colour(200, 190, 170, 128), 0x200, -1.0f);
    figure(Colour(90, 160, 90, 128), 0x201, 1.0f);
}

void RangeTargets(SetupFile& s, float half, float far)
{
    // A target hangs from above and drops into view: a pop-up is lifted
    // by its height as it comes up and sinks by as much as it rises, the
    // no-shoot figure sinks 0.75 as it shows; each is placed so that it
    // ends standing on the floor (y is down), a moving one runs along
    // the floor.
    const float stand = -kRangeFigureHalf[1];
    // Six waves of two pop-ups either side of the middle, each up for six
    // seconds once risen: time for the player's sights to find each and
    // for the five hits that put it down.
    for (int wave = 1; wave <= kRangePopUpWaves; wave++)
        for (float x : {-0.7f, 0.7f}) {
            auto t = ZeroRecord<TargetStatic_params>();
            t.wave = u8(wave);
            t.delay = 6.0f;
            s.AddRecord(s.AddPlaceholder(-1, 0, VectorPos(x, stand, far)), ENT_TARGETSTATIC, t);
        }
    // Two crossing the lane in front of them in the last wave, at a
    // walking pace and a trot (tenths of the game's speed unit per frame):
    // the run across takes some seconds, not minutes.
    const float z = far - 1.0f;
    const int path = s.AddSpline({VectorPos(-half + 0.5f, stand, z), VectorPos(-0.8f, stand, z),
                                  VectorPos(0.8f, stand, z), VectorPos(half - 0.5f, stand, z)});
    for (int k = 0; k < 2; k++) {
        auto t = ZeroRecord<TargetMoving_params>();
        t.wave = u8(kRangePopUpWaves + 1);
        t.speed = 8.0f + 4.0f * float(k);
        t.delay = 1.0f;
        const int rec = s.AddRecord(s.AddPlaceholder(-1, 0, VectorPos(0, stand, z)), ENT_TARGETMOVING, t);
        s.SetSpline(rec, offsetof(TargetMoving_params, move_path), path);
    }
    // The no-shoot figure comes up with the first wave, behind the gap
    // between the two, clear of the shots at them.
    auto inno = ZeroRecord<TargetInnocent_params>();
    inno.wave = 1;
    inno.proximity = 8.0f;
    inno.delay = 1.0f;
    s.AddRecord(s.AddPlaceholder(-1, 0, VectorPos(0.0f, stand - 0.75f, far + 0.8f)), ENT_TARGETINNOCENT, inno);
}

bool BuildMutantGroup(AnimGroupFiles& out, std::string& error)
{
    // The take-off springs forward (no blow in it): its speed is what
    // carries a leap on.
    constexpr int kClips = 13;
    Catalogue c(0, kClips);
    c.Blow(0, 24, false)
        .Blow(1, 24, true)
        .Gait(2, kMotionWalk, 0.02f, 24)
        .Loop(3, kMotionIdle, 40)
        .Loop(4, kMotionIdle, 40, {0.0f, 0.5f, false})
        .Once(5, kMotionGesture, 20)
        .Once(6, kMotionHit, 15)
        .Once(7, kMotionGesture, 30)
        .Once(8, kMotionLeap, 20, {}, {kMutantLeapSpeed, 1.0f, false})
        .Loop(9, kMotionIdle, 10)
        .Blow(10, 20, false)
        .Once(11, kMotionFall, 40);
    if (!BuildAnimGroup(c.Finish(), kClips, EnemyLook(), out, error)) {
        error = "MUTANT.ANI: " + error;
        return false;
    }
    return true;
}

}  // namespace tools
