// Sample model files.
// Standard headers come before the game's, whose common header renames the
// C library's heap and printing functions for game code.
#include <algorithm>
#include <ee/libm.h>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tools/lib/p2b_sample.h"

#include "ZevEngine2/light.h"
#include "ZevEngine2/PS2/Packet.h"
#include "ZevEngine2/PS2/MC2/Microcode2.h"
#include "ZevEngine2/PS2/MC2/Routines.h"

namespace tools {

namespace {

// Cycle and write lengths are both 4, so UNPACK writes the quadwords to consecutive addresses with
// no gaps.
constexpr u32 VIF_STCYCL_4_4 = 0x01000404;
constexpr u32 VIF_UNPACK_RELATIVE = 0x8000;

u32 Bits(float f)
{
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

struct V3
{
    float x, y, z;
};

V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// One vertex: position (drawn), texture coordinates, normal and, when the
// model is skinned, its weights slot.
struct Vert
{
    V3 p;
    float u, v;
    u128 weights;
};

// Two triangles of the quad a, b, c, d, wound so that the microcode sees
// their front from the side the normal points to: (v1 - v0) x (v2 - v0)
// along n.  The quad's turn is read from its diagonals, which stay apart when
// two neighbouring corners meet (a sphere's poles).
void AddQuad(std::vector<Vert>& out, const Vert (&q)[4], V3 n)
{
    // For corners (-1,-1), (1,-1), (1,1), (-1,1) in the x-y plane the diagonals are (2,2,0) and
    // (-2,2,0). Their cross product has z = 8, so a normal of +z picks the second order and -z the
    // first.
    const bool along = Dot(Cross(Sub(q[2].p, q[0].p), Sub(q[3].p, q[1].p)), n) > 0.0f;
    // Both orders split the quad along its 0-2 diagonal; they differ only in the turn of the
    // triangles.
    const int order[2][6] = {{0, 3, 2, 0, 2, 1}, {0, 1, 2, 0, 2, 3}};
    // Six vertices go out even when corners coincide and a triangle has no area. Pack finds a
    // vertex's normal by dividing its index by 6, so a quad must not add fewer.
    for (int k : order[along ? 1 : 0])
        out.push_back(q[k]);
}

// The vertices as stride quadwords each; normals[i] is the normal of the
// quad whose two triangles are vertices 6i .. 6i + 5.
std::vector<u128> Pack(const std::vector<Vert>& verts, const std::vector<V3>& normals, int stride)
{
    std::vector<u128> out;
    for (size_t i = 0; i < verts.size(); ++i) {
        const Vert& v = verts[i];
        // The caller must add one normal per AddQuad call, in the same order, or later faces take
        // their neighbours' normals.
        const V3& n = normals[i / 6];
        out.push_back(FloatQuad(v.p.x, v.p.y, v.p.z, 256.0f));
        out.push_back(FloatQuad(v.u, v.v, 1.0f, 0.0f));
        out.push_back(FloatQuad(n.x, n.y, n.z, 0.0f));
        // The quadwords written must match stride, which VertexStream uses to cut the result into
        // vertices: 3 leaves the weights out, 4 adds them.
        if (stride > 3)
            out.push_back(v.weights);
    }
    return out;
}

u128 PlainCommand(Tok tok, u32 x = 0, u32 y = 0, u32 z = 0)
{
    // The token takes the whole of w here, while ColourCommand shares that word with alpha.
    return Quad(x, y, z, u32(tok));
}

// The call list of the samples' materials around the given program: the
// register writes (the opaque depth test), then the material.
std::vector<u128> CallListOf(int stride, const std::vector<u128>& program,
                             const GsRegs& regs = {{kTestOpaque, GS_TEST_1}})
{
    // The register writes come first, so the depth test is in place before the program kicks
    // anything. The length given to tokSetMaterial must follow the program: the four commands of
    // QuadMaterial give 5.
    CallList cl;
    cl.Registers(regs);
    cl.Cmd(tokSetMaterial, u32(stride), u32(program.size() + 1));
    for (const u128& q : program)
        cl.Raw(q);
    cl.Cmd(tokStop);
    return cl.qw;
}

}  // namespace

u128 FloatQuad(float x, float y, float z, float w)
{
    return Quad(Bits(x), Bits(y), Bits(z), Bits(w));
}

u128 ColourCommand(Tok tok, float r, float g, float b, float a, u32 slot)
{
    // Red loses its low 16 bits only when a slot is given, alpha loses them to the token in each
    // case. A byte divided by 128 has at most 8 significant bits, which fit in the top half of a
    // float, so such colours come through exactly: 140 / 128 = 1.09375 is 0x3F8C0000.
    return Quad(slot != 0 ? (Bits(r) & 0xFFFF0000u) | (slot & 0xFFFF) : Bits(r), Bits(g), Bits(b),
                (Bits(a) & 0xFFFF0000u) | u32(tok));
}

u128 KickCommand(Tok tok, u32 k, u32 prim)
{
    // In this word of the GIF tag 0x4000 makes the tag's own PRIM field count, PRIM starts at bit
    // 15, and the top 3 is the number of registers listed in 0x412. The mask keeps prim within its
    // 11 bits, clear of that number. A textured Gouraud triangle list is 3 | 8 | 16 = 0x1B, which
    // gives 0x300DC000.
    return Quad(k, 0x30004000u | (prim & 0x7FF) << 15, 0x412, u32(tok));
}

// Cuts the vertices into batches that each carry their own unpack and start command. perBatch must
// be a multiple of 3, or a triangle would be split between two runs of the microcode, and perBatch
// x stride must not pass 256, the most one UNPACK can count.
std::vector<u128> VertexStream(const std::vector<u128>& vertices, int stride, int perBatch)
{
    std::vector<u128> out;
    const size_t n = vertices.size() / size_t(stride);
    for (size_t first = 0; first < n; first += size_t(perBatch)) {
        // The last batch takes what remains: the arm's 204 vertices in batches of 48 make four
        // full ones and one of 12.
        const u32 count = u32(std::min(n - first, size_t(perBatch)));
        const u32 qwc = count * u32(stride);
        // UNPACK stands in the last word because its data begins at the very next word; the two
        // leading NOPs thus keep the vertices on quadword boundaries. The count field has 8 bits,
        // and the hardware reads 0 there as 256.
        out.push_back(Quad(VIF_NOP, VIF_NOP, VIF_STCYCL_4_4, VIF_UNPACK_V4_32 | (qwc & 0xFF) << 16 | VIF_UNPACK_RELATIVE));
        out.insert(out.end(), vertices.begin() + long(first * size_t(stride)),
                   vertices.begin() + long((first + count) * size_t(stride)));
        // ITOP must come before MSCNT: the count is handed to the microprogram at the moment MSCNT
        // starts it.
        out.push_back(Quad(VIF_ITOP(count), VIF_MSCNT, VIF_NOP, VIF_NOP));
    }
    return out;
}

P2BModel CubeModel(float half, u16 texid, bool lit, Colour fill)
{
    return BoxModel(half, half, half, texid, lit, fill);
}

P2BMaterial QuadMaterial(const std::vector<TexQuad>& quads, u16 texid, bool lit, Colour fill, bool repeat)
{
    std::vector<Vert> verts;
    std::vector<V3> normals;
    for (const TexQuad& tq : quads) {
        Vert q[4];
        // The weights stay zero, as the stride of 3 used below leaves them out of the stream.
        for (int c = 0; c < 4; ++c)
            q[c] = Vert{{tq.corner[c][0], tq.corner[c][1], tq.corner[c][2]}, tq.u[c], tq.v[c], u128{}};
        const V3 n{tq.normal[0], tq.normal[1], tq.normal[2]};
        AddQuad(verts, q, n);
        normals.push_back(n);
    }
    // Without a texture only the primitive's texture bit goes. The coordinates stay in the
    // vertices, so layout and stride are the same either way.
    const bool textured = texid != TEXID_NONE;
    const u32 prim = kPrimTriangles | kPrimGouraud | (textured ? kPrimTextured : 0);
    std::vector<u128> program = {PlainCommand(tokTransform), PlainCommand(tokBFCull)};
    // Lighting and fill colour take the same place in the program, so its length does not depend
    // on lit. For the fill, 128 stands for full intensity: the default red of 140 gives about
    // 1.09.
    if (lit)
        program.push_back(ColourCommand(tokDoLighting, 1.0f, 1.0f, 1.0f, 1.0f));
    else
        program.push_back(ColourCommand(tokFillColour, fill.r / 128.0f, fill.g / 128.0f, fill.b / 128.0f,
                                        fill.a / 128.0f));
    program.push_back(KickCommand(tokKickFlip, 1, prim));

    P2BMaterial mt;
    mt.desc = kCubeStride;
    mt.texid = texid;
    // A repeating texture says so (CLAMP's wrap modes 0 on both axes):
    // otherwise the wrap is whatever the last drawing left.
    mt.callList = CallListOf(kCubeStride, program,
                             repeat ? GsRegs{{kTestOpaque, GS_TEST_1}, {0, GS_CLAMP_1}} : GsRegs{{kTestOpaque, GS_TEST_1}});
    // Six quads make 36 vertices and fill one batch exactly; more quads run on into further
    // batches.
    mt.data = VertexStream(Pack(verts, normals, kCubeStride), kCubeStride, kCubeVertices);
    return mt;
}

P2BModel BoxModel(float hx, float hy, float hz, u16 texid, bool lit, Colour fill)
{
    const UvRect whole[6] = {{0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}};
    return MappedBoxModel(hx, hy, hz, texid, lit, whole, fill);
}

std::vector<TexQuad> MappedBoxQuads(float hx, float hy, float hz, const UvRect (&faces)[6], VectorXYZ centre,
                                    unsigned mask, bool inward)
{
    // Held as arrays so that a face can pick its axes by number.
    const float h[3] = {hx, hy, hz};
    const float o[3] = {centre[0], centre[1], centre[2]};
    // Face f has its normal along axis f / 2, positive for even f; two
    // triangles each, facing outwards (inwards with `inward`).
    std::vector<TexQuad> quads;
    for (int f = 0; f < 6; ++f) {
        if (!(mask & (1u << f)))
            continue;
        const int axis = f / 2;
        const float s = (f & 1) ? -1.0f : 1.0f;
        // The two axes after the normal's, in cyclic order: face 2 (+y) has axis 1, so u runs
        // along z (2) and v along x (0).
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        const float corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        const UvRect& r = faces[f];
        TexQuad q;
        for (int c = 0; c < 4; ++c) {
            float p[3];
            p[axis] = s * h[axis] + o[axis];
            p[u] = corner[c][0] * h[u] + o[u];
            p[v] = corner[c][1] * h[v] + o[v];
            q.corner[c] = VectorPos(p[0], p[1], p[2]);
            // Maps the corner's -1..1 onto u0..u1: with u0 = 0.25 and u1 = 0.75, corner -1 gives
            // 0.25 and corner 1 gives 0.25 + 0.5 x 2 x 0.5 = 0.75.
            q.u[c] = r.u0 + (r.u1 - r.u0) * (corner[c][0] + 1) * 0.5f;
            q.v[c] = r.v0 + (r.v1 - r.v0) * (corner[c][1] + 1) * 0.5f;
        }
        float n[3] = {0, 0, 0};
        // Only the normal turns for an inward face; the corners stay as they are. AddQuad takes
        // the winding from the normal, so this alone also turns the side that is culled.
        n[axis] = inward ? -s : s;
        q.normal = VectorDir(n[0], n[1], n[2]);
        quads.push_back(q);
    }
    return quads;
}

P2BModel MappedBoxModel(float hx, float hy, float hz, u16 texid, bool lit, const UvRect (&faces)[6], Colour fill,
                        VectorXYZ centre)
{
    P2BModel m;
    m.flags = lit ? MDL_LIT : 0;
    // The radius is the box's half diagonal, about 1.73 for half sizes of 1.
    m.sphere = Sphere(centre[0], centre[1], centre[2], std::sqrt(hx * hx + hy * hy + hz * hz));
    // The extent has no centre of its own and is measured from the model's origin, so the offset
    // is added: a box of half size 1 centred at x = 2 reaches x = 3 and gets extent 3.
    m.boxextent = Vector(std::fabs(centre[0]) + hx, std::fabs(centre[1]) + hy, std::fabs(centre[2]) + hz, 0.0f);
    m.opaque.push_back(
        QuadMaterial(MappedBoxQuads(hx, hy, hz, faces, centre, kAllFaces, false), texid, lit, fill, false));
    return m;
}

namespace {

// The material drawn with the translucent ones, blended with the frame by
// the GS ALPHA value `alpha`, tested against the depth drawn without
// writing it.
P2BMaterial Blended(P2BMaterial mt, u64 alpha)
{
    constexpr u32 kBlend = 1u << 6;   // the primitive's alpha-blend bit
    // Each kick carries its own primitive bits, so the blend bit has to be set in each one found.
    // A quadword counts as a kick when its whole last word equals the token.
    for (u128& q : mt.callList) {
        u32 w[4];
        std::memcpy(w, &q, sizeof w);
        if (w[3] == u32(tokKickFlip)) {
            // PRIM starts at bit 15 of this word, as in KickCommand, so the blend bit lands on bit
            // 21.
            w[1] |= kBlend << 15;
            std::memcpy(&q, w, sizeof w);
        }
    }
    SetRegisterIn(mt.callList, GS_TEST_1, kTestTranslucent);
    CallList blend;
    blend.Registers({{alpha, GS_ALPHA_1}});
    // The blend register goes to the very front, ahead of tokSetMaterial, so the program length
    // stored in that command still holds.
    mt.callList.insert(mt.callList.begin(), blend.qw.begin(), blend.qw.end());
    return mt;
}

}  // namespace

P2BMaterial GlassMaterial(P2BMaterial mt, u8 opacity)
{
    // (source - frame) x FIX + frame.
    constexpr u64 kOverFix = 0x64;
    // FIX sits in bits 32 to 39 of ALPHA and 128 means one. With opacity 64, a source of 200 over
    // a frame of 100 gives (200 - 100) x 64 / 128 + 100 = 150.
    return Blended(std::move(mt), kOverFix | (u64(opacity) << 32));
}

P2BModel AddedLight(P2BModel m)
{
    constexpr u64 kAdd = 0x48;   // (source - 0) x source alpha + frame
    // The model must have an opaque material. The first is copied before the list is cleared, and
    // any further opaque ones are dropped.
    P2BMaterial mt = Blended(m.opaque[0], kAdd);
    m.opaque.clear();
    m.translucent.push_back(mt);
    return m;
}

P2BModel EnvironmentSphere(float radius, u16 texid, Tok env)
{
    P2BModel m;
    m.flags = MDL_LIT | MDL_REFLECTION;
    m.sphere = Sphere(0.0f, 0.0f, 0.0f, radius);
    m.boxextent = Vector(radius, radius, radius, 0.0f);

    // Bands of latitude, each cut into quads of longitude; every vertex has
    // the sphere's own normal, so the environment slides smoothly over it.
    constexpr int kBands = 12, kSlices = 16;
    const float pi = 3.14159265f;
    // Band 0 lies at y = -1, the top with y pointing down, and band 12 at y = 1. Slice 16 falls on
    // the same place as slice 0 but has u = 1 instead of 0, so the last slice does not run
    // backwards through the texture.
    auto at = [&](int band, int slice) {
        const float a = pi * float(band) / kBands, b = 2.0f * pi * float(slice) / kSlices;
        const V3 n{ee::sin(a) * ee::cos(b), -ee::cos(a), ee::sin(a) * ee::sin(b)};
        return Vert{{n.x * radius, n.y * radius, n.z * radius}, float(slice) / kSlices, float(band) / kBands, u128{}};
    };
    std::vector<Vert> verts;
    for (int band = 0; band < kBands; ++band)
        for (int slice = 0; slice < kSlices; ++slice) {
            const Vert q[4] = {at(band, slice), at(band, slice + 1), at(band + 1, slice + 1), at(band + 1, slice)};
            // The direction through the quad's middle serves only to choose the winding. The
            // normals stored in the data are those of the single vertices.
            const float mid = pi * (float(band) + 0.5f) / kBands, turn = 2.0f * pi * (float(slice) + 0.5f) / kSlices;
            AddQuad(verts, q, {ee::sin(mid) * ee::cos(turn), -ee::cos(mid), ee::sin(mid) * ee::sin(turn)});
        }
    std::vector<u128> data;
    // Pack gives a whole quad one normal, so the smooth sphere is packed here. Position divided by
    // radius gives back the unit normal, hence radius must not be 0.
    for (const Vert& v : verts) {
        data.push_back(FloatQuad(v.p.x, v.p.y, v.p.z, 256.0f));
        data.push_back(FloatQuad(v.u, v.v, 1.0f, 0.0f));
        data.push_back(FloatQuad(v.p.x / radius, v.p.y / radius, v.p.z / radius, 0.0f));
    }

    // Refraction bends the ray by an eighth of the normal.
    const float k = env == tokRefraction ? 8.0f : 0.0f;
    const std::vector<u128> program = {
        PlainCommand(tokTransform),
        PlainCommand(tokUnpackNormals, MC2_NORMAL_SLOT, MC2_NORMAL_SLOT, MC2_NORMAL_SLOT),
        PlainCommand(env, MC2_TEXMATRIX0, Bits(k), Bits(1.0f)),
        PlainCommand(tokBFCull),
        ColourCommand(tokDoLighting, 1.0f, 1.0f, 1.0f, 1.0f),
        KickCommand(tokKickFlip, 1, kPrimTriangles | kPrimGouraud | kPrimTextured),
    };
    P2BMaterial mt;
    mt.desc = kCubeStride;
    mt.texid = texid;
    mt.callList = CallListOf(kCubeStride, program);
    // 12 x 16 quads are 1152 vertices, or 16 batches of 72. Each is 72 x 3 = 216 quadwords, within
    // the 256 one UNPACK can count.
    mt.data = VertexStream(data, kCubeStride, 72);
    m.opaque.push_back(mt);
    return m;
}

TextureImage CheckerTexture(int size, Colour a, Colour b)
{
    RgbaImage img;
    img.width = size;
    img.height = size;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Squares are 4 texels wide: texel (4, 0) gives 1 + 0, odd, so colour b; (4, 4) gives
            // 2, even, so colour a.
            const Colour& c = (((x / 4) + (y / 4)) & 1) ? b : a;
            img.rgba.insert(img.rgba.end(), {c.r, c.g, c.b, c.a});
        }
    }
    TextureImage t;
    std::string error;
    ConvertTexture(img, TexFormat::kT8, t, error);   // two colours always fit
    return t;
}

P2BFile SampleCubeFile()
{
    P2BFile f;
    f.version = MDL_SHADOW_VERSION;
    // The order matters: the nodes refer to models by position, 0 from the root and 1 from the
    // level-of-detail node.
    f.models.push_back(CubeModel(1.0f, 0, true));
    f.models.push_back(CubeModel(1.0f, TEXID_NONE, false));
    P2BTexture tex;
    tex.texture = CheckerTexture(16, Colour(255, 255, 255, 255), Colour(200, 40, 40, 255));
    f.textures.push_back(tex);
    CollisionChain box;
    box.Box(MakeCollisionID(1, 1), Cuboid(VectorPos(-1, -1, -1), VectorPos(1, 1, 1)));
    f.collisions.push_back(box);

    NODE root = MakeNode(0, VectorPos(0, 0, 0), VectorXYZ(0, 0, 0), kCubeRootId);
    root.collision = 0;
    // The nodes must be added in the order of the SampleCube enumeration, whose numbers are used
    // as parents here and stand for positions in the file.
    f.AddNode(-1, root);
    f.AddNode(kCubeRootNode, MakeLodNode(1));
    NODE light;
    std::string error;
    // Node colours are bytes scaled by intensity / 128: about 1.5 here.
    MakeLightNode(ZEVLIGHT_POS, Colour(255, 240, 200, 128), 0.75f, 10.0f, 0.0f, VectorPos(0, -3, 0),
                  VectorXYZ(0, 0, 0), light, error);
    light.extra = kCubeLightId;
    f.AddNode(kCubeRootNode, light);
    return f;
}

P2BModel ArmModel(u16 texid)
{
    constexpr float kHalfLength = 2.0f, kHalfWidth = 0.35f;
    constexpr int kSegments = 8;
    P2BModel m;
    m.flags = MDL_LIT | MDL_SKINNED;
    // Reaches the bar's corners: the square root of 4 + 2 x 0.1225, about 2.06.
    m.sphere = Sphere(0.0f, 0.0f, 0.0f, std::sqrt(kHalfLength * kHalfLength + 2 * kHalfWidth * kHalfWidth));
    m.boxextent = Vector(kHalfLength, kHalfWidth, kHalfWidth, 0.0f);

    // Bone 2 takes over from bone 1 between x = -0.5 and 0.5.
    auto weights = [](float x) {
        // The rings of vertices lie 0.5 apart, so only the one at x = 0 is really shared, half and
        // half. The ring at -0.5 belongs wholly to bone 1 and the one at 0.5 wholly to bone 2.
        const float w2 = std::clamp(x + 0.5f, 0.0f, 1.0f);
        // The two weights add up to 1. The last word holds one palette number per byte, lowest
        // first: 1 | 2 << 8 is 0x0201.
        return Quad(Bits(1.0f - w2), Bits(w2), 0, 1 | 2 << 8);
    };
    auto vert = [&](float x, float y, float z, float u, float v) {
        return Vert{{x, y, z}, u, v, weights(x)};
    };
    std::vector<Vert> verts;
    std::vector<V3> normals;
    const float t = kHalfWidth;
    for (int s = 0; s < kSegments; ++s) {
        const float x0 = -kHalfLength + 2 * kHalfLength * float(s) / kSegments;
        const float x1 = -kHalfLength + 2 * kHalfLength * float(s + 1) / kSegments;
        const float u0 = (x0 + kHalfLength) * 0.5f, u1 = (x1 + kHalfLength) * 0.5f;
        for (int side = 0; side < 4; ++side) {
            const float sg = (side & 1) ? -1.0f : 1.0f;
            Vert q[4];
            V3 n;
            // The corners go round the same way for both signs; AddQuad turns the triangles to
            // suit the normal.
            if (side < 2) {   // +y, -y
                q[0] = vert(x0, sg * t, -t, u0, 0);
                q[1] = vert(x1, sg * t, -t, u1, 0);
                q[2] = vert(x1, sg * t, t, u1, 1);
                q[3] = vert(x0, sg * t, t, u0, 1);
                n = {0, sg, 0};
            } else {          // +z, -z
                q[0] = vert(x0, -t, sg * t, u0, 0);
                q[1] = vert(x1, -t, sg * t, u1, 0);
                q[2] = vert(x1, t, sg * t, u1, 1);
                q[3] = vert(x0, t, sg * t, u0, 1);
                n = {0, 0, sg};
            }
            AddQuad(verts, q, n);
            normals.push_back(n);
        }
    }
    for (float sg : {-1.0f, 1.0f}) {
        const float x = sg * kHalfLength;
        Vert q[4] = {vert(x, -t, -t, 0, 0), vert(x, t, -t, 1, 0), vert(x, t, t, 1, 1), vert(x, -t, t, 0, 1)};
        AddQuad(verts, q, {sg, 0, 0});
        normals.push_back({sg, 0, 0});
    }

    const u32 prim = kPrimTriangles | kPrimGouraud | (texid != TEXID_NONE ? kPrimTextured : 0);
    // Skinning stands before the transform, so that the transform works on the bent positions.
    const std::vector<u128> program = {
        PlainCommand(tokSkin, 3, 2),
        PlainCommand(tokTransform),
        PlainCommand(tokBFCull),
        ColourCommand(tokDoLighting, 1.0f, 1.0f, 1.0f, 1.0f),
        KickCommand(tokKickFlip, 1, prim),
    };
    P2BMaterial mt;
    mt.desc = kArmStride;
    mt.texid = texid;
    mt.callList = CallListOf(kArmStride, program);
    mt.data = VertexStream(Pack(verts, normals, kArmStride), kArmStride, kArmBatch);
    m.opaque.push_back(mt);
    return m;
}

P2BFile SampleArmFile()
{
    P2BFile f;
    f.version = MDL_SHADOW_VERSION;
    f.models.push_back(ArmModel(0));
    P2BTexture tex;
    tex.texture = CheckerTexture(16, Colour(230, 230, 210, 255), Colour(40, 90, 170, 255));
    f.textures.push_back(tex);
    f.AddNode(-1, MakeNode(0, VectorPos(0, 0, 0), VectorXYZ(0, 0, 0), kArmRootId));
    // The bones' places are relative to their parents: -2 and then +2 puts bone 2 at x = 0, the
    // middle of the zone where the weights blend.
    f.AddNode(kArmRootNode, MakeNode(MDL_BONE, VectorPos(-2, 0, 0), VectorXYZ(0, 0, 0), kArmBone1Id));
    f.AddNode(kArmBone1Node, MakeNode(MDL_BONE, VectorPos(2, 0, 0), VectorXYZ(0, 0, 0), kArmBone2Id));
    return f;
}

}  // namespace tools
