// The small mode controllers: the dragon and demon fights, free roaming,
// the impound lot where the player picks a car, the jet chase and the
// infiltration of a guarded place.
#include "game/GameFEnt.h"

#include <cstdio>
#include <cstdlib>

#include "ZevEngine2/EntTypes.h"
#include "ZevEngine2/Utilities.h"
#include "ZevEngine2/modelfile.h"
#include "ZevEngine2/PS2/Model.h"
#include "game/BadGuy.h"
#include "game/Bystander.h"
#include "game/GameAudio.h"
#include "game/GameFlow.h"
#include "game/HUD.h"
#include "game/LevelEntity.h"
#include "game/Mannequin.h"
#include "game/Player.h"
#include "game/QuadTree.h"
#include "game/Vehicle.h"

namespace {

// Six mode controllers live here, each a world object driven by messages. A staticmh makes the
// object on OM_CREATE and hands every other message to mh, which turns mode codes and game events
// into a start, a win or a loss. StartMission sets the scene, while the win and loss paths send an
// SMSG_GC_SUBGAME code to gameeventobj. Events that do not return early end in ForwardGameEvent,
// after the controller has acted on them. The dragon and demon controllers let AnswerModeProtocol
// look at a special message before their own switch does.
constexpr char kDemonFile[] = "KORVALIS\\DemoData\\Char\\Demon.P2B";
constexpr int kDemonNodes = 136;
constexpr int kStages = 3;
// Stage s holds the demons from entry s up to, not including, entry s + 1: 0 to 2, 3 to 6 and 7 to
// 11, so three, four and five. The last entry also stops the stage search in
// DemonMissionController::StartMission, so kDemons must not exceed 12 or that search reads past
// the table.
constexpr int kFirstOfStage[kStages + 1] = {0, 3, 7, 12};
// Shared by all the demons, so the id cannot tell one from another; the stage lists hold them by
// pointer instead.
constexpr int kDemonId = -121;
// Base of the node ids that mark the car places: the place of car i is 0x8000 + i + 1, the first
// being 0x8001.
constexpr u16 kCarNode = 0x8000;
// Gap added to the car's radius when the chosen car's restore position is set in front of the
// character's.
constexpr float kCarClearance = 0.3125f;
enum { IMPOUND_OPEN = 0, IMPOUND_DONE = 10 };
enum { JET_RUNNING = 0, JET_OVER = 1 };

Name nameDragon("DragonMissionController", &DragonMissionController::staticmh);
Name nameDemon("DemonMissionController", &DemonMissionController::staticmh);
Name nameJet("LearJetChaseMissionController",
             &LearJetChaseMissionController::staticmh);
Name nameInfiltrate("InfiltrateMissionController",
                    &InfiltrateMissionController::staticmh);

// Accepts null, so the handlers can pass a message's obj without testing it first.
bool IsPlayer(const Object* o) { return o != nullptr && o->id == -1; }

// from goes along as the message's object: the controller itself for mode codes, but the object
// named by the event when a spotted target is reported.
void ToPlayer(int code, Object* from)
{
    SendSpecial(PlayerObject(), code, from);
}

void GunsVoice(int line, int delay)
{
    DaceVO.Play(line, delay);
}

}  // namespace

// ---------------------------------------------------------------------------
// The dragon

intptr_t DragonMissionController::staticmh(Object* o, OBJMESSAGE msg, void* data)
{
    // On OM_CREATE o is not a controller yet, so this case has to be answered before the cast
    // below.
    if (msg == OM_CREATE)
        return NewEntityReply<DragonMissionController>();
    return static_cast<DragonMissionController*>(o)->mh(msg, data);
}

// Stops the controller's timer as well; mh has no timer case, so the fight runs on frames and
// special messages alone.
void DragonMissionController::StartMission()
{
    GunsVoice(DaceVO_GunsStart, 150);
    world.StopTimer(this);
}

void DragonMissionController::FinishMission()
{
    GunsVoice(DaceVO_GunsFinish, 0);
    SendSpecial(gameeventobj, SMSG_GC_SUBGAME_WON);
}

void DragonMissionController::AbortMission()
{
    SendSpecial(gameeventobj, SMSG_GC_SUBGAME_LOST);
}

// Frames only keep the music going. The fight itself is decided in the special messages, and
// OM_DIE frees the object, so nothing may touch a member after that case.
int DragonMissionController::mh(OBJMESSAGE msg, void* data)
{
    switch (msg) {
    case OM_INIT:
        flags |= OBJF_FRAMECALL;
        music.Start();
        return 0;
    case OM_FRAME:
        music.Frame();
        return 0;
    case OM_SPECIAL:
        break;
    case OM_DIE:
        delete this;
        return -1;
    default:
        return 0;
    }
    const SpecialMessage& m = *static_cast<SpecialMessage*>(data);
    // A true answer means the message was a mode code and is used up: it reaches neither the
    // switch nor the forwarding.
    if (AnswerModeProtocol(this, m))
        return 0;
    switch (m.submsg) {
    case SMSG_EV_KNOCKED_DOWN:
        if (IsPlayer(m.obj))
            bgm.Event(SoundEvent_DaceShotDead);
        break;
    case SMSG_EV_CHARACTER_DIED:
    case SMSG_EV_ENEMY_SUBDUED:
        // Death and subdual count alike. The player's loses the fight and that of any other
        // character wins it; the character is not compared with a particular enemy.
        if (IsPlayer(m.obj)) {
            AbortMission();
        } else {
            bgm.Event(SoundEvent_LastEnemyNeutralized);
            FinishMission();
        }
        break;
    default:
        music.Event(m.submsg);
        break;
    }
    ForwardGameEvent(gameeventobj, m);
    return 0;
}

// ---------------------------------------------------------------------------
// The demons

intptr_t DemonMissionController::staticmh(Object* o, OBJMESSAGE msg, void* data)
{
    if (msg == OM_CREATE)
        return NewEntityReply<DemonMissionController>();
    return static_cast<DemonMissionController*>(o)->mh(msg, data);
}

// StartMission calls this before it overwrites pmfDemon, since the earlier file could not be
// released once the pointer was lost. OM_DIE calls it for the last one.
void DemonMissionController::FreeDemonFile()
{
    FreeLoadedModel(pmfDemon);
}

// Wakes the demons of the current stage only. iStage must be below kStages here, because it
// indexes StageObjects directly.
void DemonMissionController::StartStage()
{
    for (ObjectLink* l = StageObjects[iStage].Head(); !l->IsEOList(); l = l->Next())
        SendSpecial(l->data, SMSG_MODE_START, this);
}

// Makes the demons of all stages at once and puts them in the world, then starts only the first
// stage. The others wait in their lists until mh moves iStage on. Without the model file or the
// "Demon" creator no demon is made and no stage is started.
void DemonMissionController::StartMission()
{
    AddScreenText("Watch out!", STP_CENTER);
    world.StopTimer(this);
    GunsVoice(DaceVO_GunsStart, 150);
    iStage = 0;
    FreeDemonFile();
    pmfDemon = LoadWholeModel(kDemonFile);
    auto creator = Name::Find("Demon");
    if (pmfDemon == nullptr || creator == nullptr)
        return;
    int stage = 0;
    for (int i = 0; i < kDemons; i++) {
        // Moves to the stage that owns demon i: at i = 3 the bound 3 is reached and stage becomes
        // 1, at i = 7 it becomes 2.
        while (i >= kFirstOfStage[stage + 1])
            stage++;
        // The creator takes the model file in its object argument, hence the cast; no demon exists
        // yet to be passed there.
        Object* d = CreatedObject(creator(reinterpret_cast<Object*>(pmfDemon), OM_CREATE, nullptr));
        // A failed creation ends the loop but not the mission: the demons already made still
        // fight, and mh steps over stages whose lists stayed empty.
        if (d == nullptr)
            break;
        pmfDemon->GetHierarchyTo(d, 0, 0);
        d->FindShadows();
        d->id = kDemonId;
        d->AllocBlendAnimHierarchy(kDemonNodes);
        world.AddObject(d, nullptr);
        StageObjects[stage].AddTail(d);
    }
    StartStage();
}

void DemonMissionController::FinishMission()
{
    GunsVoice(DaceVO_GunsFinish, 0);
    SendSpecial(gameeventobj, SMSG_GC_SUBGAME_WON);
}

void DemonMissionController::AbortMission()
{
    SendSpecial(gameeventobj, SMSG_GC_SUBGAME_LOST);
}

int DemonMissionController::mh(OBJMESSAGE msg, void* data)
{
    switch (msg) {
    case OM_INIT:
        flags |= OBJF_FRAMECALL;
        music.Start();
        return 0;
    case OM_FRAME:
        music.Frame();
        return 0;
    case OM_SPECIAL:
        break;
    case OM_DIE:
        // The model file and the list links belong to the controller and are given up before the
        // object itself goes.
        FreeDemonFile();
        for (ObjectList& l : StageObjects)
            l.RemoveAll();
        delete this;
        return -1;
    default:
        return 0;
    }
    const SpecialMessage& m = *static_cast<SpecialMessage*>(data);
    if (AnswerModeProtocol(this, m))
        return 0;
    switch (m.submsg) {
    case SMSG_EV_KNOCKED_DOWN:
        if (IsPlayer(m.obj))
            bgm.Event(SoundEvent_DaceShotDead);
        break;
    case SMSG_EV_CHARACTER_DIED:
    case SMSG_EV_ENEMY_SUBDUED:
        if (IsPlayer(m.obj)) {
            // After the last stage iStage equals kStages, which is no valid index. The test keeps
            // later deaths away from the lists and stops the win from being sent again.
            AbortMission();
        } else if (iStage < kStages) {
            StageObjects[iStage].Remove(m.obj);
            // A loop rather than a single test, so that empty stages are passed over. With full
            // lists the third death empties stage 0 and starts stage 1, whose four demons end the
            // loop; the twelfth death brings iStage to 3 and wins.
            while (iStage < kStages && StageObjects[iStage].IsEmpty()) {
                iStage++;
                if (iStage < kStages) {
                    StartStage();
                } else {
                    bgm.Event(SoundEvent_LastEnemyNeutralized);
                    FinishMission();
                }
            }
        }
        break;
    default:
        music.Event(m.submsg);
        break;
    }
    ForwardGameEvent(gameeventobj, m);
    return 0;
}

// ---------------------------------------------------------------------------
// Free roaming

intptr_t WanderMissionController::staticmh(Object* o, OBJMESSAGE msg, void* data)
{
    if (msg == OM_CREATE)
        return NewEntityReply<WanderMissionController>();
    return static_cast<WanderMissionController*>(o)->mh(msg, data);
}

// Needs neither frames nor a timer. It passes the player's conduct on to the pedestrians, reports
// the player's death as a loss and hands the mode codes to the player.
int WanderMissionController::mh(OBJMESSAGE msg, void* data)
{
    if (msg == OM_DIE) {
        delete this;
        return -1;
    }
    if (msg != OM_SPECIAL)
        return 0;
    const SpecialMessage& m = *static_cast<SpecialMessage*>(data);
    switch (m.submsg) {
    // These four cases pair each event with its pedestrian code, and the object named by the event
    // goes along with it.
    case SMSG_EV_PLAYER_WARNING: MessagePedestrians(56, m.obj); break;
    case SMSG_EV_PLAYER_SHOTS_A: MessagePedestrians(57, m.obj); break;
    case SMSG_EV_PLAYER_SHOTS_B: MessagePedestrians(58, m.obj); break;
    case SMSG_EV_PLAYER_COMBAT: MessagePedestrians(102, m.obj); break;
    case SMSG_EV_CHARACTER_DIED:
        if (IsPlayer(m.obj))
            SendSpecial(gameeventobj, SMSG_GC_SUBGAME_LOST);
        break;
    case SMSG_MODE_START:
    case SMSG_MODE_END:
    case SMSG_MODE_FINISHED:
        // Mode codes end here and are not forwarded as game events.
        ToPlayer(m.submsg, this);
        return 0;
    default:
        break;
    }
    ForwardGameEvent(gameeventobj, m);
    return 0;
}

// ---------------------------------------------------------------------------
// The impound lot

intptr_t ImpoundLotMissionController::staticmh(Object* o, OBJMESSAGE msg, void* data)
{
    if (msg == OM_CREATE)
        return NewEntityReply<ImpoundLotMissionController>();
    return static_cast<ImpoundLotMissionController*>(o)->mh(msg, data);
}

// Offers one car for each upgrade level from 0 to the current one, both included: a level of 2
// gives three cars, at nodes 0x8001 to 0x8003.
void ImpoundLotMissionController::StartMission()
{
    GameController* gc = g_pgcTest;
    Object* setup = gc != nullptr ? gc->rcoIntExtSetup.p : nullptr;
    if (setup == nullptr || setup->IsDead()) {
        printf("impound lot: no set-up object; no cars are offered\n");
        return;
    }
    const int last = int(gc->stats.curCarUpgrade);
    for (int i = 0; i <= last; i++) {
        NODE* node = setup->FindNodeById(kCarNode + i + 1);
        if (node == nullptr) {
            printf("impound lot: no car place %d; no car there\n", i + 1);
            // A missing place costs only its own car; the later ones keep their numbers.
            continue;
        }
        // The node's matrix is relative to the set-up object, so it is multiplied by that object's
        // world matrix to give the car's place in the world.
        Matrix at = node->GetMatrix() * setup->GetWorldMatrix();
        // Made in the world.
        gc->CreateVehicleAt(at, i, i, false);
    }
}

// Records the choice in the game controller before reporting the win. The choice is whatever
// vehicle is the player's parent at this moment; leaving on foot is also a win, with no car type
// noted.
void ImpoundLotMissionController::FinishMission()
{
    // Closes the lot first: mh tests this mode, so a later engine or finish code cannot record a
    // second choice.
    mode = IMPOUND_DONE;
    GameController* gc = g_pgcTest;
    Object* player = PlayerObject();
    Object* car = player != nullptr ? player->parent : nullptr;
    if (gc != nullptr) {
        if (car != nullptr && car->type == OBJT_VEHICLE) {
            auto* v = static_cast<Vehicle*>(car);
            gc->bRestoreInCar = true;
            // The car goes in front of the character's restore position, clear of it by its own
            // radius plus the gap: with a radius of 2 its centre is 2.3125 away.
            gc->vpVehRestorePos = VectorPos(gc->vpCharRestorePos + gc->vdCharRestoreDir * (v->radius + kCarClearance));
            gc->i16CurrentDaceCar = v->i16VehType;
            // Kept in a signed byte where -1 stands for no car, so a vehicle type has to stay
            // below 128 to survive the cast.
            gc->i8VehTypeId = s8(v->i16VehType);
            gc->i8VehTintSet = v->i8Tint;
        } else {
            gc->i8VehTypeId = -1;
        }
    }
    SendSpecial(gameeventobj, SMSG_GC_SUBGAME_WON_ALT);
}

int ImpoundLotMissionController::mh(OBJMESSAGE msg, void* data)
{
    if (msg == OM_DIE) {
        delete this;
        return -1;
    }
    if (msg != OM_SPECIAL)
        return 0;
    const SpecialMessage& m = *static_cast<SpecialMessage*>(data);
    switch (m.submsg) {
    case SMSG_MODE_START:
        if (ModeMayStart()) {
            StartMission();
            ToPlayer(SMSG_MODE_START, this);
        }
        return 0;
    // Starting an engine ends the visit just as the finish code does. Once the lot is closed both
    // are only forwarded.
    case SMSG_EV_ENGINE_SFX:
    case SMSG_MODE_FINISHED:
        if (mode != IMPOUND_OPEN)
            break;
        // The car is held before FinishMission reads it, so the player does not drive off while
        // the lot closes.
        if (m.submsg == SMSG_EV_ENGINE_SFX) {
            Object* player = PlayerObject();
            if (player != nullptr && player->parent != nullptr && player->parent->type == OBJT_VEHICLE) {
                static_cast<Vehicle*>(player->parent)->fAccel = 0.0f;
                player->parent->mode = 1;
            }
        }
        FinishMission();
        ToPlayer(SMSG_MODE_FINISHED, this);
        break;
    case SMSG_MODE_END:
        // Counts only while the lot is open, so an end code that follows a finished choice does
        // not turn it into an abort.
        if (mode == IMPOUND_OPEN) {
            AbortMission();
            ToPlayer(SMSG_MODE_END, this);
        }
        return 0;
    case SMSG_EV_CHARACTER_DIED:
        if (IsPlayer(m.obj))
            SendSpecial(gameeventobj, SMSG_GC_SUBGAME_LOST);
        break;
    default:
        break;
    }
    ForwardGameEvent(gameeventobj, m);
    return 0;
}

// ---------------------------------------------------------------------------
// The jet chase

intptr_t LearJetChaseMissionController::staticmh(Object* o, OBJMESSAGE msg, void* data)
{
    if (msg == OM_CREATE)
        return NewEntityReply<LearJetChaseMissionController>();
    return static_cast<LearJetChaseMissionController*>(o)->mh(msg, data);
}

void LearJetChaseMissionController::StartMission()
{
    AddScreenText("Stop The Lear Jet...", STP_CENTER);
}

void LearJetChaseMissionController::FinishMission()
{
    // Any mode but JET_RUNNING makes mh drop every later special message, so only one result is
    // sent.
    mode = JET_OVER;
    SendSpecial(gameeventobj, SMSG_GC_SUBGAME_WON);
}

void LearJetChaseMissionController::AbortMission()
{
    mode = JET_OVER;
    SendSpecial(gameeventobj, SMSG_GC_SUBGAME_LOST);
}

int LearJetChaseMissionController::mh(OBJMESSAGE msg, void* data)
{
    switch (msg) {
    case OM_INIT:
        flags |= OBJF_FRAMECALL;
        return 0;
    case OM_SPECIAL:
        break;
    case OM_DIE:
        rcTarget = nullptr;
        delete this;
        return -1;
    default:
        return 0;
    }
    // Stands before the switch, so after the result events are not forwarded either. The event
    // that causes the result still is, since it passed this test earlier.
    if (mode != JET_RUNNING)
        return 0;
    const SpecialMessage& m = *static_cast<SpecialMessage*>(data);
    switch (m.submsg) {
    case SMSG_MODE_START:
        if (ModeMayStart())
            StartMission();
        return 0;
    case SMSG_EV_CHARACTER_DIED:
        if (IsPlayer(m.obj))
            AbortMission();
        break;
    // It is the jet that reaches its target, so this is a loss for the player.
    case SMSG_EV_TARGET_REACHED:
        AbortMission();
        break;
    case SMSG_MODE_END:
        AbortMission();
        return 0;
    case SMSG_MODE_FINISHED:
        FinishMission();
        return 0;
    default:
        break;
    }
    ForwardGameEvent(gameeventobj, m);
    return 0;
}

// ---------------------------------------------------------------------------
// Infiltration

intptr_t InfiltrateMissionController::staticmh(Object* o, OBJMESSAGE msg, void* data)
{
    if (msg == OM_CREATE)
        return NewEntityReply<InfiltrateMissionController>();
    return static_cast<InfiltrateMissionController*>(o)->mh(msg, data);
}

// Moves the mode to INF_RUNNING, the only state in which mh lets a message win or lose the
// mission. A missing target name leaves a blank in the text, and a long one is cut to fit the
// buffer.
void InfiltrateMissionController::StartMission()
{
    mode = INF_RUNNING;
    char text[96];
    snprintf(text, sizeof text, "Infiltrate %s.", pimp != nullptr && pimp->targetname != nullptr ? pimp->targetname : "");
    AddScreenText(text, STP_CENTER);
    DaceVO.Play(DaceVO_InfiltrateStart, 150);
}

// The mode changes before the report, so a further bust or death no longer counts as a loss.
void InfiltrateMissionController::AbortMission()
{
    mode = INF_LOST;
    DaceVO.Play(DaceVO_InfiltrateAbort, 150);
    SendSpecial(gameeventobj, SMSG_GC_SUBGAME_LOST);
}

void InfiltrateMissionController::FinishMission()
{
    mode = INF_WON;
    DaceVO.Play(DaceVO_InfiltrateFinish, 150);
    SendSpecial(gameeventobj, SMSG_GC_SUBGAME_WON);
    ToPlayer(SMSG_MODE_FINISHED, this);
}

int InfiltrateMissionController::mh(OBJMESSAGE msg, void* data)
{
    switch (msg) {
    case OM_INIT:
        mode = INF_SETUP;
        return 0;
    case OM_SPECIAL:
        break;
    case OM_DIE:
        delete this;
        return -1;
    default:
        return 0;
    }
    const SpecialMessage& m = *static_cast<SpecialMessage*>(data);
    // Whether the mission can be lost at present: it must be running with bSuperDace off. With no
    // game controller the flag counts as off. Only the losing cases use this; winning needs just
    // the running state.
    const bool guarded = mode == INF_RUNNING && (g_pgcTest == nullptr || !g_pgcTest->bSuperDace);
    switch (m.submsg) {
    case SMSG_MODE_EPILOGUE:
        PreStartMission();
        return 0;
    case SMSG_MODE_START:
        // The bit is cleared on each start code, even when ModeMayStart then refuses the start.
        if (g_pgcTest != nullptr && g_pgcTest->pmd != nullptr)
            g_pgcTest->pmd->flags &= ~0x800000u;
        if (ModeMayStart())
            StartMission();
        return 0;
    case SMSG_EV_ENEMY_SUBDUED:
        // Tells the subdued enemy about the body time-out and hands it the present mode time.
        SendSpecial(m.obj, SMSG_MODE_BODY_TIMEOUT, this, ModeNow());
        break;
    case SMSG_EV_TARGET_SPOTTED:
        ToPlayer(SMSG_EV_TARGET_SPOTTED, m.obj);
        break;
    // Who died is not looked at: while guarded, the death of any character loses the mission, just
    // as being caught does.
    case SMSG_EV_TARGET_BUSTED:
    case SMSG_EV_CHARACTER_DIED:
        if (guarded)
            AbortMission();
        break;
    case SMSG_MODE_END:
        if (guarded)
            AbortMission();
        return 0;
    case SMSG_MODE_FINISHED:
        if (mode == INF_RUNNING)
            FinishMission();
        return 0;
    default:
        break;
    }
    ForwardGameEvent(gameeventobj, m);
    return 0;
}
