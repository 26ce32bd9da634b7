// The trigger volumes a level places: the player-mode trigger, the camera
// zone and the enemy wave.  Each tests the player every 2 to 5 frames.
#include "game/GameFEnt.h"

#include "ZevEngine2/Utilities.h"
#include "game/Camera.h"
#include "game/QuadTree.h"

namespace {

// The next test 2 to 5 frames on: the top two bits of the 31-bit draw.
void Rearm(Object* o)
{
    // The shift turns frames into timer units, 256 to a frame: a draw of 3 gives 5 frames, or
    // 1280. The null data marks an ordinary test, which EnemyWaveTrigger tells apart from its
    // delayed one.
    world.SetTimer(o, AnimTime(u32(2 + (rand() >> 29)) << 8), nullptr);
}

// Volumes that are not valid are passed over, so a trigger may fill in fewer than n.
bool Inside(const Extent* volumes, int n, VectorPos p)
{
    for (int i = 0; i < n; i++)
        if (volumes[i].IsValid() && volumes[i].Within(p))
            return true;
    return false;
}

}  // namespace

// Stands for "no position yet". EnemyWaveTrigger compares against it exactly, so it must not be a
// place the player can reach.
const VectorPos TriggerInitPos(1e12f, 1e12f, 1e12f);

// Mode 0 asks for either volume, mode 1 for both at once, mode 2 for a passage from the first into
// the second. Any other mode does not fire.
bool TriggerValid(const Extent& first, const Extent& second, int mode, VectorPos p, VectorPos last)
{
    const bool valid1 = first.IsValid(), valid2 = second.IsValid();
    const bool in1 = valid1 && first.Within(p), in2 = valid2 && second.Within(p);
    switch (mode) {
    case 0:
        return in1 || in2;
    case 1:
        return valid1 && valid2 && in1 && in2;
    case 2:
        if (!valid1 || !valid2)
            return in1 || in2;
        // The passage is seen between two tests. A player who was in the overlap last time and is
        // now in the second volume alone fires it; one who stood in a gap between the volumes at
        // the last test does not.
        return in2 && !in1 && first.Within(last);
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------

intptr_t DaceModeTrigger::staticmh(Object* o, OBJMESSAGE msg, void* data)
{
    if (msg == OM_CREATE)
        return NewObjectReply<DaceModeTrigger>(staticmh);
    return static_cast<DaceModeTrigger*>(o)->mh(msg, data);
}

int DaceModeTrigger::mh(OBJMESSAGE msg, void* data)
{
    switch (msg) {
    case OM_SPECIAL: {
        const auto* m = static_cast<SpecialMessage*>(data);
        if (m->submsg == SMSG_MODE_START)
            gameeventobj = m->obj;
        return 0;
    }
    case OM_TIMER: {
        Object* player = PlayerObject();
        // The four volumes are read as an array starting at trigger1, so they must stay next to
        // each other in the parameter block.
        if (player != nullptr && Inside(&dmtp.trigger1, 4, player->GetWorldPos())) {
            if (dmtp.task_exit != 0) {
                SendSpecial(gameeventobj, SMSG_MODE_FINISHED, this);
            } else {
                // The player jumps to the trigger's own matrix, so the live cameras are told to
                // look at their triggers again from the new place.
                player->mat = mat;
                for (ObjectLink* l = world.objectlist.Head(); !l->IsEOList(); l = l->Next()) {
                    Object* o = l->data;
                    if (o != nullptr && !o->IsDead() && o->type == OBJT_CAMERA)
                        SendSpecial(o, SMSG_CAM_CHECK_TRIGGERS);
                }
            }
        }
        Rearm(this);
        return 0;
    }
    case OM_DIE:
        delete this;
        return -1;
    default:
        return 0;
    }
}

intptr_t DaceCamTrigger::staticmh(Object* o, OBJMESSAGE msg, void* data)
{
    if (msg == OM_CREATE)
        return NewObjectReply<DaceCamTrigger>(staticmh);
    return static_cast<DaceCamTrigger*>(o)->mh(msg, data);
}

int DaceCamTrigger::mh(OBJMESSAGE msg, void* data)
{
    switch (msg) {
    case OM_SPECIAL: {
        const auto* m = static_cast<SpecialMessage*>(data);
        if (m->submsg == SMSG_MODE_START)
            gameeventobj = m->obj;
        return 0;
    }
    case OM_TIMER: {
        Object* player = PlayerObject();
        // The message's object field carries the address of this trigger's parameters, not an
        // Object. The receiver must not treat it as one, nor keep it beyond the trigger's life.
        if (player != nullptr && Inside(&dctp.trigger1, 4, player->GetWorldPos()))
            SendSpecial(player, SMSG_PLAYER_SET_CAMERA, reinterpret_cast<Object*>(&dctp));
        Rearm(this);
        return 0;
    }
    case OM_DIE:
        delete this;
        return -1;
    default:
        return 0;
    }
}

intptr_t EnemyWaveTrigger::staticmh(Object* o, OBJMESSAGE msg, void* data)
{
    if (msg == OM_CREATE)
        return NewObjectReply<EnemyWaveTrigger>(staticmh);
    return static_cast<EnemyWaveTrigger*>(o)->mh(msg, data);
}

bool EnemyWaveTrigger::TriggerValid() const
{
    Object* player = PlayerObject();
    if (player == nullptr)
        return false;
    // The leading :: picks the free function; without it the name would mean this member.
    return ::TriggerValid(ewtp.trigger1, ewtp.trigger2, ewtp.triggermode, player->GetWorldPos(), lastdacepos);
}

// The stage only goes up: wave 2 lifts stage 1 to 2, but leaves stage 3 alone.
void EnemyWaveTrigger::RaiseStage()
{
    if (gameeventobj == nullptr)
        return;
    if (SendSpecial(gameeventobj, SMSG_MODE_GET_STAGE) < ewtp.wave)
        SendSpecial(gameeventobj, SMSG_MODE_SET_STAGE, this, int(ewtp.wave));
}

int EnemyWaveTrigger::mh(OBJMESSAGE msg, void* data)
{
    switch (msg) {
    case OM_INIT:
        lastdacepos = TriggerInitPos;
        return 0;
    case OM_SPECIAL: {
        const auto* m = static_cast<SpecialMessage*>(data);
        if (m->submsg == SMSG_MODE_START)
            gameeventobj = m->obj;
        return 0;
    }
    case OM_TIMER: {
        Object* player = PlayerObject();
        const VectorPos here = player != nullptr ? player->GetWorldPos() : lastdacepos;
        if (lastdacepos == TriggerInitPos)
            lastdacepos = here;
        // The timer's data equal to this marks the end of the delay, and the stage is then raised
        // even if the player has left. A trigger that has fired is not rearmed; only a failed test
        // calls Rearm.
        if (data == this) {
            RaiseStage();
        } else if (TriggerValid()) {
            if (ewtp.delay <= 0.0f)
                RaiseStage();
            else
                world.SetTimer(this, AnimTime(KVWorld::RecordFrames(ewtp.delay) << 8), this);
        } else {
            Rearm(this);
        }
        // Stored after the test, because TriggerValid needs the position of the test before.
        lastdacepos = here;
        return 0;
    }
    case OM_DIE:
        delete this;
        return -1;
    default:
        return 0;
    }
}
