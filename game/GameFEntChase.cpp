// The chasing modes: tailing a car at a distance to its destination,
// escaping the pursuers the mode sets loose, and pursuing a runner (on foot
// or in a car) or a car until it is caught, stopped or killed.
#include "game/GameFEnt.h"

#include <cmath>
#include <cstring>

#include "ZevEngine2/Allocator.h"
#include "ZevEngine2/EntTypes.h"
#include "ZevEngine2/Utilities.h"
#include "game/BadGuy.h"
#include "game/Bystander.h"
#include "game/GameAudio.h"
#include "game/GameFlow.h"
#include "game/HUD.h"
#include "game/LevelEntity.h"
#include "game/Player.h"
#include "game/QuadTree.h"
#include "game/Vehicle.h"
#include "game/cardrivr.h"

namespace {

// Three chase controllers decide a mode by the distance between the player and another object. The
// tail and the pursuit measure it in Check, which a timer calls and which sets that timer again
// itself, so a return without setting it ends the measuring. The escape compares positions on
// frame messages instead. Special messages start the modes, feed in deaths and surrenders, and can
// end a mode directly. Each result goes through FinishMission or AbortMission, which change mode
// first so that only the first result is reported to gameeventobj. The escape and the pursuit also
// make enemy generators, through NewRunnerGen for runners.
Name nameTail("TailMissionController", &TailMissionController::staticmh);
Name nameEscape("EscapeMissionController", &EscapeMissionController::staticmh);
Name namePursuit("PursuitMissionController", &PursuitMissionController::staticmh);

// Timers count 256 to the frame. Both Check methods add the frames of one tick to their counters,
// 2 for the tail and 15 for the pursuit, so a changed tick needs the same change there.
constexpr u32 kTailTick = 512;       // 2 frames
constexpr u32 kPursuitTick = 3840;   // 15 frames
// Sent to the runner when the pursuit is won.
constexpr int kGiveUp = 30;
// Sent to an enemy that is reported to be in a car, unless it is the player.
constexpr int kBailOut = 91;
constexpr int kRelayed23001 = 23001;
// Bit in the game controller's iFlags, set while the pursued target is 101.5625 or more away and
// cleared once it is nearer.
constexpr u32 GCF_PURSUIT_FAR = 0x8;

VectorPos ArrowPos() { return VectorPos(0.0f, -0.78125f, 0.0f); }

// Leaves out y, so a difference in height does not count: (0, 5, 0) and (3, 0, 4) are 5 apart.
float FlatDistance(VectorPos a, VectorPos b)
{
    const float dx = a[0] - b[0], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dz * dz);
}

// Callers may pass null when a mode starts before its target exists; the pursuit calls this again
// once it has one.
void Track(Object* o)
{
    if (g_pgcTest != nullptr && g_pgcTest->pmd != nullptr)
        g_pgcTest->pmd->SetTarget(o);
}

// The player's warnings and shots, passed to the crowd.
bool RelayToPedestrians(int code, bool tail)
{
    // Indexed by the distance from SMSG_EV_PLAYER_WARNING, so the four event codes must stay
    // consecutive and in this order: warning, shots A, shots B, combat.
    static const int peds[4] = {56, 57, 58, 102};
    if (code < SMSG_EV_PLAYER_WARNING || code > SMSG_EV_PLAYER_COMBAT)
        return false;
    // While tailing, all four events reach the crowd as a mere warning, 56. A true result tells
    // the handler to skip its own cases, though it still forwards the event.
    MessagePedestrians(tail ? 56 : peds[code - SMSG_EV_PLAYER_WARNING], nullptr);
    return true;
}

// The null test matters when there is no player: a message without an object would otherwise match
// a null PlayerObject().
bool NamesPlayer(const SpecialMessage& m)
{
    return (m.submsg == SMSG_EV_KNOCKED_DOWN || m.submsg == SMSG_EV_CHARACTER_DIED) && m.obj != nullptr &&
           m.obj == PlayerObject();
}

// An EnemyGenRunner with a copy of the block, the enemy id and the matrix.
EnemyGenRunner* NewRunnerGen(const EnemyGenRunner_params* p, int id, const Matrix& at)
{
    auto* g = CreatedObject<EnemyGenRunner>(EnemyGenRunner::staticmh(nullptr, OM_CREATE, nullptr));
    if (g == nullptr)
        return nullptr;
    // The generator gets a block of its own, so it does not depend on the mission's parameters
    // afterwards. If the allocation fails, pegrp stays null and the generator is still added.
    g->pegrp = static_cast<EnemyGenRunner_params*>(malloc_align(sizeof(EnemyGenRunner_params), 16));
    if (g->pegrp != nullptr)
        std::memcpy(static_cast<void*>(g->pegrp), p, sizeof(EnemyGenRunner_params));
    g->iRunnerId = id;
    g->mat = at;
    // Added last, so the world receives a generator whose parameters, id and matrix are already
    // filled in.
    world.AddObject(g, nullptr);
    return g;
}

}  // namespace

// ---------------------------------------------------------------------------
// Tail

intptr_t TailMissionController::staticmh(Object* o, OBJMESSAGE msg, void* data)
{
    if (msg == OM_CREATE)
        return NewEntityReply<TailMissionController>();
    return static_cast<TailMissionController*>(o)->mh(msg, data);
}

int TailMissionController::mh(OBJMESSAGE msg, void* data)
{
    switch (msg) {
    case OM_INIT:
        flags |= OBJF_FRAMECALL;
        return 0;
    case OM_TIMER:
        // A tick that was still pending when the tail ended arrives with bTimerOn false and is
        // ignored.
        if (bTimerOn)
            Check();
        return 0;
    case OM_SPECIAL: {
        auto* m = static_cast<SpecialMessage*>(data);
        if (m == nullptr)
            return 0;
        // Crowd events come first, then harm to the player, then the mode's own codes. Whichever
        // branch is taken, the message is forwarded below.
        if (RelayToPedestrians(m->submsg, true)) {
        } else if (NamesPlayer(*m)) {
            AbortMission();
        } else {
            switch (m->submsg) {
            case SMSG_MODE_START:
                if (ModeMayStart())
                    StartMission();
                break;
            case SMSG_EV_DRIVER_SHOT:
                // Remembers that the tail was blown by a shot, so the end code that may follow
                // only takes the marker off instead of reporting a failure.
                bSkipAbort = true;
                Spooked();
                break;
            case SMSG_MODE_END:
                if (bSkipAbort)
                    RemoveEnemyTarget(target);
                else
                    AbortMission();
                break;
            case SMSG_MODE_FINISHED: FinishMission(); break;
            default: break;
            }
        }
        ForwardGameEvent(gameeventobj, *m);
        return 0;
    }
    case OM_DIE:
        delete this;
        return -1;
    default:
        return 0;
    }
}

// Works in two parts. The timer and counters are set afresh on every start, while the target, its
// arrow and the destination are looked up only on the first, guarded by bStarted. When a lookup
// fails, AbortMission clears bTimerOn, so the tick already set does nothing.
void TailMissionController::StartMission()
{
    AddScreenText("Tail Mode...", STP_CENTER);
    bTimerOn = true;
    world.SetTimer(this, AnimTime(kTailTick), nullptr);
    DaceVO.Play(DaceVO_TailStart, 150);
    iTooCloseCounter = iTooFarCounter = 0;
    bIsClose = false;
    if (bStarted || ptmp == nullptr)
        return;
    bStarted = true;
    target = g_pgcTest != nullptr ? g_pgcTest->FindById(ptmp->iTargetId) : nullptr;
    // The tail is won at its destination and lost by the car it follows:
    // without the car, or without the destination, nothing could end it.
    // Without a mission file the level is the default one, whose car the
    // game keeps looking for.
    if (target == nullptr && !world.missionFileMissing) {
        printf("Tail: the car to follow (id %d) is not in the level; the game is lost\n", ptmp->iTargetId);
        AbortMission();
        return;
    }
    if (ptmp->iPHId != 0 && LacksGoalPlaceholder("Tail", "the destination", ptmp->iPHId)) {
        AbortMission();
        return;
    }
    targetmarker = AttachTargetArrow(target, ArrowPos(), 10);
    // An iPHId of 0 means there is no destination. Check then cannot win the tail by distance, and
    // only a finish code does.
    if (ptmp->iPHId != 0)
        if (Object* ph = world.FindPlaceholder(ptmp->iPHId))
            vpTailDest = ph->GetWorldPos();
    Track(target);
}

// Swaps the arrow over the target for the kind that shows whether the player is too close. The old
// one, found as sub-object 1001, is detached and deleted first, or the target would carry two.
void TailMissionController::SwitchTargetMarker(bool close)
{
    if (target == nullptr)
        return;
    if (Object* old = target->FindSubObject(1001)) {
        old->Detach();
        old->Delete();
    }
    targetmarker = AttachTargetArrow(target, ArrowPos(), close ? 12 : 10);
    bIsClose = close;
}

// Reports that the tailed driver has noticed the player. A random mission sends an event naming
// this controller, while any other has the game controller run its script. mode is left alone, so
// this is neither a win nor a loss by itself.
void TailMissionController::Spooked()
{
    const bool random = bRandomMission;
    if (random)
        SendSpecial(gameeventobj, SMSG_EV_TAIL_SPOOKED, this);
    else
        SendSpecial(gameeventobj, SMSG_GC_RUN_SCRIPT);
    DaceVO.Play(DaceVO_TailAbort_Spotted, 0);
}

void TailMissionController::Check()
{
    Object* player = PlayerObject();
    if (target == nullptr || player == nullptr) {
        // Nothing to measure yet: look again next time.
        world.SetTimer(this, AnimTime(kTailTick), nullptr);
        return;
    }
    // Distance between the two outlines rather than the centres: 10 apart with radii of 2 and 1.5
    // gives 6.5. Overlapping objects give a negative gap, which counts as too close. The radii
    // come from the root objects, so a car counts with its own size.
    const float gap = Length(VectorDir(target->GetWorldPos() - player->GetWorldPos())) - target->GetRoot()->radius -
                      player->GetRoot()->radius;
    const int now = world.time;
    // Each line is held back by its own last playing only, so a warning about falling behind is
    // not delayed by one about being close.
    auto voice = [&](int type) {
        if (DaceVO.GetTimeSincePlayed(type) > 600)
            DaceVO.Play(type, 0);
        if (now - iLastVOTime >= 600)
            iLastVOTime = now;
    };
    if (gap < 3.125f) {
        const int before = iTooCloseCounter;
        // Adds up the frames spent too close over the whole tail. Dropping back does not clear the
        // count; only StartMission does.
        iTooCloseCounter += 2;
        if (iTooCloseCounter >= 600) {
            // After 600 frames in all, 300 ticks, the mission data decides: either the tail fails
            // outright, or the driver is spooked and the measuring stops without a result.
            if (ptmp != nullptr && ptmp->bAbortOnDetection) {
                AbortMission();
            } else {
                bSkipAbort = true;
                Spooked();
                bTimerOn = false;
            }
            return;
        }
        // Shows the text on the first tick and again as the count passes each multiple of 300:
        // going from 298 to 300 changes the quotient from 0 to 1.
        if (before == 0 || before / 300 != iTooCloseCounter / 300)
            AddScreenText("YOU ARE TOO CLOSE!", STP_CENTER);
        voice(DaceVO_TailOops_Close);
        if (!bIsClose)
            SwitchTargetMarker(true);
    } else {
        if (bIsClose)
            SwitchTargetMarker(false);
        if (gap > 46.875f) {
            const int before = iTooFarCounter;
            // Works like the other counter, also without being cleared on recovery, but allows
            // 1800 frames before the tail is lost.
            iTooFarCounter += 2;
            if (iTooFarCounter >= 1800) {
                AbortMission();
                return;
            }
            if (before == 0 || before / 300 != iTooFarCounter / 300)
                AddScreenText("YOU ARE FALLING BEHIND!", STP_CENTER);
            voice(DaceVO_TailOops_Far);
        } else if (ptmp != nullptr && ptmp->iPHId != 0) {
            const VectorDir d = target->GetWorldPos() - vpTailDest;
            // Compares squares, so the limit is about 7.03 from the destination. The test is
            // reached only while the gap lies between 3.125 and 46.875: a car that arrives with
            // the player too near or too far behind does not win the tail yet.
            if (Dot(d, d) < 49.4385f) {
                FinishMission();
                return;
            }
        }
    }
    if (g_pgcTest != nullptr)
        g_pgcTest->UpdateDisplayParams(gap, 2, 0.0f, 0);
    world.SetTimer(this, AnimTime(kTailTick), nullptr);
}

// The mode test lets only the first result through, whether it came from Check, a message or
// StartMission. Random missions report with event codes of their own, other tails with the subgame
// result.
void TailMissionController::AbortMission()
{
    if (mode != 0)
        return;
    mode = 1;
    bTimerOn = false;
    DaceVO.Play(DaceVO_TailAbort_Failure, 0);
    RemoveEnemyTarget(target);
    AddScreenText("TAILING FAILED...", STP_CENTER);
    SendSpecial(gameeventobj, bRandomMission ? int(SMSG_EV_TAIL_ABORTED) : int(SMSG_GC_SUBGAME_LOST), this);
}

void TailMissionController::FinishMission()
{
    if (mode != 0)
        return;
    mode = 1;
    bTimerOn = false;
    DaceVO.Play(DaceVO_TailFinish, 0);
    RemoveEnemyTarget(target);
    SendSpecial(gameeventobj, bRandomMission ? int(SMSG_EV_TAIL_FINISHED) : int(SMSG_GC_SUBGAME_WON), this);
}

// ---------------------------------------------------------------------------
// Escape

intptr_t EscapeMissionController::staticmh(Object* o, OBJMESSAGE msg, void* data)
{
    if (msg == OM_CREATE)
        return NewEntityReply<EscapeMissionController>();
    return static_cast<EscapeMissionController*>(o)->mh(msg, data);
}

int EscapeMissionController::mh(OBJMESSAGE msg, void* data)
{
    switch (msg) {
    case OM_INIT:
        flags |= OBJF_FRAMECALL;
        return 0;
    case OM_FRAME: {
        Object* player = PlayerObject();
        if (mode == 0 && pursuer != nullptr && player != nullptr) {
            const VectorDir d = pursuer->GetWorldPos() - player->GetWorldPos();
            // The square of 93.75: once the pursuer is farther away than that, the player has
            // escaped. Frame calls are then turned off, as nothing is left to measure.
            if (Dot(d, d) > 8789.0625f) {
                FinishMission();
                flags &= ~OBJF_FRAMECALL;
            }
        }
        return 0;
    }
    case OM_SPECIAL: {
        auto* m = static_cast<SpecialMessage*>(data);
        // Once the escape is decided, messages are dropped whole and not even forwarded.
        if (m == nullptr || mode != 0)
            return 0;
        if (RelayToPedestrians(m->submsg, false)) {
        } else if (NamesPlayer(*m)) {
            AbortMission();
        } else {
            switch (m->submsg) {
            case SMSG_MODE_EPILOGUE: PreStartMission(true); break;
            case SMSG_MODE_START:
                // Heard while a scene plays: the mode starts with the next
                // broadcast.
                if (ModeMayStart())
                    StartMission();
                break;
            case SMSG_MODE_END: AbortMission(); break;
            case SMSG_MODE_FINISHED: FinishMission(); break;
            default: break;
            }
        }
        ForwardGameEvent(gameeventobj, *m);
        return 0;
    }
    case OM_DIE:
        delete this;
        return -1;
    default:
        return 0;
    }
}

// Fills the generator slots from the mission's list. It can run twice, for the epilogue and again
// from StartMission, and skips slots that are already filled, so no generator is made twice.
void EscapeMissionController::PreStartMission(bool epilogue)
{
    if (pemp == nullptr || pemp->pbggi == nullptr)
        return;
    // Eight slots: infos past them make nothing.
    const int n = pemp->i32NumBadGuyGens < MAXGENS ? pemp->i32NumBadGuyGens : MAXGENS;
    for (int i = 0; i < n; i++) {
        if (rpvGens[i] != nullptr)
            continue;
        const BadGuyGenInfo& info = pemp->pbggi[i];
        // Stays in use as the generator's place when no placeholder has the id.
        Matrix at(true);
        if (Object* ph = world.FindPlaceholder(info.iPHId))
            at = ph->GetWorldMatrix();
        Object* g = nullptr;
        // An entry of another kind, or one without parameters, leaves g null, and its slot stays
        // empty.
        if (info.bggtMode == BGGT_SHOOTER && info.pvParams != nullptr) {
            auto* s =
                CreatedObject<EnemyGenShooter>(EnemyGenShooter::staticmh(nullptr, OM_CREATE, nullptr));
            if (s != nullptr) {
                // The shooter gets a copy of its block for the same reason as a runner does in
                // NewRunnerGen.
                s->pegsp = static_cast<EnemyGenShooter_params*>(malloc_align(sizeof(EnemyGenShooter_params), 16));
                if (s->pegsp != nullptr)
                    std::memcpy(static_cast<void*>(s->pegsp), info.pvParams, sizeof(EnemyGenShooter_params));
                s->mat = at;
                world.AddObject(s, nullptr);
                g = s;
            }
        } else if (info.bggtMode == BGGT_RUNNER && info.pvParams != nullptr) {
            const auto* p = static_cast<const EnemyGenRunner_params*>(info.pvParams);
            g = NewRunnerGen(p, p->id, at);
        }
        if (g == nullptr)
            continue;
        SendSpecial(g, epilogue ? SMSG_MODE_EPILOGUE : SMSG_MODE_START, this);
        rpvGens[i] = g;
        iNumGens++;
    }
}

// The generators are told to start before dace's target is read, and that target is taken as the
// pursuer this one time. While it is null the frame test does not measure, and the escape ends
// only through messages.
void EscapeMissionController::StartMission()
{
    if (pemp == nullptr)
        return;
    PreStartMission(false);
    pursuer = dace != nullptr ? static_cast<Object*>(dace->target) : nullptr;
    Track(pursuer);
}

// Shares mode 1 with FinishMission, so whichever is called first decides and the other returns at
// once.
void EscapeMissionController::AbortMission()
{
    if (mode != 0)
        return;
    mode = 1;
    SendSpecial(gameeventobj, SMSG_GC_SUBGAME_LOST, this);
}

void EscapeMissionController::FinishMission()
{
    if (mode != 0)
        return;
    mode = 1;
    SendSpecial(gameeventobj, SMSG_GC_SUBGAME_WON, this);
}

// ---------------------------------------------------------------------------
// Pursuit

intptr_t PursuitMissionController::staticmh(Object* o, OBJMESSAGE msg, void* data)
{
    if (msg == OM_CREATE)
        return NewEntityReply<PursuitMissionController>();
    return static_cast<PursuitMissionController*>(o)->mh(msg, data);
}

int PursuitMissionController::mh(OBJMESSAGE msg, void* data)
{
    switch (msg) {
    case OM_INIT:
        flags |= OBJF_FRAMECALL;
        // Far enough in the past that the 600 wait in Check is already over and the first taunt or
        // warning can be spoken at once.
        iLastTauntTime = iLastOopsTime = -100000;
        // Differs from an ordinary state, so the first Check prints the target's state.
        iLastTargetMode = -1;
        return 0;
    case OM_TIMER:
        if (mode == 0)
            Check();
        return 0;
    case OM_SPECIAL: {
        auto* m = static_cast<SpecialMessage*>(data);
        if (m == nullptr)
            return 0;
        // Messages are still handled and forwarded after the pursuit is over; the mode tests in
        // FinishMission and AbortMission keep the result from changing.
        if (!RelayToPedestrians(m->submsg, false))
            Special(*m);
        ForwardGameEvent(gameeventobj, *m);
        return 0;
    }
    case OM_DIE:
        delete this;
        return -1;
    default:
        return 0;
    }
}

// Its own handling of a special message; the handler forwards the game
// events afterwards.
void PursuitMissionController::Special(const SpecialMessage& m)
{
    Object* about = m.obj;
    // The generator may make its runner some time after the start. The target is picked up here
    // first because the cases below compare the message's object with it.
    if (target == nullptr && runner != nullptr && runner->enemy != nullptr)
        target = runner->enemy;
    switch (m.submsg) {
    case SMSG_MODE_EPILOGUE: PreStartMission(); break;
    case SMSG_MODE_START:
        if (ModeMayStart())
            StartMission();
        break;
    case kRelayed23001: SendSpecial(PlayerObject(), m.submsg, about); break;
    case SMSG_EV_ENEMY_SURRENDERED:
        if (about != nullptr && about == target)
            FinishMission();
        break;
    case SMSG_EV_CHARACTER_DIED:
        if (about != nullptr && about == target) {
            // Scored before FinishMission sets mode to 3, and skipped if the pursuit was already
            // over. Killing a target run by the runner handler costs 20 points, and any other
            // target earns 10; either way the pursuit is won.
            if (g_pgcTest != nullptr && mode != 3) {
                if (about->messagehandler == &Enemy::RunnerEnemy_mh) {
                    g_pgcTest->AddPoints(-20, about);
                    g_pgcTest->stats.nBadDisposals++;
                } else {
                    g_pgcTest->AddPoints(10, about);
                    g_pgcTest->stats.nGoodDisposals++;
                }
            }
            FinishMission();
        } else if (NamesPlayer(m)) {
            AbortMission();
        }
        break;
    case SMSG_EV_KNOCKED_DOWN:
        if (NamesPlayer(m))
            AbortMission();
        break;
    // Whose subdual it was is not checked, unlike a surrender, which must be the target's.
    case SMSG_EV_ENEMY_SUBDUED: FinishMission(); break;
    case SMSG_EV_ENEMY_IN_CAR:
        if (about != nullptr && about != PlayerObject())
            SendSpecial(about, kBailOut, this);
        break;
    case SMSG_MODE_END: AbortMission(); break;
    case SMSG_MODE_FINISHED: FinishMission(); break;
    default: break;
    }
}

// Makes the generator once, whether the epilogue or the start asks first. targetid names a
// placeholder here, but in StartMission's other branch it is the id of an existing object. Without
// that placeholder the controller's own matrix serves.
void PursuitMissionController::MakeRunnerGen()
{
    if (runner != nullptr || ppmp == nullptr || ppmp->pegrp == nullptr)
        return;
    Matrix at = mat;
    if (Object* ph = world.FindPlaceholder(ppmp->targetid))
        at = ph->GetWorldMatrix();
    runner = NewRunnerGen(ppmp->pegrp, ppmp->i32RunnerId, at);
}

void PursuitMissionController::PreStartMission()
{
    if (ppmp == nullptr || ppmp->pegrp == nullptr)
        return;
    MakeRunnerGen();
    SendSpecial(runner, SMSG_MODE_EPILOGUE, this);
}

// Has two ways to a target. With a runner block it starts a generator and takes its enemy, which
// may still be null and is then picked up by Special or Check. Without one the target must already
// be in the level.
void PursuitMissionController::StartMission()
{
    if (ppmp == nullptr)
        return;
    if (ppmp->pegrp != nullptr) {
        MakeRunnerGen();
        SendSpecial(runner, SMSG_MODE_START, this);
        target = runner != nullptr ? runner->enemy : nullptr;
    } else {
        target = g_pgcTest != nullptr ? g_pgcTest->FindById(ppmp->targetid) : nullptr;
        // Nobody is made for it later: without its target the pursuit
        // could never end.  Without a mission file the game keeps looking.
        if (target == nullptr && !world.missionFileMissing) {
            printf("Pursuit: the one to catch (id %d) is not in the level; the game is lost\n", ppmp->targetid);
            AbortMission();
            return;
        }
    }
    Track(target);
    targetmarker = target != nullptr ? AttachTargetArrow(target, ArrowPos(), 20) : nullptr;
    // A pursuit that grows out of another mission gets its own text and no opening voice line.
    if (bFromOtherMission) {
        AddScreenText("SUSPECT ESCAPING - PURSUE NOW!", STP_CENTER);
    } else {
        char text[96];
        snprintf(text, sizeof text, "Capture %s.", ppmp->targetname != nullptr ? ppmp->targetname : "");
        AddScreenText(text, STP_CENTER);
        DaceVO.Play(DaceVO_PursuitStart, 150);
    }
    world.SetTimer(this, AnimTime(kPursuitTick), nullptr);
    iFailureCounter = iCarStopSuccessCounter = iCheckpointCounter = 0;
    Object* player = PlayerObject();
    // Gives the first Check a distance to compare with, since its voice lines depend on a limit
    // being crossed between two ticks.
    fLastDistance = target != nullptr && player != nullptr ? FlatDistance(target->GetWorldPos(), player->GetWorldPos())
                                                           : 0.0f;
    bStarted = true;
}

// Measures one tick of the pursuit. A runner on foot is lost as soon as he is too far away;
// otherwise being too far has to last, and a car is caught by keeping it stopped while the player
// is near.
void PursuitMissionController::Check()
{
    Object* player = PlayerObject();
    if (target == nullptr && runner != nullptr && runner->enemy != nullptr) {
        target = runner->enemy;
        // A runner who appeared after the start has no arrow yet; it is attached now, and the
        // tracking is set to him.
        if (targetmarker == nullptr)
            targetmarker = AttachTargetArrow(target, ArrowPos(), 20);
        Track(target);
    }
    if (target == nullptr || player == nullptr || ppmp == nullptr) {
        // No target yet: only look again.
        world.SetTimer(this, AnimTime(kPursuitTick), nullptr);
        return;
    }
    const float d = FlatDistance(target->GetWorldPos(), player->GetWorldPos());
    if (target->mode != iLastTargetMode) {
        iLastTargetMode = target->mode;
        printf("Pursuit: the target is in state %d, %.1f away\n", int(target->mode), double(d));
    }
    const int now = world.time;
    // Takes the time of the last playing by reference, so taunts and warnings each keep their own
    // wait of 600.
    auto voice = [now](int type, int& last) {
        if (now - last >= 600) {
            DaceVO.Play(type, 0);
            last = now;
        }
    };
    Object* root = target->GetRoot();
    // The root is the car when the runner sits in one, so the same runner moves between the two
    // sets of rules as he gets in and out.
    if (ppmp->pegrp != nullptr && root->type != OBJT_VEHICLE) {
        // Spoken only on the tick that crosses the limit inwards, as from 9 to 7, and not while
        // the player stays near.
        if (fLastDistance >= 7.8125f && d < 7.8125f)
            voice(DaceVO_PursuitTaunt, iLastTauntTime);
        // Warns at three quarters of the allowed distance: with a maxfootradius of 40 the line
        // comes when passing 30, and the runner is lost beyond 40.
        const float oops = 0.75f * ppmp->maxfootradius;
        if (fLastDistance <= oops && d > oops)
            voice(DaceVO_PursuitOops, iLastOopsTime);
        if (d > ppmp->maxfootradius) {
            AbortMission();
            return;
        }
    } else {
        if (g_pgcTest != nullptr)
            g_pgcTest->UpdateDisplayParams(d, 15, 0.0f, 0);
        if (d < 101.5625f) {
            // One tick within range clears the count, so only an unbroken stretch out of range
            // loses the pursuit.
            iFailureCounter = 0;
            if (g_pgcTest != nullptr)
                g_pgcTest->iFlags &= ~int(GCF_PURSUIT_FAR);
        } else {
            iFailureCounter += 15;
            if (g_pgcTest != nullptr)
                g_pgcTest->iFlags |= int(GCF_PURSUIT_FAR);
        }
        if (root->type == OBJT_VEHICLE) {
            auto* v = static_cast<Vehicle*>(root);
            // Speed along the car's own z axis. Rolling backwards gives a negative value and so
            // counts as stopped.
            const float along = Dot(VectorDir(v->Vel().xyz()), Normalise(VectorDir(v->GetWorldMatrix().z.xyz())));
            if (along < 0.006985f)
                iCarStopSuccessCounter += 15;
            else
                iCarStopSuccessCounter = 0;
        } else {
            // A target outside a vehicle cannot build up stopped time, and any that was collected
            // is lost.
            iCarStopSuccessCounter = 0;
        }
        if (fLastDistance >= 15.625f && d < 15.625f)
            voice(DaceVO_PursuitTaunt, iLastTauntTime);
        if (fLastDistance <= 101.5625f && d > 101.5625f)
            voice(DaceVO_PursuitOops, iLastOopsTime);
        iCheckpointCounter += 15;
        // Frames the car must stay stopped: more than 120 means the ninth tick in a row, at 135,
        // and more than 180 the thirteenth, at 195. The longer wait applies to a generated runner
        // whose caronly is 0.
        const int need = ppmp->pegrp == nullptr || ppmp->pegrp->caronly != 0 ? 120 : 180;
        if (iCarStopSuccessCounter > need && d < 9.375f) {
            FinishMission();
            if (g_pgcTest != nullptr)
                g_pgcTest->iTimeDisplay = 0;
            return;
        }
        // Passed on the 41st tick in a row out of range, when the count reaches 615.
        if (iFailureCounter > 600) {
            AbortMission();
            return;
        }
    }
    // Updated only after the crossing tests above, which need the distance of the previous tick.
    fLastDistance = d;
    world.SetTimer(this, AnimTime(kPursuitTick), nullptr);
}

// Mode 3 means the pursuit is over, for a loss and a win alike; it also stops the timer case in mh
// from calling Check.
void PursuitMissionController::AbortMission()
{
    if (mode == 3)
        return;
    mode = 3;
    printf("Pursuit: lost\n");
    DaceVO.Play(DaceVO_PursuitAbort, 0);
    SendSpecial(gameeventobj, SMSG_GC_SUBGAME_LOST, this);
}

// Besides reporting the win, makes a generated runner give up. A target that was already in the
// level has no generator here and gets no such message.
void PursuitMissionController::FinishMission()
{
    if (mode == 3)
        return;
    mode = 3;
    printf("Pursuit: won\n");
    DaceVO.Play(DaceVO_PursuitFinish, 0);
    Object* e = runner != nullptr ? static_cast<Object*>(runner->enemy) : nullptr;
    if (e != nullptr) {
        Object* root = e->GetRoot();
        if (root->type == OBJT_VEHICLE) {
            // If the runner is in a car, its driver is told first, before the runner himself gets
            // the give-up code.
            Object* driver = static_cast<Vehicle*>(root)->rcoDriver;
            SendSpecial(driver, SMSG_CD_DRIVER_LEFT, this);
        }
        e->flags &= ~0x20u;
        SendSpecial(e, kGiveUp);
    }
    // Sent last, when the runner and any driver have already been told.
    SendSpecial(gameeventobj, SMSG_GC_SUBGAME_WON, this);
}
