// What the modes ask the streamed city (roads, zones, objects in a box), the
// target markers and their collect effect, and the clearance probe.
#include "game/GameFEnt.h"

#include <cmath>
#include <cstring>

#include "ZevEngine2/Collision.h"
#include "ZevEngine2/PS2/Model.h"
#include "game/CityObjects.h"
#include "game/GameFlow.h"
#include "game/QuadTree.h"
#include "game/Road.h"

namespace {

// Answers spatial questions for the game modes by walking the quadtree nodes that overlap a box,
// then testing each road segment or object found there more exactly. Markers are hung on an
// object, and a message handler makes an object swell each frame until a timer removes it. The
// clearance probe is itself an object: each check fills in its placement and one collision shape,
// hands it to the world, and gathers the hits that come back as collision messages.
constexpr int kMarkerSlot = 144;
constexpr float kNearReach = 31.25f;

Cuboid Around(VectorPos p, float r)
{
    return Cuboid(p, r);
}

}  // namespace

// ---------------------------------------------------------------------------
// Markers

Object* AttachTargetArrow(Object* obj, VectorPos pos, int type)
{
    MDLFILE* mf = g_GlobalMFI.GetMF(kMarkerSlot, false);
    if (obj == nullptr || mf == nullptr)
        return nullptr;
    // The host and the model are checked before this call, so no marker is created that would have
    // nothing to hang on.
    Object* marker = CreateTargetObj(pos, mf, type);
    if (marker == nullptr)
        return nullptr;
    marker->id = 1001;
    obj->Attach(marker);
    world.StartAnimating(marker);
    return marker;
}

intptr_t TargetObjLoopProc(Object* obj, OBJMESSAGE msg, void*)
{
    switch (msg) {
    case OM_FRAME: {
        // Only the three axis rows are scaled, so the object grows about its own origin. The
        // factor compounds: after 10 frames the size is about 1.63 times the first.
        for (Vector* row : {&obj->mat.x, &obj->mat.y, &obj->mat.z})
            for (int i = 0; i < 3; i++)
                (*row)[i] *= 1.05f;
        obj->radius *= 1.05f;
        obj->GetRoot()->CalcRadius();
        return 0;
    }
    case OM_TIMER: {
        // The root has to be read before the detach, since afterwards the object's own chain no
        // longer leads to the old parent.
        Object* root = obj->GetRoot();
        if (obj->parent != nullptr)
            obj->Detach();
        // The former root shrinks back to what it still carries. An object that was its own root
        // leaves nothing to recompute.
        if (root != obj)
            root->CalcRadius();
        obj->Delete();
        return -2;
    }
    case OM_DIE:
        delete obj;
        return -1;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Roads, zones and objects

RoadSeg* FindRoadSeg(const Matrix& m, bool& forward)
{
    RoadSeg* rs = FindRoadSeg(m.GetTrans());
    if (rs == nullptr)
        return nullptr;
    VectorDir dir;
    rs->bezier.CalcParams(m.GetTrans(), dir);
    // The sign of the dot product decides: a heading within 90 degrees of the segment's direction
    // is forward, and one exactly across it is not. When no segment is found, forward is left
    // unwritten.
    forward = Dot(dir, VectorDir(m.z[0], m.z[1], m.z[2])) > 0.0f;
    return rs;
}

RoadSeg* FindNearestRoadSeg(VectorPos pos, float* t, bool markedOnly)
{
    RoadSeg* best = nullptr;
    float bestd = 1e38f, bestt = 0.0f;
    for (Visible2D v(Around(pos, kNearReach), QN_ROADSEGS); *v; ++v) {
        QuadNode* n = *v;
        for (int i = 0; i < n->nRoadSegs; i++) {
            RoadSeg& rs = n->roadsegs[i];
            if (markedOnly && (rs.type == nullptr || !(rs.type->flags & 1)))
                continue;
            VectorDir dir;
            const VectorXYZ sp = rs.bezier.CalcParams(pos, dir);
            // An eighth of the segment's length parameter is allowed past either end, so 1.1
            // passes and 1.2 does not. The negated form also rejects a NaN.
            if (!(sp[2] > -0.125f && sp[2] < 1.125f))
                continue;
            // Segments compete on the sideways offset alone, whichever side it lies on: -2 beats
            // 3. On a tie the first one found stays.
            const float d = std::fabs(sp[0]);
            if (d < bestd) {
                bestd = d;
                bestt = sp[2];
                best = &rs;
            }
        }
    }
    // The caller's t keeps its old value when no segment qualified.
    if (t != nullptr && best != nullptr)
        *t = bestt;
    return best;
}

int GetZone(VectorPos pos)
{
    int zone = -1;
    for (Visible2D v(Around(pos, 1.0f), -1); *v; ++v) {
        // The top bit marks a usable word and the lower 15 bits are the zone. A word without that
        // bit ends the walk, 0xFFFF is passed over, and a later node overrides an earlier one:
        // 0x8003, 0x8007, 0xFFFF gives 7.
        const u16 word = (*v)->zone;
        if (!(word & 0x8000))
            break;
        if (word != 0xFFFF)
            zone = word & 0x7FFF;
    }
    return zone;
}

int FindObjects(const Cuboid& box, RCptr<Object>* out, int capacity)
{
    int n = 0;
    const Matrix identity(true);
    for (Visible2D v(box, QN_INSTANCES); *v; ++v) {
        QuadNode* node = *v;
        for (int k = 0; k < node->nObjects; k++) {
            Object* o = node->GetObject(k);
            if (o == nullptr)
                continue;
            // The query box is already in world space, so it goes with the identity, while the
            // object's raw box needs its world matrix.
            if (!box.Test(identity, o->GetRawBox(), o->GetWorldMatrix()))
                continue;
            // Counting goes on after the array is full, so the result may exceed capacity and a
            // caller must not read past the smaller of the two. A null array gives a pure count.
            if (out != nullptr && n < capacity)
                out[n] = o;
            n++;
        }
    }
    return n;
}

// ---------------------------------------------------------------------------
// The clearance probe

CollisionChecker::CollisionChecker() : Object(CollisionChecker_mh)
{
    std::memset(cs, 0, sizeof(cs));
    std::memset(cb, 0, sizeof(cb));
    for (int i = 0; i < MAXHITS; i++) {
        collobjs[i] = nullptr;
        collobjnormals[i] = VectorDir(0.0f, 0.0f, 0.0f);
        collobjdists[i] = 0.0f;
    }
    numcollobjs = 0;
    flags = 0;
    mat = Matrix(true);
}

intptr_t CollisionChecker::CollisionChecker_mh(Object* o, OBJMESSAGE msg, void* data)
{
    return static_cast<CollisionChecker*>(o)->mh(msg, data);
}

int CollisionChecker::mh(OBJMESSAGE msg, void* data)
{
    if (msg != OM_COLLISION)
        return 0;
    auto* rec = static_cast<CollisionRecord*>(data);
    Object* hit = rec->HitObj();
    // An object is recorded once, with the normal and distance of its first accepted contact.
    for (int i = 0; i < numcollobjs; i++)
        if (collobjs[i] == hit)
            return 1;
    // GetInfo has to succeed before the normal and distance are read. Contacts beyond MAXHITS are
    // dropped.
    if (!rec->GetInfo() || numcollobjs >= MAXHITS)
        return 1;
    collobjs[numcollobjs] = hit;
    collobjnormals[numcollobjs] = rec->Normal();
    collobjdists[numcollobjs] = rec->Dist();
    numcollobjs++;
    return 1;
}

int CollisionChecker::CheckBox(Matrix m, Cuboid box, u8 mask, int t)
{
    mat = m;
    cb[0].type = COLL_BOX;
    // The mask sits in the high byte, so 0x12 becomes 0x1200. CheckObjBox keeps the same byte of
    // the object's own mask.
    cb[0].id = u16(mask << 8);
    cb[0].child = 0;
    cb[0].box = box;
    cb[1].type = COLL_END;
    // The shape list lives inside the probe and ends with the COLL_END entry, so this pointer is
    // good only as long as the probe itself.
    collision = reinterpret_cast<COLLISION*>(&cb[0]);
    type = u8(t);
    radius = std::max(Length(VectorDir(box.min[0], box.min[1], box.min[2])),
                      Length(VectorDir(box.max[0], box.max[1], box.max[2])));
    return RunCheck();
}

int CollisionChecker::CheckSphere(Matrix m, Sphere s, u8 mask, int t)
{
    mat = m;
    cs[0].type = COLL_SPHERE;
    cs[0].id = u16(mask << 8);
    cs[0].child = 0;
    cs[0].sphere = s;
    cs[1].type = COLL_END;
    collision = reinterpret_cast<COLLISION*>(&cs[0]);
    type = u8(t);
    // The reach is measured from the probe's origin to the far side of the sphere: centre (3, 4,
    // 0) with radius 2 gives 7.
    radius = Length(VectorDir(s[0], s[1], s[2])) + s[3];
    return RunCheck();
}

int CollisionChecker::CheckObjBox(Object* obj)
{
    // The probe takes on the object's placement, box, mask, radius and type, so the world tests it
    // as it would a copy of that object.
    mat = obj->GetWorldMatrix();
    cb[0].type = COLL_BOX;
    cb[0].id = u16(obj->GetCollisionMask() & 0xFF00);
    cb[0].child = 0;
    cb[0].box = obj->GetRawBox();
    cb[1].type = COLL_END;
    collision = reinterpret_cast<COLLISION*>(&cb[0]);
    radius = obj->radius;
    type = obj->type;
    return RunCheck();
}

int CollisionChecker::RunCheck()
{
    // Resetting the count is enough to forget the last check, as entries past it are not looked
    // at. mh raises it again for each new hit.
    numcollobjs = 0;
    world.CollideObject(this);
    return numcollobjs;
}
