// The other resident models (see miscfiles.h).
#include "tools/lib/miscfiles.h"

#include <cmath>
#include <cstring>

#include "ZevEngine2/AnimFile.h"
#include "ZevEngine2/PS2/Model.h"
#include "ZevEngine2/PS2/Packet.h"
#include "tools/lib/aniwrite.h"
#include "tools/lib/p2b_sample.h"
#include "tools/lib/playerfiles.h"
#include "tools/lib/texconv.h"

namespace tools {

namespace {

P2BFile Box(float hx, float hy, float hz, Colour c)
{
    P2BFile f;
    f.models = {BoxModel(hx, hy, hz, TEXID_NONE, false, c)};
    f.AddNode(-1, MakeNode(0));
    return f;
}

P2BFile Siren()
{
    P2BFile f = Box(0.5f, 0.06f, 0.12f, Colour(200, 200, 200, 128));
    AniStream colour(ANIM_TYPE_COLOUR);
    colour.Vec(0, VectorXYZ(1.0f, 0.1f, 0.1f))
        .Vec(8, VectorXYZ(1.0f, 1.0f, 1.0f))
        .Vec(16, VectorXYZ(0.1f, 0.1f, 1.0f))
        .Vec(24, VectorXYZ(1.0f, 0.1f, 0.1f));
    f.nodes[0].animation = 0;
    f.anims.push_back(P2BAnimNode{0, 24, 1, {{ANIM_TYPE_COLOUR, u16(colour.Count()), colour.Keys()}}});
    return f;
}

// The health cart: a low wire box standing on its origin's ground, a box to
// collide with, and an explosion record that leaves nothing of it.
P2BFile HealthCart()
{
    constexpr float hx = 0.3f, hy = 0.25f, hz = 0.45f;
    P2BFile f = Box(hx, hy, hz, Colour(160, 165, 170, 128));
    f.nodes[0].pos = Vector(0.0f, -hy, 0.0f, 0.0f);
    CollisionChain box;
    box.Box(MakeCollisionID(1, 1), Cuboid(VectorPos(-hx, -hy, -hz), VectorPos(hx, hy, hz)));
    f.collisions.push_back(box);
    f.nodes[0].collision = 0;
    f.AddNode(0, MakeNode(0xF000 | MDL_NOGEOM));
    return f;
}

// A beam of light from a lamp, in the frame the car turns to the lamp's
// beam (+z ahead, +y up, the lens at the origin): a wedge widening from the
// lens to where it meets the road `drop` below and `length` ahead, bright at
// the lens and fading to nothing at its far end and toward its sides, so
// that it reads as a shaft of light over the road rather than a box.
P2BModel Beam(float length, float farHalf, float drop, u16 texid, Colour c)
{
    constexpr float kNearHalf = 0.08f, kNearDepth = 0.08f;
    const float farTop = -drop + 0.04f, farBottom = -drop - 0.06f;
    const VectorPos nearEnd[4] = {{-kNearHalf, 0, 0}, {kNearHalf, 0, 0}, {kNearHalf, -kNearDepth, 0},
                                  {-kNearHalf, -kNearDepth, 0}};
    const VectorPos farEnd[4] = {{-farHalf, farTop, length}, {farHalf, farTop, length}, {farHalf, farBottom, length},
                                 {-farHalf, farBottom, length}};
    const VectorPos middle(0, -0.5f * drop, 0.5f * length);
    std::vector<TexQuad> quads;
    // The four sides round the beam (corners k and k + 1 of each end), then
    // the far end; u runs along the beam, v across it.
    auto face = [&](const VectorPos (&p)[4], const float (&u)[4], const float (&v)[4]) {
        TexQuad q;
        VectorXYZ centre(0.0f, 0.0f, 0.0f);
        for (int c = 0; c < 4; c++) {
            q.corner[c] = p[c];
            q.u[c] = u[c];
            q.v[c] = v[c];
            centre += VectorXYZ(p[c].xyz()) * 0.25f;
        }
        // Outward, away from the beam's middle.
        const VectorXYZ n = VectorXYZ((p[2] - p[0]).xyz()) ^ VectorXYZ((p[3] - p[1]).xyz());
        q.normal = Normalise(VectorDir(Dot(n, centre - VectorXYZ(middle.xyz())) < 0.0f ? -n : n));
        quads.push_back(q);
    };
    for (int k = 0; k < 4; k++) {
        const int j = (k + 1) % 4;
        face({nearEnd[k], nearEnd[j], farEnd[j], farEnd[k]}, {0, 0, 1, 1}, {0, 1, 1, 0});
    }
    face(farEnd, {1, 1, 1, 1}, {0, 1, 1, 0});
    P2BModel m;
    m.flags = 0;
    const float r = std::sqrt(farHalf * farHalf + drop * drop + 0.25f * length * length);
    m.sphere = Sphere(middle[0], middle[1], middle[2], r);
    m.boxextent = Vector(farHalf, drop + 0.06f, length, 0.0f);
    m.opaque.push_back(QuadMaterial(quads, texid, false, c, false));
    return AddedLight(m);
}

// The beam's light: warm white at the lens (u = 0), falling off along the
// beam as (1 - u)^1.5 and across it (v) toward both edges.
TextureImage BeamTexture()
{
    return RuleTexture(32, 8, [](int x, int y) {
        const float along = 1.0f - (float(x) + 0.5f) / 32.0f, across = (float(y) + 0.5f) / 8.0f;
        const float k = along * std::sqrt(along) * 4.0f * across * (1.0f - across);
        return std::array<u8, 3>{u8(255.0f * k), u8(245.0f * k), u8(210.0f * k)};
    });
}

// The lamps' light cones: node 1 the player's car's, node 3 a computer
// driver's.  The car asks for them for its left headlight (lamp 0), and for
// nodes 2 and 0 for its other lamps, the rear lamps among them: one beam
// lights the road ahead of both headlights, reaching 5 or 4 units along +z
// of its own frame (which the car turns to the lamp's beam) from the lamp
// toward the car's middle (its x runs against the car's), down to the road
// below the lamp (y up once turned); the other lamps have only a faint glow
// just before the lens, since a beam from a rear lamp would run forward
// over the car.
P2BFile LightCones()
{
    constexpr float kToMiddle = -0.2f;   // the headlights stand 0.2 either side of the middle
    constexpr float kLampHeight = 0.2f;  // above the road
    constexpr u16 kTexBeam = 0;
    P2BFile f;
    P2BTexture beam;
    beam.texture = BeamTexture();
    f.textures.push_back(beam);
    f.models = {Beam(4.0f, 0.9f, kLampHeight, kTexBeam, Colour(200, 190, 140, 40)),
                Beam(5.0f, 1.0f, kLampHeight, kTexBeam, Colour(128, 128, 128, 40)),
                AddedLight(BoxModel(0.05f, 0.03f, 0.03f, TEXID_NONE, false, Colour(240, 240, 230, 20)))};
    f.AddNode(-1, MakeNode(2, VectorPos(0, 0, 0.03f)));
    f.AddNode(-1, MakeNode(1, VectorPos(kToMiddle, 0, 0)));
    f.AddNode(-1, MakeNode(2, VectorPos(0, 0, 0.03f)));
    f.AddNode(-1, MakeNode(0, VectorPos(kToMiddle, 0, 0)));
    return f;
}

// The hand-held weapons: hierarchies 0 to 11 the plain plate the file has
// always led with, 12 to 23 the fighters' melee weapons, each a bar of its
// own length and colour held along the hand's z axis.
P2BFile Weapons()
{
    P2BFile f;
    f.models = {BoxModel(0.2f, 0.2f, 0.005f, TEXID_NONE, false, Colour(90, 90, 95, 128))};
    struct Melee
    {
        float hx, hy, hz;
        Colour c;
    };
    static const Melee melee[12] = {
        {0.02f, 0.02f, 0.25f, Colour(120, 80, 40, 128)},   // 12
        {0.015f, 0.015f, 0.3f, Colour(150, 150, 160, 128)}, // 13
        {0.01f, 0.03f, 0.12f, Colour(200, 200, 210, 128)},  // 14
        {0.03f, 0.03f, 0.35f, Colour(110, 70, 30, 128)},    // 15
        {0.02f, 0.02f, 0.2f, Colour(60, 60, 60, 128)},      // 16
        {0.025f, 0.025f, 0.4f, Colour(130, 90, 50, 128)},   // 17
        {0.04f, 0.02f, 0.15f, Colour(170, 170, 180, 128)},  // 18
        {0.02f, 0.02f, 0.45f, Colour(100, 100, 110, 128)},  // 19
        {0.02f, 0.02f, 0.18f, Colour(140, 140, 140, 128)},  // 20: the one any other kind gets
        {0.05f, 0.05f, 0.05f, Colour(80, 80, 80, 128)},     // 21
        {0.008f, 0.025f, 0.1f, Colour(220, 220, 230, 128)}, // 22
        {0.03f, 0.01f, 0.3f, Colour(90, 60, 30, 128)},      // 23
    };
    for (const Melee& m : melee)
        f.models.push_back(BoxModel(m.hx, m.hy, m.hz, TEXID_NONE, false, m.c));
    for (int i = 0; i < 12; i++)
        f.AddNode(-1, MakeNode(0));
    for (int i = 0; i < 12; i++)
        f.AddNode(-1, MakeNode(1 + i, VectorPos(0.0f, 0.0f, melee[i].hz)));
    return f;
}

}  // namespace

std::vector<std::pair<std::string, P2BFile>> ResidentMiscFiles()
{
    const std::string misc = "DemoData/Misc/";
    std::vector<std::pair<std::string, P2BFile>> v;
    v.emplace_back(misc + "BADGE.P2B", BadgeFile());
    v.emplace_back(misc + "WEAPONS.P2B", Weapons());
    v.emplace_back(misc + "SIREN.P2B", Siren());
    v.emplace_back(misc + "LITECONE.P2B", LightCones());
    v.emplace_back(misc + "SHCARTOR.P2B", HealthCart());
    return v;
}

P2BFile PhoneFile()
{
    return Box(0.025f, 0.1f, 0.05f, Colour(30, 30, 35, 128));
}

namespace {

// The helicopter, nose along +z, y down: a body, a tail boom, the blades
// as thin slabs, each blade a node of its own that the game spins.
P2BFile Helicopter()
{
    P2BFile f;
    // Olive drab, light enough to stand out against the night sky.
    f.models = {BoxModel(0.45f, 0.35f, 0.9f, TEXID_NONE, false, Colour(105, 120, 80, 128)),
                BoxModel(0.08f, 0.08f, 0.8f, TEXID_NONE, false, Colour(105, 120, 80, 128)),
                BoxModel(1.6f, 0.02f, 0.08f, TEXID_NONE, false, Colour(25, 25, 25, 128)),
                BoxModel(0.02f, 0.35f, 0.05f, TEXID_NONE, false, Colour(25, 25, 25, 128))};
    // The body stops bullets: a box of its size (the boom and the blades
    // let them by), of the kind bullets hear and cars do not, so that it
    // never shoves the car it hovers over.
    CollisionChain box;
    box.Box(MakeCollisionID(8, 0), Cuboid(VectorPos(-0.45f, -0.35f, -0.9f), VectorPos(0.45f, 0.35f, 0.9f)));
    f.collisions.push_back(box);
    NODE root = MakeNode(0, VectorPos(0, 0, 0), VectorXYZ(0, 0, 0), 100);
    root.collision = 0;
    const int body = f.AddNode(-1, root);
    f.AddNode(body, MakeNode(1, VectorPos(0, -0.1f, -1.6f), VectorXYZ(0, 0, 0), 101));
    f.AddNode(body, MakeNode(2, VectorPos(0, -0.45f, 0), VectorXYZ(0, 0, 0), 0));
    f.AddNode(body, MakeNode(3, VectorPos(0.1f, -0.15f, -2.35f), VectorXYZ(0, 0, 0), 1));
    // The gunners' seats in the doors, on the cabin's floor: a man stands
    // clear of its roof.
    f.AddNode(body, MakeNode(0x8000, VectorPos(-0.45f, 0.3f, 0.1f)));
    f.AddNode(body, MakeNode(0x8001, VectorPos(0.45f, 0.3f, 0.1f)));
    return f;
}

// A load that rides the cold room's hook rail: a box that stops bullets
// (the game breaks it with enough of them), and, with `rider`, the place
// where a gunman rides it (the node of id 0x8000), on its face towards the room's
// middle and clear of the box, so that shots at him meet him and not the
// meat.  A load without a box of its own would take part in no collision,
// nor would a gunman riding it.
P2BFile RailLoad(float hx, float hy, float hz, Colour c, bool rider)
{
    constexpr float kRiderClearance = 0.3f;   // a man's half depth and a little
    P2BFile f = Box(hx, hy, hz, c);
    CollisionChain box;
    box.Box(MakeCollisionID(8, 0), Cuboid(VectorPos(-hx, -hy, -hz), VectorPos(hx, hy, hz)));
    f.collisions.push_back(box);
    f.nodes[0].collision = 0;
    if (rider)
        f.AddNode(0, MakeNode(MDL_NOGEOM, VectorPos(0, 0, -hz - kRiderClearance), VectorXYZ(0, 0, 0), 0x8000));
    return f;
}

}  // namespace

std::vector<std::pair<std::string, P2BFile>> StoryPropFiles()
{
    const std::string misc = "DemoData/Misc/";
    std::vector<std::pair<std::string, P2BFile>> v;
    v.emplace_back(misc + "BINOCULR.P2B", Box(0.06f, 0.03f, 0.05f, Colour(20, 20, 20, 128)));
    v.emplace_back(misc + "NOTE.P2B", Box(0.05f, 0.002f, 0.07f, Colour(235, 230, 200, 128)));
    v.emplace_back(misc + "CARCASSA.P2B", RailLoad(0.15f, 0.5f, 0.12f, Colour(150, 60, 60, 128), true));
    v.emplace_back(misc + "CARCASSB.P2B", RailLoad(0.14f, 0.45f, 0.11f, Colour(170, 80, 70, 128), false));
    v.emplace_back(misc + "ICEBODY.P2B", RailLoad(0.2f, 0.1f, 0.6f, Colour(180, 210, 230, 128), false));
    v.emplace_back(misc + "HELICPTR.P2B", Helicopter());
    return v;
}

}  // namespace tools
