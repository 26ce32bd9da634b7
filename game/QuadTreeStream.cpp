// The window of streamed cells: moving it, reading and fixing up cell
// records, the model-file cache, joining roads across cell borders, and the
// temporary objects that stand for placed instances.
#include <ee/kernel.h>
#include <ee/regs.h>

#include <cstring>
#include <new>

#include "ZevEngine2/EntTypes.h"
#include "ZevEngine2/PS2/Model.h"
#include "ZevEngine2/PS2/Streamer.h"
#include "game/QuadTree.h"

namespace {

// Keeps a 3 by 3 window of city cells in memory. Moving it empties the slots whose cell changed
// and starts new reads; repeated calls then take a cell from its record to its models to its
// instances, within a time budget. Models are shared by reference count. For cells and models
// alike, stream number -1 means not read, 0 or more a read under way, -2 arrived. Roads join
// across cells at fake junctions and are parted before a record is freed. Instances borrow
// temporary objects until a create message gives them a real one.
u32 Timer0Count()
{
    return DGET_T0_COUNT();
}

// The % operator keeps the sign of v, so it is folded back into 0 to 2: -1 gives -1, then 2, then
// 2.
int Mod3(int v)
{
    return ((v % 3) + 3) % 3;
}

// Window centres stay where every cell of the window has a slot: a cell
// below -64 would have none.  Above, a cell the index cannot name is an
// empty slot.
constexpr int MIN_CENTRE = -63;

}  // namespace

// The stream calls and the clock in this file go through this table, so replacing cityio redirects
// them together. TotalLength may be null; its callers then use -1, meaning the length is not
// known.
CityIO RealCityIO()
{
    return CityIO{StreamerCreate, StreamerTransfer,   StreamerBytesPending,
                  StreamerStop,   StreamerClose,      Timer0Count,
                  StreamerTotalLength};
}

CityIO cityio = RealCityIO();

namespace {

// A bad model of the city's models file has been told: a damaged file may
// hold many, and one message names it.
bool toldBadModel = false;

// Cuts every road of the other loaded cells that still leads into cell's
// record, before it is freed.
void CutLinksInto(QuadTree* qt, const Grid* cell)
{
    // Joins made across cells are parted by the unstitching, as long as the
    // cells agree with each other.  A damaged cells file (a cell's record at
    // another cell's place, one record at two places) may have joined roads
    // that the unstitching cannot part: whatever still leads into this
    // cell's bytes is cut, so that no other cell keeps a road into a cell
    // that is gone.
    const u8* lo = (const u8*)cell->file;
    // One past the record's last byte. The test relies on cell->size, so this has to run before
    // Clear frees the record and zeroes the size.
    const u8* hi = lo + cell->size;
    auto into = [lo, hi](const void* p) { return (const u8*)p >= lo && (const u8*)p < hi; };
    for (Grid& g : qt->grid) {
        // Only a record that has arrived has blocks to walk. The leaving cell is passed over
        // because its own links go with it.
        if (&g == cell || g.file == nullptr || g.streamnum != -2)
            continue;
        for (u32 b = 0; b < g.file->blockCount; b++) {
            const HeaderBlock& hb = g.file->Header()->block[b];
            if (hb.data == 0)
                continue;
            if (hb.type == GRID_ROADSEGS) {
                RoadSeg* rs = (RoadSeg*)hb.Data();
                for (int i = 0; i < hb.count; i++)
                    for (EEPtr<Junction>& jt : rs[i].jtn)
                        if (into(jt))
                            jt = nullptr;
            } else if (hb.type == GRID_JUNCTIONS || hb.type == GRID_FAKEJUNCTIONS) {
                // Junction records are stepped with Next(), not indexed, here and wherever else a
                // list of them is walked.
                Junction* j = (Junction*)hb.Data();
                for (int i = 0; i < hb.count; i++, j = j->Next())
                    for (int k = 0; k < j->nRoadsegs; k++)
                        if (into(j->roadsegs[k]))
                            j->roadsegs[k] = nullptr;
            }
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// One slot.

void Grid::Load(QuadTree* qt, int x, int z)
{
    // Whatever the slot held goes first. From here each early return leaves streamnum at -1, which
    // Update reports as finished, so a missing or unreadable cell does not hold up the window.
    Clear(qt);
    cellx = x;
    cellz = z;
    u32 offset = 0, bytes = 0;
    if (indextable == nullptr || !indextable->Find(x, z, offset, bytes) || bytes == 0)
        return;
    if (bytes < sizeof(u32)) {
        printf("City: cell (%d, %d) is malformed (%u bytes) in %s; its place stays empty\n", x, z, bytes,
               CITY_CELLS_PATH);
        return;
    }
    file = (GridFile*)malloc_align(bytes, 64);
    if (file == nullptr) {
        printf("City: no memory for the %u bytes of cell (%d, %d); its place stays empty\n", bytes, x, z);
        return;
    }
    // A read that never arrives leaves an empty record, not stale memory.
    std::memset(file, 0, bytes);
    size = bytes;
    streamnum = cityio.Create(CITY_CELLS_PATH, int(offset));
    if (streamnum < 0) {
        streamnum = -1;
        return;
    }
    // On failure the zeroed buffer stays with the slot, with no stream attached, until the next
    // Clear frees it.
    if (cityio.Transfer(streamnum, file, int(bytes)) < 0) {
        cityio.Close(streamnum);
        streamnum = -1;
    }
}

// Returns true when the slot has nothing left to do at this budget. A maxtime of 0 only completes
// the cell's own read; a positive one, in frames, also brings in models and sets up instances. The
// work resumes from iMdlfiles and iInstances on later calls.
bool Grid::Update(QuadTree* qt, float maxtime)
{
    if (streamnum >= 0) {
        if (cityio.BytesPending(streamnum, false) > 0)
            return false;
        const int total = cityio.TotalLength != nullptr ? cityio.TotalLength(streamnum) : -1;
        cityio.Close(streamnum);
        streamnum = -2;
        Init(qt, total);
        // The record is in, which is all a zero budget asks for; otherwise models and instances
        // are still to come.
        return maxtime == 0.0f;
    }
    if (streamnum == -1 || maxtime == 0.0f)
        return true;

    // Models: one read at a time per cell.
    while (iMdlfiles < nMdlfiles) {
        // The cache entry is shared, so another cell may have started or finished this read.
        // Whichever caller first finds no bytes pending completes it with Arrive.
        MdlfileCache& m = qt->mdlfiles[mdlfiles[iMdlfiles]];
        if (m.streamnum == -2) {
            iMdlfiles++;
        } else if (m.streamnum >= 0) {
            if (cityio.BytesPending(m.streamnum, false) > 0)
                break;
            m.Arrive(qt->textures, qt->nTextures);
            iMdlfiles++;
        } else {
            // If the read cannot start, the model stays at -1 and the cursor does not move, so the
            // next call tries again.
            m.StartStreaming(CITY_MODELS_PATH);
            break;
        }
    }

    // Instances, while the budget lasts.
    const u32 start = cityio.Clock();
    // The mask keeps the difference right when the 16-bit count wraps: from 0xFFF0 to 0x0010 is
    // 0x20 ticks. The budget is checked between instances, so a slow one may overrun it.
    while (float((cityio.Clock() - start) & 0xFFFF) / float(CITY_TICKS_PER_FRAME) < maxtime) {
        if (iInstances == nInstances)
            return true;
        Instance& in = instances[iInstances];
        MdlfileCache& m = qt->mdlfiles[in.mdlfileid];
        // Instances are set up strictly in order, so one whose model has not arrived holds back
        // those after it.
        if (m.streamnum != -2)
            return false;
        // The instance's own data wins over the model's default. An offset of 0 means none, and
        // with neither the handler is given null.
        void* data = in.dataoffset != 0 ? (u8*)file + in.dataoffset
                     : (m.nodes != nullptr && m.nodes[0].extra2 != 0) ? (u8*)m.header.get() + m.nodes[0].extra2
                                                                      : nullptr;
        if (m.obj.messagehandler != nullptr) {
            TempObject* t = tempobjpool.Bind(&in, &m);
            if (t == nullptr)
                return false;
            t->SendMessage(OM_INIT, data);
        }
        // The handler may already have made the real object during OM_INIT, in which case no
        // second one is made.
        if (in.obj == nullptr && (m.obj.flags & CITYMODEL_ALWAYSREAL)) {
            TempObject* t = tempobjpool.Bind(&in, &m);
            if (t == nullptr)
                return false;
            t->SendMessage(OM_CREATE, data);
        }
        iInstances++;
    }
    return iInstances == nInstances;
}

// The order matters: objects, models and road joins are undone while the record they refer to
// still exists, and a read under way is stopped before the buffer it writes to is freed. On an
// empty slot this does nothing harmful, since the counts are 0 and the pointers null.
void Grid::Clear(QuadTree* qt)
{
    if (streamnum == -2 && file != nullptr) {
        for (int i = 0; i < iInstances; i++)
            if (instances[i].obj != nullptr) {
                instances[i].obj->Delete();
                instances[i].obj = nullptr;
            }
        world.timerlist.Clean();
        for (int i = nMdlfiles - 1; i >= 0; i--)
            qt->mdlfiles[mdlfiles[i]].Release();
        Junction* j = fakejunctions;
        for (int i = 0; i < nFake; i++, j = j->Next())
            qt->UnStitch(j);
        CutLinksInto(qt, this);
    }
    // FindJunction and the query walks pass over a slot with a null root.
    root = nullptr;
    if (streamnum >= 0) {
        cityio.Stop(streamnum);
        cityio.Close(streamnum);
    }
    free(file);
    file = nullptr;
    streamnum = -1;
    instances = nullptr;
    iInstances = nInstances = 0;
    mdlfiles = nullptr;
    iMdlfiles = nMdlfiles = 0;
    fakejunctions = nullptr;
    nFake = 0;
    size = 0;
}

namespace {

bool ContainsXZ(const Cuboid& b, VectorPos p)
{
    return p[0] >= b.min[0] && p[0] <= b.max[0] && p[2] >= b.min[2] && p[2] <= b.max[2];
}

// Exact equality is intended: junctions of two cells match when both records hold the same
// coordinates.
bool SamePos(VectorPos a, VectorPos b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

bool reportedSearchStack = false;

}  // namespace

// Descends only into children whose extent contains p and whose flags show junctions below.
// Returns null for an empty slot as well as for no match.
Junction* Grid::FindJunction(VectorPos p) const
{
    if (root == nullptr || !ContainsXZ(root->ext, p))
        return nullptr;
    QuadNode* stack[32];
    int sp = 0;
    stack[sp++] = root;
    while (sp > 0) {
        QuadNode* n = stack[--sp];
        Junction* j = n->junctions;
        for (int i = 0; i < n->nJunctions; i++, j = j->Next())
            if (SamePos(j->pos, p))
                return j;
        for (QuadNode* c : n->child) {
            if (c == nullptr || !(c->Flags() & QN_JUNCTIONS) || !ContainsXZ(c->ext, p))
                continue;
            if (sp == 32) {
                if (!reportedSearchStack)
                    printf("City: a cell's quad tree is too deep for the junction search; part of it is skipped\n");
                reportedSearchStack = true;
                continue;
            }
            stack[sp++] = c;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// The window.

bool QuadTree::SyncGrid(int x, int z, bool streaming)
{
    x = std::max(x, MIN_CENTRE);
    z = std::max(z, MIN_CENTRE);
    bool moved = false;
    if (x != gridx || z != gridz) {
        struct GridLoad
        {
            int slot, x, z;
        } loads[9];
        int n = 0;
        for (int j = 0; j < 3; j++)
            for (int i = 0; i < 3; i++) {
                // A cell always lands in the slot given by (cell + 64) mod 3 on each axis, so
                // cells that stay in the window stay where they are. Example: centre 0 puts cells
                // -1, 0, 1 in columns 0, 1, 2; centre 1 puts 2, 0, 1 there, so only column 0 is
                // reloaded.
                const int ox = gridx - 1 + Mod3(i - Mod3(gridx + 63));
                const int oz = gridz - 1 + Mod3(j - Mod3(gridz + 63));
                const int nx = x - 1 + Mod3(i - Mod3(x + 63));
                const int nz = z - 1 + Mod3(j - Mod3(z + 63));
                if (ox != nx || oz != nz) {
                    grid[j * 3 + i].Clear(this);
                    loads[n++] = {j * 3 + i, nx, nz};
                }
            }
        // Loading waits until all outgoing slots are cleared, so their memory is available to the
        // new records.
        for (int k = 0; k < n; k++)
            grid[loads[k].slot].Load(this, loads[k].x, loads[k].z);
        gridx = x;
        gridz = z;
        moved = true;
    }
    if (streaming) {
        bool all = true;
        // The &= does not short-circuit, so an unfinished cell does not keep the others from being
        // updated.
        for (Grid& g : grid)
            all &= g.Update(this, CITY_FRAME_BUDGET);
        return all && !moved;
    }
    bool reading = false;
    for (Grid& g : grid) {
        g.Update(this, 0.0f);
        reading |= g.streamnum >= 0;
    }
    if (reading || moved) {
        // Newly arrived cells may need models the pass has already gone by, so it starts over once
        // the reads settle.
        iMdlfiles = 0;
        return false;
    }
    for (; iMdlfiles < nMdlfiles; iMdlfiles++) {
        MdlfileCache& m = mdlfiles[iMdlfiles];
        if (m.streamnum >= 0) {
            if (cityio.BytesPending(m.streamnum, false) > 0)
                return false;
            // Still the same model the last call started: returning false below leaves the cursor
            // on it, so this call polls it before moving on.
            m.Arrive(textures, nTextures);
        } else if (m.streamnum == -1 && m.refs > 0) {
            m.StartStreaming(CITY_MODELS_PATH);
            return false;
        }
    }
    bool all = true;
    for (Grid& g : grid)
        all &= g.Update(this, CITY_FRAME_BUDGET);
    return all;
}

void QuadTree::ClearAllGrids()
{
    for (Grid& g : grid)
        g.Clear(this);
    // Moves the remembered centre far out, so that the next ordinary one sees all nine slots as
    // changed: 64 stands for cells 63 to 65, while centre 10 wants 9 to 11.
    gridx = gridz = 64;
}

// Holds on to the current centre until v is more than 4 units outside its 256-unit cell, so
// movement along a border does not reload cells back and forth. Centre 2 is kept from 508 to 772.
int QuadTree::CentreCell(float v, int centre)
{
    return (v >= 256.0f * centre - 4.0f && v <= 256.0f * centre + 260.0f) ? centre : CellOf(v);
}

// Null means p is outside the window. A slot that is returned may still be empty or loading.
Grid* QuadTree::LoadedGrid(VectorPos p)
{
    const int cx = CentreCell(p[0], gridx), cz = CentreCell(p[2], gridz);
    if (cx < -64 || cz < -64 || std::abs(cx - gridx) >= 2 || std::abs(cz - gridz) >= 2)
        return nullptr;
    return &grid[Slot(cx, cz)];
}

namespace {

Junction* FindReal(QuadTree* qt, VectorPos pos, Grid** slot)
{
    for (Grid& g : qt->grid)
        if (Junction* j = g.FindJunction(pos)) {
            if (slot)
                *slot = &g;
            return j;
        }
    return nullptr;
}

// The slot of j holding rs, or -1.
int SlotOf(const Junction* j, const RoadSeg* rs)
{
    return j != nullptr ? j->Slot(rs) : -1;
}

}  // namespace

// Both cells hold a copy of a road that crosses their border, in the same slot k of the fake and
// the real junction. The copy in the cell where the road starts is kept and joined at both ends.
// Without a loaded junction at this position nothing changes.
void QuadTree::Stitch(Junction* fake)
{
    Junction* real = FindReal(this, fake->pos, nullptr);
    if (real == nullptr)
        return;
    for (int k = 0; k < fake->nRoadsegs && k < real->nRoadsegs; k++) {
        RoadSeg* rs = fake->roadsegs[k];
        RoadSeg* t = real->roadsegs[k];
        if (rs == nullptr)
            continue;
        // The road starts in the fake's cell and ends here, so the real junction drops its own
        // copy for this one.
        if (rs->jtn[1] == fake) {
            real->roadsegs[k] = rs;
            rs->jtn[1] = real;
        } else {
            // The road starts at the real junction, so the real one's copy t is kept: the far
            // junction j swaps rs for t, and t now ends at j.
            Junction* j = rs->jtn[1];
            const int e = SlotOf(j, rs);
            if (t == nullptr || e < 0)
                continue;
            j->roadsegs[e] = t;
            t->jtn[1] = j;
        }
    }
}

// Gives the real junction's cell g its own copies back, so that it no longer depends on the cell
// of fake. Only g's side is restored; the other cell keeps its joined pointers.
void QuadTree::UnStitch(Junction* fake)
{
    Grid* g = nullptr;
    Junction* real = FindReal(this, fake->pos, &g);
    if (real == nullptr)
        return;
    for (int k = 0; k < fake->nRoadsegs; k++) {
        RoadSeg* rs = fake->roadsegs[k];
        if (rs == nullptr)
            continue;
        const bool intoReal = rs->jtn[1] == real;
        // The road's other end, in the leaving cell. Cell g has its own fake junction f2 at that
        // position, through which its separate copy of the road is found.
        const Junction* far = intoReal ? rs->jtn[0] : rs->jtn[1];
        if (far == nullptr)
            continue;
        Junction* f2 = g->fakejunctions;
        int i = 0;
        for (; i < g->nFake && !SamePos(f2->pos, far->pos); i++)
            f2 = f2->Next();
        if (i == g->nFake)
            continue;
        if (intoReal) {
            const int e = SlotOf(real, rs);
            if (e < 0)
                continue;
            // Undoes the first case of Stitch: g's own copy still ends at real, hangs on f2, and
            // takes back the slot that holds rs.
            for (int m = 0; m < f2->nRoadsegs; m++)
                if (f2->roadsegs[m] != nullptr && f2->roadsegs[m]->jtn[1] == real) {
                    real->roadsegs[e] = f2->roadsegs[m];
                    break;
                }
        } else {
            // Undoes the second case: the road kept was g's own, so just its far end moves from
            // the leaving junction back to f2.
            for (int m = 0; m < real->nRoadsegs; m++)
                if (real->roadsegs[m] != nullptr && real->roadsegs[m]->jtn[1] == rs->jtn[1]) {
                    real->roadsegs[m]->jtn[1] = f2;
                    break;
                }
        }
    }
}

// ---------------------------------------------------------------------------
// The model-file cache.

MdlfileCache::MdlfileCache(u32 _offset, u32 _length) : MDLFILE{}, offset(_offset), length(_length) {}

int MdlfileCache::operator()(void* newaddr)
{
    MoveBuffer(newaddr, int(length));
    return 0;
}

// Only the first reference allocates the buffer, and no read is started here. A failed allocation
// is tolerated: header stays null and StartStreaming tries again.
void MdlfileCache::AddRef()
{
    if (++refs != 1)
        return;
    void* buf = malloc_align(length, 64);
    if (buf == nullptr)
        buf = malloc_align(length, 64);
    streamnum = -1;
    SetBuffer(buf);
    data = buf;
}

// False leaves streamnum as it was, so callers see the model as not yet read and retry. The number
// is stored only once the transfer has been accepted.
bool MdlfileCache::StartStreaming(const char* path)
{
    if (header == nullptr) {
        // The buffer could not be had when the model was first listed.
        void* buf = malloc_align(length, 64);
        if (buf == nullptr)
            return false;
        SetBuffer(buf);
        data = buf;
    }
    const int s = cityio.Create(path, int(offset));
    if (s < 0)
        return false;
    if (cityio.Transfer(s, header, int(length)) < 0) {
        cityio.Close(s);
        return false;
    }
    streamnum = s16(s);
    return true;
}

void MdlfileCache::Arrive(Texture* textures, int nTextures)
{
    const int total = cityio.TotalLength != nullptr ? cityio.TotalLength(streamnum) : -1;
    cityio.Close(streamnum);
    FlushCache(0);
    // Set before the checks, so a refused model also counts as arrived and cells waiting for it
    // can go on.
    streamnum = -2;
    // A models file shorter than the layout says leaves the model's end
    // unread: the model is refused as the check refuses a bad one.
    if (total >= 0 && u64(offset) + length > u64(total)) {
        // A blank template has no geometry and no handler, so instances of this model draw nothing
        // and receive no messages.
        new (&obj) Object();
        obj.mdlfile = this;
        if (!toldBadModel)
            printf("City: %s model at 0x%x (%u bytes) runs past the end of the file (%d bytes); its instances show "
                   "nothing, as any other bad one's\n",
                   CITY_MODELS_PATH, offset, length, total);
        toldBadModel = true;
        return;
    }
    // The layout's models are the whole of the models file (the last ends
    // where the table's closing word says): a file that goes on past them is
    // another in its place, or this one twice.
    const QuadTree* qt = world.quadtree;
    const u64 end = qt != nullptr && qt->nMdlfiles > 0
                        ? u64(qt->mdlfiles[qt->nMdlfiles - 1].offset) + qt->mdlfiles[qt->nMdlfiles - 1].length
                        : 0;
    if (total >= 0 && end != 0 && end < u64(total)) {
        new (&obj) Object();
        obj.mdlfile = this;
        if (!toldBadModel)
            printf("City: %s: the models %s names end at 0x%llx, yet the file holds %d bytes; their instances show "
                   "nothing\n",
                   CITY_MODELS_PATH, CITY_LAYOUT_PATH, (unsigned long long)end, total);
        toldBadModel = true;
        return;
    }
    Init(textures, nTextures);
}

// Builds the template object that instances are drawn from and temporary objects copy their radius
// and collision from.
void MdlfileCache::Init(Texture* textures, int nTextures)
{
    new (&obj) Object();
    obj.mdlfile = this;
    char name[64] = "";
    if (!toldBadModel)
        snprintf(name, sizeof name, "%s model at 0x%x", CITY_MODELS_PATH, offset);
    if (!MDLFILE::Init(length, textures, nTextures, name, "its instances show nothing, as any other bad one's")) {
        toldBadModel = true;
        return;
    }
    obj.messagehandler = GetGridMessageHandler(&obj);
    if (shadows != nullptr)
        obj.flags |= OBJF_SHADOW;
    obj.mat = Matrix(true);
    GetHierarchyTo(&obj, 0, 0);
    obj.SetLowresGeomHierarchy(false);
    // A model without a handler is animated through its template. As instances are drawn from that
    // one object, they all move in step.
    if (obj.messagehandler == nullptr && nNodes > 0 && !(nodes[0].animation & 0x8000)) {
        obj.AllocBlendAnimHierarchy(8);
        obj.SetAnimHierarchy(0, int((AnimationClock().t >> 8) & 0xFFFF));
        world.StartAnimating(&obj);
    }
    if (anmfile == nullptr) {
        Add(this);
        // Remembered so that Release removes exactly what was added here.
        registered = true;
    }
}

// The final placement new overwrites the pointers without freeing anything, so geometry, blend
// animation and children have to go first.
void MdlfileCache::FreeTemplate()
{
    if (obj.geom != nullptr)
        DeleteGeometry(obj.geom);
    if (obj.blendAnim != nullptr)
        DeleteBlendAnimation(obj.blendAnim);
    for (Object* c = obj.child; c != nullptr;) {
        // Read before Delete, because the child may not exist afterwards.
        Object* next = c->sibling;
        c->Delete();
        c = next;
    }
    new (&obj) Object();
}

// Only the last reference frees anything. The animation stops before its data goes, and a pending
// read stops before its buffer is freed.
void MdlfileCache::Release()
{
    if (refs == 0 || --refs != 0)
        return;
    world.StopAnimating(&obj);
    if (streamnum >= 0) {
        cityio.Stop(streamnum);
        cityio.Close(streamnum);
    }
    FreeTemplate();
    if (registered)
        Remove(this);
    registered = false;
    FreeUser();
    free(header);
    // Resets just the base part; offset and length survive, so a later AddRef can bring the same
    // model back.
    static_cast<MDLFILE&>(*this) = MDLFILE{};
    data = nullptr;
    streamnum = -1;
}

// ---------------------------------------------------------------------------
// Temporary objects.

TempObjectPool::TempObjectPool()
{
    // Bind does not set these two again, so they must stay untouched while a slot is lent out.
    for (TempObject& t : pool) {
        t.messagehandler = TempObject_mh;
        t.type = OBJT_PLACEHOLDER;
    }
}

TempObjectPool::~TempObjectPool() = default;

TempObject* TempObjectPool::_Scan(TempObject* from)
{
    for (TempObject* t = from; t < pool + SIZE; t++)
        if (t->refcount == 0)
            return t;
    return nullptr;
}

// Lends the first slot with no references and takes none itself, so the result lasts only until
// the next Bind unless the borrower raises refcount. Null when all slots are held.
TempObject* TempObjectPool::Bind(Instance* inst, MdlfileCache* mfc)
{
    TempObject* t = _Scan(pool);
    if (t == nullptr) {
        if (!reportedFull)
            printf("City: all %d temporary objects are held; an instance waits\n", SIZE);
        reportedFull = true;
        return nullptr;
    }
    t->inst = inst;
    t->mdlfile = mfc;
    t->collision = mfc->obj.collision;
    t->radius = mfc->obj.radius;
    t->mat = inst->GetDrawMatrix(mfc);
    t->id = s16(inst->id);
    return t;
}

// Messages other than OM_CREATE go on to the model's handler. OM_CREATE makes the instance's real
// object, or returns the one it already has, so repeating it makes no second object.
intptr_t TempObject_mh(Object* o, OBJMESSAGE msg, void* data)
{
    TempObject* t = static_cast<TempObject*>(o);
    MdlfileCache* mfc = static_cast<MdlfileCache*>(t->mdlfile);
    OBJMESSAGEHANDLER h = mfc != nullptr ? mfc->obj.messagehandler : nullptr;
    if (msg != OM_CREATE)
        return h != nullptr ? h(o, msg, data) : 0;
    Instance* in = t->inst;
    if (in == nullptr || mfc == nullptr)
        return 0;
    if (in->obj != nullptr)
        return CreationReply(in->obj.get());
    // The model's handler gets the first chance to make an object of its own kind; a plain Object
    // is used if there is no handler or it makes none.
    Object* r = h != nullptr ? CreatedObject(h(o, OM_CREATE, (void*)uintptr_t(in->index))) : nullptr;
    if (r == nullptr)
        r = new Object();
    if (r == nullptr)
        return 0;
    mfc->GetHierarchyTo(r, in->index, 8);
    if (in->params[0] != 0)
        SetTintSet(r, in->params[0], true);
    // Geometry exists only after GetHierarchyTo has built the object, hence the order.
    if (r->geom != nullptr)
        r->geom->params[1] = in->params[1];
    r->CalcRadius();
    r->SetLowresGeomHierarchy(false);
    r->mat = t->mat;
    if (in->id != 0)
        r->id = s16(in->id);
    if (r->messagehandler != nullptr)
        r->SendMessage(OM_INIT, data);
    // Stored last, so while OM_INIT runs the instance still counts as having no real object. From
    // here the cell's Clear deletes it.
    in->obj = r;
    return CreationReply(r);
}

// Gives the real object or a borrowed one under Bind's terms; null without a city or with the pool
// full.
Object* QuadNode::GetObject(int k)
{
    Instance& in = objects[k];
    if (in.obj != nullptr)
        return in.obj;
    if (world.quadtree == nullptr)
        return nullptr;
    return tempobjpool.Bind(&in, &world.quadtree->mdlfiles[in.mdlfileid]);
}

// Answers without borrowing a temporary object. The position is the placed one, even when a real
// object exists.
int QuadNode::GetIDAndPosition(int k, VectorPos* pos)
{
    const Instance& in = objects[k];
    *pos = VectorPos(in.loc.v);
    return in.obj != nullptr ? int(in.obj->id) : int(in.id);
}

// Other objects and null pass through unchanged. The reply carries the new object's address in 32
// bits, and OM_INIT gets null data on this path.
Object* EnsureReal(Object* o)
{
    if (o == nullptr || o->type != OBJT_PLACEHOLDER)
        return o;
    return ee_ptr<Object>(u32(o->SendMessage(OM_CREATE, nullptr)));
}

// The template's geometry is shared by the model's instances, so its parameter pointer is set anew
// before each draw.
void Instance::Draw(RenderContext& rc, MdlfileCache* mfc)
{
    // A model whose root carries no geometry still draws its children.
    if (mfc->obj.geom != nullptr)
        mfc->obj.geom->pparams = params;
    ::Draw(rc, &mfc->obj, GetDrawMatrix(mfc));
}
