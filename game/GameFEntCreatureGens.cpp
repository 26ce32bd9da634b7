// The creatures' generators: the mannequin, a practice figure that shoots
// back, put up again each time the last one has gone while the player is
// where the generator waits for him; and the mutants, made one after
// another as the shooter generator makes its shooters.
#include "game/GameFEnt.h"

#include <cstdio>
#include <cstdlib>

#include "ZevEngine2/EntTypes.h"
#include "ZevEngine2/Utilities.h"
#include "ZevEngine2/PS2/Model.h"
#include "game/GameFlow.h"
#include "game/LevelEntity.h"
#include "game/Mannequin.h"
#include "game/QuadTree.h"

namespace {

constexpr u32 kStaticEntity = 0x80000;
constexpr u32 kShootable = 0x20;
constexpr int kMannequinSlot = 195;
constexpr u16 kMannequinNode = 6000;
// Turns a record's distance_init into world length: 10 there becomes 3.125 here.
constexpr float kPlacementUnit = 0.3125f;

// Tested with a plain &, so either bit alone counts as out of play.
constexpr u32 kOutOfPlay = 0x10000000 | 0x40000000;
constexpr int kMutantSlotBase = 49;

Name nameMutantGen("EnemyGenMutant", &EnemyGenMutant::staticmh);
Name nameMannequinGen("EnemyGenMannequin", &EnemyGenMannequin::staticmh);

// The distance stays squared, so a caller must square its radius before comparing.
float Dist2(VectorPos a, VectorPos b)
{
    const VectorDir d = a - b;
    return Dot(d, d);
}

}  // namespace

const float EnemyGenMannequin::ActivateDist = 1.5625f;

// On OM_CREATE there is no generator behind o yet, so the message is answered before the cast;
// creators are even called with a model file in that place.
intptr_t EnemyGenMannequin::staticmh(Object* o, OBJMESSAGE msg, void* data)
{
    if (msg == OM_CREATE)
        return NewEntityReply<EnemyGenMannequin>();
    return static_cast<EnemyGenMannequin*>(o)->mh(msg, data);
}

void EnemyGenMannequin::Report(int code, Object* o, int stage)
{
    SendSpecial(gameeventobj, code, o, stage);
}

// The leading :: reaches the free function that this method's own name hides. It gets the player's
// place now and in the frame before, so lastdacepos must still hold the old place when this is
// called.
bool EnemyGenMannequin::TriggerValid() const
{
    Object* player = PlayerObject();
    return player != nullptr && ::TriggerValid(pegsp->trigger_init, pegsp->trigger_init2, pegsp->triggermode,
                                               player->GetWorldPos(), lastdacepos);
}

// Tells its result through enemy alone: each early return leaves it null, and OM_FRAME looks at it
// afterwards to decide whether a new foe is reported.
void EnemyGenMannequin::GenerateMannequin(bool)
{
    auto creator = Name::Find("Mannequin");
    MDLFILE* mf = g_GlobalMFI.GetMF(kMannequinSlot, false);
    if (creator == nullptr || mf == nullptr || !mf->HasData())
        return;
    auto* m = CreatedObject<Mannequin>(creator(reinterpret_cast<Object*>(mf), OM_CREATE, nullptr));
    if (m == nullptr)
        return;
    numspawned++;
    const NODE* node = mf->FindNodeById1(0, kMannequinNode);
    if (node == nullptr) {
        // No figure in the model: none stands, and nothing is left over.
        static bool said = false;
        if (!said)
            printf("mannequin generator: the model has no mannequin (node %d); none is put up\n", kMannequinNode);
        said = true;
        // The figure was created but has not been added to the world, so it is told to die here
        // instead of being left without an owner.
        m->SendMessage(OM_DIE, nullptr);
        return;
    }
    const MannequinShooter_params& p = *pegsp;
    // The pointer difference is the node's index in the model's array, so the figure is built from
    // the mannequin's node down and not from the model's root.
    mf->GetHierarchyTo(m, u16(node - mf->nodes), GH_ANIMATE);
    world.AddObject(m, nullptr);
    m->id = p.id;
    m->mat = mat;
    m->aggro = RecordAggro(p.badass);
    m->initialstrength = m->strength = float(p.init_strength);
    // The figure reports to the generator, not to the mode's controller; mh does its own
    // bookkeeping on those events and then passes them on.
    m->gameeventobj = this;
    // Each new figure gets this same pointer. The generator keeps it for the next one and frees it
    // in OM_DIE.
    m->arrivepath = pSplineArrive;
    m->fire = p.fire;
    m->FindShadows();
    enemy = m;
}

// Frames decide when a figure is put up, and special messages track what becomes of it. The result
// is 0, or -1 once the generator has deleted itself.
int EnemyGenMannequin::mh(OBJMESSAGE msg, void* data)
{
    switch (msg) {
    case OM_INIT:
        flags |= kStaticEntity | OBJF_NOCOLLISION | OBJF_FRAMECALL;
        enemy = nullptr;
        lastenemykilled = false;
        numspawned = 0;
        // Gives the first trigger test a defined previous place, before any frame has recorded
        // one.
        lastdacepos = TriggerInitPos;
        return 0;
    case OM_FRAME: {
        flags |= OBJF_FRAMECALL | kShootable;
        Object* player = PlayerObject();
        if (player == nullptr || pegsp == nullptr)
            return 0;
        const MannequinShooter_params& p = *pegsp;
        const VectorPos here = player->GetWorldPos();
        const float reach = p.distance_init * kPlacementUnit;
        // Any one of four conditions is enough: the player is within 1.5625, the record has
        // neither a distance nor a valid first trigger, he is inside the record's distance, or the
        // triggers pass. A distance_init of 10 gives a reach of 3.125, compared as 9.765625 with
        // the squared distance.
        const bool go = Dist2(here, GetWorldPos()) < ActivateDist * ActivateDist ||
                        (p.distance_init == 0.0f && !p.trigger_init.IsValid()) ||
                        (p.distance_init != 0.0f && Dist2(here, GetWorldPos()) < reach * reach) || TriggerValid();
        // A non-null enemy blocks the next figure, so one stands at a time. The pointer is cleared
        // by SMSG_EV_ENEMY_REMOVED and not by the death itself.
        if (go && enemy == nullptr) {
            Report(SMSG_MODE_FOE_REMOVED, this, 0);
            GenerateMannequin(false);
            if (enemy != nullptr && gameeventobj != nullptr)
                Report(SMSG_MODE_FOE_ADDED, enemy, 0);
        }
        // Stored after the trigger test; moved above it, both places handed to the trigger would
        // be the same.
        lastdacepos = here;
        return 0;
    }
    case OM_SPECIAL:
        break;
    case OM_DIE:
        // The generator owns its path and its record, and both must go before delete, while the
        // members can still be read.
        free(pSplineArrive);
        free(pegsp);
        delete this;
        return -1;
    default:
        return 0;
    }
    const SpecialMessage& m = *static_cast<SpecialMessage*>(data);
    switch (m.submsg) {
    case SMSG_EV_CHARACTER_DIED:
    case SMSG_EV_ENEMY_SUBDUED:
        // The foe is taken off the controller's list at once, but enemy is kept until the removal
        // message, so no replacement appears before then.
        Report(SMSG_MODE_FOE_REMOVED, enemy, 1);
        break;
    case SMSG_EV_ENEMY_REMOVED:
        // The sender is compared so that a message about some other object does not clear the
        // figure now standing.
        if (m.obj == enemy)
            enemy = nullptr;
        break;
    // The sender becomes the controller, and the generator enlists itself as a foe until a real
    // figure can take its place. The message ends here and is not forwarded.
    case SMSG_MODE_START:
        gameeventobj = m.obj;
        if (gameeventobj != nullptr)
            Report(SMSG_MODE_FOE_ADDED, this, 0);
        started = true;
        return 0;
    default:
        break;
    }
    ForwardGameEvent(gameeventobj, m);
    return 0;
}

// ---------------------------------------------------------------------------
// Mutants

const float EnemyGenMutant::ActivateDist = 1.5625f;

intptr_t EnemyGenMutant::staticmh(Object* o, OBJMESSAGE msg, void* data)
{
    if (msg == OM_CREATE)
        return NewEntityReply<EnemyGenMutant>();
    return static_cast<EnemyGenMutant*>(o)->mh(msg, data);
}

void EnemyGenMutant::Report(int code, Object* o)
{
    // Reads the wave from the record, so pegmp must not be null; the callers in mh test it first.
    SendSpecial(gameeventobj, code, o, int(pegmp->init_wave));
}

bool EnemyGenMutant::TriggerValid() const
{
    Object* player = PlayerObject();
    // Unlike the mannequin's test, this asks just whether the player is inside one trigger now. An
    // invalid trigger gives false.
    return player != nullptr && pegmp->trigger_init.IsValid() && pegmp->trigger_init.Within(player->GetWorldPos());
}

// Sets pObj only on success, so after an early return it still holds what it held before.
void EnemyGenMutant::GenerateMutant(bool)
{
    const EnemyGenMutant_params& p = *pegmp;
    const int slot = EnemyModelSlot(p.character, kMutantSlotBase);
    auto creator = Name::Find("Mutant");
    MDLFILE* mf = PersonModel(slot);
    if (slot < 0) {
        static bool said = false;
        if (!said)
            printf("mutant generator: model slot of character %d is past the registry; none is made\n", p.character);
        said = true;
    }
    if (creator == nullptr || mf == nullptr || !mf->HasData())
        return;
    auto* m = CreatedObject<Mutant>(creator(reinterpret_cast<Object*>(mf), OM_CREATE, nullptr));
    if (m == nullptr)
        return;
    g_GlobalMFI.GetMF(slot, true);
    // As every generator's figure: the clips move the root relative to
    // where it stands, so a placed mutant stays where it was put.
    mf->GetHierarchyTo(m, 0, GH_RELMOTION | GH_ANIMATE);
    m->FindShadows();
    m->AllocBlendAnimHierarchy(GH_RELMOTION | GH_ANIMATE);
    world.AddObject(m, nullptr);
    m->id = p.id;
    m->mat = mat;
    m->aggro = RecordAggro(p.badass);
    m->strength = float(p.init_strength);
    m->gameeventobj = this;
    m->mode = s8(p.appear);
    m->maxwander = p.diverge_m;
    m->arrivepath = pSplineArrive;
    m->movepath = pSplineMove;
    // numspawned is still the old count here, so the first mutant takes first_tint even when
    // rnd_tint is set. Later ones draw from the top bits: with a 31-bit rand() the shift by 29
    // leaves 0 to 3.
    const int tint = numspawned == 0 || p.rnd_tint == 0 ? p.first_tint : (rand() >> 29);
    SetTintSet(m, tint, false);
    pObj = m;
    numspawned++;
}

int EnemyGenMutant::mh(OBJMESSAGE msg, void* data)
{
    switch (msg) {
    case OM_INIT:
        flags |= kStaticEntity | OBJF_NOCOLLISION;
        lastenemykilled = false;
        pObj = nullptr;
        numspawned = 0;
        lastdacepos = TriggerInitPos;
        // In a cinematic-only run no frame calls are asked for, so the waves do not run; a record
        // with first_init set gets a standing figure instead.
        if (g_pgcTest == nullptr || !g_pgcTest->bCinematicOnly)
            flags |= OBJF_FRAMECALL;
        else if (pegmp != nullptr && pegmp->first_init != 0)
            StandStillFigure(this, EnemyModelSlot(pegmp->character, kMutantSlotBase), pegmp->id, pegmp->first_tint);
        return 0;
    case OM_FRAME: {
        Object* player = PlayerObject();
        if (player == nullptr || pegmp == nullptr)
            return 0;
        const EnemyGenMutant_params& p = *pegmp;
        const VectorPos here = player->GetWorldPos();
        const float reach = p.distance_init * kPlacementUnit;
        // The wave is a gate before the place is looked at: with init_wave 2, a controller at
        // stage 1 holds the mutant back, and so does having no controller. Past the gate a
        // non-zero distance decides alone, and the trigger is asked only when the distance is 0.
        bool go;
        if (Dist2(here, GetWorldPos()) < ActivateDist * ActivateDist && pObj != nullptr)
            go = true;
        else if (gameeventobj == nullptr || SendSpecial(gameeventobj, SMSG_MODE_GET_STAGE) < p.init_wave)
            go = false;
        else if (p.distance_init == 0.0f && !p.trigger_init.IsValid())
            go = true;
        else if (p.distance_init != 0.0f)
            go = Dist2(here, GetWorldPos()) < reach * reach;
        else
            go = TriggerValid();
        // A creature already gone counts against the number to make.
        const bool more = numspawned == 0 || numspawned < s16(p.spawn_num);
        // The first mutant is made even if spawn_num is 0. Once lastenemykilled is set, this
        // generator makes no more from its frames.
        if (go && pObj == nullptr && more && !lastenemykilled) {
            Report(SMSG_MODE_FOE_REMOVED, this);
            GenerateMutant(false);
            if (pObj != nullptr)
                Report(SMSG_MODE_FOE_ADDED, pObj);
        }
        // A mutant out of play is replaced without waiting for its removal message. With spawn_num
        // 3 the first is followed by two more; when the third falls, 3 < 3 fails and the generator
        // is finished.
        if (pObj != nullptr && !lastenemykilled && (pObj->flags & kOutOfPlay)) {
            if (numspawned < s16(p.spawn_num)) {
                GenerateMutant(false);
                Report(SMSG_MODE_FOE_ADDED, pObj);
            } else {
                lastenemykilled = true;
            }
        }
        lastdacepos = here;
        return 0;
    }
    case OM_SPECIAL:
        break;
    case OM_DIE:
        free(pSplineArrive);
        free(pSplineMove);
        free(pegmp);
        delete this;
        return -1;
    default:
        return 0;
    }
    const SpecialMessage& m = *static_cast<SpecialMessage*>(data);
    switch (m.submsg) {
    case SMSG_EV_CHARACTER_DIED:
    case SMSG_EV_ENEMY_SUBDUED:
        // The record is tested as well because Report takes the wave from it.
        if (gameeventobj != nullptr && pegmp != nullptr)
            Report(SMSG_MODE_FOE_REMOVED, pObj);
        break;
    case SMSG_EV_ENEMY_REMOVED:
        // The creature is gone: it is never read again.
        if (m.obj == pObj)
            pObj = nullptr;
        break;
    case SMSG_MODE_START:
        gameeventobj = m.obj;
        if (pegmp == nullptr)
            return 0;
        if (gameeventobj != nullptr)
            Report(SMSG_MODE_FOE_ADDED, this);
        // With first_init the generator's own entry is swapped for a mutant at once, whatever the
        // wave or distance. On a repeated start the started flag prevents a second one, and the
        // mutant already there is reported.
        if (pegmp->first_init != 0) {
            Report(SMSG_MODE_FOE_REMOVED, this);
            if (!started)
                GenerateMutant(false);
            if (pObj != nullptr)
                Report(SMSG_MODE_FOE_ADDED, pObj);
        }
        started = true;
        return 0;
    default:
        break;
    }
    // Events that broke out of the switch, deaths and removals among them, go on to the controller
    // after the generator has used them.
    ForwardGameEvent(gameeventobj, m);
    return 0;
}
