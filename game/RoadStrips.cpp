// Drawing the road network: each road piece is a family of curves along the
// road, one per cross-section point, written straight into the frame's packet
// as one road batch, then cut into slices by the strip renderer.  Segments,
// kerbs, dead-end caps, joins, through roads, junction ends (with crosswalks)
// and junction middles.
#include <algorithm>
#include <cmath>

#include "ZevEngine2/Utilities.h"
#include "ZevEngine2/PS2/Render.h"
#include "ZevEngine2/PS2/MC2/Microcode2.h"
#include "game/ProgramImages.h"
#include "game/PS2/RoadDraw.h"
#include "game/Road.h"

// The crosswalk texture frame: a point (X, Y, Z) of the frame maps to (4X,
// 0.75Z), four stripes per unit across.
Matrix matCrossWalk(Vector(4, 0, 0, 0), Vector(0, 0, 0, 0), Vector(0, 0.75f, 0, 0), Vector(0, 0, 1, 0));

// The junction pictures the build draws into the program (tools/jctntex),
// usable once the start-up has fixed them.
Texture& TPage_Jctn_Fill()
{
    FixProgramImages();
    return ProgramImageRecord(TPage_Jctn_Fill_image);
}

Texture& TPage_Jctn_Crosswalk()
{
    // The images are fixed before the record is handed out, so a caller may ask for this texture
    // at any time without an earlier set-up call.
    FixProgramImages();
    return ProgramImageRecord(TPage_Jctn_Crosswalk_image);
}

namespace {

// Set by Junction::DrawMiddle and not cleared again here, so the message about an oversized
// junction is printed once and not on each frame that draws it.
bool g_bigJunctionReported;

// The signed low half of a shading word, as a fraction.
float S16(float word) { return float(s16(LaneWord(word) & 0xFFFF)) / 32767.0f; }

// down x d, made unit (zero stays zero).
VectorXYZ SideOf(const VectorXYZ& d)
{
    // The height part of d is dropped, so an offset along the result stays level even on a sloping
    // road. A direction of (0, 0, 1) gives (1, 0, 0): positive offsets lie towards +x on a curve
    // that runs towards +z.
    VectorXYZ n(d[2], 0.0f, -d[0]);
    n.Normalise();
    return n;
}

// One curve takes sixteen floats: four control points, each followed by its own w. The w values
// carry shading and texture data and have no part in the position, so the order of the arguments
// is part of the packet's layout.
void PutRecord(const VectorXYZ P[4], float w0, float w1, float w2, float w3)
{
    const float w[4] = {w0, w1, w2, w3};
    for (int i = 0; i < 4; ++i) {
        therenderer.Put(P[i][0]);
        therenderer.Put(P[i][1]);
        therenderer.Put(P[i][2]);
        therenderer.Put(w[i]);
    }
}

// The w values of the road form from a point's shading words.
void PutShaded(const VectorXYZ P[4], const Vector& pt) { PutRecord(P, S16(pt[2]), S16(pt[3]), pt[3], pt[2]); }

// A curve's handles and end normals, read once per family.
struct Frame
{
    // The declaration order matters. Members are initialised in this order, and h01 and h32 are
    // computed from c0 to c3, so those four must stay in front of them.
    VectorXYZ c0, c1, c2, c3, h01, h32, N0, N3;
    // The two drawing forms use these differently. _DrawRoadSpline multiplies them by a distance
    // to get a handle's scale, while Junction takes them as the change of scale per unit of
    // offset.
    float s1, s2;   // c1.w, c2.w

    explicit Frame(const Bezier& b)
        : c0(b.c0.xyz()), c1(b.c1.xyz()), c2(b.c2.xyz()), c3(b.c3.xyz()), h01(c1 - c0), h32(c2 - c3),
          N0(SideOf(c1 - c0)), N3(SideOf(c3 - c2)), s1(b.c1[3]), s2(b.c2[3])
    {
    }
    // The junction form: handles grown by their rate per unit moved, held
    // at a tenth so that they never reverse.
    void Junction(VectorXYZ P[4], float d0, float d1, float y, bool clampLow) const
    {
        // The ends are moved first and the handles are then hung from the moved ends, keeping the
        // directions of h01 and h32. The scale depends on the size of the offset and not on its
        // side: with s1 = -0.05 and d0 = 10 or -10, k0 is 0.5.
        const VectorXYZ h(0.0f, y, 0.0f);
        float k0 = 1.0f + std::fabs(d0) * s1, k1 = 1.0f + std::fabs(d1) * s2;
        // With s1 = -0.05 and d0 = 25, k0 would be -0.25 and the handle would point backwards; the
        // floor makes it 0.1. The floor holds just for callers that pass clampLow, as
        // DrawKerbSpline does; _DrawJuncSpline and _DrawJuncSplineExtend pass false and take the
        // factor as computed.
        if (clampLow) {
            k0 = std::max(k0, 0.1f);
            k1 = std::max(k1, 0.1f);
        }
        P[0] = c0 + h + N0 * d0;
        P[1] = P[0] + h01 * k0;
        P[3] = c3 + h + N3 * d1;
        P[2] = P[3] + h32 * k1;
    }
};

Cuboid BoxOf(std::initializer_list<const Bezier*> curves)
{
    // The first curve is read without a check, so the list must not be empty. A Bezier curve lies
    // within the hull of its control points, so a box round those points also holds the curve.
    const VectorPos first(curves.begin()[0]->c0.xyz());
    Cuboid box(first, first + VectorPos(0.0f, 0.0f, 0.0f));
    for (const Bezier* b : curves)
        for (int i = 0; i < 4; ++i)
            box += VectorPos((*b)[i].xyz());
    return box;
}
Cuboid BoxOf(std::initializer_list<VectorXYZ> pts)
{
    // As for curves, the list needs at least one point, since the box starts as that point with no
    // size.
    const VectorPos first(*pts.begin());
    Cuboid box(first, first + VectorPos(0.0f, 0.0f, 0.0f));
    for (const VectorXYZ& p : pts)
        box += VectorPos(p);
    return box;
}

// The w parts are zero, so the result carries positions but no handle rates.
Bezier Plain(const VectorXYZ& a, const VectorXYZ& b, const VectorXYZ& c, const VectorXYZ& d)
{
    return Bezier(Vector(a, 0.0f), Vector(b, 0.0f), Vector(c, 0.0f), Vector(d, 0.0f));
}

}  // namespace

// ---------------------------------------------------------------- builders

void _DrawRoadSpline(RoadRender&, const Vector* pv, int n, const Bezier& bezier, bool)
{
    // Each cross-section point becomes one curve beside the centre line. N1 and N2 are the
    // sideways directions at the two inner sample points F1 and F2, which are worked out once
    // because they don't depend on the section point.
    const Frame f(bezier);
    VectorDir N1, N2;
    // The thirds' weights the ground's offsets take: the strips lie on the
    // curves the height queries solve.
    const VectorXYZ F1 = bezier.EvaluateWithNormal(vp1_3, N1).xyz();
    const VectorXYZ F2 = bezier.EvaluateWithNormal(vp2_3, N2).xyz();
    for (int i = 0; i < n; ++i) {
        const float x = pv[i][0];
        const VectorXYZ h(0.0f, pv[i][1], 0.0f);
        VectorXYZ P[4];
        // On the centre line the handles are used as they stand, without s1 or s2, so this curve
        // keeps the shape of the bezier itself.
        if (x == 0.0f) {
            P[0] = f.c0 + h;
            P[1] = P[0] + f.h01;
            P[3] = f.c3 + h;
            P[2] = P[3] + f.h32;
        } else {
            // The handle is scaled by the distance from the moved end to the moved sample point,
            // times s1. With s1 = 0.1, a distance of 12 on the outside of a bend gives a scale of
            // 1.2 and a distance of 8 on the inside gives 0.8, so the handles lengthen or shorten
            // with the offset curve.
            P[0] = f.c0 + h + f.N0 * x;
            P[1] = P[0] + f.h01 * ((F1 + N1 * x - P[0]).Length() * f.s1);
            P[3] = f.c3 + h + f.N3 * x;
            P[2] = P[3] + f.h32 * ((F2 + N2 * x - P[3]).Length() * f.s2);
        }
        PutShaded(P, pv[i]);
    }
}

void _DrawJuncSpline(RoadRender&, const Vector* pv, int n, const Bezier& bezier, bool)
{
    const Frame f(bezier);
    for (int i = 0; i < n; ++i) {
        VectorXYZ P[4];
        f.Junction(P, pv[i][0], pv[i][0], pv[i][1], false);
        // The first curve of the run has -1 in its last w where the others have pv[i][2].
        // Junction::Draw appends this run to a batch that already holds another one, so this is
        // the curve that follows an unrelated neighbour.
        PutRecord(P, S16(pv[i][2]), S16(pv[i][3]), pv[i][3], i == 0 ? -1.0f : pv[i][2]);
    }
}

void _DrawJuncSplineExtend(RoadRender&, const Vector* pv, int n, const Bezier& bezier, bool, int nExtend)
{
    const Frame f(bezier);
    // An extra point beyond an edge shades like the point it extends; its
    // texture coordinates repeat one of that point's words.
    auto put = [&](const Vector& pt, float dx, float dy, float s, float t) {
        VectorXYZ P[4];
        f.Junction(P, pt[0] + dx, pt[0] + dx, pt[1] + dy, false);
        PutRecord(P, S16(pt[2]), S16(pt[3]), s, t);
    };
    // This test has to come before the extensions, which read pv[0] and pv[n - 1].
    if (n <= 0)
        return;
    // Bit 1 adds a curve before the first point and bit 2 one after the last, a little outwards
    // and a little higher. A first point at x = -4 and height 0 gets a neighbour at x = -4.21875
    // and height 0.009375. The batch must have room for n + 2 curves when both bits are set.
    if (nExtend & 1)
        put(pv[0], -0.21875f, 0.009375f, pv[0][2], pv[0][2]);
    for (int i = 0; i < n; ++i)
        put(pv[i], 0.0f, 0.0f, pv[i][3], pv[i][2]);
    if (nExtend & 2)
        put(pv[n - 1], 0.21875f, 0.009375f, pv[n - 1][3], pv[n - 1][3]);
}

void _DrawPatchSpline(RoadRender&, const Vector* pv, int n, const BezierPatch& patch, float xoff, float xscale,
                      int flags)
{
    // The lateral position is turned into the patch's u, and the curve at that u runs from the
    // road's end to the closing row. The section's height is added to it, except that with bit 2
    // the last control point is left alone, because the caller has already put the closing row at
    // its final height. Lifting it again would leave a step at the junction's edge.
    for (int i = 0; i < n; ++i) {
        const Bezier b = patch.EvaluateU((pv[i][0] - xoff) * xscale);
        const VectorXYZ h(0.0f, pv[i][1], 0.0f);
        VectorXYZ P[4] = {b.c0.xyz() + h, b.c1.xyz() + h, b.c2.xyz() + h, b.c3.xyz()};
        if (!(flags & 2))
            P[3] = P[3] + h;
        // Bit 1 replaces the texture words by distances across the piece. Points at x = -4, -1 and
        // 4 get the pairs (0, 0), (0, 3) and (3, 8).
        if (flags & 1)
            // Across the piece from its first point; the first point has no
            // previous one and starts at 0.
            PutRecord(P, S16(pv[i][2]), S16(pv[i][3]), i == 0 ? 0.0f : pv[i - 1][0] - pv[0][0], pv[i][0] - pv[0][0]);
        else
            PutShaded(P, pv[i]);
    }
}

// Hands a closed batch to the strip renderer: clipped with its edge curves,
// or plain with its lateral extent.
static void Subdivide(RenderContext& rc, RoadRender& rr, bool clipped, const Bezier& centre, const Bezier& left,
                      const Bezier& right, float xl, float xr, float texscale)
{
    // The batch must be closed before it is cut up, and if closing fails nothing is drawn.
    if (!rr.Close())
        return;
    // The clipped form reads left and right and ignores xl and xr; the plain form does the
    // reverse. Callers may therefore fill the unused arguments with anything, as RoadSeg::Draw
    // does when it passes its centre line three times.
    const float tile = RoadTileLimit();
    if (clipped)
        RoadRender::RoadSplineSubdivide(rc, centre, left, right, texscale, tile);
    else
        RoadRender::RoadSplineSubdivide(rc, centre, xl, xr, texscale, tile, false, false);
}

void DrawKerbSpline(const RoadType& rt, const Vector* pv, int n, const Bezier& bezKerb, float xscale0, float xoff0,
                    float xscale1, float xoff1, bool, RenderContext& rc)
{
    if (n < 2)
        return;
    // A point at x is offset by x * xscale0 + xoff0 at the start of the kerb and by x * xscale1 +
    // xoff1 at its end. That lets one road's section change into the width of the other road on
    // the way round the corner.
    const float xl = pv[0][0], xr = pv[n - 1][0];
    const Bezier left = JunctionOffset(bezKerb, xl * xscale0 + xoff0, xl * xscale1 + xoff1);
    const Bezier right = JunctionOffset(bezKerb, xr * xscale0 + xoff0, xr * xscale1 + xoff1);
    const Cuboid box = BoxOf({&left, &right});
    if (box.TestCull(rc.world_cull))
        return;
    SelectRoadTexture(rt.ptex);
    RoadRender rr;
    if (!rr.Open(n))
        return;
    const Frame f(bezKerb);
    for (int i = 0; i < n; ++i) {
        VectorXYZ P[4];
        f.Junction(P, pv[i][0] * xscale0 + xoff0, pv[i][0] * xscale1 + xoff1, pv[i][1], true);
        PutShaded(P, pv[i]);
    }
    // The guiding curve is the pavement's edge nearest the carriageway. A left pavement from x =
    // -6 to -4 has it on the right, at -4, and a right pavement from 4 to 6 has it on the left, at
    // 4.
    const Bezier& centre = xl < 0.0f ? right : left;
    Subdivide(rc, rr, box.TestClip(rc.world_clip), centre, left, right, xl, xr, rt.fTexVScale);
}

// ---------------------------------------------------------------- segments

void RoadSeg::Draw(RenderContext& rc) const
{
    // The segment is skipped when the w parts of its two ends add up to more than 1: 0.6 and 0.5
    // skip it, 0.5 and 0.5 do not.
    if (bezier.c0[3] > 1.0f - bezier.c3[3])
        return;
    const RoadType& rt = *type;
    const float r = rt.Radius();
    // The AND keeps just the bits that the tests of all four control points share. A segment whose
    // points fail on different bits may still cross the view, so it is drawn.
    int all = ~0;
    for (int i = 0; i < 4; ++i)
        all &= rc.TestCull(VectorPos(bezier[i].xyz()), r);
    if (all)
        return;
    const float z0 = (rc.world_view * Vector(bezier.c0.xyz(), 1.0f))[2];
    const float z3 = (rc.world_view * Vector(bezier.c3.xyz(), 1.0f))[2];
    // The farther end decides whether the segment is drawn and the nearer end its detail. Ends at
    // depths 100 and 250 give the low section, 40 and 250 the full one, and 100 and 310 draw
    // nothing.
    if (std::max(z0, z3) > 300.0f)
        return;
    const bool low = std::min(z0, z3) > 64.0f;
    // The low-detail points are stored in the same array, straight after the full ones.
    const Vector* pv = low ? rt.vXSect + rt.iNumXSectPts : rt.vXSect;
    const int n = low ? rt.iNumXSectLowPts : rt.iNumXSectPts;
    if (n < 2)
        return;
    SelectRoadTexture(rt.ptex);
    RoadRender rr;
    if (!rr.Open(n))
        return;
    _DrawRoadSpline(rr, pv, n, bezier, low);
    bool clipped = false;
    for (int i = 0; i < 4 && !clipped; ++i)
        clipped = rc.TestClip(VectorPos(bezier[i].xyz()), r);
    // The extent is taken from the full section even when the low one was drawn, because
    // iRightEdge counts from the start of the full points.
    const float xl = rt.vXSect[0][0], xr = rt.vXSect[rt.iRightEdge][0];
    if (clipped)
        Subdivide(rc, rr, true, bezier, bezier.OffsetApprox(xl), bezier.OffsetApprox(xr), xl, xr, rt.fTexVScale);
    else
        Subdivide(rc, rr, false, bezier, bezier, bezier, xl, xr, rt.fTexVScale);
}

// ---------------------------------------------------------------- junctions


namespace {

// The full or low-detail cross section of a kind and its index fields.
struct XSect
{
    // The index fields count from pv, not from the start of vXSect. Pairing rt.iJunc with the low
    // section's pv, or the low index with the full points, would pick the wrong point.
    const Vector* pv;
    int n, junc, juncLeft, rightEdge;

    XSect(const RoadType& rt, bool low)
    {
        if (low) {
            pv = rt.vXSect + rt.iNumXSectPts;
            n = rt.iNumXSectLowPts;
            junc = rt.iJuncLow;
            juncLeft = rt.iJuncLeftLow;
            rightEdge = rt.iRightEdgeLow;
        } else {
            pv = rt.vXSect;
            n = rt.iNumXSectPts;
            junc = rt.iJunc;
            juncLeft = rt.iJuncLeft;
            rightEdge = rt.iRightEdge;
        }
    }
};

float Width(const RoadType& rt) { return rt.vXSect[rt.iRightEdge][0] - rt.vXSect[0][0]; }

// A road's end point at a junction and the unit direction out of it there.
VectorXYZ EndAt(const RoadSeg* rs, bool ends, VectorXYZ* dir)
{
    const Bezier& b = rs->bezier;
    VectorXYZ d = ends ? (b.c3 - b.c2).xyz() : (b.c0 - b.c1).xyz();
    d.Normalise();
    if (dir)
        *dir = d;
    return ends ? b.c3.xyz() : b.c0.xyz();
}

void UseRoadTexture(const RoadType& rt)
{
    // Mouths with crosswalks and mouths with road texture can follow each other in one junction,
    // so a projective set-up left by an earlier mouth is undone before a road batch. The flush
    // makes the VIF wait until the running microprogram has finished. Nothing is sent when the
    // mode is already off.
    SelectRoadTexture(rt.ptex);
    if (RoadRender::projective) {
        RoadRender::projective = 0;
        RoadRender::mtlNormal.Set(VS_DESCRIPTOR(RoadRender::vd), Vector(0, 0, 0, 0));
        therenderer.EndCommands();
        therenderer.Put(VIF_FLUSH);
    }
}

Texture& JunctionFill() { return TPage_Jctn_Fill(); }
Texture& JunctionCrosswalk() { return TPage_Jctn_Crosswalk(); }

void UseCrosswalk(const VectorXYZ& at, const VectorXYZ& along)
{
    // The inverse brings world positions into a frame that stands at the mouth's corner and looks
    // along the road. The stripes therefore line up with the road and keep their size whichever
    // way the mouth faces.
    const Matrix F = LookFromMatrix(VectorPos(at), VectorDir(along));
    const Matrix inv = F.Inverse();
    RoadRender::SetProjective(&JunctionFill(), &JunctionCrosswalk(), inv * matCrossWalk);
}

// The paved end piece of a road: a patch from the mouth rows to the closing
// row, drawn with the road's texture or a crosswalk.
void DrawEndPatch(RenderContext& rc, const RoadType& rt, const BezierPatch& patch, const Vector* pv, int n, float xl,
                  float xr, bool reverse, bool road, int roadflags, const Cuboid& box, const Bezier& centre,
                  const Bezier& left, const Bezier& right)
{
    // These map x to u from 0 to 1, backwards when reverse is set. With xl = -4 and xr = 4, x = 2
    // gives u = 0.75 forwards and 0.25 reversed. xl and xr must differ, since their difference is
    // the divisor.
    const float xoff = reverse ? xr : xl;
    const float xscale = (reverse ? -1.0f : 1.0f) / (xr - xl);
    // A crosswalk's texture is not selected here: the caller must have called UseCrosswalk just
    // before.
    if (road)
        UseRoadTexture(rt);
    RoadRender rr;
    if (!rr.Open(n))
        return;
    // A crosswalk takes distances across the piece and an unlifted closing row, whatever roadflags
    // says.
    _DrawPatchSpline(rr, pv, n, patch, xoff, xscale, road ? roadflags : 3);
    if (box.TestClip(rc.world_clip))
        Subdivide(rc, rr, true, centre, left, right, 0, 0, road ? rt.fTexVScale : 0.0f);
    else
        Subdivide(rc, rr, false, centre, centre, centre, xoff, xr, road ? rt.fTexVScale : 0.0f);
}

}  // namespace

void DrawJuncEndSpline(const RoadType& rt, const Bezier& bezLeft, const Bezier& bezRight, const Bezier& bezEnd,
                       float xe, float ye, bool flip, RenderContext& rc)
{
    // The full section is used at any distance; Junction::DrawMiddle passes no detail level.
    const XSect xs(rt, false);
    const int n = xs.junc - xs.juncLeft + 1;
    if (n < 2)
        return;
    const Vector* pv = xs.pv + xs.juncLeft;
    const float xl = pv[0][0], xr = pv[n - 1][0];
    {
        // The side curves start at offset xe on the junction's edge and reach the road's own edges
        // at its end. Left-hand x values are negated because that side faces the other way. With
        // xl = -4 and xr = 5 the offsets are 4 on bezLeft and 5 on bezRight, and flip exchanges
        // them.
        const Bezier beze = JunctionOffset(bezEnd, xe);
        const Bezier bezl = JunctionOffset(bezLeft, xe, flip ? xr : -xl);
        const Bezier bezr = JunctionOffset(bezRight, flip ? -xl : xr, xe);
        const Cuboid box = BoxOf({beze.c0.xyz(), beze.c3.xyz(), bezl.c3.xyz(), bezr.c0.xyz()});
        if (box.TestCull(rc.world_cull))
            return;
        // The closing row is raised to the junction edge's height here, which is why the patch is
        // drawn with bit 2 set.
        const Vector h(0.0f, ye, 0.0f, 0.0f);
        const BezierPatch patch = MouthPatch(bezl, bezr, Bezier(beze.c0 + h, beze.c1 + h, beze.c2 + h, beze.c3 + h), true);
        const bool road = rt.flags & 0x20;
        if (!road)
            UseCrosswalk(bezRight.c0.xyz(), (bezRight.c1 - bezRight.c0).xyz());
        DrawEndPatch(rc, rt, patch, pv, n, xl, xr, flip, road, 2, box, bezRight, bezl.Flip(), bezr);
    }
    // The pavement beyond the right edge, at the road's own height.
    const int m = xs.n - xs.rightEdge;
    if (m < 2)
        return;
    const Vector* pp = xs.pv + xs.rightEdge;
    const float xf = pp[0][0], xlast = pp[m - 1][0];
    const Bezier beze = JunctionOffset(bezEnd, xe);
    const Bezier bezl = JunctionOffset(bezLeft, xe, flip ? xf : -xlast);
    const Bezier bezr = JunctionOffset(bezRight, flip ? -xlast : xf, xe);
    const Cuboid box = BoxOf({beze.c0.xyz(), beze.c3.xyz(), bezl.c3.xyz(), bezr.c0.xyz()});
    if (box.TestCull(rc.world_cull))
        return;
    const BezierPatch patch = MouthPatch(bezl, bezr, beze, false);
    // The extent is passed with its ends exchanged, so that without flip u = 0 falls on xlast, the
    // offset given to bezl, and u = 1 on xf, the offset given to bezr.
    DrawEndPatch(rc, rt, patch, pp, m, xlast, xf, flip, true, 0, box, bezRight, bezl.Flip(), bezr);
}

void Junction::Draw(RenderContext& rc) const
{
    if (u8Flags & JUNCTION_FAKE)
        return;
    if (rc.TestCull(pos, radius))
        return;
    const float depth = (rc.world_view * Vector(pos, 1.0f))[2];
    if (depth > 300.0f)
        return;
    // Low detail needs the whole circle beyond 64. At depth 80 with radius 20 the near side is at
    // 60, so the full section is kept.
    const bool low = depth - radius > 64.0f;
    const int n = nRoadsegs;
    if (n == 1) {
        // A dead end: U-shaped curves round the end from the left half of
        // the cross section.
        const RoadSeg* r = roadsegs[0];
        const RoadType& rt = *r->type;
        const XSect xs(rt, low);
        VectorXYZ D;
        const VectorXYZ E = EndAt(r, Ends(r), &D);
        const VectorXYZ S(-D[2], 0.0f, D[0]);
        const int m = xs.n / 2 + 1;
        if (xs.n < 2)
            return;
        SelectRoadTexture(rt.ptex);
        RoadRender rr;
        if (!rr.Open(m))
            return;
        // The left half's x values are negative, so the handles point outwards along D. For x = -4
        // the ends lie 4 to either side of E, the handles reach 4 beyond it, and the middle of the
        // curve comes 3 beyond the road's end.
        for (int i = 0; i < m; ++i) {
            const float x = xs.pv[i][0];
            const VectorXYZ h(0.0f, xs.pv[i][1], 0.0f);
            VectorXYZ P[4];
            P[0] = E + h - S * x;
            P[1] = P[0] - D * x;
            P[3] = E + h + S * x;
            P[2] = P[3] - D * x;
            PutShaded(P, xs.pv[i]);
        }
        const float r2 = rt.vXSect[rt.iRightEdge][0];
        const Bezier centre = Plain(E - S * r2, E - S * r2 - D * r2, E + S * r2 - D * r2, E + S * r2);
        // The plain case closes the batch itself instead of going through Subdivide, because it
        // hands on `low` where Subdivide passes false.
        if (rc.TestClip(pos, radius))
            Subdivide(rc, rr, true, centre, centre.OffsetApprox(0.0f), centre.OffsetApprox(r2), 0, r2,
                      rt.fTexVScale);
        else if (rr.Close())
            RoadRender::RoadSplineSubdivide(rc, centre, 0.0f, r2, rt.fTexVScale, RoadTileLimit(), false, low);
        return;
    }
    if (n == 2) {
        // A join: the first road's edges carried onto the second's.
        const RoadType& rt0 = *roadsegs[0]->type;
        const RoadType& rt1 = *roadsegs[1]->type;
        // This pair maps the first road's edges onto the second's. With edges -4 and 4 on the
        // first and -5 and 7 on the second, the scale is 1.5 and the offset 1, so -4 goes to -5
        // and 4 to 7. The first road's width must not be zero.
        const float scale = Width(rt1) / Width(rt0);
        const float offset = rt1.vXSect[0][0] - rt0.vXSect[0][0] * scale;
        const XSect xs(rt0, low);
        const int m = xs.rightEdge + 1;
        if (m < 2)
            return;
        const bool s = Ends(roadsegs[0]);
        // Kerb 0 runs from road 1 to road 0 and kerb 1 the other way, so one of them is flipped to
        // make both run alike. They start at road 0 when it ends here, and at road 1 otherwise;
        // the choice of d0 and d1 below depends on this.
        const Bezier A = pbezCurbs[1 - s].Flip(), B = pbezCurbs[s];
        const float xl = xs.pv[0][0], xr = xs.pv[m - 1][0];
        const Bezier oa = JunctionOffset(A, xl, xl * scale + offset);
        const Bezier ob = JunctionOffset(B, xr, xr * scale + offset);
        const Cuboid box = BoxOf({&oa, &ob});
        if (box.TestCull(rc.world_cull))
            return;
        SelectRoadTexture(rt0.ptex);
        RoadRender rr;
        if (!rr.Open(m))
            return;
        const Frame fa(A), fb(B);
        for (int i = 0; i < m; ++i) {
            const float x = xs.pv[i][0];
            const float d0 = s ? x : x * scale + offset, d1 = s ? x * scale + offset : x;
            // The left half of the section is placed from A's ends and the right half from B's,
            // each with its own handle rates. The sideways directions and the handles themselves
            // are A's for both halves, so neighbouring curves keep a common direction across the
            // middle.
            const Frame& f = i < m / 2 ? fa : fb;
            const VectorXYZ h(0.0f, xs.pv[i][1], 0.0f);
            VectorXYZ P[4];
            P[0] = f.c0 + h + fa.N0 * d0;
            P[1] = P[0] + fa.h01 * std::max(1.0f + std::fabs(d0) * f.s1, 0.1f);
            P[3] = f.c3 + h + fa.N3 * d1;
            P[2] = P[3] + fa.h32 * std::max(1.0f + std::fabs(d1) * f.s2, 0.1f);
            PutShaded(P, xs.pv[i]);
        }
        Subdivide(rc, rr, box.TestClip(rc.world_clip), A, oa, ob, xl, xr, rt0.fTexVScale);
        return;
    }
    // Kerbs round every corner.
    for (int i = 0; i < n; ++i) {
        // Kerb 1 is the side facing away from the joining road. The through road drawn below
        // carries its own pavement there, so a kerb as well would cover the same ground twice.
        if (i == 1 && n == 3 && (u8Flags & JUNCTION_THROUGHROAD))
            continue;
        const RoadSeg* prev = roadsegs[(i + n - 1) % n];
        const RoadSeg* next = roadsegs[i];
        const RoadType& rt0 = *prev->type;
        const RoadType& rt1 = *next->type;
        const Bezier& K = pbezCurbs[i];
        const float r = std::max(rt0.Radius(), rt1.Radius());
        int all = ~0;
        for (int k = 0; k < 4; ++k)
            all &= rc.TestCull(VectorPos(K[k].xyz()), r);
        if (all)
            continue;
        const bool e0 = Ends(prev), e1 = Ends(next);
        // Each side's pavement band: its inner x (the kerb point's, negated
        // on the left) and its width.
        struct Band
        {
            bool right;
            float inner, width;
        };
        auto band = [](const RoadType& rt, bool right) {
            const float j = rt.vXSect[right ? rt.iJunc : rt.iJuncLeft][0];
            const float edge = rt.vXSect[right ? rt.iRightEdge : 0][0];
            return Band{right, right ? j : -j, std::fabs(edge - j)};
        };
        // The previous road shows its right side to this corner when it ends here, and the next
        // road when it starts here, hence the opposite tests.
        const Band b0 = band(rt0, e0), b1 = band(rt1, !e1);
        // A difference in bit 0x80 decides first, then one in bit 0x08, then the greater width,
        // with a tie going to the next road. GetHeightKerb chooses its section by the same rule;
        // the two must change together, or the drawn pavement and the ground under it would
        // differ.
        bool usePrev;
        if ((rt0.flags ^ rt1.flags) & 0x80)
            usePrev = rt0.flags & 0x80;
        else if ((rt0.flags ^ rt1.flags) & 0x08)
            usePrev = rt0.flags & 0x08;
        else
            usePrev = Width(rt0) > Width(rt1);
        const RoadType& rt = usePrev ? rt0 : rt1;
        const Band& own = usePrev ? b0 : b1;
        const Band& other = usePrev ? b1 : b0;
        // The chosen road's band is stretched onto the other's. With an inner edge of 4 and a
        // width of 2 against 5 and 3, the scale is 1.5 and the offset -1, so 4 goes to 5 and 6 to
        // 8. A band without width keeps scale 1 to avoid dividing by zero.
        const float scale = own.width > 0.0f ? other.width / own.width : 1.0f;
        const float offset = other.inner - own.inner * scale;
        const XSect xs(rt, low);
        const int first = own.right ? xs.junc : 0;
        const int last = own.right ? xs.rightEdge : xs.juncLeft;
        const Vector* pv = xs.pv + first;
        const int m = last - first + 1;
        // The chosen road keeps its own x at its end of the kerb, with scale 1 and offset 0, and
        // the stretched values apply at the other end. The kerb starts at the previous road.
        if (own.right) {
            if (usePrev)
                DrawKerbSpline(rt, pv, m, K, 1, 0, scale, offset, low, rc);
            else
                DrawKerbSpline(rt, pv, m, K, scale, offset, 1, 0, low, rc);
        } else {
            // A left section has negative x, so the kerb is flipped to face the other way and the
            // offset changes sign: with scale 1.5 and offset -1, x = -4 goes to -5. Flipping also
            // exchanges the ends, so the previous road's values now come second.
            if (usePrev)
                DrawKerbSpline(rt, pv, m, K.Flip(), scale, -offset, 1, 0, low, rc);
            else
                DrawKerbSpline(rt, pv, m, K.Flip(), 1, 0, scale, -offset, low, rc);
        }
    }
    if (!(u8Flags & JUNCTION_THROUGHROAD))
        return;
    // The through road.
    const RoadSeg* r0 = roadsegs[0];
    const RoadType& rt = *r0->type;
    const XSect xs(rt, low);
    const bool end = Ends(r0);
    SelectRoadTexture(rt.ptex);
    RoadRender rr;
    // The two spare curves are for the extensions that _DrawJuncSplineExtend can add.
    if (!rr.Open(xs.n + 2))
        return;
    Bezier curve;
    float xl, xr;
    if (n == 3) {
        // The curve is turned to run in road 0's own direction, so that the section's left and
        // right stay on their proper sides.
        curve = end ? pbezCurbs[1] : pbezCurbs[1].Flip();
        // The joining road lies on the left when road 0 ends here and on the right otherwise. The
        // section stops at the junction point on that side, where the mouth begins, and gets its
        // extra curve there; the far side keeps its pavement.
        if (end) {
            _DrawJuncSplineExtend(rr, xs.pv + xs.juncLeft, xs.n - xs.juncLeft, curve, low, 1);
        } else {
            _DrawJuncSplineExtend(rr, xs.pv, xs.junc + 1, curve, low, 2);
            if (!low && rt.iNumXSectPts - rt.iRightEdge >= 2)
                _DrawJuncSpline(rr, rt.vXSect + rt.iRightEdge, rt.iNumXSectPts - rt.iRightEdge, curve, low);
        }
        xl = rt.vXSect[0][0];
        xr = rt.vXSect[rt.iRightEdge][0];
    } else {
        curve = end ? ThroughCurve() : ThroughCurve().Flip();
        // Both sides have mouths, so just the carriageway is drawn, with an extra curve on either
        // side.
        _DrawJuncSplineExtend(rr, xs.pv + xs.juncLeft, xs.junc - xs.juncLeft + 1, curve, low, 3);
        xl = xs.pv[xs.juncLeft][0];
        xr = xs.pv[xs.junc][0];
        if (!low && rt.iNumXSectPts - rt.iRightEdge >= 2) {
            _DrawJuncSpline(rr, rt.vXSect + rt.iRightEdge, rt.iNumXSectPts - rt.iRightEdge, curve, low);
            xr = rt.vXSect[rt.iNumXSectPts - 1][0];
        }
    }
    bool clipped = false;
    for (int k = 0; k < 4 && !clipped; ++k)
        clipped = rc.TestClip(VectorPos(curve[k].xyz()), rt.Radius());
    Subdivide(rc, rr, clipped, curve, curve.OffsetApprox(xl), curve.OffsetApprox(xr), xl, xr, rt.fTexVScale);
}

void Junction::DrawMiddle(RenderContext& rc) const
{
    const int n = nRoadsegs;
    // Dead ends and joins are drawn completely by Junction::Draw and have no middle.
    if (n < 3)
        return;
    // This limit protects the arrays of 16 below, so it must be raised together with them.
    if (n > 16) {
        if (!g_bigJunctionReported)
            printf("Roads: a junction of %d roads has no middle drawn (16 at most)\n", n);
        g_bigJunctionReported = true;
        return;
    }
    // The junction's texture frame: its fills repeat from its own centre.
    const Vector t = matJunc.x * -pos[0] + matJunc.y * -pos[1] + matJunc.z * -pos[2] + matJunc.w;
    // The offset row is matJunc applied to -pos, so the junction's centre lands on matJunc.w
    // wherever it stands in the world. Just this one row is sent; the rows before it must already
    // hold matJunc's axes.
    therenderer.BeginCommands();
    therenderer.SetGlobals(MC2_TEXMATRIX0 + 3, 1, reinterpret_cast<const u64*>(&t));

    const RoadType& rt0 = *roadsegs[0]->type;
    const bool r0ends = Ends(roadsegs[0]);
    if (u8Flags & JUNCTION_THROUGHROAD) {
        const Vector& pj = rt0.vXSect[rt0.iJunc];
        const Vector& pl = rt0.vXSect[rt0.iJuncLeft];
        if (n == 3) {
            // This is the through road's edge on the joining road's side, with a left edge
            // negated: a left point at x = -4 gives xe = 4. Junction::GetHeight picks the same
            // edge through EdgePoint, so a change here needs one there.
            const float xe = r0ends ? -pl[0] : pj[0], ye = r0ends ? pl[1] : pj[1];
            DrawJuncEndSpline(*roadsegs[2]->type, pbezCurbs[2], pbezCurbs[0], pbezCurbs[1].Flip(), xe, ye,
                              !Ends(roadsegs[2]), rc);
        } else {
            const Bezier T = ThroughCurve();
            // Slots 1 and 3 lie on opposite sides of the through road, so they take opposite
            // edges, and slot 3 sees the curve flipped.
            const float x1 = r0ends ? pj[0] : -pl[0], y1 = r0ends ? pj[1] : pl[1];
            const float x3 = r0ends ? -pl[0] : pj[0], y3 = r0ends ? pl[1] : pj[1];
            DrawJuncEndSpline(*roadsegs[1]->type, pbezCurbs[1], pbezCurbs[2], T, x1, y1, !Ends(roadsegs[1]), rc);
            DrawJuncEndSpline(*roadsegs[3]->type, pbezCurbs[3], pbezCurbs[0], T.Flip(), x3, y3, !Ends(roadsegs[3]), rc);
        }
        return;
    }
    // Road 0's junction point sets the height of the whole middle, as it does in OrdinaryJunction.
    const VectorXYZ h(0.0f, rt0.vXSect[rt0.iJunc][1], 0.0f);
    Bezier F[16], S[16];
    // Each kerb is moved to the carriageway edges of its two roads and cut in half. The halves
    // next to a road bound its mouth, S[i] on one side and F[i + 1] on the other, and the cut
    // points become the corners of the middle.
    for (int g = 0; g < n; ++g) {
        const RoadSeg* prev = roadsegs[(g + n - 1) % n];
        const RoadSeg* next = roadsegs[g];
        const RoadType& a = *prev->type;
        const RoadType& b = *next->type;
        const float d0 = Ends(prev) ? a.vXSect[a.iJunc][0] : -a.vXSect[a.iJuncLeft][0];
        const float d1 = Ends(next) ? -b.vXSect[b.iJuncLeft][0] : b.vXSect[b.iJunc][0];
        JunctionOffset(pbezCurbs[g], d0, d1).Split(F[g], S[g]);
    }
    VectorPos corner[16];
    // The corners are filled in a loop of their own because the mouth loop may skip a culled road,
    // while the middle still needs its corner.
    for (int i = 0; i < n; ++i) {
        const int g1 = (i + 1) % n;
        corner[i] = VectorPos(F[g1].c3.xyz() + h);
    }
    for (int i = 0; i < n; ++i) {
        const int g1 = (i + 1) % n;
        const RoadSeg* seg = roadsegs[i];
        const RoadType& rt = *seg->type;
        const VectorXYZ a = S[i].c3.xyz(), b = F[g1].c0.xyz();
        const VectorXYZ p = S[i].c0.xyz() + h, q = corner[i];
        const Cuboid box = BoxOf({a, b, p, q});
        if (box.TestCull(rc.world_cull))
            continue;
        const int m = rt.iJunc - rt.iJuncLeft + 1;
        if (m < 2)
            continue;
        // The patch runs from the road's end, a to b, to the middle's edge, p to q. Both rows are
        // straight and divided into thirds. The kerb halves form its sides, so it meets the kerbs
        // along their curves.
        const VectorXYZ row0[4] = {a, (a * 2.0f + b) * (1.0f / 3.0f), (a + b * 2.0f) * (1.0f / 3.0f), b};
        const VectorXYZ row3[4] = {p, (p * 2.0f + q) * (1.0f / 3.0f), (p + q * 2.0f) * (1.0f / 3.0f), q};
        // The inner points of the second row follow the side handles, and those of the third lie
        // halfway between the second row and the last, which eases the surface into the straight
        // edge.
        const VectorXYZ A = row0[1] + (S[i].c2.xyz() - a), B = row0[2] + (F[g1].c1.xyz() - b);
        const VectorXYZ rows[16] = {row0[0], row0[1], row0[2], row0[3], S[i].c2.xyz(), A, B, F[g1].c1.xyz(),
                                    S[i].c1.xyz(), (A + row3[1]) * 0.5f, (B + row3[2]) * 0.5f, F[g1].c2.xyz(),
                                    row3[0], row3[1], row3[2], row3[3]};
        BezierPatch patch;
        for (int k = 0; k < 16; ++k)
            patch[k] = Vector(rows[k], 0.0f);
        const Vector* pv = rt.vXSect + rt.iJuncLeft;
        const float xl = pv[0][0], xr = pv[m - 1][0];
        const bool road = rt.flags & 0x20;
        if (!road)
            UseCrosswalk(b, F[g1].c1.xyz() - b);
        const Bezier edge = road ? Plain(a, S[i].c2.xyz(), S[i].c1.xyz(), p) : Plain(b, F[g1].c1.xyz(), F[g1].c2.xyz(), q);
        // Bit 2 is set because p and q already include the middle's height.
        DrawEndPatch(rc, rt, patch, pv, m, xl, xr, !Ends(seg), road, 2, box, F[g1], edge, F[g1]);
    }
    // The fill is selected again because the mouths may have left a road texture or a crosswalk in
    // place.
    SelectRoadTexture(&JunctionFill());
    RoadRender::DrawJunctionMiddle(rc, corner, n);
}
