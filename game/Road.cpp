// Road network records: boxes and traversal.
#include "game/Road.h"

#include <algorithm>
#include <cmath>

// Both sides count because the section need not be symmetric: edges at x = -6 and x = 8 give 8, so
// a band of this half-width around the centre line covers the wider side too.
float RoadType::Radius() const
{
    return std::max(vXSect[iRightEdge][0], -vXSect[0][0]);
}

namespace {

// Starts inverted, with min above max, so the first point added sets both corners. A box that gets
// no point stays inverted.
Cuboid EmptyBox()
{
    return Cuboid(VectorPos(1e38f, 1e38f, 1e38f), VectorPos(-1e38f, -1e38f, -1e38f));
}

// The horizontal normal of a road direction t: unit(t.z, 0, -t.x).
VectorDir Across(const VectorDir& t)
{
    // The direction's y is dropped, so slopes do not tilt the result. For t = (0, 0, 1) the normal
    // is (1, 0, 0). The direction needs some horizontal length to normalise.
    return Normalise(VectorDir(t[2], 0.0f, -t[0]));
}

}  // namespace

Cuboid RoadSeg::GetBox() const
{
    Cuboid box = EmptyBox();
    // A Bezier curve stays inside the hull of its control points, so boxing the four points covers
    // the curve without evaluating it. The result may be larger than the road.
    for (int i = 0; i < 4; i++)
        box += VectorPos(bezier[i].v);
    const float r = type->Radius();
    box.min = box.min - VectorDir(r, r, r);
    box.max = box.max + VectorDir(r, r, r);
    return box;
}

const RoadSeg* RoadSeg::Next(bool& forward) const
{
    const Junction* j = jtn[forward ? 1 : 0];
    if (j == nullptr)
        return nullptr;
    for (int k = 0; k < j->nRoadsegs; k++) {
        const RoadSeg* rs = j->roadsegs[k];
        // Only the road id is compared, so the first other segment in slot order with the same id
        // wins, even if its road kind differs.
        if (rs == nullptr || rs == this || rs->id != id)
            continue;
        // Written only on success, and after `forward` has already chosen the junction above.
        // Feeding the result and `forward` back in walks the road segment by segment.
        forward = rs->jtn[0] == j;
        return rs;
    }
    return nullptr;
}

// A linear search that returns the first match. A null rs matches the first empty slot, so callers
// should pass a real segment.
int Junction::Slot(const RoadSeg* rs) const
{
    for (int k = 0; k < nRoadsegs; k++)
        if (roadsegs[k] == rs)
            return k;
    return -1;
}

const RoadSeg* Junction::Next(const RoadSeg* rs) const
{
    const int k = Slot(rs);
    if (k < 0)
        return nullptr;
    // The modulo cannot divide by zero: a slot was found, so nRoadsegs is at least 1.
    const RoadSeg* n = roadsegs[(k + 1) % nRoadsegs];
    return n != nullptr ? n : rs;
}

const RoadSeg* Junction::Prev(const RoadSeg* rs) const
{
    const int k = Slot(rs);
    if (k < 0)
        return nullptr;
    // Adding nRoadsegs before subtracting keeps the index from going negative: slot 0 of 4 becomes
    // (0 + 4 - 1) % 4 = 3.
    const RoadSeg* n = roadsegs[(k + nRoadsegs - 1) % nRoadsegs];
    return n != nullptr ? n : rs;
}

int GetGeneralSignalCommand(unsigned short flags, unsigned short timeoffset, int time)
{
    const int T = time + int(timeoffset);
    const bool first = (flags & SIGNAL_FIRSTGROUP) != 0;
    switch (flags & JUNCTION_SIGNALMASK) {
    case 0: {
        // Four phases of 480 ticks; the quotient truncates toward zero.
        const int phase = (T / 480) & 3;
        // The cycle is 1920 ticks and the second group runs the same sequence two phases later. At
        // T = 1000 the phase is 2, so the first group gets 12 and the second 13.
        if (first)
            return phase == 0 ? 13 : phase == 1 ? 14 : 12;
        return phase == 2 ? 13 : phase == 3 ? 14 : 12;
    }
    case 1:
        return 1;
    case 2: {
        // Each group's half of 2400 ticks: green, then two warning stages.
        const int r = T % 2400;
        // Shifting the second group by 1200 lets both share one set of thresholds. At T = 2200 the
        // first group has s = 2200 and gets 12, while the second has s = 1000 and gets 4.
        const int s = first ? r : r - 1200;
        if (s < 0 || s >= 1200)
            return 12;
        return s <= 900 ? 1 : s <= 1050 ? 4 : 8;
    }
    default:
        return first ? 1 : 15;
    }
}

int Junction::GetSignalCommand(const RoadSeg& rs, int time) const
{
    const int k = Slot(&rs);
    if (k < 0)
        return 0;
    const bool first = nRoadsegs == 3 ? k < 2 : (k & 1) == 0;
    // SIGNAL_FIRSTGROUP lies above the eight bits of u8Flags, so adding it cannot disturb the
    // signal kind in the low bits.
    return GetGeneralSignalCommand(u16(u8Flags | (first ? SIGNAL_FIRSTGROUP : 0)), u16TimeOffset, time);
}

Cuboid Junction::GetBox() const
{
    // The widest road's half-width makes a cube around the centre. The loop below then extends the
    // box to both edges of each road's mouth, which may lie further out.
    float R = 0.0f;
    for (int k = 0; k < nRoadsegs; k++)
        R = std::max(R, roadsegs[k]->type->Radius());
    Cuboid box = EmptyBox();
    box += pos - VectorDir(R, R, R);
    box += pos + VectorDir(R, R, R);
    for (int k = 0; k < nRoadsegs; k++) {
        const RoadSeg* rs = roadsegs[k];
        const Bezier& b = rs->bezier;
        // The mouth's curve parameter depends on which end meets this junction. With c3.w = 0.2, a
        // road that ends here has its mouth at t = 0.8.
        const float t = rs->jtn[0] == this ? b.c0[3] : 1.0f - b.c3[3];
        VectorDir tangent;
        const VectorPos p(b.EvaluateWithTangent(t, tangent).v);
        const VectorDir side = Across(Normalise(tangent)) * rs->type->Radius();
        box += p + side;
        box += p - side;
    }
    return box;
}

Cuboid GroundPatch::GetBox() const
{
    // As with a curve, a Bezier patch lies within the hull of its control points, so no surface
    // point needs evaluating.
    Cuboid box = EmptyBox();
    for (const Vector& p : patch.p)
        box += VectorPos(p.v);
    return box;
}

// ---------------------------------------------------------------------------
// Road geometry

namespace {

// Height is ignored on purpose: a purely vertical handle gives no horizontal direction, so it
// counts as zero here.
bool FlatZero(const Vector& d) { return d[0] == 0.0f && d[2] == 0.0f; }

// The direction out of end `e` (0: c0 toward c1, 3: c3 toward c2).  Where the
// handle has no horizontal length the direction is taken toward the next
// distinct control point, so an end always has a normal.
Vector EndDirection(const Bezier& b, int e)
{
    // End 0 tries c1, c2, c3 in turn and end 3 tries c2, c1, c0. The result always points into the
    // curve and is not normalised.
    const int step = e == 0 ? 1 : -1;
    Vector d = b[e + step] - b[e];
    for (int i = e + 2 * step; FlatZero(d) && i >= 0 && i <= 3; i += step)
        d = b[i] - b[e];
    return d;
}

// EndDirection points forward at the start but backward at the end, which is why EndNormal negates
// it. A positive offset then falls on the same side of travel at both ends.
VectorDir StartNormal(const Bezier& b) { return Across(VectorDir(EndDirection(b, 0).v)); }
// n(c3 - c2), that is (c2 - c3) × (0, 1, 0) normalised.
VectorDir EndNormal(const Bezier& b) { return Across(VectorDir((-EndDirection(b, 3)).v)); }

// The zero w keeps an offset from changing the data packed in a control point's w word.
Vector Lift(const VectorXYZ& d) { return Vector(d, 0.0f); }

Bezier OffsetWithStep(const Bezier& b, float d, float dy)
{
    VectorDir n1, n2;
    const Vector p1 = b.EvaluateWithNormal(vp1_3, n1);
    const Vector p2 = b.EvaluateWithNormal(vp2_3, n2);
    const Vector down(0.0f, dy, 0.0f, 0.0f);
    const Vector e0 = b.c0 + down + Lift(StartNormal(b) * d);
    const Vector e3 = b.c3 + down + Lift(EndNormal(b) * d);
    const VectorXYZ q1 = p1.xyz() + n1 * d;
    const VectorXYZ q2 = p2.xyz() + n2 * d;
    const float l1 = (q1 - e0.xyz()).Length();
    const float l2 = (q2 - e3.xyz()).Length();
    // The handle scale is relative to the measured distance: with l1 = 10 and c1.w = 0.1 the
    // factor is 1 and the handle keeps its length. On the outside of a bend l1 grows and the
    // handle with it.
    return Bezier(e0, e0 + (b.c1 - b.c0) * (l1 * b.c1[3]), e3 + (b.c2 - b.c3) * (l2 * b.c2[3]), e3);
}

}  // namespace

Bezier RoadSegOffset(const Bezier& b, float d)
{
    return OffsetWithStep(b, d, 0.0f);
}

Bezier RoadSegOffset(const Bezier& b, Vector v)
{
    // A pure drop keeps the curve's exact shape, so it bypasses the handle rescaling, which would
    // depend on c1.w and c2.w.
    if (v[0] == 0.0f) {
        const Vector down(0.0f, v[1], 0.0f, 0.0f);
        return Bezier(b.c0 + down, b.c1 + down, b.c2 + down, b.c3 + down);
    }
    return OffsetWithStep(b, v[0], v[1]);
}

Bezier JunctionOffset(const Bezier& b, float d0, float d1)
{
    const Vector e0 = b.c0 + Lift(StartNormal(b) * d0);
    const Vector e3 = b.c3 + Lift(EndNormal(b) * d1);
    // The distance is taken without its sign, so the rate alone decides between growing and
    // shrinking. With c1.w = -0.25, moving by 2 halves the handle; moving by 6 would give -0.5,
    // which is held at 0 so the handle collapses onto its end.
    const float k0 = std::max(0.0f, 1.0f + b.c1[3] * std::fabs(d0));
    const float k1 = std::max(0.0f, 1.0f + b.c2[3] * std::fabs(d1));
    return Bezier(e0, e0 + (b.c1 - b.c0) * k0, e3 + (b.c2 - b.c3) * k1, e3);
}

Bezier JunctionOffset(const Bezier& b, float d)
{
    return JunctionOffset(b, d, d);
}

// Slots 0 and 2 must both hold a segment; neither is checked.
Bezier Junction::ThroughCurve() const
{
    auto mouth = [this](const RoadSeg* rs, VectorDir& inward) {
        const Bezier& b = rs->bezier;
        const bool ends = Ends(rs);
        VectorDir tan;
        const Vector p = b.EvaluateWithTangent(ends ? 1.0f - b.c3[3] : b.c0[3], tan);
        // The tangent follows the road's own direction, which already points into the junction for
        // a road that ends here and away from it for one that starts here.
        inward = Normalise(ends ? tan : VectorDir(-tan));
        return p;
    };
    VectorDir in0, in2;
    const Vector e0 = mouth(roadsegs[0], in0), e2 = mouth(roadsegs[2], in2);
    const float third = Length(VectorXYZ((e2 - e0).xyz())) / 3.0f;
    // The w words are cleared, so JunctionOffset sees a rate of 0 and leaves the handle lengths
    // alone. A sideways RoadSegOffset would multiply the handles by 0 instead.
    return Bezier(Vector(e0.xyz(), 0.0f), Vector(VectorXYZ(e0.xyz() + in0 * third), 0.0f),
                  Vector(VectorXYZ(e2.xyz() + in2 * third), 0.0f), Vector(e2.xyz(), 0.0f));
}

BezierPatch MouthPatch(const Bezier& a, const Bezier& b, const Bezier& edge, bool lean)
{
    // Sideways, unit-free: (x, y, z) to (z, 0, -x).
    auto across = [](const Vector& v) { return Vector(v[2], 0.0f, -v[0], 0.0f); };
    BezierPatch p;
    p[0] = a.c3;
    p[1] = (a.c3 * 2.0f + b.c0) * (1.0f / 3.0f);
    p[2] = (a.c3 + b.c0 * 2.0f) * (1.0f / 3.0f);
    p[3] = b.c0;
    p[4] = a.c2;
    p[5] = p[1] + (a.c2 - a.c3);
    p[6] = p[2] + (b.c1 - b.c0);
    p[7] = b.c1;
    for (int i = 0; i < 4; i++)
        p[12 + i] = edge[i];
    // Must follow rows 1 and 3, which the inner points of row 2 average. Without lean, each side
    // column repeats curve a or b where the edge meets its far end. The two differences are taken
    // in opposite order, so the outer points shift in opposite sideways directions.
    p[8] = lean ? a.c1 + across(a.c1 - edge.c0) * 0.2f : a.c1;
    p[9] = (p[5] + p[13]) * 0.5f;
    p[10] = (p[6] + p[14]) * 0.5f;
    p[11] = lean ? b.c2 + across(edge.c3 - b.c2) * 0.2f : b.c2;
    return p;
}

Bezier RoadSeg::Offset(float d) const
{
    return RoadSegOffset(bezier, d);
}

float RoadType::CrossSectHeight(float x) const
{
    x = std::clamp(x, vXSect[0][0], vXSect[iRightEdge][0]);
    int i = 0;
    // Stopping at the second-last point keeps vXSect[i + 1] readable. Points sharing an x are
    // stepped past, so at a vertical face the height comes from its outer point.
    while (i + 2 < iNumXSectPts && vXSect[i + 1][0] <= x)
        i++;
    const Vector& p = vXSect[i];
    const Vector& q = vXSect[i + 1];
    // A face at the very end of the section: its outer point.
    if (q[0] == p[0])
        return q[1];
    // Linear between the two points: from (2, 0) to (4, -0.2), x = 3 gives -0.1.
    return p[1] + (q[1] - p[1]) * (x - p[0]) / (q[0] - p[0]);
}

VECTOR* GetXSect(float u, const VECTOR* v0, int n)
{
    // Starts in the middle and walks whichever way u lies. For x values -6, -4, 4, 6 and u = -5 it
    // steps from index 2 down to 0. Below the first point it returns the first, and from the last
    // point on it returns the last, which starts no segment.
    int i = n / 2;
    if (v0[i].x <= u) {
        while (i + 1 < n && v0[i + 1].x <= u)
            i++;
    } else {
        while (i > 0 && v0[i].x > u)
            i--;
    }
    return const_cast<VECTOR*>(v0 + i);
}

VECTOR* GetXSect(float u, const VECTOR* v0, int n, float* pwall, float y, const VECTOR* v, bool dir)
{
    // *pwall is both input and output: the old lateral position must be read before it is reset to
    // 0.
    const float u0 = *pwall;
    const int last = n - 1;
    int i = int(v - v0);
    // The segment of the old position, searched only in the given direction.
    if (dir) {
        // The strict comparisons matter when the old position lies exactly on a point, as after
        // being stopped at a kerb: the search stays on the near side, so the face is still ahead
        // and is tested again.
        if (u0 > v0[last].x)
            i = last;
        else
            while (i < last && v0[i + 1].x < u0)
                i++;
    } else {
        if (u0 < v0[0].x)
            i = 0;
        else
            while (i > 0 && v0[i].x > u0)
                i--;
    }
    *pwall = 0.0f;
    VECTOR* const base = const_cast<VECTOR*>(v0);

    if (u0 < u) {
        if (i >= last || u < v0[i + 1].x)
            return base + i;
        // The rise is measured from the start of the first segment, not face by face, so a climb
        // spread over several points adds up. Since y points down, a positive rise means higher
        // ground.
        const float h0 = v0[i].y;
        for (; i < last && v0[i].x <= u; i++) {
            const VECTOR& p = v0[i];
            const VECTOR& q = v0[i + 1];
            const float rise = h0 - q.y;
            // With h0 = 0, a face 0.05 wide reaching y = -0.15 rises 0.15, above the limit and
            // above twice its width, so it blocks if its top is also above y. With its foot at 4
            // and u = 4.3 the push-back is -0.3.
            if (rise > KERB_WALL_RISE && 2.0f * (q.x - p.x) < rise && q.y < y) {
                *pwall = p.x - u;
                return base + std::max(i - 1, 0);
            }
            if (u < q.x)
                return base + i;
        }
        return base + last;
    }

    if (u >= v0[i].x)
        return base + i;
    // The last point starts no segment, so step back one to keep v0[i + 1] readable below.
    if (i >= last)
        i = last - 1;
    // Moving left, the near side of a segment is its right-hand point, so the height comes from
    // there and the roles of p and q swap. The push-back is then positive.
    const float h0 = v0[i + 1].y;
    for (; i >= 0; i--) {
        const VECTOR& p = v0[i];
        const VECTOR& q = v0[i + 1];
        if (!(q.x > u))
            break;
        const float rise = h0 - p.y;
        if (rise > KERB_WALL_RISE && 2.0f * (q.x - p.x) < rise && p.y < y) {
            *pwall = q.x - u;
            return base + i + 1;
        }
        if (p.x <= u)
            return base + i;
    }
    return base;
}

namespace {

// The turn a -> b -> c in x-z: positive turning from +x toward -z.
float Turn(const Vector& a, const Vector& b, const Vector& c)
{
    // Twice the signed area of the triangle; zero when the points are in line or two coincide.
    return (b[2] - a[2]) * (c[0] - b[0]) - (b[0] - a[0]) * (c[2] - b[2]);
}

struct HullEdge
{
    // The order of a and b matters: swapping them flips the sign of the distance.
    u8 a, b;
    bool positive;   // the inside is where the signed distance is positive
    bool closed;     // a point exactly r outside still passes
};

struct HullRow
{
    // Rows with three edges leave the last entry zeroed, and count keeps the loop from reading it.
    u8 count;
    HullEdge edges[4];
};

// Row r - 1 of the turn table: the edges bounding the control polygon's hull.
constexpr HullRow kHullRows[8] = {
    {4, {{0, 1, true, false}, {1, 2, true, false}, {2, 3, true, false}, {0, 3, false, false}}},
    {3, {{0, 1, true, true}, {1, 3, true, true}, {0, 3, false, false}}},
    {4, {{0, 1, true, true}, {1, 3, true, true}, {0, 2, false, false}, {2, 3, false, false}}},
    {3, {{0, 3, true, false}, {0, 2, false, false}, {2, 3, false, false}}},
    {4, {{0, 3, true, false}, {0, 1, false, false}, {1, 2, false, false}, {2, 3, false, false}}},
    {3, {{0, 3, true, false}, {0, 1, false, true}, {1, 3, false, true}}},
    {4, {{0, 2, true, false}, {2, 3, true, false}, {0, 1, false, true}, {1, 3, false, true}}},
    {3, {{0, 2, true, false}, {2, 3, true, false}, {0, 3, false, false}}},
};

float DotXZ(const Vector& a, const Vector& b) { return a[0] * b[0] + a[2] * b[2]; }

}  // namespace

// Zero turns fall through to the later rows: a straight curve ends at row 8, whose edges then
// bound a strip reaching r to either side.
int ConvexHullRow(const Bezier& b)
{
    const float t1 = Turn(b.c0, b.c1, b.c2);
    const float t2 = Turn(b.c1, b.c2, b.c3);
    if (t1 > 0.0f) {
        if (t2 > 0.0f)
            return 1;
        if (Turn(b.c0, b.c1, b.c3) > 0.0f)
            return Turn(b.c0, b.c2, b.c3) > 0.0f ? 2 : 3;
        return 4;
    }
    if (t2 < 0.0f)
        return 5;
    if (Turn(b.c0, b.c1, b.c3) < 0.0f)
        return Turn(b.c0, b.c2, b.c3) < 0.0f ? 6 : 7;
    return 8;
}

bool ConvexHullCheck(const Bezier& b, VectorXZ p, float r)
{
    const Vector pt(p[0], 0.0f, p[2], 0.0f);
    float minx = b.c0[0], maxx = b.c0[0], minz = b.c0[2], maxz = b.c0[2];
    for (int i = 1; i < 4; i++) {
        minx = std::min(minx, b[i][0]);
        maxx = std::max(maxx, b[i][0]);
        minz = std::min(minz, b[i][2]);
        maxz = std::max(maxz, b[i][2]);
    }
    if (pt[0] < minx - r || pt[0] > maxx + r || pt[2] < minz - r || pt[2] > maxz + r)
        return false;

    const Vector f0 = pt - b.c0, f3 = pt - b.c3;
    // Only the nearer end is tested, since on a strongly bent curve a point can be behind the far
    // end and still close to the curve.
    if (DotXZ(f0, f0) < DotXZ(f3, f3)) {
        if (DotXZ(f0, EndDirection(b, 0)) < 0.0f)
            return false;
    } else if (DotXZ(f3, EndDirection(b, 3)) < 0.0f) {
        return false;
    }

    const HullRow& row = kHullRows[ConvexHullRow(b) - 1];
    for (int k = 0; k < row.count; k++) {
        const HullEdge& edge = row.edges[k];
        const Vector& a = b[edge.a];
        const float ex = b[edge.b][0] - a[0], ez = b[edge.b][2] - a[2];
        const float len = std::sqrt(ex * ex + ez * ez);
        // Two control points on one spot bound nothing.
        if (len == 0.0f)
            continue;
        // This equals Turn(a, b, pt) divided by the edge length, so its sign agrees with the turns
        // that chose the row. For an edge from (0, 0) to (0, 10) in x-z, the point (3, 5) gives s
        // = 3.
        const float s = ((pt[0] - a[0]) * ez - ex * (pt[2] - a[2])) / len;
        const bool pass = edge.positive ? (edge.closed ? s >= -r : s > -r) : (edge.closed ? s <= r : s < r);
        if (!pass)
            return false;
    }
    return true;
}
