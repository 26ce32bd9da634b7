#include "game/ModelRoles.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "ZevEngine2/modelfile.h"
#include "ZevEngine2/PS2/Model.h"
#include "game/BadGuy.h"
#include "game/TestPart.h"
#include "game/Weapons.h"

namespace {

// The muzzle under a gun, its ejection port beside it.
constexpr u16 kMuzzle = 0x8000;

__attribute__((format(__printf__, 3, 4))) bool Say(char* why, size_t size, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(why, size, fmt, args);
    va_end(args);
    return true;
}

// Whether node `index` is not made into an object that plays animations 0
// .. last of the file's own table (its node's animation and those after
// it); why not, in why.
bool LacksOwnAnimations(const MDLFILE& mf, int index, int last, char* why, size_t size)
{
    if (mf.nodes == nullptr || index >= mf.nNodes)
        return Say(why, size, "it has no node %d", index);
    const NODE& n = mf.nodes[index];
    if (n.model & MDL_NOTOBJECT)
        return Say(why, size, "its node %d is not an object", index);
    if (n.GetAnimIndex() < 0 || mf.anmfile == nullptr)
        return Say(why, size, "its node %d has no animation of its own", index);
    const int table = AnimTableSize(&mf);
    if (n.GetAnimIndex() + last >= table)
        return Say(why, size, "its node %d has no animation %d of its own", index, last);
    return false;
}

// Whether nodes 0 .. count - 1 are not all made into objects.
bool LacksObjects(const MDLFILE& mf, int count, char* why, size_t size)
{
    for (int i = 0; i < count; i++)
        if (mf.nodes == nullptr || i >= mf.nNodes || (mf.nodes[i].model & MDL_NOTOBJECT))
            return Say(why, size, "it has no hierarchy %d", i);
    return false;
}

// Whether a fighter's melee weapon, of any kind, is not made from the
// hierarchy its kind names.
bool LacksFightWeapons(const MDLFILE& mf, char* why, size_t size)
{
    // Kinds 2 to 12 have hierarchies of their own; any other kind one more.
    for (int type = 1; type <= 12; type++) {
        const int i = Enemy::GetFightWeaponIndex(type);
        if (mf.nodes == nullptr || i >= mf.nNodes || (mf.nodes[i].model & MDL_NOTOBJECT))
            return Say(why, size, "it has no hierarchy %d (melee weapon kind %d)", i, type);
    }
    return false;
}

// Whether nodes 0 .. count - 1 are not all objects drawn with a model of
// the file.
bool LacksDrawnNodes(const MDLFILE& mf, int count, char* why, size_t size)
{
    for (int i = 0; i < count; i++) {
        if (mf.nodes == nullptr || i >= mf.nNodes || (mf.nodes[i].model & MDL_NOTOBJECT))
            return Say(why, size, "it has no node %d drawn as an object", i);
        if (mf.nodes[i].Model() >= MDL_NOGEOM || mf.nodes[i].Model() >= mf.nModels)
            return Say(why, size, "its node %d draws no model", i);
    }
    return false;
}

// The entries of the file's particle table.
int ParticleTableSize(const MDLFILE& mf)
{
    if (mf.parts == nullptr || mf.header == nullptr)
        return 0;
    for (u32 i = 0; i < mf.header->blockCount; i++) {
        const HeaderBlock& b = mf.header->block[i];
        if (b.type == EX5_BLOCK_PARTICLE && b.Data() == mf.parts)
            return b.count;
    }
    return 0;
}

// Whether node `index` lacks the parameter block a particle manager built
// from it draws by: a block inside the file naming an image of its particle
// table.
bool LacksParticleImage(const MDLFILE& mf, unsigned fileSize, int index, char* why, size_t size)
{
    if (mf.nodes == nullptr || index >= mf.nNodes)
        return Say(why, size, "it has no node %d", index);
    const u32 at = mf.nodes[index].extra2;
    if (at == 0 || u64(at) + sizeof(GenericParticle_params) > fileSize)
        return Say(why, size, "its node %d names no particle parameters", index);
    const auto* params = reinterpret_cast<const GenericParticle_params*>(
        reinterpret_cast<const u8*>(mf.header.get()) + at);
    const int image = params->part.index;
    if (image < 0 || image >= ParticleTableSize(mf))
        return Say(why, size, "its node %d names particle image %d, which it does not hold", index, image);
    return false;
}

// Whether the particle parameter blocks the nodes name, past the file's
// blocks, account for the rest of its bytes.
bool ParticleTailUnaccounted(const MDLFILE& mf, unsigned fileSize, unsigned dataEnd, char* why, size_t size)
{
    u64 named = 0;
    for (int i = 0; mf.nodes != nullptr && i < mf.nNodes; i++) {
        const u32 at = mf.nodes[i].extra2;
        if (at != 0 && at < fileSize)
            named = std::max<u64>(named, u64(at) + sizeof(GenericParticle_params));
    }
    return TailUnaccounted(fileSize, dataEnd, named, why, size);
}

// Whether a gun the weapon table takes from this slot lacks its muzzle: the
// gun is the node of its id along node 0's chain (node 0 when none has it),
// and the muzzle a node of kind 0x8000 among its children.
bool LacksMuzzles(int slot, const MDLFILE& mf, char* why, size_t size)
{
    if (mf.nodes == nullptr || mf.nNodes == 0)
        return Say(why, size, "it has no nodes");
    for (const Weapon& w : gWeapons) {
        if (w.iGunMFIndex != slot)
            continue;
        const NODE* gun = mf.FindNodeById1(0, u16(w.gunmdlindex));
        if (gun == nullptr)
            gun = &mf.nodes[0];
        if (mf.FindNode1(gun->child, kMuzzle) == nullptr)
            return Say(why, size, "its gun %d has no muzzle (a node 0x%X under it)", int(w.gunmdlindex),
                       unsigned(kMuzzle));
    }
    return false;
}

// The node of the slot's flash the weapon table builds (the first row's).
int FlashNode(int slot)
{
    for (const Weapon& w : gWeapons)
        if (w.iFlashMFIndex == slot)
            return int(w.flashmdlindex);
    return 0;
}

// The slots whose users play their hierarchy 0's own animations 0 .. last
// and wait for each to end.  A spark or puff where a bullet strikes lasts
// one play of its animation (without one it would stay); the aiming
// reticle shows its modes by animations 0 to 3, the target's indicator 0 to
// 2; the precise reticle's opening and closing end, at the end of their
// animation 0, in the lock and in the aiming reticle's return.
struct AnimatedRole
{
    int slot;
    const char* role;
    int last;
};
constexpr AnimatedRole kAnimatedRoles[] = {
    {146, "a bullet spark's model", 0},
    {147, "a bullet puff's model", 0},
    {153, "the aiming reticle's model", 3},
    {154, "the target indicator's model", 2},
    {156, "the opening precise reticle's model", 0},
    {157, "the closing precise reticle's model", 0},
};

// The particle files, by how many nodes (from node 0) their managers are
// built from.
struct ParticleRole
{
    int slot;
    int nodes;
};
constexpr ParticleRole kParticleRoles[] = {
    {212, 1}, {213, 3}, {214, 1}, {215, 2}, {216, 1}, {217, 1}, {PARTFILE_SPLASH_SLOT, 1},
};

}  // namespace

bool TailUnaccounted(unsigned fileSize, unsigned dataEnd, std::uint64_t namedEnd, char* why, size_t size)
{
    const u64 accounted = (std::max<u64>(dataEnd, namedEnd) + 63) & ~u64(63);
    if (fileSize <= accounted)
        return false;
    return Say(why, size, "its blocks and the records its nodes name account for %u of its %u bytes",
               unsigned(std::max<u64>(dataEnd, namedEnd)), fileSize);
}

bool ModelUnfitForSlot(int slot, const MDLFILE& mf, unsigned fileSize, unsigned dataEnd, const char*& role, char* why,
                       size_t size)
{
    for (const AnimatedRole& r : kAnimatedRoles)
        if (r.slot == slot) {
            role = r.role;
            return LacksOwnAnimations(mf, 0, r.last, why, size);
        }
    for (const ParticleRole& r : kParticleRoles)
        if (r.slot == slot) {
            role = "a particle file";
            for (int node = 0; node < r.nodes; node++)
                if (LacksParticleImage(mf, fileSize, node, why, size))
                    return true;
            return ParticleTailUnaccounted(mf, fileSize, dataEnd, why, size);
        }
    switch (slot) {
    // The muzzle flash lasts one play of its own animation, from the node
    // the weapon table builds.
    case 151:
        role = "the muzzle flash's model";
        return LacksOwnAnimations(mf, FlashNode(slot), 0, why, size);
    // The locked precise reticle takes hierarchy 0 or 1 by the part aimed at.
    case 155:
        role = "the locked precise reticle's model";
        return LacksObjects(mf, 2, why, size);
    // The fighters' melee weapons are its hierarchies, by kind.
    case 158:
        role = "the melee weapons' model";
        return LacksFightWeapons(mf, why, size);
    // A car's lamps draw nodes 0 to 3 as their beams and glows, by lamp and
    // driver.
    case 162:
        role = "the light cones' model";
        return LacksDrawnNodes(mf, 4, why, size);
    case 160:
        role = "the player's gun model";
        return LacksMuzzles(slot, mf, why, size);
    case 161:
        role = "the gunmen's guns' model";
        return LacksMuzzles(slot, mf, why, size);
    default:
        return false;
    }
}
