// The model-file writer.
// Standard headers come before the game's, whose common header renames the
// C library's heap and printing functions for game code.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tools/lib/p2b.h"

#include "ZevEngine2/PS2/Packet.h"

namespace tools {

// The records written here are the game's own; their sizes are the format.
static_assert(sizeof(HeaderBlock) == 8 && sizeof(NODE) == 48 && sizeof(MODEL) == 80 && sizeof(MATERIAL) == 24);
static_assert(sizeof(Texture) == 40 && sizeof(PS2Part) == 8);
static_assert(sizeof(CollBox) == 48 && sizeof(CollSphere) == 32 && sizeof(CollPlanes) == 16 && sizeof(SoupFace) == 8);

namespace {

// The file being laid out.
class Out
{
public:
    // Grows the buffer with zeros to the next multiple of a and returns the new end, which is
    // where the next record will start: 50 bytes become 64, while 64 stay 64.
    size_t Align(size_t a = 16)
    {
        bytes.resize((bytes.size() + a - 1) / a * a, 0);
        return bytes.size();
    }
    // Appends at the current end without aligning, so a caller whose record needs a boundary calls
    // Align first. Positions are handed out as offsets, not pointers, because a later append may
    // move the vector's storage.
    size_t Put(const void* p, size_t n)
    {
        size_t at = bytes.size();
        const u8* b = static_cast<const u8*>(p);
        bytes.insert(bytes.end(), b, b + n);
        return at;
    }
    // Leaves a zeroed gap for records whose contents depend on what is written after them; the
    // caller keeps the offset and fills the gap with Set.
    size_t Reserve(size_t n)
    {
        size_t at = bytes.size();
        bytes.resize(at + n, 0);
        return at;
    }
    // Overwrites bytes that already exist. The range must have been put or reserved before, since
    // the copy does not grow the buffer.
    void Set(size_t at, const void* p, size_t n) { std::memcpy(bytes.data() + at, p, n); }
    void Set32(size_t at, u32 v) { Set(at, &v, 4); }
    u32 Here() const { return u32(bytes.size()); }

    // The first byte is the first byte of the file, so an index here is also a file offset.
    std::vector<u8> bytes;
};

std::string Num(size_t v)
{
    return std::to_string(v);
}

// A directory entry while the file is being built. WriteP2B fixes type and count first, fills data
// with the block's file offset as the block is written, and then copies all three into the
// reserved directory.
struct Block
{
    u16 type;
    u16 count;
    u32 data;
};

// Guards the narrowing of counts to the 16-bit field of the directory.
bool CheckCount(size_t n, size_t max, const char* what, std::string& error)
{
    if (n <= max)
        return true;
    error = std::string("too many ") + what + ": " + Num(n) + " (at most " + Num(max) + ")";
    return false;
}

// A model table and its models; returns false with a message.
bool WriteModels(Out& out, const std::vector<P2BModel>& models, bool shadow, u32& table, std::string& error)
{
    const char* what = shadow ? "shadow model" : "model";
    table = u32(out.Align());
    // One word per model, reserved ahead because a model's place is known only after everything
    // before it is written. With three models the table takes 12 bytes and the first model starts
    // 16 bytes after it.
    out.Reserve(4 * models.size());
    for (size_t i = 0; i < models.size(); ++i) {
        const P2BModel& pm = models[i];
        // Each list's count goes into a single byte of the model record.
        if (pm.opaque.size() > 255 || pm.translucent.size() > 255) {
            error = std::string(what) + " " + Num(i) + " has more than 255 opaque or translucent materials";
            return false;
        }
        // The record is built in a zeroed, aligned buffer, so fields that are not set here and
        // padding bytes come out as zero.
        alignas(16) u8 head[sizeof(MODEL)] = {};
        MODEL* m = reinterpret_cast<MODEL*>(head);
        m->flags = pm.flags;
        m->nAnimtex = pm.nAnimtex;
        m->nMaterials = u8(pm.opaque.size() + pm.translucent.size());
        m->sphere = pm.sphere;
        m->boxextent = pm.boxextent;
        m->compressionOffset = pm.compressionOffset;
        m->nOpaque = u8(pm.opaque.size());
        m->nTranslucent = u8(pm.translucent.size());
        u32 at = u32(out.Align());
        // Table entries count from the start of the table, not from the start of the file.
        out.Set32(table + 4 * i, at - table);
        out.Put(head, sizeof head);
        // The material records sit directly behind the model head, and are reserved because each
        // needs the offsets of a call list and vertex data that are written further on.
        size_t mtlAt = out.Reserve(sizeof(MATERIAL) * m->NumMaterials());

        std::vector<const P2BMaterial*> mats;
        // Opaque materials come first. The record stores only the two counts, so this order is
        // what tells the two kinds apart.
        for (const P2BMaterial& pmt : pm.opaque)
            mats.push_back(&pmt);
        for (const P2BMaterial& pmt : pm.translucent)
            mats.push_back(&pmt);
        for (size_t j = 0; j < mats.size(); ++j) {
            const P2BMaterial& src = *mats[j];
            std::string where = std::string(what) + " " + Num(i) + " material " + Num(j);
            // Both lengths are stored as 16-bit quadword counts. The test also covers a shadow
            // model's call list, although that list is not written.
            if (src.callList.size() > 0xFFFF || src.data.size() > 0xFFFF) {
                error = where + ": call list or vertex data longer than 65535 quadwords";
                return false;
            }
            MATERIAL mt = {};
            mt.desc = src.desc;
            mt.flags = src.flags;
            mt.dataNumQw = u16(src.data.size());
            mt.auxvuaddr = src.auxvuaddr;
            mt.texid = src.texid;
            mt.texvuaddr = src.texvuaddr;
            mt.mipmapk = src.mipmapk;
            // A shadow model keeps a zero call list length and offset, and only its vertex data
            // follows.
            if (!shadow) {
                mt.callListNumQw = u16(src.callList.size());
                // Call list and vertex data are recorded as offsets from the start of the file,
                // unlike the table entries.
                mt.callList.SetWord(u32(out.Align()));
                out.Put(src.callList.data(), 16 * src.callList.size());
            }
            mt.data.SetWord(u32(out.Align()));
            out.Put(src.data.data(), 16 * src.data.size());
            if (!shadow && (src.flags & MTL_TINT)) {
                if (src.tints.empty() || src.auxvuaddr >= src.callList.size()) {
                    error = where + ": a tinted material needs tint colours and its tint quadword in the call list";
                    return false;
                }
                u32 tintAt = u32(out.Align());
                out.Put(src.tints.data(), 4 * src.tints.size());
                // Patches the written copy of the call list, because the tint table's place is
                // known only now and the source material is const. With the call list at 0x100 and
                // auxvuaddr 3, the offset goes to 0x100 + 48 + 8 = 0x138. The check above keeps
                // this write inside the call list.
                out.Set32(mt.callList.Word() + 16 * src.auxvuaddr + 8, tintAt);
            }
            // The record goes into its slot last, when its offsets are complete.
            out.Set(mtlAt + sizeof(MATERIAL) * j, &mt, sizeof mt);
        }
    }
    return true;
}

bool WriteTextures(Out& out, const std::vector<P2BTexture>& textures, u32& array, std::string& error)
{
    array = u32(out.Align());
    out.Reserve(sizeof(Texture) * textures.size());
    for (size_t i = 0; i < textures.size(); ++i) {
        const P2BTexture& t = textures[i];
        Texture rec = t.texture.record;
        // Cleared so that the output does not depend on the count the source record happened to
        // hold.
        rec.refcount = 0;
        s32 data;
        if (t.shared >= 0) {
            if (!t.texture.image.empty()) {
                error = "texture " + Num(i) + " names shared texture " + Num(size_t(t.shared)) + " and has an image";
                return false;
            }
            // Shared texture n is stored as -n - 1, so 0 becomes -1 and 3 becomes -4. Subtracting
            // one keeps number 0 negative, distinct from the positive offset of an image in the
            // file.
            data = -t.shared - 1;
        } else {
            // Image offsets count from the start of the texture array.
            data = s32(out.Align() - array);
            out.Put(t.texture.image.data(), t.texture.image.size());
        }
        rec.data.SetWord(u32(data));
        out.Set(array + sizeof(Texture) * i, &rec, sizeof rec);
    }
    return true;
}

bool WriteCollisions(Out& out, const std::vector<CollisionChain>& chains, u32& table, std::string& error)
{
    table = u32(out.Align());
    out.Reserve(4 * chains.size());
    for (size_t i = 0; i < chains.size(); ++i) {
        std::vector<u8> bytes;
        if (!chains[i].Bytes(bytes, error)) {
            error = "collision " + Num(i) + ": " + error;
            return false;
        }
        // The chain starts on a 16-byte boundary, so the alignment Bytes gave its entries relative
        // to the first byte also holds in the file.
        u32 at = u32(out.Align());
        out.Set32(table + 4 * i, at - table);
        out.Put(bytes.data(), bytes.size());
    }
    return true;
}

bool WriteAnims(Out& out, const std::vector<P2BAnimNode>& anims, u32& table, std::string& error)
{
    table = u32(out.Align());
    out.Reserve(4 * anims.size());
    for (size_t i = 0; i < anims.size(); ++i) {
        const P2BAnimNode& a = anims[i];
        // The stream count is the fourth 16-bit word of the head.
        if (a.streams.size() > 0xFFFF) {
            error = "animation " + Num(i) + " has more than 65535 streams";
            return false;
        }
        u32 at = u32(out.Align());
        out.Set32(table + 4 * i, at - table);
        u16 head[4] = {a.flags, a.length, a.id, u16(a.streams.size())};
        out.Put(head, sizeof head);
        size_t offsets = out.Reserve(4 * a.streams.size());
        for (size_t s = 0; s < a.streams.size(); ++s) {
            const P2BAnimStream& st = a.streams[s];
            u32 streamAt = u32(out.Align(4));
            // Offsets count from 4 bytes into the node, past flags and length. With two streams, 8
            // bytes of head and 8 of offsets put the first stream at 16, and the stored value is
            // 12.
            out.Set32(offsets + 4 * s, streamAt - (at + 4));   // from the bundle
            u16 sh[2] = {st.type, st.numKeys};
            out.Put(sh, sizeof sh);
            out.Put(st.keys.data(), st.keys.size());
        }
    }
    return true;
}

// Polygons follow one another with no offset table, so a reader finds the next one through the
// corner count in the first corner. A triangle takes 48 bytes and its w words are 3, 0, 0. An
// empty polygon would leave no trace here, which is why WriteP2B refuses one beforehand.
void WriteOccluders(Out& out, const std::vector<std::vector<VectorPos>>& polygons, u32& at)
{
    at = u32(out.Align());
    for (const std::vector<VectorPos>& poly : polygons) {
        for (size_t c = 0; c < poly.size(); ++c) {
            float corner[4] = {poly[c][0], poly[c][1], poly[c][2], 0.0f};
            // The first corner's w word holds the polygon's corner count.
            u32 n = c == 0 ? u32(poly.size()) : 0;
            // Copies the integer's bits; assigning it to the float would store a converted number
            // instead.
            std::memcpy(&corner[3], &n, 4);
            out.Put(corner, sizeof corner);
        }
    }
}

void Append(std::vector<u8>& out, const void* p, size_t n)
{
    const u8* b = static_cast<const u8*>(p);
    out.insert(out.end(), b, b + n);
}

// Rounds the size up to a multiple of 16 with zeros: 20 becomes 32, and 32 stays.
void Pad16(std::vector<u8>& out)
{
    out.resize((out.size() + 15) & ~size_t(15), 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Call lists and small records

u128 Quad(u32 x, u32 y, u32 z, u32 w)
{
    u128 q;
    u32 words[4] = {x, y, z, w};
    std::memcpy(&q, words, 16);
    return q;
}

// Puts the token in word 3, where ForEachRegister looks for it, and leaves words 0 to 2 to the
// arguments.
CallList& CallList::Cmd(Tok tok, u32 x, u32 y, u32 z)
{
    qw.push_back(Quad(x, y, z, u32(tok)));
    return *this;
}

CallList& CallList::Giftag(const std::vector<u128>& data, bool copy)
{
    Cmd(copy ? tokGiftagCopy : tokGiftag, u32(data.size()));
    qw.insert(qw.end(), data.begin(), data.end());
    return *this;
}

// One quadword serves as both command and GIF tag. The tag declares one register per loop, so the
// GS interface reads only the lowest descriptor, in word 2, and word 3 is free to carry the token.
// Two writes give word 0 the value 0x8002: loop count 2 plus the EOP bit.
CallList& CallList::Registers(const GsRegs& regs)
{
    constexpr u32 kEop = 0x8000, kOneReg = 0x10000000;
    qw.push_back(Quad(u32(regs.size()) | kEop, kOneReg, GS_AD, u32(tokGiftag)));
    // In A+D form the 64-bit value fills words 0 and 1 and the register number goes in word 2.
    for (const auto& [value, reg] : regs)
        qw.push_back(Quad(u32(value), u32(value >> 32), reg, 0));
    return *this;
}

namespace {

// Calls f(quadword) for every register write of the call list's register
// packets.
template <class List, class F>
void ForEachRegister(List& callList, F f)
{
    for (size_t i = 0; i < callList.size(); ++i) {
        u32 w[4];
        std::memcpy(w, &callList[i], sizeof w);
        const u32 tok = w[3] & 0xFFFF;
        if (tok != u32(tokGiftag) && tok != u32(tokGiftagCopy))
            continue;
        // Masks off the EOP bit that Registers sets, so 0x8002 yields 2. The bound in the loop
        // stops at the end of the list if a packet claims more quadwords than follow.
        const size_t n = w[0] & 0x7FFF;
        for (size_t k = 1; k <= n && i + k < callList.size(); ++k)
            f(callList[i + k]);
        // Steps over the packet's data, whose word 3 could otherwise be mistaken for a token.
        i += n;
    }
}

}  // namespace

std::optional<u64> RegisterIn(const std::vector<u128>& callList, u32 reg)
{
    std::optional<u64> found;
    ForEachRegister(callList, [&](const u128& q) {
        u32 w[4];
        std::memcpy(w, &q, sizeof w);
        // Each match replaces the one before, so the last write in the list wins.
        if (w[2] == reg)
            found = u64(w[0]) | u64(w[1]) << 32;
    });
    return found;
}

bool SetRegisterIn(std::vector<u128>& callList, u32 reg, u64 value)
{
    bool set = false;
    ForEachRegister(callList, [&](u128& q) {
        u32 w[4];
        std::memcpy(w, &q, sizeof w);
        if (w[2] != reg)
            return;
        q = Quad(u32(value), u32(value >> 32), reg, 0);
        set = true;
    });
    return set;
}

CallList& CallList::Raw(const u128& q)
{
    qw.push_back(q);
    return *this;
}

// 0xFFFF marks an absent link, collision or animation, because 0 is a valid index. The w
// components of pos and ang start at zero and are reused by MakeLightNode.
NODE MakeNode(u16 model, VectorPos pos, VectorXYZ ang, u16 extra)
{
    NODE n{};
    n.model = model;
    n.collision = 0xFFFF;
    n.animation = 0xFFFF;
    n.sibling = 0xFFFF;
    n.child = 0xFFFF;
    n.extra = extra;
    n.pos = Vector(pos, 0.0f);
    n.ang = Vector(ang, 0.0f);
    return n;
}

NODE MakeLodNode(u16 model, u16 dist)
{
    // The node type takes the top four bits of the model word, so the model number is masked
    // before the two are joined. The switching distance travels in extra.
    return MakeNode(u16((model & MDL_MODELMASK) | NODETYPE_LOD << 12), VectorPos(0, 0, 0), VectorXYZ(0, 0, 0), dist);
}

bool MakeLightNode(int kind, Colour colour, float intensity, float range, float cone, VectorPos pos,
                   VectorXYZ ang, NODE& out, std::string& error)
{
    if (kind < 0 || MDL_LIGHT + kind > MDL_LIGHT_LAST) {
        error = "light kind " + std::to_string(kind) + " has no light node";
        return false;
    }
    // Range is stored in steps of 1/4096 and cone in steps of 1/32768 radian. Adding 0.5 makes the
    // later truncating cast round to nearest: range 2.5 becomes 10240 and cone 0.5 becomes 16384.
    float r = range * 4096.0f + 0.5f;
    float c = cone * 32768.0f + 0.5f;
    // Both must fit 16 bits; a range of 16 would already need 65536. Writing the test as a negated
    // in-range condition also rejects NaN, which fails every comparison.
    if (!(r >= 0.0f && r < 65536.0f) || !(c >= 0.0f && c < 65536.0f)) {
        error = "light range " + std::to_string(range) + " or cone " + std::to_string(cone) +
                " does not fit a light node (range below 16, cone below 2 radians)";
        return false;
    }
    // out is first touched here, so a refused light leaves the caller's node as it was.
    out = MakeNode(u16(MDL_LIGHT + kind), pos, ang);
    out.pos.setwcomponent(int(colour.Word()));
    out.ang.setw(intensity);
    // Range fills the low half and cone the high half: 2.5 and 0.5 pack to 0x40002800.
    out.extra2 = u32(r) | u32(c) << 16;
    return true;
}

// Nodes form first-child and next-sibling lists by index, so parent must already have been added.
// Adding a root and then two children of node 0 gives node 0 child 1 and node 1 sibling 2; another
// root then becomes index 3 and node 0's sibling.
int P2BFile::AddNode(int parent, const NODE& node)
{
    int index = int(nodes.size());
    nodes.push_back(node);
    nodes.back().sibling = 0xFFFF;
    nodes.back().child = 0xFFFF;
    int last;
    if (parent >= 0) {
        if (nodes[size_t(parent)].child == 0xFFFF) {
            nodes[size_t(parent)].child = u16(index);
            return index;
        }
        last = nodes[size_t(parent)].child;
    } else {
        if (index == 0)
            return index;
        last = 0;
    }
    // Walks to the end of the sibling list so that siblings keep the order in which they were
    // added.
    while (nodes[size_t(last)].sibling != 0xFFFF)
        last = nodes[size_t(last)].sibling;
    nodes[size_t(last)].sibling = u16(index);
    return index;
}

// ---------------------------------------------------------------------------
// Collision chains

CollisionChain& CollisionChain::Box(u16 id, const Cuboid& box, const CollisionChain* child)
{
    CollBox b;
    // Clears padding as well as fields, so equal boxes give equal bytes. The word at byte 4 stays
    // zero unless Bytes links a nested chain there.
    std::memset(&b, 0, sizeof b);
    b.type = COLL_BOX;
    b.id = id;
    b.box = box;
    Entry e;
    Append(e.bytes, &b, sizeof b);
    // The nested chain is copied, so the caller's object may change or go away afterwards.
    if (child != nullptr)
        e.child.push_back(*child);
    entries.push_back(std::move(e));
    return *this;
}

// Works as Box does: a zeroed record, plus a copy of the nested chain that Bytes places and links
// later.
CollisionChain& CollisionChain::Ball(u16 id, const Sphere& sphere, const CollisionChain* child)
{
    CollSphere s;
    std::memset(&s, 0, sizeof s);
    s.type = COLL_SPHERE;
    s.id = id;
    s.sphere = sphere;
    Entry e;
    Append(e.bytes, &s, sizeof s);
    if (child != nullptr)
        e.child.push_back(*child);
    entries.push_back(std::move(e));
    return *this;
}

// The planes follow their head directly, and the head's count tells how many there are.
CollisionChain& CollisionChain::Planes(const std::vector<Plane>& planes)
{
    CollPlanes p;
    std::memset(&p, 0, sizeof p);
    p.type = COLL_PLANES;
    p.count = u16(planes.size());
    Entry e;
    Append(e.bytes, &p, sizeof p);
    for (const Plane& pl : planes)
        Append(e.bytes, &pl, sizeof pl);
    entries.push_back(std::move(e));
    return *this;
}

CollisionChain& CollisionChain::Soup(u16 faceId, const std::vector<VectorPos>& verts,
                                     const std::vector<std::array<u16, 3>>& faces)
{
    // The leaf word below keeps the face count above two low bits, so 0x3FFF is the most that fits
    // 16 bits. These calls are chained and return no status, so the message is kept in fault and
    // the soup is not added; Bytes then refuses the whole chain.
    if (faces.size() > 0x3FFF || verts.size() > 0xFFFF) {
        fault = "a soup of " + Num(faces.size()) + " faces and " + Num(verts.size()) + " vertices is too large";
        return *this;
    }
    for (const std::array<u16, 3>& f : faces) {
        if (f[0] >= verts.size() || f[1] >= verts.size() || f[2] >= verts.size()) {
            fault = "a soup face names a vertex beyond its " + Num(verts.size());
            return *this;
        }
    }
    Entry e;
    // Head, then the tree: one leaf naming every face.
    e.bytes.assign(12, 0);
    // The count sits above two zero bits and the face indices follow. For three faces the leaf is
    // 12 and the tree ends at byte 20, so faces start at 32, end at 56, and vertices start at 64.
    u16 leaf = u16(faces.size() << 2);
    Append(e.bytes, &leaf, 2);
    for (size_t f = 0; f < faces.size(); ++f) {
        u16 idx = u16(f);
        Append(e.bytes, &idx, 2);
    }
    Pad16(e.bytes);
    u32 faceOffset = u32(e.bytes.size());
    for (const std::array<u16, 3>& f : faces) {
        SoupFace sf = {faceId, {f[0], f[1], f[2]}};
        Append(e.bytes, &sf, sizeof sf);
    }
    Pad16(e.bytes);
    u32 vertOffset = u32(e.bytes.size());
    for (const VectorPos& v : verts) {
        float p[4] = {v[0], v[1], v[2], 1.0f};
        Append(e.bytes, p, sizeof p);
    }
    // The head holds type and vertex count as 16-bit words, then the two offsets, both counted
    // from the first byte of this entry. It is copied in because growing the vector may have moved
    // its storage.
    u16 head[2] = {COLL_SOUP, u16(verts.size())};
    std::memcpy(e.bytes.data(), head, 4);
    std::memcpy(e.bytes.data() + 4, &faceOffset, 4);
    std::memcpy(e.bytes.data() + 8, &vertOffset, 4);
    entries.push_back(std::move(e));
    return *this;
}

// Works in two passes. The entries and the end marker must be contiguous, so nested chains are
// appended only afterwards, and at[] remembers where each entry began so its link can be patched.
bool CollisionChain::Bytes(std::vector<u8>& out, std::string& error) const
{
    if (!fault.empty()) {
        error = fault;
        return false;
    }
    out.clear();
    std::vector<size_t> at(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        Pad16(out);
        at[i] = out.size();
        Append(out, entries[i].bytes.data(), entries[i].bytes.size());
    }
    Pad16(out);
    u16 end = COLL_END;
    Append(out, &end, 2);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].child.empty())
            continue;
        // Each nested chain is laid out by recursion in its own buffer. Its offsets are relative,
        // so the bytes can be appended at any 16-byte boundary unchanged.
        std::vector<u8> child;
        if (!entries[i].child[0].Bytes(child, error))
            return false;
        Pad16(out);
        // Counts from the box or sphere that owns the nested chain, not from the start of the
        // chain. A single 48-byte box has its end marker at 48, so the nested chain starts at 64
        // and 64 is stored.
        u32 offset = u32(out.size() - at[i]);
        std::memcpy(out.data() + at[i] + 4, &offset, 4);
        Append(out, child.data(), child.size());
    }
    Pad16(out);
    return true;
}

// ---------------------------------------------------------------------------
// The file

bool WriteP2B(const P2BFile& file, std::vector<u8>& result, std::string& error)
{
    // Every count is checked before anything is laid out, since the directory entries below cast
    // them to u16.
    if (!CheckCount(file.nodes.size(), 0x7FFF, "nodes", error) ||
        !CheckCount(file.models.size(), 0x7FFF, "models", error) ||
        !CheckCount(file.textures.size(), 0x7FFF, "textures", error) ||
        !CheckCount(file.occluders.size(), 0x7FFF, "occluders", error) ||
        !CheckCount(file.collisions.size(), 0xFFFF, "collisions", error) ||
        !CheckCount(file.anims.size(), 0xFFFF, "animations", error) ||
        !CheckCount(file.parts.size(), 0xFFFF, "particle entries", error) ||
        !CheckCount(file.shadows.size(), 0xFFFF, "shadow models", error))
        return false;
    for (size_t i = 0; i < file.occluders.size(); ++i) {
        if (file.occluders[i].empty()) {
            error = "occluder " + Num(i) + " has no corners";
            return false;
        }
    }

    // Which blocks there are, in the order they are written.
    std::vector<Block> blocks;
    // An empty list gets no directory entry at all. The data offset stays 0 until the block is
    // written.
    auto want = [&](bool present, u16 type, size_t count) {
        if (present)
            blocks.push_back(Block{type, u16(count), 0});
    };
    want(file.version.has_value(), EX5_BLOCK_VERSION, 1);
    want(!file.nodes.empty(), EX5_BLOCK_NODE, file.nodes.size());
    want(!file.models.empty(), EX5_BLOCK_MODEL, file.models.size());
    want(!file.textures.empty(), EX5_BLOCK_TEXTURE, file.textures.size());
    want(!file.collisions.empty(), EX5_BLOCK_COLLISION, file.collisions.size());
    want(!file.anims.empty(), EX5_BLOCK_ANIM, file.anims.size());
    want(!file.parts.empty(), EX5_BLOCK_PARTICLE, file.parts.size());
    want(!file.shadows.empty(), EX5_BLOCK_SHADOW, file.shadows.size());
    want(!file.occluders.empty(), EX5_BLOCK_OCCLUDER, file.occluders.size());

    Out out;
    u32 count = u32(blocks.size());
    out.Put(&count, 4);
    // The directory follows the 4-byte block count without padding. Three blocks end at byte 28,
    // so the first block starts at 32.
    out.Reserve(sizeof(HeaderBlock) * blocks.size());
    // Iterates by reference because each case stores the block's file offset in b.data for the
    // directory pass below.
    for (Block& b : blocks) {
        switch (b.type) {
        case EX5_BLOCK_VERSION:
            b.data = u32(out.Align());
            out.Put(&*file.version, 4);
            break;
        case EX5_BLOCK_NODE:
            b.data = u32(out.Align());
            out.Put(file.nodes.data(), sizeof(NODE) * file.nodes.size());
            break;
        case EX5_BLOCK_MODEL:
            if (!WriteModels(out, file.models, false, b.data, error))
                return false;
            break;
        case EX5_BLOCK_TEXTURE:
            if (!WriteTextures(out, file.textures, b.data, error))
                return false;
            break;
        case EX5_BLOCK_COLLISION:
            if (!WriteCollisions(out, file.collisions, b.data, error))
                return false;
            break;
        case EX5_BLOCK_ANIM:
            if (!WriteAnims(out, file.anims, b.data, error))
                return false;
            break;
        case EX5_BLOCK_PARTICLE:
            b.data = u32(out.Align());
            out.Put(file.parts.data(), sizeof(PS2Part) * file.parts.size());
            break;
        case EX5_BLOCK_SHADOW:
            if (!WriteModels(out, file.shadows, true, b.data, error))
                return false;
            break;
        case EX5_BLOCK_OCCLUDER:
            WriteOccluders(out, file.occluders, b.data);
            break;
        default:
            break;
        }
    }
    out.Align();
    // The reserved directory can be filled only now that every block has its offset.
    for (size_t i = 0; i < blocks.size(); ++i) {
        HeaderBlock hb = {blocks[i].type, blocks[i].count, blocks[i].data};
        out.Set(4 + sizeof(HeaderBlock) * i, &hb, sizeof hb);
    }

    // The loader's own check, on a 16-byte aligned copy.
    std::vector<u128> copy((out.bytes.size() + 15) / 16);
    std::memcpy(copy.data(), out.bytes.data(), out.bytes.size());
    // Receives the loader's reason, which is passed on in the error message.
    char why[256] = {};
    if (!MDLFILE::Check(reinterpret_cast<const ModelHeader*>(copy.data()), u32(out.bytes.size()), why)) {
        error = std::string("the file would be refused by the loader: ") + why;
        return false;
    }
    // The caller's result is replaced only on success; every failure above leaves it untouched.
    result = std::move(out.bytes);
    return true;
}

}  // namespace tools
