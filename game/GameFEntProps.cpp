// Interior props: breakable and sliding furniture, their wall splines, the
// still figures of cinematic loads and seating a character in a car.
#include "game/GameFEnt.h"

#include <cmath>

#include "ZevEngine2/Anim.h"
#include "ZevEngine2/EntTypes.h"
#include "ZevEngine2/PS2/Model.h"
#include "ZevEngine2/PS2/Sound.h"
#include "game/GameEvents.h"
#include "game/MAIN.h"
#include "game/QuadTree.h"
#include "game/Vehicle.h"
#include "game/Weapons.h"
#include "game/cardrivr.h"
#include "game/explosn.h"

namespace {

constexpr u32 kStatic = 0x80000;   // part of the interior's static collision tree
constexpr u32 kStriking = 0x1000;  // the striking part of an attack
constexpr int kExplosionRecord = 15;
// Tested both as a special's submsg, where it deals 10000 damage, and as an animation event, where
// it calls Break directly.
constexpr int kQueryHottie = 86;

Name nameProp("InteriorDamageable", &InteriorDamageable::staticmh);

}  // namespace

const float InteriorDamageable::DefaultStaticFrictionLevel = 0.0005208334f;
const float InteriorDamageable::DefaultSlidingFrictionDamp = 0.02083333f;
const float InteriorDamageable::SlidingDamageFactor = 2.0f;

intptr_t InteriorDamageable::staticmh(Object* o, OBJMESSAGE msg, void* data)
{
    // Creation is handled before the cast because no object exists yet. The defaults are a
    // strength of 10 and -1, which stands for no sound.
    if (msg == OM_CREATE) {
        const intptr_t r = NewObjectReply<InteriorDamageable>(staticmh);
        if (auto* p = CreatedObject<InteriorDamageable>(r)) {
            p->fStrength = 10.0f;
            p->sound_id = -1;
        }
        return r;
    }
    return static_cast<InteriorDamageable*>(o)->mh(msg, data);
}

void InteriorDamageable::Break()
{
    // Strength is zeroed first so that damage arriving during the explosion is ignored by
    // TakeDamage. The prop deletes itself here only if Explode2 reports false and it is a sliding
    // one.
    fStrength = 0.0f;
    RemoveObjectSplines(index);
    if (!Explode2(this) && bSliding)
        Delete();
}

void InteriorDamageable::TakeDamage(float amount)
{
    if (fStrength == 0.0f)
        return;
    // Clamping makes the exact comparison with zero reliable. From 10, hits of 4 and 8 leave 6 and
    // then 0, which breaks the prop once; later hits return at the top.
    fStrength = std::max(fStrength - amount, 0.0f);
    if (fStrength == 0.0f)
        Break();
}

// The cases are tried in order, and the first that applies ends the call. Only a contact that
// passes them all can push a sliding prop.
int InteriorDamageable::Collision(CollisionRecord* rec)
{
    Object* other = rec->HitObj();
    Object* part = rec->HisPart();
    if (other == nullptr)
        return 0;
    const bool hasSound = sound_id != -1 && dist_heard > 0.0f;
    if (other->type == OBJT_VEHICLE) {
        const Vector v = static_cast<Vehicle*>(other)->vel;
        // Passing the remaining strength as damage breaks the prop in one go. A slower vehicle
        // does nothing, and no vehicle contact reaches the sliding code.
        if (Length(VectorDir(v[0], v[1], v[2])) > 0.004656666f && FindSpecialIndex(kExplosionRecord) != 0)
            TakeDamage(fStrength);
        return 0;
    }
    if (other->type == OBJT_CHARACTER && part != nullptr && (part->flags & kStriking)) {
        // The attacker is asked for the damage; its reply to this query is the amount.
        SpecialMessage q(SMSG_Q_COLLISION, nullptr, rec);
        TakeDamage(float(other->SendMessage(OM_SPECIAL, &q)));
        return 0;
    }
    if (other->type == OBJT_CHARACTER && hasSound && delaySoundTime == 0) {
        // Only ids 0 and 1 play, as bank entries 36 and 37.
        if (sound_id >= 2)
            return 0;
        const int chan = sound.AllocChannel(false);
        if (chan >= 0) {
            sound.Play(chan, sndbank_dest, u16(sound_id + 36));
            sound.SetVolume(chan, 2.0f, 0.0f);
            sound.SetPosition(chan, GetWorldPos());
        }
        // Blocks repeats: an interval of 5 gives 300 frame calls. It is set even when no channel
        // was free, and the listeners are still told.
        delaySoundTime = u32(min_interval) * 60;
        VectorPos here = GetWorldPos();
        for (ObjectLink* l = world.pedlist.Head(); !l->IsEOList(); l = l->Next()) {
            Object* ped = l->data;
            if (ped == nullptr || ped->IsDead())
                continue;
            // The listeners get a pointer to a local, valid only while the message is being
            // handled.
            if (Length(VectorDir(ped->GetWorldPos() - here)) < dist_heard)
                SendSpecial(ped, SMSG_CD_SUSPEND, this, &here);
        }
        world.StartFrameCall(this);
        return 0;
    }
    if (!bSliding)
        return 0;
    if (other->messagehandler == staticmh && static_cast<InteriorDamageable*>(other)->bSliding) {
        TakeDamage(fStrength);
        return 0;
    }
    if (!rec->GetInfo())
        return 0;
    const VectorDir n = rec->Normal();
    // A nearly vertical normal means contact with something like a floor, which must not push the
    // prop sideways.
    if (std::fabs(n[1]) >= 0.95f)
        return 0;
    // The first push takes the prop out of the static tree and asks for a rebuild, since that tree
    // would keep it at its old place.
    if (flags & kStatic) {
        flags &= ~kStatic;
        world.bRebuildDynBSP = true;
    }
    VectorDir flat(n[0], 0.0f, n[2]);
    const float len = Length(flat);
    if (len > 0.0f)
        flat = flat * (1.0f / len);
    // A negative distance pushes along the normal: -0.1 against a normal of +x moves the prop 0.1
    // towards +x.
    const VectorDir push = flat * -rec->Dist();
    for (int i = 0; i < 3; i++) {
        // Contacts are merged per axis so that several in one frame do not pile up. With 0.2 held,
        // a push of 0.1 is ignored, 0.3 replaces it, and -0.3 is added to give -0.1.
        if (std::fabs(push[i]) <= std::fabs(vSliding[i]))
            continue;
        vSliding[i] = (push[i] >= 0.0f) == (vSliding[i] >= 0.0f) ? push[i] : vSliding[i] + push[i];
    }
    TakeDamage(SlidingDamageFactor * std::fabs(rec->Dist()));
    // The damage may have broken and deleted the prop, so frame calls are asked for only if it is
    // still alive.
    if (!IsDead())
        world.StartFrameCall(this);
    return 0;
}

int InteriorDamageable::mh(OBJMESSAGE msg, void* data)
{
    switch (msg) {
    case OM_INIT:
        if (type == OBJT_PLACEHOLDER)
            // A prop made here would belong to nothing: none is made.
            return 0;
        type = OBJT_DYNAMIC;
        flags |= kStatic;
        fStaticFrictionLevel = DefaultStaticFrictionLevel;
        fSlidingFrictionDamp = DefaultSlidingFrictionDamp;
        vSliding = VectorDir(0.0f, 0.0f, 0.0f);
        delaySoundTime = 0;
        {
            const u16 mask = bSliding ? 0x508 : (sound_id != -1 && dist_heard > 0.0f) ? 0x108 : 0x409;
            ModifyCollisionMaskHierarchy(mask, 0);
        }
        return 0;
    case OM_SPECIAL: {
        const auto* m = static_cast<SpecialMessage*>(data);
        if (m->submsg == SMSG_BULLET_HIT && m->obj != nullptr)
            TakeDamage(static_cast<Bullet*>(m->obj)->GetStrength());
        else if (m->submsg == SMSG_DAMAGE)
            TakeDamage(float(int(m->param[0])));
        else if (m->submsg == kQueryHottie)
            TakeDamage(10000.0f);
        return 0;
    }
    case OM_ANIMEVENT: {
        const auto* e = static_cast<AnimEventMessage*>(data);
        if (e != nullptr && e->event == kQueryHottie)
            Break();
        return 0;
    }
    case OM_COLLISION:
        return Collision(static_cast<CollisionRecord*>(data));
    case OM_FRAME:
        if (bSliding) {
            // The stored push is applied once and cleared. A frame without a new push ends the
            // frame calls until Collision starts them again.
            if (vSliding[0] != 0.0f || vSliding[1] != 0.0f || vSliding[2] != 0.0f) {
                mat.SetTrans(mat.GetTrans() + vSliding);
                vSliding = VectorDir(0.0f, 0.0f, 0.0f);
            } else {
                world.StopFrameCall(this);
            }
        } else {
            if (delaySoundTime > 0)
                delaySoundTime--;
            if (delaySoundTime == 0)
                world.StopFrameCall(this);
        }
        return 0;
    case OM_DIE:
        delete this;
        return -1;
    default:
        return 0;
    }
}

void RemoveObjectSplines(u16 objindex)
{
    Object* player = PlayerObject();
    for (Link<WallSpline>* l = world.spllist.Head(); !l->IsEOList();) {
        // The next link is read first because this one may be removed below.
        Link<WallSpline>* next = l->Next();
        WallSpline* w = l->data;
        if (w != nullptr && w->objindex == objindex) {
            // The player is told before the spline is freed, so that it can let go of it while the
            // pointer is still valid.
            SendSpecial(player, SMSG_PLAYER_LEAVE_WALL, reinterpret_cast<Object*>(w->spline));
            l->Remove();
            free(w->spline);
            free(w);
        }
        l = next;
    }
}

void PutIn(Object* character, Vehicle* vehicle, int seat, int)
{
    if (character == nullptr || vehicle == nullptr)
        return;
    // Seat nodes are numbered from 0x8000 with the seat in the low 11 bits, so seat 120 is node
    // 0x8078.
    const int node = 0x8000 | (seat & 0x7FF);
    // A car without that seat takes the character at its body's origin.
    NODE* n = vehicle->FindNode(node);
    Matrix m = n != nullptr ? n->GetMatrix() : Matrix(true);
    m.w[1] -= vehicle->CalcBodyRestOffset();
    character->mat = m;
    if (seat == 120) {
        if (n != nullptr)
            if (Object* aim = character->FindSubObject(20))
                character->mat.w[1] = n->pos[1] - aim->GetRelativePos(character)[1];
    } else {
        character->mat.w[1] += 0.234375f;
    }
    // The character leaves its old parent before joining the vehicle; the matrix set above is
    // relative to the vehicle.
    character->Detach();
    vehicle->Attach(character);
}

// Minimal handler for figures that need only deletion and seating; other messages return 0. For
// seating, param[0] is the seat, and PutIn ignores param[1].
intptr_t CharDefHandler(Object* obj, OBJMESSAGE msg, void* data)
{
    switch (msg) {
    case OM_DIE:
        delete obj;
        return -1;
    case OM_SPECIAL: {
        const auto* m = static_cast<SpecialMessage*>(data);
        if (m->submsg == SMSG_PUT_IN_VEHICLE && m->obj != nullptr && m->obj->type == OBJT_VEHICLE)
            PutIn(obj, static_cast<Vehicle*>(m->obj), m->param[0], m->param[1]);
        return 0;
    }
    default:
        return 0;
    }
}
