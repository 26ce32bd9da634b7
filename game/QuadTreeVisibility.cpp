// What the camera sees of the city: the front-to-back walk over the window's
// quad trees that fills the frame's draw lists, the fades of instances coming
// into and out of the list, and the flat walk used by searches.
#include <algorithm>

#include "game/QuadTree.h"
#include "game/Rain.h"

// Descends the loaded quad trees depth first with a fixed stack and hands what survives to the
// draw lists. CalcSortedVisibility tests and opens nodes, AddVisible ranks their contents, and
// Dropped settles what becomes of an instance that lost its place. Instance states carry fades
// from frame to frame; node flags remember that a node was culled or too small until its contents
// are next handled. ClearVisibility has to empty the lists between walks. Visible2D is a separate
// walk that ignores height and occlusion.
float g_fClipTest = 150.0f;

namespace {

float Depth(const RenderContext& rc, VectorPos p)
{
    return (rc.world_view * p)[2];
}

float Diagonal(const Cuboid& b)
{
    return Length(VectorXYZ(b.max[0] - b.min[0], b.max[1] - b.min[1], b.max[2] - b.min[2]));
}

bool IsFadeLevel(u8 s)
{
    return (s & 0xF0) != 0 && (s & 0x0F) == 0;
}

}  // namespace

bool bIsOccluded(const Cuboid& box, bool bAllEdges)
{
    return Occlusion::bIsOccluded(box, bAllEdges);
}

void QuadTree::ClearVisibility()
{
    visjtnlist.RemoveAll();
    visrslist.RemoveAll();
    Occlusion::Clear();
    stFadeOut.Clear();
    stObjects.Clear();
    stPatches.Clear();
    gRain.ClearGHC();
}

float FadeIn(Instance* inst)
{
    u8& s = inst->State();
    if (s & 0x0F)
        return 0.0f;
    // From 0x00 the first step gives 0x10 and 1/16, the fifteenth 0xF0 and 15/16, and the next
    // wraps the byte to 0, which ends the fade as shown. Callers get 0 both then and when no fade
    // runs, so only the state tells these apart.
    s = u8(s + 0x10);
    if (s == 0) {
        s = INSTSTATE_SHOWN;
        return 0.0f;
    }
    return float(s >> 4) / 16.0f;
}

float FadeOut(Instance* inst)
{
    u8& s = inst->State();
    if (s & 0x0F)
        return 0.0f;
    // 0x00 wraps to 0xE0 (0.875), then falls by eighths to 0. The level has to be even: 0x10 would
    // wrap to 0xF0 instead of ending, so Dropped clears that bit first.
    s = u8(s - 0x20);
    return float(s >> 4) / 16.0f;
}

Cuboid QuadTree::CurrentMaxCuboid() const
{
    // Starts inside out so that the first root replaces both corners; with no root loaded the
    // result stays inverted.
    Cuboid box(VectorPos(1e38f, 1e38f, 1e38f), VectorPos(-1e38f, -1e38f, -1e38f));
    for (const Grid& g : grid)
        if (g.root != nullptr) {
            box.min = VectorPos(std::min(box.min[0], g.root->ext.min[0]), std::min(box.min[1], g.root->ext.min[1]),
                                std::min(box.min[2], g.root->ext.min[2]));
            box.max = VectorPos(std::max(box.max[0], g.root->ext.max[0]), std::max(box.max[1], g.root->ext.max[1]),
                                std::max(box.max[2], g.root->ext.max[2]));
        }
    return box;
}

namespace {

// An instance that fell out of the draw list: it fades out when it was shown
// or fading, otherwise it is simply hidden.  The rule is the one of the path
// that offered the instance pushing it out: an instance with a live object
// (`live`) lets only a fade already running go on.
void Dropped(QuadTree* qt, Instance* in, float key, bool live)
{
    u8& s = in->State();
    s &= u8(~0x10);
    bool fade = false;
    if (live) {
        fade = IsFadeLevel(s);
        if (!fade)
            s = INSTSTATE_HIDDEN;
    } else if (s == INSTSTATE_SHOWN) {
        s = INSTSTATE_HIDDEN;
        fade = true;
    } else {
        fade = IsFadeLevel(s);
        if (!fade)
            s = INSTSTATE_HIDDEN;
    }
    // The fade list can push out an instance too; that one has its fade cut short and is hidden at
    // once.
    if (fade)
        if (Instance* out = qt->stFadeOut.Add(in, key, nullptr))
            out->State() = INSTSTATE_HIDDEN;
}

}  // namespace

void QuadTree::AddVisible(const RenderContext& rc, QuadNode* node, int nFadeOveride)
{
    for (int k = 0; k < node->nObjects; k++) {
        Instance* in = &node->objects[k];
        MdlfileCache& m = mdlfiles[in->mdlfileid];
        const float r = m.obj.radius * in->Scale();
        if (rc.TestCull(in->Pos(), r)) {
            in->State() = INSTSTATE_OUTOFVIEW;
            continue;
        }
        // Replaces states left from before the node was skipped, so it has to come before the
        // state is read below.
        if (nFadeOveride != -1)
            in->State() = u8(nFadeOveride);
        float key;
        Object* const o = in->obj;
        if (o != nullptr) {
            if ((o->flags & OBJF_ASKWASDRAWN) && o->SendMessage(OM_WASDRAWN, nullptr) != 0)
                continue;
            // Distance over size: depth 100 with radius 10 gives 10, depth 30 with radius 1 gives
            // 30, the weaker claim. The floors keep the key positive behind the camera and the
            // divisor away from zero.
            key = std::max(Depth(rc, o->Pos()), 0.01f) / std::max(o->radius, 0.5f);
        } else {
            if (!m.Resident() || (m.obj.flags & CITYMODEL_ALWAYSREAL))
                continue;
            key = std::max(Depth(rc, in->Pos()), 0.01f) / std::max(r, 0.5f);
            const u8 s = in->State();
            // Only instances not on screen are turned away early; shown or fading ones go on to
            // Add, so that losing their place takes them through Dropped.
            if ((s == INSTSTATE_HIDDEN || s == INSTSTATE_OUTOFVIEW) && !stObjects.ShouldAdd(key))
                continue;
        }
        float outkey = 0.0f;
        if (Instance* out = stObjects.Add(in, key, &outkey))
            Dropped(this, out, outkey, o != nullptr);
    }

    for (int k = 0; k < node->nGroundPatches; k++) {
        GroundPatch* gp = &node->groundpatches[k];
        const Cuboid box = gp->GetBox();
        if (rc.TestCull(gp->Centre(), gp->Radius()) || box.TestCull(rc.world_cull))
            continue;
        // Depth of the sphere's nearest point: centre 230 with radius 40 gives 190, still inside
        // the limit.
        const float nearDepth = Depth(rc, gp->Centre()) - gp->Radius();
        if (nearDepth < 200.0f && !bIsOccluded(box, true))
            stPatches.Add(gp, nearDepth, nullptr);
    }

    for (int k = 0; k < node->nRoadSegs; k++) {
        RoadSeg* rs = &node->roadsegs[k];
        const Cuboid box = rs->GetBox();
        const float d = std::min(Depth(rc, VectorPos(rs->bezier.c0.v)), Depth(rc, VectorPos(rs->bezier.c3.v)));
        if (d <= 200.0f && !bIsOccluded(box, false))
            visrslist.AddTail(rs);
    }

    Junction* j = node->junctions;
    for (int k = 0; k < node->nJunctions; k++, j = j->Next()) {
        // A junction with an empty slot has no edge points to bound.
        bool filled = true;
        for (int s = 0; s < j->nRoadsegs; s++)
            filled &= j->roadsegs[s] != nullptr;
        const Cuboid box = filled ? j->GetBox() : Cuboid(j->pos, j->radius);
        if (Depth(rc, j->pos) <= 200.0f && !bIsOccluded(box, true))
            visjtnlist.AddTail(j);
    }
}

void QuadTree::CalcSortedVisibility(const RenderContext& rc)
{
    const VectorPos cam = rc.view_world.GetTrans();
    const float cx = cam[0], cz = cam[2];
    const int wantx = CentreCell(cx, gridx), wantz = CentreCell(cz, gridz);
    SyncGrid(wantx, wantz, true);
    // When the grid's centre still differs from the wanted cell, the row or column on the opposite
    // side is skipped: wanted 4 with gridx 5 gives 1, dropping column 6. The 2 matches no offset.
    const int sidex = wantx < gridx ? 1 : wantx > gridx ? -1 : 2;
    const int sidez = wantz < gridz ? 1 : wantz > gridz ? -1 : 2;

    struct Entry
    {
        float x, z, half;
        QuadNode* node;
    };
    constexpr int STACK = 64;
    Entry stack[STACK];
    int sp = 0;
    auto push = [&](const Entry& e) {
        if (sp == STACK) {
            if (!reportedStack)
                printf("City: the visibility walk's stack is full; part of the city is skipped\n");
            reportedStack = true;
            return;
        }
        stack[sp++] = e;
    };

    static constexpr int order[9][2] = {{0, 0}, {0, -1}, {0, 1}, {-1, 0}, {1, 0}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    for (const auto& o : order) {
        if (o[0] == sidex || o[1] == sidez)
            continue;
        const int gx = gridx + o[0], gz = gridz + o[1];
        QuadNode* root = grid[Slot(gx, gz)].root;
        if (root != nullptr && !root->ext.TestCull(rc.world_cull))
            push({256.0f * gx + 128.0f, 256.0f * gz + 128.0f, 128.0f, root});
    }

    Occlusion::Init(rc);

    while (sp > 0) {
        Entry& e = stack[sp - 1];
        QuadNode* node = e.node;
        // A positive half means not yet opened. Negating it leaves the node under its children, so
        // it comes up again after them to list its own contents, by then also tested against their
        // occluders.
        if (e.half >= 0.0f) {
            if (bIsOccluded(node->ext, true)) {
                sp--;
                continue;
            }
            Occluder* oc = node->occluders;
            for (int i = 0; i < node->nOccluders; i++, oc = oc->Next())
                Occlusion::AddOccluder(*oc);
            const float h = e.half * 0.5f;
            const float ex = e.x, ez = e.z;
            e.half = -e.half;
            const int q = (cx < ex ? 1 : 0) | (cz < ez ? 2 : 0);
            const u32 parentBits = node->Flags() & (QN_CULLED | QN_TOOSMALL);
            for (int i = 0; i < 4; i++) {
                // Pushes the far child first and the near one last, to be popped first. With the
                // camera below the centre on both axes q is 3 and the order is 3, 2, 1, 0.
                const int ci = i ^ q;
                QuadNode* c = node->child[ci];
                if (c == nullptr)
                    continue;
                if (c->ext.TestCull(rc.world_cull)) {
                    c->SetFlags((c->Flags() & ~(QN_CULLED | QN_TOOSMALL)) | QN_CULLED);
                    continue;
                }
                const float diag = Diagonal(c->ext);
                const float depth = Depth(rc, c->ext.Centre());
                // The node's diagonal extends the reach: at the default 150, one 60 across is kept
                // up to depth 210.
                if (depth > g_fClipTest + std::max(diag, 5.0f))
                    continue;
                // Half the diagonal stands in for a radius, giving a key comparable to an
                // instance's: depth 80 and diagonal 20 give 8. Nodes flagged for junctions, roads
                // or patches are exempt, since those do not compete in stObjects.
                if (!(c->Flags() & (QN_JUNCTIONS | QN_ROADSEGS | QN_GROUNDPATCHES))) {
                    const float key = std::max(depth, 0.5f) / std::max(diag * 0.5f, 0.1f);
                    if (!stObjects.ShouldAdd(key)) {
                        c->SetFlags((c->Flags() & ~(QN_CULLED | QN_TOOSMALL)) | QN_TOOSMALL);
                        continue;
                    }
                }
                // Children of a node skipped earlier were not reached either, so its pending bits
                // pass down to them here.
                c->SetFlags(c->Flags() | parentBits);
                push({ex + ((ci & 1) ? h : -h), ez + ((ci & 2) ? h : -h), h, c});
            }
        } else {
            sp--;
            if (bIsOccluded(node->ext, true))
                continue;
            const u32 f = node->Flags();
            // Culled wins over too small when both are pending. The bits are cleared only after
            // this call, so a node skipped as occluded keeps them for a later walk.
            AddVisible(rc, node, (f & QN_CULLED) ? INSTSTATE_OUTOFVIEW : (f & QN_TOOSMALL) ? INSTSTATE_HIDDEN : -1);
            node->SetFlags(f & ~(QN_CULLED | QN_TOOSMALL));
        }
    }
}

// ---------------------------------------------------------------------------
// The flat walk.

Visible2D::Visible2D(const Cuboid& box, int mask) : flags(mask)
{
    matCull = box.UnitMat();
    // With the height terms zero every y maps to 0, leaving x and z to decide.
    matCull.y[1] = 0.0f;
    matCull.w[1] = 0.0f;
    Init();
}

void Visible2D::Push(QuadNode* n)
{
    static bool reported = false;
    if (sp == stack + STACK) {
        if (!reported)
            printf("City: a flat walk's stack is full; part of the city is skipped\n");
        reported = true;
        return;
    }
    *sp++ = n;
}

void Visible2D::Init()
{
    sp = stack;
    if (world.quadtree == nullptr)
        return;
    // Roots are taken whatever their flags; the mask applies from their children on.
    for (Grid& g : world.quadtree->grid)
        if (g.root != nullptr && !g.root->ext.TestCull(matCull))
            Push(g.root);
}

// True means a node was taken, even if that emptied the stack; false comes only when it was
// already empty.
bool Visible2D::operator++()
{
    if (sp == stack)
        return false;
    QuadNode* n = *--sp;
    for (QuadNode* c : n->child)
        if (c != nullptr && (c->Flags() & u32(flags)) && !c->ext.TestCull(matCull))
            Push(c);
    return true;
}
