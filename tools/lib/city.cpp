// City writer.  Standard headers come before the game's, whose common header
// renames the C library's heap and printing functions for game code.
#include <algorithm>
#include <ee/libm.h>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/lib/city.h"

namespace tools {

namespace {

// Applies to the full and the low cross section separately. CheckCity refuses a road kind with
// more points than this in either, so the u8 point counts WriteLayout stores cannot wrap.
constexpr int kMaxCrossSection = 52;
// A cell is 256 units wide, so the levels are 256, 128, 64 and 32 units across. An item that
// reaches the last level stays there however small it is.
constexpr int kMaxDepth = 3;   // quad levels below the root
// How far a ground patch's bounding sphere reaches past its corners.
constexpr float kPatchReach = 0.01f;

// The file being laid out.
class Bytes
{
public:
    // Pads with zeros up to the next multiple of a and returns the new end: at 20 bytes, Align(16)
    // returns 32, and at 32 it adds nothing. Growing b can move its storage, so pointers from At
    // do not survive this, Reserve or Put.
    u32 Align(u32 a = 16)
    {
        b.resize((b.size() + a - 1) / a * a, 0);
        return Here();
    }
    // Makes zeroed room whose contents are known only later, such as headers and offset tables,
    // and returns its offset. What is not filled in afterwards stays zero in the file.
    u32 Reserve(size_t n)
    {
        const u32 at = Here();
        b.resize(b.size() + n, 0);
        return at;
    }
    u32 Put(const void* p, size_t n)
    {
        const u32 at = Here();
        b.insert(b.end(), (const u8*)p, (const u8*)p + n);
        return at;
    }
    // The pointer is good only until b next grows. Callers therefore keep offsets and ask again
    // after each Put, Align or Reserve.
    template <class T>
    T* At(u32 off)
    {
        return reinterpret_cast<T*>(b.data() + off);
    }
    void Set32(u32 at, u32 v) { std::memcpy(b.data() + at, &v, 4); }
    u32 Here() const { return u32(b.size()); }

    std::vector<u8> b;
};

std::string N(long v)
{
    return std::to_string(v);
}

// Drops the fourth lane, which in the curves' control points holds a data word and must not enter
// a distance or a box.
VectorPos XYZ(const Vector& v)
{
    return VectorPos(v[0], v[1], v[2]);
}

float Dist(VectorPos a, VectorPos b)
{
    return Length(VectorXYZ(a - b));
}

// The horizontal unit vector at right angles to t, whose height is ignored: a road running along
// (0, 0, 1) gets (1, 0, 0). t needs some horizontal length, or there is nothing to normalise.
VectorDir Across(VectorDir t)
{
    return Normalise(VectorDir(t[2], 0.0f, -t[0]));
}

// The farthest reach of the road from its centre line, left or right: a first point at x = -6 and
// a right edge at x = 4 give 6. It needs a non-empty full set and a valid iRightEdge, which
// CheckCity ensures.
float RoadRadius(const CityRoadType& rt)
{
    return std::max(rt.full[rt.iRightEdge].v[0], -rt.full[0].v[0]);
}

// Ordered by z and then x, so a map of cells is walked row by row. That order decides how the cell
// records follow one another in the output.
struct CellKey
{
    int x, z;
    bool operator<(const CellKey& o) const { return z != o.z ? z < o.z : x < o.x; }
};

CellKey CellAt(VectorPos p)
{
    return {CellOf(p[0]), CellOf(p[2])};
}

// A segment's centre line with its data words, and where it meets its
// junctions.
struct SegGeo
{
    // The fourth lanes carry data: c0 the parameter at the start junction's edge, c3 the parameter
    // left over past the end junction's edge, c1 and c2 the handle scales.
    Bezier b;
    float tEnd[2];   // parameter at the start junction's edge and at the end one's
};

// Finds by bisection the parameter at which the curve crosses the junction's circle, seen from
// above. Only the half of the curve next to the junction is searched, and a single crossing there
// is assumed. A straight segment 100 long with radius 10 gives 0.1 at its start and 0.9 at its
// end. A circle that covers the whole half gives 0.5.
float EdgeParam(const Bezier& b, VectorPos centre, float radius, bool fromStart)
{
    // Without a radius nothing is cut off, so the road runs the full 0 to 1.
    if (radius <= 0.0f)
        return fromStart ? 0.0f : 1.0f;
    float lo = fromStart ? 0.0f : 0.5f, hi = fromStart ? 0.5f : 1.0f;
    // Forty halvings of an interval of 0.5 go past what a float can resolve, so the loop needs no
    // tolerance test.
    for (int i = 0; i < 40; i++) {
        const float mid = 0.5f * (lo + hi);
        const VectorPos p = XYZ(b.Evaluate(mid));
        const float d = Length(VectorXZ(p[0] - centre[0], p[2] - centre[2]));
        const bool inside = d < radius;
        // From the start, a point inside the circle means the crossing lies further on. At the
        // end, it is a point outside that means so. One comparison serves both directions.
        if (inside == fromStart)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5f * (lo + hi);
}

// 1 / |a - b|, 0 for coincident points.
float HandleScale(VectorPos a, VectorPos b)
{
    // The test keeps coincident points from dividing by zero.
    const float d = Dist(a, b);
    return d > 0.0f ? 1.0f / d : 0.0f;
}

// Writes into c1 and c2 the inverse distance from the nearer end point to the curve's point a
// third of the way from that end. On a straight, evenly spaced curve 30 long both are 1/10. Call
// it once the four positions are final, as it evaluates the curve.
void SetHandleScales(Bezier& b)
{
    b.c1[3] = HandleScale(XYZ(b.c0), XYZ(b.Evaluate(1.0f / 3.0f)));
    b.c2[3] = HandleScale(XYZ(b.c3), XYZ(b.Evaluate(2.0f / 3.0f)));
}

// Builds the centre line from junction centre to junction centre, then finds where it leaves each
// junction's circle. A straight segment gets its handles at the thirds, which makes the parameter
// proportional to distance; otherwise the description's c1 and c2 are used.
SegGeo SegmentGeometry(const CityDescription& c, const CitySegment& s)
{
    const VectorPos p0 = c.junctions[s.jtn[0]].pos, p3 = c.junctions[s.jtn[1]].pos;
    const VectorPos p1 = s.straight ? VectorPos(p0 + (p3 - p0) * (1.0f / 3.0f)) : s.c1;
    const VectorPos p2 = s.straight ? VectorPos(p0 + (p3 - p0) * (2.0f / 3.0f)) : s.c2;
    SegGeo g;
    g.b = Bezier(Vector(p0, 0.0f), Vector(p1, 0.0f), Vector(p2, 0.0f), Vector(p3, 0.0f));
    g.tEnd[0] = EdgeParam(g.b, p0, c.junctions[s.jtn[0]].radius, true);
    g.tEnd[1] = EdgeParam(g.b, p3, c.junctions[s.jtn[1]].radius, false);
    g.b.c0[3] = g.tEnd[0];
    // Counted back from the end, unlike the start's value: edges at 0.1 and 0.9 put 0.1 in both
    // lanes.
    g.b.c3[3] = 1.0f - g.tEnd[1];
    SetHandleScales(g.b);
    return g;
}

// Where segment s meets junction j: the point, the direction away from the
// junction and the road's sideways normal there.
struct Mouth
{
    VectorPos p;
    VectorDir out;
    // Taken from the segment's own direction, start to end, so it does not turn round with out
    // when the junction is the segment's end. The cross section's left and right thus mean the
    // same at both mouths.
    VectorDir across;   // the cross section's +x
    // Points into the description, which has to outlive the mouth.
    const CityRoadType* rt;
};

// Evaluates the segment at its edge parameter for junction j, so p lies on the junction's circle
// and not at its centre. j must be one of the segment's two junctions; if it is not the start, it
// is taken for the end.
Mouth MouthOf(const CityDescription& c, const std::vector<SegGeo>& geo, int seg, int j)
{
    const CitySegment& s = c.segments[seg];
    const bool start = s.jtn[0] == j;
    const float t = start ? geo[seg].tEnd[0] : geo[seg].tEnd[1];
    VectorDir tangent;
    const VectorPos p = XYZ(geo[seg].b.EvaluateWithTangent(t, tangent));
    tangent = Normalise(tangent);
    // Only out is reversed at the segment's end; across keeps the side the cross section was
    // described with.
    return {p, start ? tangent : VectorDir(-tangent), Across(tangent), &c.roadtypes[s.type]};
}

// The carriageway edge of a mouth on the side `side` points to.
VectorPos EdgeToward(const Mouth& m, VectorDir side)
{
    // The offset is signed, so one formula serves both sides: a left point at x = -4 moves p four
    // units against across.
    const float x = Dot(side, m.across) > 0.0f ? m.rt->full[m.rt->iJunc].v[0] : m.rt->full[m.rt->iJuncLeft].v[0];
    return m.p + m.across * x;
}

// A cubic that leaves a against outA and arrives at b along outB, so it runs into the junction
// from one road and out along the other. The handles grow with the gap: points 10 apart get 0.39 *
// 10 + 0.5 = 4.4. The added 0.5 keeps them from vanishing when the points are close together.
Bezier Kerb(VectorPos a, VectorDir outA, VectorPos b, VectorDir outB)
{
    const float k = 0.39f * Dist(a, b) + 0.5f;
    Bezier kb(Vector(a, 0.0f), Vector(a - outA * k, 0.0f), Vector(b - outB * k, 0.0f), Vector(b, 0.0f));
    SetHandleScales(kb);
    kb.c0[3] = 0.0f;
    kb.c3[3] = 0.0f;
    return kb;
}

// Makes one curve per slot, and WriteCity stores them in this order: curve i joins the mouths of
// slots i - 1 and i. The slots must already be in their final order, as changing them afterwards
// would pair curves with the wrong roads. One road, two roads and more are each handled
// differently below.
std::vector<Bezier> Kerbs(const CityDescription& c, const std::vector<SegGeo>& geo, int j)
{
    const CityJunction& jn = c.junctions[j];
    const int n = int(jn.slots.size());
    std::vector<Mouth> m;
    for (int s : jn.slots)
        m.push_back(MouthOf(c, geo, s, j));
    std::vector<Bezier> kerbs;
    for (int i = 0; i < n; i++) {
        // Wraps round, so curve 0 starts at the last slot's mouth. With a single road a and b are
        // the same mouth.
        const Mouth& a = m[(i + n - 1) % n];
        const Mouth& b = m[i];
        if (n == 1) {
            // A lone road has no neighbour to join, so its curve runs between its own two
            // carriageway edges, from the left one to the right one.
            kerbs.push_back(Kerb(EdgeToward(a, -a.across), a.out * -1.0f, EdgeToward(a, a.across), a.out * -1.0f));
        } else if (n == 2 && i == 1) {
            kerbs.push_back(Kerb(a.p, a.out, b.p, b.out));   // the centre curve of a bend
        } else {
            if (n == 2) {
                // The outer kerb of a bend: the sides away from the other road.
                const VectorDir toA = Normalise(VectorDir(b.p - a.p));
                kerbs.push_back(Kerb(EdgeToward(a, -toA), a.out, EdgeToward(b, toA), b.out));
                continue;
            }
            // Between the two mouths' centre points: the game moves it out to
            // each road's carriageway edge, and its handles shrink as it moves
            // in toward the corner, as an arc's would.  Gap 1 of a T with a
            // through road is so the through road's centre curve, which its
            // straight side is drawn along (a straight one keeps its handles).
            Bezier kb = Kerb(a.p, a.out, b.p, b.out);
            // The turn is the angle between driving in along a and out along b, 0 for a road that
            // goes straight on. Rounding can push the dot product just past 1, where acos has no
            // value, hence the clamp.
            const float turn = ee::acos(std::clamp(Dot(-a.out, b.out), -1.0f, 1.0f));
            const float chord = Dist(a.p, b.p);
            // An arc with this chord and turn has radius chord / (2 sin(turn / 2)), so the rate is
            // minus one over that radius. A quarter turn across a chord of 10 gives -2 * 0.7071 /
            // 10, about -0.141; a straight run gives 0.
            const float rate = chord > 0.0f ? -2.0f * ee::sin(0.5f * turn) / chord : 0.0f;
            // Replaces the handle scales that Kerb has just written to these two lanes.
            kb.c1[3] = rate;
            kb.c2[3] = rate;
            kerbs.push_back(kb);
        }
    }
    return kerbs;
}

}  // namespace

// ---------------------------------------------------------------------------
// Building a description.

int CityDescription::AddSegment(int j0, int j1, u16 id, int type)
{
    // The junctions must exist already, since both are indexed here, well before CheckCity runs.
    // The new segment goes to the end of both slot lists, so slots stand in the order of the calls
    // until SortSlots is run. The returned index is the number slots and error messages use.
    CitySegment s;
    s.jtn[0] = j0;
    s.jtn[1] = j1;
    s.id = id;
    s.type = type;
    segments.push_back(s);
    const int i = int(segments.size()) - 1;
    junctions[size_t(j0)].slots.push_back(i);
    junctions[size_t(j1)].slots.push_back(i);
    return i;
}

// Orders each junction's roads by direction, so that neighbouring slots are neighbouring roads and
// the curves made between them do not cross over others. Run it after the last AddSegment, which
// appends without regard to direction.
void CityDescription::SortSlots()
{
    for (size_t j = 0; j < junctions.size(); j++) {
        CityJunction& jn = junctions[j];
        // Measured to the far junction's position and not along the curve, so a road that leaves
        // in one direction and bends away is sorted by where it ends up. The stable sort keeps
        // roads with equal angles in the order they were added.
        auto angle = [&](int s) {
            const CitySegment& seg = segments[size_t(s)];
            const VectorPos other = junctions[size_t(seg.jtn[0] == int(j) ? seg.jtn[1] : seg.jtn[0])].pos;
            return ee::atan2(other[2] - jn.pos[2], other[0] - jn.pos[0]);
        };
        std::stable_sort(jn.slots.begin(), jn.slots.end(), [&](int a, int b) { return angle(a) < angle(b); });
        if (!(jn.flags & JUNCTION_THROUGHROAD))
            continue;
        const int n = int(jn.slots.size());
        // The two halves of a through road sit opposite each other among four roads, but next to
        // each other in slots 0 and 1 among three.
        const int gap = n == 4 ? 2 : 1;
        // Turns the list until the two through slots carry the same road name, which keeps the
        // order by angle. Three roads named 7, 5, 5 become 5, 5, 7 after one turn. If no turn
        // fits, n turns restore the sorted order, and CheckCity then reports the junction.
        for (int r = 0; r < n; r++) {
            if (segments[size_t(jn.slots[0])].id == segments[size_t(jn.slots[size_t(gap)])].id)
                break;
            std::rotate(jn.slots.begin(), jn.slots.begin() + 1, jn.slots.end());
        }
    }
}

// ---------------------------------------------------------------------------
// Checks.

bool CheckCity(const CityDescription& c, std::string& error)
{
    // The first failure sets the message and ends the check. Each list is tested before another
    // test indexes with its numbers, and WriteCity relies on these ranges without testing them
    // again.
    for (size_t i = 0; i < c.roadtypes.size(); i++) {
        const CityRoadType& rt = c.roadtypes[i];
        const std::string what = "road kind " + N(long(i)) + " (" + rt.name + ")";
        if (rt.full.empty() || rt.full.size() > kMaxCrossSection || rt.low.size() > kMaxCrossSection) {
            error = what + ": 1 to " + N(kMaxCrossSection) + " cross-section points per level of detail";
            return false;
        }
        // The low set may be empty, and its indices are then not looked at.
        if (rt.iJunc >= rt.full.size() || rt.iJuncLeft >= rt.full.size() || rt.iRightEdge >= rt.full.size() ||
            (!rt.low.empty() && (rt.iJuncLow >= rt.low.size() || rt.iJuncLeftLow >= rt.low.size() ||
                                 rt.iRightEdgeLow >= rt.low.size()))) {
            error = what + ": names a cross-section point it does not have";
            return false;
        }
        if (rt.texture >= int(c.textures.size()) || rt.abbrev >= c.roadnames.size()) {
            error = what + ": texture or suffix word out of range";
            return false;
        }
    }
    for (int t : c.groundtypes)
        if (t < 0 || t >= int(c.textures.size())) {
            error = "a ground type names texture " + N(t) + " of " + N(long(c.textures.size()));
            return false;
        }
    for (size_t i = 0; i < c.segments.size(); i++) {
        const CitySegment& s = c.segments[i];
        if (s.jtn[0] < 0 || s.jtn[1] < 0 || s.jtn[0] >= int(c.junctions.size()) ||
            s.jtn[1] >= int(c.junctions.size()) || s.type < 0 || s.type >= int(c.roadtypes.size()) ||
            s.id >= c.roadnames.size()) {
            error = "segment " + N(long(i)) + ": a junction, road kind or name out of range";
            return false;
        }
        if (s.flags & 1) {
            error = "segment " + N(long(i)) + ": flag bit 0 hides it from the radar";
            return false;
        }
        // Reads the junction positions, so it has to come after the range test on jtn.
        const CellKey a = CellAt(c.junctions[size_t(s.jtn[0])].pos), b = CellAt(c.junctions[size_t(s.jtn[1])].pos);
        // The sum is 0 within one cell, 1 for cells that share a side and 2 for diagonal ones.
        // WriteCity files a segment in the cells of its two ends and nowhere else, so a road
        // crossing a third cell would be absent there.
        if (std::abs(a.x - b.x) + std::abs(a.z - b.z) > 1) {
            error = "segment " + N(long(i)) + ": its junctions lie in cells that are not side by side";
            return false;
        }
    }
    for (size_t j = 0; j < c.junctions.size(); j++) {
        const CityJunction& jn = c.junctions[j];
        const std::string what = "junction " + N(long(j));
        const int n = int(jn.slots.size());
        if (n < 1 || n > 16 || jn.radius >= 100.0f || jn.radius < 0.0f) {
            error = what + ": 1 to 16 roads and a radius below 100";
            return false;
        }
        // Proves the slot numbers good before the through-road test below uses them to look up
        // segments.
        for (int s : jn.slots)
            if (s < 0 || s >= int(c.segments.size()) ||
                (c.segments[size_t(s)].jtn[0] != int(j) && c.segments[size_t(s)].jtn[1] != int(j))) {
                error = what + ": a slot holds a segment that does not end there";
                return false;
            }
        if (jn.flags & JUNCTION_FAKE) {
            error = what + ": fake junctions are made by the writer, at cell borders";
            return false;
        }
        if (jn.flags & JUNCTION_THROUGHROAD) {
            // Any number of roads but three or four gives -1. That is tested first in the
            // condition, so it is never used as a slot number.
            const int other = n == 3 ? 1 : n == 4 ? 2 : -1;
            if (other < 0 || c.segments[size_t(jn.slots[0])].id != c.segments[size_t(jn.slots[size_t(other)])].id) {
                error = what + ": a through road goes in slots 0/1 of three roads or 0/2 of four";
                return false;
            }
        }
    }
    for (size_t i = 0; i < c.instances.size(); i++) {
        const CityInstance& in = c.instances[i];
        if (in.model >= c.models.size() || in.node >= c.models[in.model].nodes.size()) {
            error = "instance " + N(long(i)) + ": model or node out of range";
            return false;
        }
    }
    // A ground type of -1 is accepted and goes into the patch record as the word 0xFFFFFFFF.
    for (size_t i = 0; i < c.patches.size(); i++)
        if (c.patches[i].groundtype < -1 || c.patches[i].groundtype >= int(c.groundtypes.size())) {
            error = "ground patch " + N(long(i)) + ": ground type out of range";
            return false;
        }
    return true;
}

// ---------------------------------------------------------------------------
// Rotations and missions.

u32 PackQuat(Quaternion q)
{
    // Finds the lane of greatest magnitude, the lower one on a tie. It is left out of the packed
    // word, since a unit quaternion's fourth lane follows from the other three.
    int big = 0;
    for (int i = 1; i < 4; i++)
        if (std::fabs(q[i]) > std::fabs(q[big]))
            big = i;
    // q and -q are the same rotation. Flipping the sign so that the omitted lane is positive lets
    // a reader take the positive root without storing a sign bit.
    if (q[big] < 0.0f)
        q = Quaternion(Vector(-q[0], -q[1], -q[2], -q[3]));
    // The derived lane of n = 0, 1, 2, 3 is w, z, y, x; a, b, c follow it
    // cyclically.
    static constexpr int kN[4] = {3, 2, 1, 0};   // by derived lane x, y, z, w
    const u32 n = u32(kN[big]);
    auto field = [&](int lane) {
        // Each lane becomes a signed 10-bit number. The clamp stops rounding from running past the
        // field, and the mask keeps negatives in two's complement, so -1 becomes 0x3FF and cannot
        // spill into the next field.
        const int v = std::clamp(int(std::lround(q[lane] / UNPACKQUAT_SCALE)), -511, 511);
        return u32(v) & 0x3FF;
    };
    const int a = (big + 1) % 4, b = (big + 2) % 4, cc = (big + 3) % 4;
    // Three fields from bit 0 up, with the number of the omitted lane in the top two bits. The
    // identity (0, 0, 0, 1) packs to 0; a half turn about y, (0, 1, 0, 0), omits lane y and packs
    // to 0x80000000.
    return field(a) | field(b) << 10 | field(cc) << 20 | n << 30;
}

// Builds the rotation whose z axis points along dir with y straight up, so there is never any
// tilt. dir must have some length, as it is normalised.
Quaternion Facing(VectorXZ dir)
{
    const VectorDir z = Normalise(VectorDir(dir[0], 0.0f, dir[2]));
    const VectorDir y(0.0f, 1.0f, 0.0f);
    const VectorDir x = y ^ z;
    return Quaternion(Matrix(Vector(x, 0.0f), Vector(y, 0.0f), Vector(z, 0.0f), Vector(0.0f, 0.0f, 0.0f, 1.0f)));
}

// Lays out the header, then one instance record per placeholder from the next 16-byte boundary.
// The records leave their other fields zero.
std::vector<u8> WriteMission(const std::vector<MissionPlaceholder>& placeholders)
{
    Bytes out;
    out.Reserve(sizeof(MissionFile));
    const u32 data = out.Align();
    for (const MissionPlaceholder& p : placeholders) {
        InstanceFile in{};
        // The packed rotation travels as raw bits in the position's fourth lane, so that lane must
        // not be treated as a number.
        in.loc = Vector(p.pos[0], p.pos[1], p.pos[2], WordLane(PackQuat(p.rot)));
        in.scale = p.scale;
        in.id = u16(p.id);
        out.Put(&in, sizeof in);
    }
    // Fetched only now because the Put calls above may have moved the buffer. An empty list still
    // gets its one block, with count and offset both 0.
    MissionFile* m = out.At<MissionFile>(0);
    m->blockCount = 1;
    m->block[0] = HeaderBlock{0, u16(placeholders.size()), placeholders.empty() ? 0 : data};
    return out.b;
}

// ---------------------------------------------------------------------------
// The files.

namespace {

// An item of a cell's quad tree.
enum ItemKind
{
    // These values index kKindBit and the per-kind arrays in WriteCity, so a new kind needs its
    // place before kKinds and an entry in kKindBit.
    kInstance,
    kJunction,
    kSegment,
    kPatch,
    kOccluder,
    kKinds,
};

// In ItemKind's order. Occluders have no bit: they widen a node's box but leave no trace in its
// mask.
constexpr u32 kKindBit[kKinds] = {QN_INSTANCES, QN_JUNCTIONS, QN_ROADSEGS, QN_GROUNDPATCHES, 0};

struct Item
{
    ItemKind kind;
    int index;   // into the description
    Cuboid box;
};

// A square of the cell, given by its lowest corner and its size. It holds the items that fit in
// none of its quarters, while ext and mask also take in everything below it. Children are indices
// into the node list, -1 where a quarter is empty.
struct Node
{
    float x0, z0, size;
    std::vector<Item> items;
    int child[4] = {-1, -1, -1, -1};
    Cuboid ext;
    u32 mask = 0;
};

// What is gathered for one grid cell before its record is written. A segment that crosses a border
// appears in the items of both cells.
struct Cell
{
    CellKey key;
    std::vector<Item> items;
    // Fake junctions: real junction -> the segments it holds here.
    std::map<int, std::vector<int>> fakes;
};

// An inside-out box, the neutral start for Union: joined with a real box, it gives back that box.
Cuboid Empty()
{
    return Cuboid(VectorPos(1e38f, 1e38f, 1e38f), VectorPos(-1e38f, -1e38f, -1e38f));
}

Cuboid Union(const Cuboid& a, const Cuboid& b)
{
    return Cuboid(VectorPos(std::min(a.min[0], b.min[0]), std::min(a.min[1], b.min[1]), std::min(a.min[2], b.min[2])),
                  VectorPos(std::max(a.max[0], b.max[0]), std::max(a.max[1], b.max[1]), std::max(a.max[2], b.max[2])));
}

// Files each item in the smallest square that wholly holds its box, and returns the new node's
// index. The node takes its place in the list before its children are built, which gives the
// preorder numbering; boxes and masks are gathered on the way back up.
int BuildNode(std::vector<Node>& nodes, float x0, float z0, float size, int depth, std::vector<Item> items)
{
    const int me = int(nodes.size());
    nodes.push_back(Node{x0, z0, size, {}, {-1, -1, -1, -1}, Empty(), 0});
    std::vector<Item> sub[4];
    const float h = size * 0.5f;
    for (const Item& it : items) {
        int q = -1;
        if (depth < kMaxDepth) {
            // 1 is the upper half, 0 the lower, -1 a box that straddles the middle and so stays in
            // this node. With the corner at 0 and h = 128, a box over x 130 to 140 and z 10 to 20
            // goes to quarter 1; one over x 120 to 140 stays.
            const int qx = it.box.min[0] >= x0 + h ? 1 : it.box.max[0] < x0 + h ? 0 : -1;
            const int qz = it.box.min[2] >= z0 + h ? 1 : it.box.max[2] < z0 + h ? 0 : -1;
            // An item can reach past its cell, as a crossing road does, so lying in the right half
            // is not enough: the box must be inside the square as well. Such items stay at the
            // root.
            if (qx >= 0 && qz >= 0 && it.box.min[0] >= x0 && it.box.max[0] < x0 + size && it.box.min[2] >= z0 &&
                it.box.max[2] < z0 + size)
                q = qx | qz << 1;
        }
        if (q < 0)
            nodes[size_t(me)].items.push_back(it);
        else
            sub[q].push_back(it);
    }
    Cuboid ext = Empty();
    u32 mask = 0;
    for (const Item& it : nodes[size_t(me)].items) {
        ext = Union(ext, it.box);
        mask |= kKindBit[it.kind];
    }
    for (int q = 0; q < 4; q++) {
        if (sub[q].empty())
            continue;
        const int c = BuildNode(nodes, x0 + ((q & 1) ? h : 0.0f), z0 + ((q & 2) ? h : 0.0f), h, depth + 1, sub[q]);
        // Indexed afresh after the call, because the recursion appends to nodes and may move them;
        // a reference held across it would dangle.
        nodes[size_t(me)].child[q] = c;
        ext = Union(ext, nodes[size_t(c)].ext);
        mask |= nodes[size_t(c)].mask;
    }
    nodes[size_t(me)].ext = ext;
    nodes[size_t(me)].mask = mask;
    return me;
}

// Nodes in preorder (BuildNode already numbers them so) and, per kind, the
// items in node order.
void ItemsInNodeOrder(const std::vector<Node>& nodes, std::vector<Item> (&order)[kKinds])
{
    // This order puts a node's items of one kind next to each other in the file, which lets a node
    // record name them by the first one's offset and a count.
    for (const Node& n : nodes)
        for (const Item& it : n.items)
            order[it.kind].push_back(it);
}

// A radius that holds for any rotation, because lengths do not change when turned: an extent of
// (3, 4, 0) and a sphere centre of (0, 0, 2) give 5 + 2 = 7. A node whose model number is past the
// end of the list counts as radius 1.
float ModelRadius(const P2BFile& f, int node)
{
    const int m = f.nodes[size_t(node)].Model();
    if (m >= int(f.models.size()))
        return 1.0f;
    return Length(VectorXYZ(f.models[size_t(m)].boxextent.xyz())) + Length(VectorXYZ(f.models[size_t(m)].sphere.xyz()));
}

// Writes the tables shared by the whole city: textures, road and ground types, names, the model
// directory and the cities. Each part is appended and noted in blocks, whose order differs from
// the order in the file, and the header is filled in last. modelOffsets must already hold the
// closing end offset.
bool WriteLayout(const CityDescription& c, const std::vector<u32>& modelOffsets, std::vector<u8>& out,
                 std::string& error)
{
    Bytes o;
    o.Reserve(sizeof(LayoutFile));
    HeaderBlock blocks[LAYOUT_BLOCKS] = {};

    // Textures first: road and ground types name them by number.
    const u32 texAt = o.Align();
    // The texture records stay together as a table, with the images after it, so room is made
    // first and each record is copied in once its image has a place.
    o.Reserve(sizeof(Texture) * c.textures.size());
    for (size_t i = 0; i < c.textures.size(); i++) {
        const u32 img = o.Align();
        o.Put(c.textures[i].image.data(), c.textures[i].image.size());
        Texture rec = c.textures[i].record;
        // Counted from the start of the texture table, not of the file.
        rec.data.SetWord(img - texAt);
        std::memcpy(o.At<u8>(texAt + u32(i * sizeof(Texture))), &rec, sizeof rec);
    }
    blocks[2] = {LAYOUT_TEXTURES, u16(c.textures.size()), c.textures.empty() ? 0u : texAt};

    const u32 rtTable = o.Align();
    o.Reserve(4 * c.roadtypes.size());
    for (size_t i = 0; i < c.roadtypes.size(); i++) {
        const CityRoadType& rt = c.roadtypes[i];
        const u32 at = o.Align();
        o.Set32(rtTable + u32(4 * i), at);
        // Starts as zeros, so any byte not set below, padding included, is the same in each run.
        alignas(16) u8 headBytes[sizeof(RoadTypeFile)] = {};
        RoadTypeFile& head = *reinterpret_cast<RoadTypeFile*>(headBytes);
        head.flags = rt.flags;
        head.num_lanes = u8(rt.lanes.size());
        head.num_rightlanes = rt.num_rightlanes;
        head.type = rt.type;
        head.iNumXSectPts = u8(rt.full.size());
        head.iJunc = rt.iJunc;
        head.iJuncLeft = rt.iJuncLeft;
        head.iRightEdge = rt.iRightEdge;
        head.iNumXSectLowPts = u8(rt.low.size());
        head.iJuncLow = rt.iJuncLow;
        head.iJuncLeftLow = rt.iJuncLeftLow;
        head.iRightEdgeLow = rt.iRightEdgeLow;
        head.abbrev = rt.abbrev;
        head.lflex = rt.lflex;
        head.rflex = rt.rflex;
        head.fTexVScale = rt.fTexVScale;
        head.ptex.SetWord(u32(rt.texture));
        // Counted from the start of this record: 32 bytes of header and 16 for each point of both
        // sets. With 8 full and 4 low points the lanes begin at 32 + 16 * 12 = 224. The writes
        // below must keep that order: full points, low points, lanes.
        head.lanes.SetWord(u32(32 + 16 * (rt.full.size() + rt.low.size())));
        head.speed = rt.speed;
        o.Put(headBytes, sizeof headBytes);
        for (const std::vector<VectorXY>* set : {&rt.full, &rt.low}) {
            if (set->empty())
                continue;
            // The points must run from left to right, since the first and the last set the range
            // for s.
            const float x0 = set->front().v[0], x1 = set->back().v[0];
            float prev = 0.0f;
            for (const VectorXY& p : *set) {
                // Texture s across the road (0 at the left edge, 1 at the
                // right) in the shading words' high halves, read by road
                // drawing as floats: the strip from the previous point to
                // this one runs from z's s to w's.  The loader fills the low
                // halves with the point's shading.
                const float s = x1 > x0 ? (p.v[0] - x0) / (x1 - x0) : 0.0f;
                // The mask keeps a float's sign, exponent and top 7 mantissa bits. 0.5 passes
                // unchanged, and other values lose less than one part in 128.
                const Vector v(p.v[0], p.v[1], WordLane(LaneWord(prev) & 0xFFFF0000u),
                               WordLane(LaneWord(s) & 0xFFFF0000u));
                o.Put(&v, sizeof v);
                prev = s;
            }
        }
        o.Put(rt.lanes.data(), 4 * rt.lanes.size());
    }
    blocks[0] = {LAYOUT_ROADTYPES, u16(c.roadtypes.size()), c.roadtypes.empty() ? 0u : rtTable};

    const u32 gtTable = o.Align();
    o.Reserve(4 * c.groundtypes.size());
    for (size_t i = 0; i < c.groundtypes.size(); i++) {
        const u32 at = o.Align(4);
        o.Set32(gtTable + u32(4 * i), at);
        const u32 t = u32(c.groundtypes[i]);
        o.Put(&t, 4);
    }
    blocks[1] = {LAYOUT_GROUNDTYPES, u16(c.groundtypes.size()), c.groundtypes.empty() ? 0u : gtTable};

    const u32 names = o.Align();
    // One offset more than there are names, so a name's length is the next offset minus its own;
    // no terminator is added. Names of 3 and 5 letters stored from n give n, n + 3 and n + 8. The
    // block's count leaves the extra entry out.
    o.Reserve(4 * (c.roadnames.size() + 1));
    for (size_t i = 0; i <= c.roadnames.size(); i++) {
        o.Set32(names + u32(4 * i), o.Here());
        if (i < c.roadnames.size())
            o.Put(c.roadnames[i].data(), c.roadnames[i].size());
    }
    blocks[3] = {LAYOUT_ROADNAMES, u16(c.roadnames.size()), names};

    const u32 dir = o.Align();
    for (u32 off : modelOffsets)
        o.Put(&off, 4);
    // The last offset is the archive's end and not a model, hence the minus one. It bounds the
    // last model just as each following offset bounds the one before.
    blocks[4] = {LAYOUT_MODELDIR, u16(modelOffsets.size() - 1), dir};

    if (!c.cities.empty()) {
        const u32 at = o.Align();
        o.Put(c.cities.data(), 2 * c.cities.size());
        blocks[5] = {LAYOUT_CITIES, u16(c.cities.size()), at};
    } else {
        blocks[5] = {LAYOUT_CITIES, 0, 0};
    }
    o.Align(16);
    // Taken after the last growth of the buffer, when the pointer can no longer go stale.
    LayoutFile* head = o.At<LayoutFile>(0);
    head->blockCount = LAYOUT_BLOCKS;
    std::memcpy(head->block, blocks, sizeof blocks);
    char why[256] = "";
    // The finished bytes are tested before out is touched, so a refusal leaves the caller's buffer
    // as it was.
    if (!QuadTree::CheckLayout(head, o.Here(), why)) {
        error = std::string("the layout would be refused: ") + why;
        return false;
    }
    out = std::move(o.b);
    return true;
}

}  // namespace

// Checks the description, then writes the model archive, the layout, one record per occupied cell
// and the index that finds those records. Each step uses offsets or geometry from the one before,
// so their order matters. A failed check leaves files untouched, but a later failure can leave it
// partly filled.
bool WriteCity(const CityDescription& c, CityFiles& files, std::string& error)
{
    if (!CheckCity(c, error))
        return false;
    // The archive and the cell records are built by appending, so anything left from an earlier
    // call has to go first.
    files = CityFiles{};

    // The model archive.
    std::vector<u32> modelOffsets;
    for (size_t i = 0; i < c.models.size(); i++) {
        std::vector<u8> bytes;
        const std::vector<NodeParams> none;
        // modelParams may be shorter than models; those past its end get no parameters.
        const std::vector<NodeParams>& params = i < c.modelParams.size() ? c.modelParams[i] : none;
        if (!WriteP2BWithParams(c.models[i], params, bytes, error)) {
            error = "model " + N(long(i)) + ": " + error;
            return false;
        }
        // Each model starts on a 64-byte boundary: after one of 100 bytes the next begins at 128.
        files.exm.resize((files.exm.size() + 63) / 64 * 64, 0);
        modelOffsets.push_back(u32(files.exm.size()));
        files.exm.insert(files.exm.end(), bytes.begin(), bytes.end());
    }
    files.exm.resize((files.exm.size() + 63) / 64 * 64, 0);
    // The closing entry that WriteLayout needs to bound the last model.
    modelOffsets.push_back(u32(files.exm.size()));

    if (!WriteLayout(c, modelOffsets, files.exp, error))
        return false;

    // Geometry the cells share.
    std::vector<SegGeo> geo;
    // Filled in segment order, so that geo can be indexed by segment number. Kerbs reads it for
    // each road at a junction, so it has to be complete before the next loop.
    for (const CitySegment& s : c.segments)
        geo.push_back(SegmentGeometry(c, s));
    std::vector<std::vector<Bezier>> kerbs;
    for (size_t j = 0; j < c.junctions.size(); j++) {
        kerbs.push_back(Kerbs(c, geo, int(j)));
        const CityJunction& jn = c.junctions[j];
        const int n = int(jn.slots.size());
        // Kerb i joins the mouths of slots i - 1 and i.
        for (int i = 0; i < n && n > 2; i++) {
            const Mouth a = MouthOf(c, geo, jn.slots[size_t((i + n - 1) % n)], int(j));
            const Mouth b = MouthOf(c, geo, jn.slots[size_t(i)], int(j));
            // Confirms that the curve's ends lie near the mouths it is stored for, within the
            // road's reach plus half a unit. It catches slots and curves that have got out of
            // step. Junctions of one or two roads follow other rules and are not tested.
            if (Dist(XYZ(kerbs[j][size_t(i)].c0), a.p) > RoadRadius(*a.rt) + 0.5f ||
                Dist(XYZ(kerbs[j][size_t(i)].c3), b.p) > RoadRadius(*b.rt) + 0.5f) {
                error = "junction " + N(long(j)) + ": kerb " + N(i) + " does not join slots " + N((i + n - 1) % n) +
                        " and " + N(i);
                return false;
            }
        }
    }

    // Items by cell.
    std::map<CellKey, Cell> cells;
    // Creates the cell on first use. Inserting into a map leaves references to its other elements
    // valid, so adding cells does not disturb ones in use.
    auto cell = [&](CellKey k) -> Cell& {
        Cell& ce = cells[k];
        ce.key = k;
        return ce;
    };
    for (size_t i = 0; i < c.instances.size(); i++) {
        const CityInstance& in = c.instances[i];
        // A scale of 0 means unscaled; any other value is an offset in 128ths, so 64 gives 1.5
        // times the size.
        const float r = ModelRadius(c.models[in.model], in.node) * (in.scale ? 1.0f + in.scale / 128.0f : 1.0f);
        cell(CellAt(in.pos)).items.push_back({kInstance, int(i), Cuboid(in.pos, r)});
    }
    for (size_t j = 0; j < c.junctions.size(); j++) {
        const CityJunction& jn = c.junctions[j];
        float R = 0.0f;
        for (int s : jn.slots)
            R = std::max(R, RoadRadius(c.roadtypes[size_t(c.segments[size_t(s)].type)]));
        // The junction's own radius plus the reach of its widest road, so that the box also covers
        // the roads' full width at the mouths.
        cell(CellAt(jn.pos)).items.push_back({kJunction, int(j), Cuboid(jn.pos, jn.radius + R)});
    }
    for (size_t i = 0; i < c.segments.size(); i++) {
        const CitySegment& s = c.segments[i];
        Cuboid box = Empty();
        for (int k = 0; k < 4; k++)
            box = Union(box, Cuboid(XYZ(geo[i].b[k]), XYZ(geo[i].b[k])));
        // A Bezier curve stays within the hull of its control points, so their box holds the whole
        // centre line. Widening it by the road's reach on each axis takes in the surface as well.
        const float r = RoadRadius(c.roadtypes[size_t(s.type)]);
        box = Cuboid(box.min - VectorDir(r, r, r), box.max + VectorDir(r, r, r));
        const CellKey a = CellAt(c.junctions[size_t(s.jtn[0])].pos), b = CellAt(c.junctions[size_t(s.jtn[1])].pos);
        cell(a).items.push_back({kSegment, int(i), box});
        // A cell record can point only to things inside itself, yet a segment names both of its
        // junctions. A road that crosses a border is therefore written in both cells, and each
        // cell gets a fake junction standing in for the one that lies in the other.
        if (a.x != b.x || a.z != b.z) {
            cell(b).items.push_back({kSegment, int(i), box});
            cell(a).fakes[s.jtn[1]].push_back(int(i));
            cell(b).fakes[s.jtn[0]].push_back(int(i));
        }
    }
    for (size_t i = 0; i < c.patches.size(); i++) {
        Cuboid box = Empty();
        for (const Vector& p : c.patches[i].patch.p)
            box = Union(box, Cuboid(XYZ(p), XYZ(p)));
        // A patch belongs to the one cell that holds its box's centre, even when it reaches over
        // the border. Occluders are placed the same way.
        cell(CellAt(box.Centre())).items.push_back({kPatch, int(i), box});
    }
    for (size_t i = 0; i < c.occluders.size(); i++) {
        Cuboid box = Empty();
        for (const VectorPos& p : c.occluders[i].corners)
            box = Union(box, Cuboid(p, p));
        cell(CellAt(box.Centre())).items.push_back({kOccluder, int(i), box});
    }

    // Cell records.
    std::map<CellKey, std::pair<u32, u32>> placed;
    // Each cell gets a fresh buffer, so the offsets below count from the start of its own record
    // and hold wherever that record lands in the file.
    for (auto& [key, ce] : cells) {
        std::vector<Node> nodes;
        BuildNode(nodes, 256.0f * key.x, 256.0f * key.z, 256.0f, 0, ce.items);
        std::vector<Item> order[kKinds];
        ItemsInNodeOrder(nodes, order);

        Bytes o;
        o.Reserve(sizeof(GridFile));
        HeaderBlock blocks[GRID_BLOCKS] = {};
        // From a number in the description to the offset of its record in this cell. Segments and
        // junctions point at each other, so one side is filled in from these maps after both have
        // been placed.
        std::map<int, u32> instAt, juncAt, fakeAt, segAt, patchAt, occAt;
        std::vector<u32> nodeAt(nodes.size());

        // Instances.
        const u32 instances = o.Align();
        // A set, so that a model used by many instances is listed once, in ascending order.
        std::set<u16> models;
        for (const Item& it : order[kInstance]) {
            const CityInstance& in = c.instances[size_t(it.index)];
            InstanceFile rec{};
            rec.loc = Vector(in.pos[0], in.pos[1], in.pos[2], WordLane(PackQuat(in.rot)));
            rec.mdlfileid = in.model;
            rec.index = in.node;
            rec.scale = in.scale;
            rec.id = in.id;
            std::memcpy(rec.params, in.params, 3);
            instAt[it.index] = o.Put(&rec, sizeof rec);
            models.insert(in.model);
        }
        blocks[0] = {GRID_INSTANCES, u16(order[kInstance].size()), order[kInstance].empty() ? 0u : instances};

        // Junctions, real then fake; slots and ends are patched once the
        // segments are placed.
        auto putJunction = [&](int j, u8 flags, const std::vector<int>* only) {
            const CityJunction& jn = c.junctions[size_t(j)];
            const int n = int(jn.slots.size());
            const u32 at = o.Align();
            o.Reserve(JunctionFile::Size(n));
            JunctionFile* rec = o.At<JunctionFile>(at);
            rec->pos = jn.pos;
            rec->radius = jn.radius;
            rec->u16TimeOffset = jn.timeOffset;
            rec->u8Flags = flags;
            // A fake junction keeps the real one's slot count, so a slot number means the same
            // road in both.
            rec->nRoadsegs = u8(n);
            rec->pbezCurbs.SetWord(JunctionFile::KerbOffset(n));
            // Real junctions get their curves, 64 bytes each for four 16-byte points. A fake one
            // has the same room, but it stays zero.
            if (only == nullptr)
                for (int k = 0; k < n; k++)
                    std::memcpy(o.At<u8>(at + JunctionFile::KerbOffset(n) + 64 * u32(k)), &kerbs[size_t(j)][size_t(k)],
                                64);
            return at;
        };
        const u32 junctions = o.Align();
        for (const Item& it : order[kJunction])
            juncAt[it.index] = putJunction(it.index, c.junctions[size_t(it.index)].flags, nullptr);
        blocks[1] = {GRID_JUNCTIONS, u16(order[kJunction].size()), order[kJunction].empty() ? 0u : junctions};
        const u32 fakes = o.Align();
        for (const auto& [j, segs] : ce.fakes)
            fakeAt[j] = putJunction(j, JUNCTION_FAKE, &segs);
        blocks[2] = {GRID_FAKEJUNCTIONS, u16(ce.fakes.size()), ce.fakes.empty() ? 0u : fakes};

        const u32 segs = o.Align();
        for (const Item& it : order[kSegment]) {
            const CitySegment& s = c.segments[size_t(it.index)];
            RoadSegFile rec{};
            rec.bezier = geo[size_t(it.index)].b;
            for (int e = 0; e < 2; e++) {
                const int j = s.jtn[e];
                // The real junction if it is in this cell, else its fake. One of the two exists
                // for each segment here, because a border crossing registered the fake; at would
                // throw otherwise.
                rec.jtn[e].SetWord(juncAt.count(j) ? juncAt[j] : fakeAt.at(j));
            }
            rec.id = s.id;
            rec.flags = s.flags;
            rec.type.SetWord(u32(s.type));
            segAt[it.index] = o.Put(&rec, sizeof rec);
        }
        blocks[3] = {GRID_ROADSEGS, u16(order[kSegment].size()), order[kSegment].empty() ? 0u : segs};
        // Each segment is filed in the cells of both its ends, so all roads of a real junction are
        // in this record and at finds them.
        for (const auto& [j, at] : juncAt) {
            JunctionFile* rec = o.At<JunctionFile>(at);
            for (size_t k = 0; k < c.junctions[size_t(j)].slots.size(); k++)
                rec->roadsegs[k].SetWord(segAt.at(c.junctions[size_t(j)].slots[k]));
        }
        for (const auto& [j, held] : ce.fakes) {
            JunctionFile* rec = o.At<JunctionFile>(fakeAt[j]);
            for (size_t k = 0; k < c.junctions[size_t(j)].slots.size(); k++) {
                const int s = c.junctions[size_t(j)].slots[k];
                // Only roads that cross into this cell are filled in. The other slots keep the
                // zero from Reserve.
                if (std::find(held.begin(), held.end(), s) != held.end())
                    rec->roadsegs[k].SetWord(segAt.at(s));
            }
        }

        const u32 patches = o.Align();
        for (const Item& it : order[kPatch]) {
            const CityPatch& p = c.patches[size_t(it.index)];
            GroundPatchFile rec{};
            rec.patch = p.patch;
            rec.texmat = p.texmat;
            // The record has to contain its own offset, so it is read just before Put appends the
            // record at exactly this place.
            const u32 at = o.Here();
            rec.patch.p[0][3] = WordLane(u32(p.groundtype));
            for (int k : {3, 5, 7, 9})
                rec.patch.p[k][3] = WordLane(at);
            const Cuboid& b = it.box;
            // The game takes a patch only for points strictly inside this
            // sphere: it reaches a little past the corners, so that a point
            // on a corner (where a pavement's edge meets the patch's) stands
            // on the patch.
            rec.centre = Vector(b.Centre(), 0.5f * Length(VectorXYZ(b.max - b.min)) + kPatchReach);
            patchAt[it.index] = o.Put(&rec, sizeof rec);
        }
        blocks[4] = {GRID_GROUNDPATCHES, u16(order[kPatch].size()), order[kPatch].empty() ? 0u : patches};

        const u32 occluders = o.Align();
        for (const Item& it : order[kOccluder]) {
            OccluderFile rec{};
            for (int k = 0; k < 4; k++)
                rec.rgvTopCorners[k] = Vector(c.occluders[size_t(it.index)].corners[k], 0.0f);
            rec.rgvTopCorners[0].setwcomponent(4);
            occAt[it.index] = o.Put(&rec, sizeof rec);
        }
        blocks[5] = {GRID_OCCLUDERS, u16(order[kOccluder].size()), order[kOccluder].empty() ? 0u : occluders};

        const u32 qnodes = o.Align();
        // Room is made for all nodes first, as a node points to children that come later in the
        // list.
        for (size_t i = 0; i < nodes.size(); i++)
            nodeAt[i] = o.Reserve(sizeof(QuadNodeFile));
        for (size_t i = 0; i < nodes.size(); i++) {
            const Node& nd = nodes[i];
            QuadNodeFile* rec = o.At<QuadNodeFile>(nodeAt[i]);
            for (int q = 0; q < 4; q++)
                rec->child[q].SetWord(nd.child[q] >= 0 ? nodeAt[size_t(nd.child[q])] : 0u);
            rec->ext = nd.ext;
            rec->SetFlags(nd.mask);
            rec->ext.max[3] = 0.0f;
            // The zone is asked for at the middle of the node's square, not of its contents.
            // Without a callback it is 0x8000.
            rec->zone = c.zone ? c.zone(nd.x0 + nd.size * 0.5f, nd.z0 + nd.size * 0.5f) : 0x8000;
            int count[kKinds] = {};
            int first[kKinds];
            std::fill(first, first + kKinds, -1);
            for (const Item& it : nd.items) {
                // Records were written in node order, so the first item met here has the lowest
                // offset and the count covers the rest of the run. A kind with no items gets
                // offset 0.
                if (first[it.kind] < 0)
                    first[it.kind] = it.index;
                count[it.kind]++;
            }
            rec->nObjects = u16(count[kInstance]);
            rec->nJunctions = u16(count[kJunction]);
            rec->nRoadSegs = u16(count[kSegment]);
            rec->nGroundPatches = u16(count[kPatch]);
            rec->nOccluders = u16(count[kOccluder]);
            rec->objects.SetWord(count[kInstance] ? instAt[first[kInstance]] : 0u);
            // Counts and points to real junctions only; fakes belong to no node and are reached
            // through their block or a segment.
            rec->junctions.SetWord(count[kJunction] ? juncAt[first[kJunction]] : 0u);
            rec->roadsegs.SetWord(count[kSegment] ? segAt[first[kSegment]] : 0u);
            rec->groundpatches.SetWord(count[kPatch] ? patchAt[first[kPatch]] : 0u);
            rec->occluders.SetWord(count[kOccluder] ? occAt[first[kOccluder]] : 0u);
        }
        blocks[6] = {GRID_QUADNODES, u16(nodes.size()), qnodes};

        const u32 list = o.Align();
        for (u16 m : models) {
            const s16 v = s16(m);
            o.Put(&v, 2);
        }
        blocks[7] = {GRID_MODELLIST, u16(models.size()), models.empty() ? 0u : list};

        // No word of the record needs relocating beyond the block fix-ups: the
        // table holds only its base.
        const u32 relocs = o.Align();
        const u32 base = 0;
        o.Put(&base, 4);
        blocks[8] = {GRID_RELOCATIONS, 1, relocs};
        // Done before the length is taken below, so a cell's stored length includes this padding
        // and is a multiple of 64.
        o.Align(64);

        GridFile* head = o.At<GridFile>(0);
        head->blockCount = GRID_BLOCKS;
        std::memcpy(head->block, blocks, sizeof blocks);

        files.mgd.resize((files.mgd.size() + 63) / 64 * 64, 0);
        // Offset and length as the index will give them. The map's order makes the records follow
        // one another by row, then by x.
        placed[key] = {u32(files.mgd.size()), o.Here()};
        files.mgd.insert(files.mgd.end(), o.b.begin(), o.b.end());
    }

    // The index.
    if (!placed.empty()) {
        int minz = 1 << 30, maxz = -(1 << 30);
        for (const auto& [k, v] : placed) {
            minz = std::min(minz, k.z);
            maxz = std::max(maxz, k.z);
        }
        // Coordinates are stored in a byte with 64 added, so -64 to 191 becomes 0 to 255.
        if (minz < -64 || maxz > 191) {
            error = "cells lie outside the index's range";
            return false;
        }
        const int rows = maxz - minz + 1;
        // One word for the row range and one span per row. The cells' entries are appended after
        // these.
        std::vector<u32> words(1 + size_t(rows), 0);
        reinterpret_cast<IndexTable*>(words.data())->minz = u8(minz + 64);
        reinterpret_cast<IndexTable*>(words.data())->maxz = u8(maxz + 64);
        for (int z = minz; z <= maxz; z++) {
            int minx = 1 << 30, maxx = -(1 << 30);
            for (const auto& [k, v] : placed)
                if (k.z == z) {
                    minx = std::min(minx, k.x);
                    maxx = std::max(maxx, k.x);
                }
            // This reference points into words, so it must be used before the push_back calls
            // below can move the storage.
            Span& sp = reinterpret_cast<IndexTable*>(words.data())->span[z - minz];
            if (minx > maxx) {
                // A row between occupied ones can be empty; a first x of 1 above a last x of 0
                // marks it as holding nothing.
                sp = Span{1, 0, 0};
                continue;
            }
            if (minx < -64 || maxx > 191) {
                error = "cells lie outside the index's range";
                return false;
            }
            // The third value is where the row's entries start, counted in words: with three rows
            // the first one's begin at 1 + 3 = 4. If it spans two cells, the next occupied row
            // begins at 8.
            sp = Span{u8(minx + 64), u8(maxx + 64), u16(words.size())};
            for (int x = minx; x <= maxx; x++) {
                // Two words for each x in the span, offset and length. Gaps are written as zeros
                // so that a cell's entry is found by position alone.
                auto it = placed.find({x, z});
                words.push_back(it != placed.end() ? it->second.first : 0u);
                words.push_back(it != placed.end() ? it->second.second : 0u);
            }
        }
        files.idx.resize(4 * words.size());
        std::memcpy(files.idx.data(), words.data(), files.idx.size());
    } else {
        // With no cells there are no rows either, and the index is a single word.
        files.idx = {1, 0, 0, 0};
    }
    return true;
}

}  // namespace tools
