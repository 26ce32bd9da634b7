// The ambient walkers: the controller that keeps a generator on every road
// segment with pavements near the camera, the generators that put walkers on
// their pavements within the cap of 10 with the pending-spawn hand-off, and
// the standing figure made when no pedestrian can be.
#include "game/GameFEnt.h"
#include "game/GameFEntAmbient.h"

#include <algorithm>
#include <cmath>

#include "ZevEngine2/Anim.h"
#include "ZevEngine2/EntTypes.h"
#include "ZevEngine2/Utilities.h"
#include "ZevEngine2/modelfile.h"
#include "ZevEngine2/PS2/Model.h"
#include "game/Bystander.h"
#include "game/GameFlow.h"
#include "game/MAIN.h"
#include "game/Player.h"
#include "game/QuadTree.h"
#include "game/cardrivr.h"

// Reach of the controller, used twice in GetCloseRSList: as the size of the quadtree query box
// round the camera and as the exact cut-off for fRSClosestDist.
float PedGenController::f16PedGenDist = 53.125f;
// Nearer than this a generator may spawn whichever way the camera faces. From here to
// f16PedZone2Dist it also needs the 0x2000 view bit. PedAmb::mh tests the same two distances when
// it decides whether a figure may go.
float PedGen::f16PedZone1Dist = 23.4375f;
float PedGen::f16PedZone2Dist = 39.0625f;
float PedGen::f16PedMaximumDist = 62.5f;

namespace {

// The cap is tested on the generator's timer. The hand-off in PedAmb::mh lowers iNumPeds before it
// sends SMSG_GEN_SPAWN, so it makes no test of its own.
constexpr int kMaxPeds = 10;

// Every live walker generator, retired ones included, so that the
// controller's death takes them all (they are on no list of the world).
constexpr int kMaxGens = 64;
PedGen* allgens[kMaxGens];

// Takes the first empty slot. False means that all 64 are taken, and the caller still owns the
// generator.
bool Register(PedGen* g)
{
    for (PedGen*& s : allgens)
        if (s == nullptr) {
            s = g;
            return true;
        }
    return false;
}

// Does nothing for a generator that is not in the table, which is the case when the controller's
// OM_DIE has emptied the slot beforehand.
void Unregister(PedGen* g)
{
    for (PedGen*& s : allgens)
        if (s == g)
            s = nullptr;
}

void After(Object* o, int frames) { AmbientAfter(o, frames); }

VectorPos CameraPos() { return rc.view_world.GetTrans(); }

VectorPos Pt(const Bezier& b, float t)
{
    const Vector v = b.Evaluate(t);
    return VectorPos(v[0], v[1], v[2]);
}

// The segment's road kind when it has one.
const RoadType* Kind(const RoadSeg* rs) { return rs != nullptr ? rs->type : nullptr; }

}  // namespace

// Withdraws the pending spawn only when it belongs to g, so another generator's request survives.
// Without this a departing PedAmb would send its hand-off message to a deleted generator.
void AmbientClearPending(PedGen* g)
{
    if (g_pgcTest != nullptr && g_pgcTest->pps.ppg == g)
        g_pgcTest->pps = {nullptr, 0};
}

// ---------------------------------------------------------------------------
// Distances and scores

float fRSClosestDist(RoadSeg* prs)
{
    const VectorPos cam = CameraPos();
    // Heights are zeroed so that only ground distance counts, and the curve is replaced by the
    // straight line between its end points.
    const VectorPos a(prs->bezier.c0[0], 0.0f, prs->bezier.c0[2]);
    const VectorPos b(prs->bezier.c3[0], 0.0f, prs->bezier.c3[2]);
    const VectorPos c(cam[0], 0.0f, cam[2]);
    const VectorDir ab = b - a;
    const float l2 = ab.LengthSq();
    // The clamp keeps the nearest point on the segment, and a zero-length segment falls back to
    // its start. With ends (0,0) and (100,0) and the camera at (130,40), t is cut from 1.3 to 1
    // and the distance is 50, which is within 53.125.
    const float t = l2 > 0.0f ? std::clamp(Dot(c - a, ab) / l2, 0.0f, 1.0f) : 0.0f;
    return (c - (a + ab * t)).Length();
}

// Packs a priority into one integer where lower is better: whole distance in the low 12 bits,
// 0x1000 when occluded, 0x2000 when inside the view wedge. At distance 30 a generator in plain
// view scores 8222, an occluded one outside the wedge 4126, and an unoccluded one outside it 30.
int AmbientGenScore(const Cuboid& cub, const VectorPos* ends, float* pfDist, bool bSkipVis, bool carCorrection)
{
    int occluded = 0;
    if (!bSkipVis && bIsOccluded(cub, false))
        occluded = 0x1000;
    const VectorPos cam = CameraPos();
    const VectorDir seg = ends[1] - ends[0];
    // The caller must have stored the squared length of the line in the fourth component of
    // ends[0], as ppgCreatePedGen does.
    const float l2 = ends[0][3];
    float t = l2 > 0.0f ? Dot(seg, VectorDir(cam - ends[0])) / l2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const VectorPos p = ends[0] + seg * t;
    VectorPos v = rc.world_view * p;
    if (carCorrection && dace != nullptr && dace->parent != nullptr && dace->parent->type == OBJT_VEHICLE) {
        const Vehicle* car = static_cast<const Vehicle*>(dace->parent);
        // Speed times 60 is taken off the view depth, so points ahead count as nearer the faster
        // the car goes. At speed 0.5 a depth of 40 becomes 10; at speed 1 it becomes -20, which
        // then counts as behind the camera.
        v[2] -= VectorDir(car->vel[0], car->vel[1], car->vel[2]).Length() * 60.0f;
    }
    float d = v.Length();
    // Points behind the camera are made to look 6.25 farther, so at equal range those in front
    // win.
    if (v[2] < 0.0f)
        d += 6.25f;
    if (pfDist != nullptr)
        *pfDist = d;
    // The cap at 4095 keeps a long distance from spilling into the flag bits. The caller's pfDist
    // receives the uncapped value.
    int score = std::min(int(d), 4095) | occluded;
    // True within 45 degrees to either side of the view axis. The bit is still clear here, so
    // adding it is the same as setting it.
    if (std::fabs(v[0]) < v[2])
        score += 0x2000;
    return score;
}


int PedGen::iGenScore(float* pfDist, bool bSkipVis) { return AmbientGenScore(cub, vRoadEnds, pfDist, bSkipVis, true); }

// ---------------------------------------------------------------------------
// The controller

PedGenController* CreateRSPedGens(int _iStartMFIndex, int _iMaxToSpawn, int _iMaxMDLFileIndex, int _iId)
{
    PedGenController* c = new PedGenController;
    if (c == nullptr)
        return nullptr;
    c->messagehandler = PedGenController::staticmh;
    c->mat = Matrix(true);
    c->iStartMFIndex = _iStartMFIndex;
    c->iMaxToSpawn = _iMaxToSpawn;
    c->iMaxMDLFileIndex = _iMaxMDLFileIndex;
    c->iId = _iId;
    c->i16NumPedgens = 0;
    c->bNotFirst = false;
    world.AddObject(c, nullptr);
    // No generators are made here; the first timer message, one frame on, builds the initial set.
    After(c, 1);
    return c;
}

intptr_t PedGenController::staticmh(Object* o, OBJMESSAGE msg, void* data)
{
    return o != nullptr ? static_cast<PedGenController*>(o)->mh(msg, data) : 0;
}

// Fills pprs with distinct segments and returns how many, at most iMaxRS. Once the list is full,
// further segments are ignored in the order the quadtree gives them, not by distance.
int PedGenController::GetCloseRSList(RoadSeg** pprs, int iMaxRS)
{
    if (world.quadtree == nullptr)
        return 0;
    const VectorPos cam = CameraPos();
    int n = 0;
    for (Visible2D v(Cuboid(cam, f16PedGenDist), QN_ROADSEGS); *v && n < iMaxRS; ++v) {
        QuadNode* q = *v;
        for (int i = 0; i < q->nRoadSegs && n < iMaxRS; i++) {
            RoadSeg& rs = q->roadsegs[i];
            const RoadType* t = Kind(&rs);
            if (t == nullptr || !(t->flags & 1) || fRSClosestDist(&rs) >= f16PedGenDist)
                continue;
            // The same segment can turn up in more than one node. A duplicate would find its old
            // generator already claimed in the timer code and get a second one.
            bool dup = false;
            for (int k = 0; k < n; k++)
                dup |= pprs[k] == &rs;
            if (!dup)
                pprs[n++] = &rs;
        }
    }
    return n;
}

int PedGenController::mh(OBJMESSAGE msg, void*)
{
    switch (msg) {
    case OM_TIMER: {
        // The old list is copied aside, then rebuilt from the segments now in range. Matches are
        // carried over and blanked in the copy, so whatever is left there has gone out of range.
        PedGen* old[iMaxPedgenList];
        int nold = i16NumPedgens;
        std::copy(rgpPedGen, rgpPedGen + nold, old);
        RoadSeg* segs[iMaxPedgenList];
        const int nsegs = std::min(GetCloseRSList(segs, iMaxPedgenList), iMaxPedgenList);
        i16NumPedgens = 0;
        for (int s = 0; s < nsegs; s++) {
            PedGen* kept = nullptr;
            for (int k = 0; k < nold; k++)
                if (old[k] != nullptr && old[k]->prs == segs[s]) {
                    kept = old[k];
                    old[k] = nullptr;
                    break;
                }
            if (kept == nullptr)
                kept = CreatePedGen(*segs[s], iStartMFIndex, iMaxToSpawn, iMaxMDLFileIndex, iId, !bNotFirst);
            // A segment that was refused a generator takes no entry, and so is tried again on the
            // next tick.
            if (kept != nullptr)
                rgpPedGen[i16NumPedgens++] = kept;
        }
        for (int k = 0; k < nold; k++)
            if (old[k] != nullptr) {
                // Leftovers are told to retire, not deleted. They leave rgpPedGen but stay in
                // allgens, so a segment that comes back into range gets a new generator.
                SpecialMessage m(SMSG_GEN_RETIRE, nullptr);
                old[k]->SendMessage(OM_SPECIAL, &m);
            }
        if (g_pgcTest != nullptr) {
            g_pgcTest->LoadFillAmbientPeds(80, -1);
            // The crowd's size, every 600 frames.
            static int lastReport = -1;
            // Integer division marks the 600-frame block: ticks at 590 and 605 fall in blocks 0
            // and 1, so the second prints. Starting from -1 makes the first tick print too.
            if (world.time / 600 != lastReport) {
                lastReport = world.time / 600;
                printf("crowd: %d walkers (iNumPeds), %d cars (iNumVehs) at frame %d\n", g_pgcTest->iNumPeds,
                       g_pgcTest->iNumVehs, world.time);
            }
        }
        bNotFirst = true;
        After(this, 15);
        return 0;
    }
    case OM_DIE:
        // Every generator goes with the controller, the retired ones too.
        for (PedGen*& g : allgens)
            if (g != nullptr) {
                // The slot is emptied before Delete, so the table no longer holds the pointer when
                // the generator's own OM_DIE runs.
                PedGen* d = g;
                g = nullptr;
                d->Delete();
            }
        if (g_pgcTest != nullptr && g_pgcTest->pPedGenCont == this)
            g_pgcTest->pPedGenCont = nullptr;
        world.StopTimer(this);
        delete this;
        return -1;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Generators

PedGen* CreatePedGen(RoadSeg& rs, int iMFIndex, int iMaxToSpawn, int iMaxMDLFileIndex, int iId, bool bFirst)
{
    const RoadType* t = Kind(&rs);
    if (t == nullptr)
        return nullptr;
    const float left = t->vXSect[t->iJuncLeft][0] - t->vXSect[0][0];
    const float right = t->vXSect[t->iRightEdge][0] - t->vXSect[t->iJunc][0];
    // The narrower pavement decides, because CreatePedAmb picks its side at random. Widths of 1.0
    // and 0.5 give no generator, although one side would do.
    if (std::min(left, right) < 0.625f)
        return nullptr;
    PedGen* g = ppgCreatePedGen(rs, iMFIndex, iMaxToSpawn, iMaxMDLFileIndex, iId);
    if (g == nullptr)
        return nullptr;
    After(g, 5);
    if (bFirst)
        g->i16Delay = 10;
    return g;
}

// Returns null when the table is full. The caller must start the timer, as CreatePedGen does.
PedGen* ppgCreatePedGen(RoadSeg& rs, int iMFIndex, int iMaxToSpawn, int iMaxMDLFileIndex, int iId)
{
    PedGen* g = new PedGen;
    if (g == nullptr)
        return nullptr;
    if (!Register(g)) {
        delete g;
        return nullptr;
    }
    g->messagehandler = PedGen::staticmh;
    g->i16MaxToSpawn = s16(iMaxToSpawn);
    g->i16NumSpawned = 0;
    g->prs = &rs;
    g->iStartMFIndex = iMFIndex;
    g->iNumMFS = iMaxMDLFileIndex;
    g->iMdlIndex = 0;
    VectorPos mid = Pt(rs.bezier, 0.5f);
    // The height is corrected before mat and cub are built from the point, so the box used for the
    // occlusion test sits at ground level.
    mid[1] = g->GroundHeight(mid, nullptr);
    g->mat = TransMatrix(mid);
    g->cub = Cuboid(mid, 0.3125f);
    g->id = s16(iId);
    // CreatePedAmb copes with a null result here by making a PedAmb.
    g->pedmh = Name::Find("Bystander");
    // The fourth components of c0 and c3 are margins in curve parameter. Margins of 0.1 and 0.2
    // give end points at 0.1 and 0.8, the same stretch that CreatePedAmb draws from.
    g->vRoadEnds[0] = Pt(rs.bezier, rs.bezier.c0[3]);
    g->vRoadEnds[1] = Pt(rs.bezier, 1.0f - rs.bezier.c3[3]);
    // This squared length is what AmbientGenScore reads as its divisor.
    g->vRoadEnds[0][3] = (g->vRoadEnds[1] - g->vRoadEnds[0]).LengthSq();
    g->vRoadEnds[1][3] = 0.0f;
    return g;
}

intptr_t PedGen::staticmh(Object* o, OBJMESSAGE msg, void* data)
{
    return o != nullptr ? static_cast<PedGen*>(o)->mh(msg, data) : 0;
}

int PedGen::CreateRandomPedIndex() { return AmbientWeightedSlot(80, 84, 85); }

// Returns a walker that is set up and counted but not yet in the world; the caller adds it. Null
// means that one of the tests failed. The generator's own mat is borrowed for the walker's facing
// and put back at the end.
Object* PedGen::CreatePedAmb(bool bSkipVis)
{
    const Bezier& bz = prs->bezier;
    const RoadType* kind = Kind(prs);
    if (kind == nullptr)
        return nullptr;
    // 1, 2.
    const float w0 = bz.c0[3], w3 = bz.c3[3];
    // A random point between the margins: with 0.1 and 0.2, a draw of 0.5 gives 0.1 + 0.5 * 0.7 =
    // 0.45.
    const float t = w0 + randf() * ((1.0f - w3) - w0);
    const int side = (rand() >> 2) & 1;
    const bool turned = (rand() & 1) != 0;
    const Matrix keep = mat;
    if (turned) {
        // Negating both x and z is a half turn about the y axis; negating one alone would mirror
        // the walker.
        mat.x = -mat.x;
        mat.z = -mat.z;
    }
    Object* walker = nullptr;
    // Runs once. The loop exists so that each break still reaches the line that restores mat.
    do {
        // 3.
        VectorDir normal;
        const Vector pv = bz.EvaluateWithNormal(t, normal);
        // Sideways offset to the middle of the chosen pavement: edges at -6 and -4 give -5.
        const float off = side ? (kind->vXSect[kind->iJunc][0] + kind->vXSect[kind->iRightEdge][0]) / 2.0f
                               : (kind->vXSect[0][0] + kind->vXSect[kind->iJuncLeft][0]) / 2.0f;
        VectorPos p = VectorPos(pv[0], pv[1], pv[2]) + normal * off;
        // 4.
        const VectorPos v = rc.world_view * p;
        // Rejects points more than about 5.86 behind the camera plane.
        if (4.0f * v[2] < -23.4375f)
            break;
        // 5.
        bool hidden = false;
        // Within 23.4375 of the camera the spot must be occluded, so that a walker does not pop up
        // in sight. Farther out it may appear in view, and bSkipVis waives the test.
        if (!bSkipVis && std::sqrt(v[0] * v[0] + v[2] * v[2]) <= 23.4375f) {
            hidden = bIsOccluded(Cuboid(p, 0.3125f), true);
            if (!hidden)
                break;
        }
        // 6.  A chosen slot beyond the ambient ones holds nothing: no walker.
        const int slot = CreateRandomPedIndex();
        if (slot < 80 || slot > 84)
            break;
        MDLFILE* mf = g_GlobalMFI.GetMF(slot, true);
        if (mf == nullptr)
            break;
        const int mid = g_GlobalMFI.GetMFI(slot).i16Id;
        // Negative ids pass unchanged and others keep their low byte, so 0x152 becomes 0x52.
        const s16 charid = s16(mid < 0 ? mid : (mid & 0xFF));
        // 7.
        Bystander* b = nullptr;
        if (pedmh != nullptr)
            b = CreatedObject<Bystander>(pedmh(nullptr, OM_CREATE, reinterpret_cast<void*>(intptr_t(iMdlIndex))));
        if (b != nullptr) {
            if (mf->nodes != nullptr)
                mf->GetHierarchyTo(b, 0, 0x88);
            // With visibility waived or the spot occluded the walker starts at full scale;
            // otherwise it keeps the scale from its creation, which step 9 puts into the matrix.
            if (bSkipVis || hidden)
                b->fScale = 1.0f;
            walker = b;
        } else {
            PedAmb* a = new PedAmb;
            if (a == nullptr) {
                // No walker will hold the model, so the reference is given back.
                g_GlobalMFI.DecrementRef(mf);
                break;
            }
            a->messagehandler = PedAmb::staticmh;
            if (mf->nodes != nullptr)
                mf->GetHierarchyTo(a, 0, 0x88);
            a->SetAnimHierarchy(0, int(u32(Animation::Time()) >> 8));
            walker = a;
        }
        // 8.
        PedGenInitMsg init{SMSG_PED_SETUP, world.time, side, charid, prs, this};
        SpecialMessage m(SMSG_PED_SETUP, reinterpret_cast<Object*>(&init));
        walker->SendMessage(OM_SPECIAL, &m);
        // 9.
        walker->type = OBJT_CHARACTER;
        walker->id = id;
        const float g = GroundHeight(p, nullptr);
        p[1] = g;
        walker->mat = mat;
        if (b != nullptr)
            walker->mat.SetScale(VectorXYZ(b->fScale, std::min(3.0f * b->fScale, 1.0f), b->fScale));
        walker->mat.SetTrans(p);
        // 10.
        if (g_pgcTest != nullptr)
            g_pgcTest->iNumPeds++;
        // Both counts rise together here, and PedAmb::mh lowers both when its figure goes.
        i16NumSpawned++;
        // 11.
        world.StopTimer(walker);
        After(walker, 30 + (rand() & 7));
        SetTintSet(walker, rand() & 3, true);
        walker->AllocBlendAnimHierarchy(0x88);
    } while (false);
    // 12.
    mat = keep;
    return walker;
}

int PedGen::mh(OBJMESSAGE msg, void* data)
{
    GameController* gc = g_pgcTest;
    switch (msg) {
    case OM_TIMER: {
        int reply;
        // A true result means the tick has already been dealt with, and its reply is passed on.
        if (AmbientTickStart(this, [gc]() { return gc != nullptr && gc->iNumPeds < kMaxPeds; }, f16PedZone1Dist, &reply))
            return reply;
        float d = 0.0f;
        // 4.
        const int score = iGenScore(&d, false);
        const int n = int(d);
        // At distance 20 the zone is 0 in any direction. At 30 it is 1 inside the view wedge and 2
        // outside it, and zone 2 only waits for the next tick.
        const int zone = d < f16PedZone1Dist ? 0 : (d < f16PedZone2Dist && (score & 0x2000)) ? 1 : 2;
        int delay = n;
        if (zone != 2 && gc != nullptr) {
            // Below the cap the generator spawns at once. At the cap it claims the single pending
            // place if that is empty or its score is lower; otherwise it comes back sooner. At
            // distance 20 the waits are 20, 28 and 5 frames.
            if (gc->iNumPeds < kMaxPeds) {
                SpecialMessage m(SMSG_GEN_SPAWN, nullptr);
                mh(OM_SPECIAL, &m);
            } else if (gc->pps.ppg == nullptr || score < gc->pps.iScore) {
                gc->pps = {this, score};
                delay = zone == 0 ? n + 8 : n;
            } else {
                delay = n / 4;
            }
        }
        After(this, std::max(delay, 2));
        return 0;
    }
    case OM_SPECIAL: {
        const SpecialMessage* m = static_cast<SpecialMessage*>(data);
        if (m == nullptr)
            return 0;
        AmbientSpecial(this, *m, [this](bool skipVis) {
            // The only place where walkers enter the world, for timer spawns and the hand-off
            // alike.
            if (Object* w = CreatePedAmb(skipVis)) {
                w->InitialiseChildCollisions();
                world.AddObject(w, nullptr);
            }
        });
        return 0;
    }
    case OM_DIE: {
        // Nothing may keep pointing at a generator that is gone.
        AmbientClearPending(this);
        Unregister(this);
        for (ObjectIterator it = world.objectlist.Begin(); !it.IsEOList(); ++it) {
            Object* o = *it;
            if (o == nullptr || o->IsDead())
                continue;
            // A walker left without its generator leaves the count with it.
            PedGen** back = nullptr;
            // The handler address shows which class the object is, so the cast is made only after
            // a match.
            if (o->messagehandler == &Bystander::Bystander_mh)
                back = &static_cast<Bystander*>(o)->ppg;
            else if (o->messagehandler == &PedAmb::staticmh)
                back = &static_cast<PedAmb*>(o)->ppg;
            if (back != nullptr && *back == this) {
                *back = nullptr;
                // The figure's own OM_DIE skips the count once its ppg is null, so it is lowered
                // here instead.
                if (g_pgcTest != nullptr)
                    g_pgcTest->iNumPeds--;
            }
        }
        world.StopTimer(this);
        delete this;
        return -1;
    }
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// The standing figure

intptr_t PedAmb::staticmh(Object* o, OBJMESSAGE msg, void* data)
{
    return o != nullptr ? static_cast<PedAmb*>(o)->mh(msg, data) : 0;
}

int PedAmb::mh(OBJMESSAGE msg, void* data)
{
    GameController* gc = g_pgcTest;
    switch (msg) {
    case OM_INIT:
        world.pedlist.AddTail(this);
        return 0;
    case OM_SPECIAL: {
        const SpecialMessage* m = static_cast<SpecialMessage*>(data);
        if (m != nullptr && m->submsg == SMSG_PED_SETUP && m->obj != nullptr) {
            const auto* s = reinterpret_cast<const PedGenInitMsg*>(m->obj);
            prs = s->prs;
            ppg = s->ppg;
            iLastDrawnTime = s->iTime;
        }
        return 0;
    }
    case OM_WASDRAWN:
        iLastDrawnTime = int(reinterpret_cast<intptr_t>(data));
        return 0;
    case OM_TIMER: {
        const VectorPos v = rc.world_view * mat.GetTrans();
        float d = std::sqrt(v[0] * v[0] + v[2] * v[2]);
        if (v[2] < 0.0f)
            d += 6.25f;
        // Frames since OM_WASDRAWN last came, or since setup if it never has.
        const int age = world.time - iLastDrawnTime;
        const bool pending = gc != nullptr && gc->pps.ppg != nullptr;
        // A figure goes only if it was undrawn for over 30 frames or is beyond zone 2, and is also
        // beyond zone 1 or farther than the pending generator. At distance 20, undrawn for 40
        // frames, it stays unless a request such as 0x100A waits; the mask strips the flags and
        // leaves 10.
        if ((age > 30 || d > PedGen::f16PedZone2Dist) &&
            (d > PedGen::f16PedZone1Dist || (pending && float(gc->pps.iScore & 0xFFF) < d))) {
            if (ppg != nullptr)
                ppg->i16NumSpawned--;
            if (gc != nullptr)
                gc->iNumPeds--;
            // Cleared so that OM_DIE does not lower the counts a second time.
            ppg = nullptr;
            world.pedlist.Remove(this);
            world.StopAnimating(this);
            Delete();
            if (gc != nullptr && gc->pps.ppg != nullptr) {
                PedGen* next = gc->pps.ppg;
                // The request is cleared before the message goes out, so it is served once, in the
                // place just freed.
                gc->pps.ppg = nullptr;
                SpecialMessage m(SMSG_GEN_SPAWN, nullptr);
                next->SendMessage(OM_SPECIAL, &m);
            }
            return -2;
        }
        // Random 15 to 22 frames, so figures do not all test together.
        After(this, 15 + (rand() & 7));
        return 0;
    }
    case OM_DIE:
        if (ppg != nullptr) {
            ppg->i16NumSpawned--;
            if (gc != nullptr)
                gc->iNumPeds--;
        }
        // The reference is lowered only for a model the table still knows.
        if (mdlfile != nullptr && g_GlobalMFI.GetIndex(mdlfile) >= 0)
            g_GlobalMFI.DecrementRef(mdlfile);
        world.pedlist.Remove(this);
        world.StopTimer(this);
        delete this;
        return -1;
    default:
        return 0;
    }
}
