// The mode controllers' shared protocol, and the fist fight and the
// shoot-out, which run on stage lists of the enemies their generators make.
#include "game/GameFEnt.h"

#include <cmath>

#include "ZevEngine2/EntTypes.h"
#include "ZevEngine2/Utilities.h"
#include "game/BadGuy.h"
#include "game/GameAudio.h"
#include "game/GameFlow.h"
#include "game/HUD.h"
#include "game/LevelEntity.h"
#include "game/Player.h"
#include "game/QuadTree.h"

namespace {

// World time runs 256 units to the frame here, so 15 * 256 = 3840. Both controllers use this as
// the pause between two looks at whether the last stage is cleared.
constexpr u32 kCheckTime = 3840;   // 15 frames
// Marks firstdaceaction as unset: GunMusic reads any other value there as the frame at which the
// gunplay began.
constexpr int kNever = 0x7FFFFFFF;
// UpdateStage stops counting here, and the timer handlers take iStage at or above it as a win, so
// foes listed under 63 or 64 do not hold up the count.
constexpr int kCleared = 63;
// Either bit on the player holds back the shoot-out's win; the fist fight's timer makes no such
// test.
constexpr u32 kOutOfPlay = 0x20000000 | 0x40000000;
// Frames a fist fight with foes on hand may pass without any exchange of
// blows before it counts as one nothing in it can end.  A player left
// standing is struck within seconds; a minute is far beyond any lull of a
// fight that goes on.
constexpr int kStandstillFrames = 3000;

// Packs a number into the pointer-sized timer argument. The result is not an address and must not
// be dereferenced.
void* TimerData(int d) { return reinterpret_cast<void*>(intptr_t(d)); }

Name nameFight("FightMissionController", &FightMissionController::staticmh);
Name nameShootout("ShootoutMissionController", &ShootoutMissionController::staticmh);

bool IsPlayer(const Object* o) { return o != nullptr && o->id == -1; }

// The registry slot the room's set-up is loaded into.
constexpr int kInteriorSlot = 195;

}  // namespace

// Gives the log a printable name in any case: a slot without a loaded file and a file with an
// empty name both fall back to fixed words.
const char* SetupName()
{
    const auto* smf = static_cast<const StreamMdlFile*>(g_GlobalMFI.GetMF(kInteriorSlot, false));
    return smf != nullptr && smf->name[0] != 0 ? smf->name : "its set-up";
}

// ---------------------------------------------------------------------------
// The protocol

Object* PlayerObject()
{
    // A living dace comes first; otherwise the object with id -1 is looked up, the same id
    // IsPlayer tests. The result can be null, so callers check it or pass it through SendSpecial.
    if (dace != nullptr && !dace->IsDead())
        return dace;
    return world.objectlist.Find(-1);
}

// A null target gives 0, which lets callers pass gameeventobj or PlayerObject() unchecked. The
// message lives on this call's stack, so a receiver may not keep its pointer.
int SendSpecial(Object* to, int code, Object* obj, Variant p0)
{
    if (to == nullptr)
        return 0;
    SpecialMessage m(code, obj, p0);
    return to->SendMessage(OM_SPECIAL, &m);
}

// The const_cast hands over the caller's own message, not a copy. Both mh methods call this last,
// when they have finished reading it.
void ForwardGameEvent(Object* gameeventobj, const SpecialMessage& m)
{
    if (gameeventobj != nullptr && IsGameEvent(m.submsg))
        gameeventobj->SendMessage(OM_SPECIAL, const_cast<SpecialMessage*>(&m));
}

int ModeNow()
{
    return world.time;
}

// With no g_pgcTest there is no cinematic to wait for. A start that comes during one is dropped by
// the controllers here and not kept for later.
bool ModeMayStart()
{
    return g_pgcTest == nullptr || !g_pgcTest->bCinematic;
}

// True means the goal cannot be reached and the game counts as lost. A missing mission file gives
// false, so that alone does not lose the game at this point.
bool LacksGoalPlaceholder(const char* game, const char* goal, int id)
{
    if (world.FindPlaceholder(id) != nullptr || world.missionFileMissing)
        return false;
    // The file is named once: a place it lacks may have been said already.
    if (world.missionLackSaid)
        return true;
    // The flag sits on world, so the message is printed once for all callers together, while later
    // calls for an absent placeholder still return true.
    world.missionLackSaid = true;
    printf("%s: %s, placeholder %d of %s, is not in the level; the game is lost\n", game, goal, id,
           world.missionFileName);
    return true;
}

void StageController::AddStageObject(Object* o, int stage)
{
    if (o == nullptr || stage < 0 || stage > 64)
        return;
    // Removing first keeps an object from standing twice in one list, which would upset
    // TotalStageObjects. Only this stage's list is searched: a foe that changes stage must be
    // removed from the old one by its own message.
    StageObjects[stage].Remove(o);
    StageObjects[stage].AddTail(o);
}

void StageController::RemoveStageObject(Object* o, int stage)
{
    if (stage >= 0 && stage <= 64)
        StageObjects[stage].Remove(o);
}

// One call passes over a whole run of empty stages: at stage 1, with 1 and 2 empty and a foe in 3,
// iStage ends at 3. With nothing listed from 1 to 62 it runs straight to 63. A stage of 0 is left
// as it is.
void StageController::UpdateStage()
{
    while (iStage > 0 && iStage < kCleared && StageObjects[iStage].IsEmpty())
        iStage++;
}

void StageController::ClearAllStages()
{
    for (ObjectList& l : StageObjects)
        l.RemoveAll();
}

// Counts entries in the stage lists, not in the fight's rosters. A fallen foe counts until
// SMSG_MODE_FOE_REMOVED takes it off, which is why callers compare with 1 or 2 rather than 0.
int StageController::TotalStageObjects() const
{
    int n = 0;
    for (const ObjectList& l : StageObjects)
        n += l.Count();
    return n;
}

// Returns whether the code was a stage message, and puts the answer to the sender in *reply. An
// out-of-range stage is ignored but still counts as handled.
bool StageController::StageMessage(const SpecialMessage& m, bool lowerOnAdd, int* reply)
{
    *reply = 0;
    const int stage = m.param[0];
    switch (m.submsg) {
    case SMSG_MODE_GET_STAGE:
        *reply = iStage;
        return true;
    case SMSG_MODE_SET_STAGE:
        if (stage >= 0 && stage <= 64)
            iStage = stage;
        return true;
    case SMSG_MODE_FOE_REMOVED:
        RemoveStageObject(m.obj, stage);
        return true;
    case SMSG_MODE_FOE_ADDED:
        if (stage < 0 || stage > 64)
            return true;
        AddStageObject(m.obj, stage);
        // Lets a late foe reopen the count: with iStage at 63, a foe added to stage 2 brings it
        // back to 2. Without lowerOnAdd the foe joins its list but iStage stays where it is.
        if (lowerOnAdd && stage < iStage)
            iStage = stage;
        return true;
    default:
        return false;
    }
}

// Begins in the calm state, with the idle count running from now.
void GunMusic::Start()
{
    firstdaceaction = kNever;
    lastdaceidle = ModeNow();
}

void GunMusic::Event(int code)
{
    if (code == SMSG_EV_PLAYER_FIRED || code == SMSG_EV_PLAYER_GUN_JUMP) {
        // Only the first shot or gun jump sets the time, so later ones do not restart the 60-frame
        // count. A gun mode event puts the music back to calm.
        if (firstdaceaction == kNever)
            firstdaceaction = ModeNow();
    } else if (code == SMSG_EV_PLAYER_GUN_MODE) {
        firstdaceaction = kNever;
        lastdaceidle = ModeNow();
    }
}

// Needs one call per frame, since a cue goes out only when the elapsed count is an exact multiple
// of 60. If the first shot came at frame 1000, SoundEvent_HeatUp follows at 1060, 1120 and so on.
void GunMusic::Frame()
{
    const bool active = firstdaceaction != kNever;
    const int d = ModeNow() - (active ? firstdaceaction : lastdaceidle);
    if (d >= 60 && d % 60 == 0)
        bgm.Event(active ? SoundEvent_HeatUp : SoundEvent_CoolDown);
}

// ---------------------------------------------------------------------------
// The fist fight

intptr_t FightMissionController::staticmh(Object* o, OBJMESSAGE msg, void* data)
{
    if (msg == OM_CREATE)
        return NewEntityReply<FightMissionController>();
    return static_cast<FightMissionController*>(o)->mh(msg, data);
}

namespace {

// The fight's orders go into the foes' own fields; a foe that is not an
// enemy has none and only takes its place on the rosters.
void SetFoeAttackMode(Object* foe, Enemy::AttackMode m)
{
    if (Enemy* e = AsEnemy(foe))
        e->attackmode = m;
}

void SetFoeFightPos(Object* foe, VectorPos p)
{
    if (Enemy* e = AsEnemy(foe))
        e->fightpos = p;
}

}  // namespace

// Works out how many foes should be active from the size of both rosters: five foes give 5 / 2 = 2
// under initActive 1, and 5 under initActive 2. Under any other value minfoesactive keeps what it
// had.
void FightMissionController::RecountActive()
{
    const int all = numpassivefoes + numactivefoes;
    if (initActive == 1)
        minfoesactive = all / 2;
    else if (initActive == 2)
        minfoesactive = all;
}

bool FightMissionController::AddPassiveFoe(Object* e)
{
    if (e == nullptr || numpassivefoes >= MAXFOES) {
        if (e != nullptr)
            printf("FightMissionController: the sideline is full; a foe is turned away\n");
        return false;
    }
    SetFoeAttackMode(e, Enemy::AM_PASSIVE);
    passivefoes[numpassivefoes++] = e;
    RecountActive();
    return true;
}

// Slot 0 of activefoes is the front foe: Frame measures the other positions from it, so the first
// foe to arrive in an empty roster gets AM_FRONT.
bool FightMissionController::AddActiveFoe(Object* e)
{
    if (e == nullptr || numactivefoes >= MAXFOES)
        return false;
    SetFoeAttackMode(e, numactivefoes == 0 ? Enemy::AM_FRONT : Enemy::AM_ACTIVE);
    activefoes[numactivefoes++] = e;
    RecountActive();
    return true;
}

void FightMissionController::PassivateFoe(int i)
{
    if (i < 0 || i >= numactivefoes)
        return;
    Object* e = activefoes[i];
    SetFoeAttackMode(e, Enemy::AM_PASSIVE);
    if (!AddPassiveFoe(e))
        return;
    // The last entry fills the gap, which keeps the roster dense but changes its order. An index
    // found before this call may mean another foe after it.
    activefoes[i] = activefoes[--numactivefoes];
}

void FightMissionController::ActivateFoe(int i)
{
    // The range check also takes the -1 that FindClosestPassiveFoe gives for an empty sideline.
    if (i < 0 || i >= numpassivefoes)
        return;
    Object* e = passivefoes[i];
    SetFoeAttackMode(e, Enemy::AM_ACTIVE);
    // The foe leaves the sideline only once the active roster has taken it; if that is full, it
    // keeps its place there.
    if (!AddActiveFoe(e))
        return;
    passivefoes[i] = passivefoes[--numpassivefoes];
    if (numactivefoes == 1) {
        // Restarts the wait of more than 60 frames that Frame keeps before it picks a new front
        // foe.
        lastfrontswitch = ModeNow();
        SetFoeAttackMode(activefoes[0], Enemy::AM_FRONT);
    }
}

// Swaps slots, so no foe is lost. An index of 0 is already in front and -1 means none was found;
// both leave the roster as it is.
void FightMissionController::MoveFoeToFront(int i)
{
    if (i <= 0 || i >= numactivefoes)
        return;
    Object* e = activefoes[0];
    activefoes[0] = activefoes[i];
    activefoes[i] = e;
}

namespace {

// Searches slots from up to but not including n and returns -1 if there are none. Without a player
// there is nothing to measure against, so the first slot in range is taken. On equal distances the
// earlier slot wins.
int Closest(Object* const* foes, int from, int n)
{
    Object* player = PlayerObject();
    if (player == nullptr)
        return from < n ? from : -1;
    const VectorPos p = player->GetWorldPos();
    int best = -1;
    float bestd = 0.0f;
    for (int i = from; i < n; i++) {
        const float d = Length(VectorDir(foes[i]->GetWorldPos() - p));
        if (best < 0 || d < bestd) {
            best = i;
            bestd = d;
        }
    }
    return best;
}

}  // namespace

int FightMissionController::FindClosestActiveFoe(bool includefrontactivefoe) const
{
    // Starting at 1 skips the front foe, so with only that one active the answer is -1.
    return Closest(activefoes, includefrontactivefoe ? 0 : 1, numactivefoes);
}

int FightMissionController::FindClosestPassiveFoe() const
{
    return Closest(passivefoes, 0, numpassivefoes);
}

void FightMissionController::WatchStandstill()
{
    const int now = ModeNow();
    // While both rosters are empty the clock is pulled along, so the wait counts from the arrival
    // of foes and not from an empty stretch before it.
    if (numactivefoes == 0 && numpassivefoes == 0)
        lastexchange = now;
    // With the last exchange at frame 500, the fight is given up at frame 3500. Nothing is counted
    // before StartMission sets bBegun, and bStandstill keeps the loss from being reported again on
    // later frames.
    if (!bBegun || bStandstill || now - lastexchange < kStandstillFrames)
        return;
    // Foes that cannot come to blows with the player (held off by what
    // stands between them, or unable to strike or be struck) leave a fight
    // that nothing in it could end: it is given up as lost.
    bStandstill = true;
    const int foes = numactivefoes + numpassivefoes;
    printf("Fight: no blow has landed or been blocked in %d frames with %d foe%s on hand; the game is lost\n",
           kStandstillFrames, foes, foes == 1 ? "" : "s");
    AbortMission();
}

void FightMissionController::Frame()
{
    WatchStandstill();
    UpdateStage();
    // Tops up the active roster, nearest foe first, until minfoesactive is met or the sideline is
    // empty. This comes before the positions are worked out, so a foe activated now gets its place
    // in the same frame.
    while (numactivefoes < minfoesactive && numpassivefoes > 0) {
        const int i = FindClosestPassiveFoe();
        if (i < 0)
            break;
        ActivateFoe(i);
    }
    Object* player = PlayerObject();
    if ((numactivefoes == 0 && numpassivefoes == 0) || player == nullptr)
        return;
    const Matrix pm = player->GetWorldMatrix();
    const VectorPos P = pm.GetTrans();
    // Facing and side of the player, flattened to the ground. They serve for placing the sideline
    // only while no foe is active; otherwise the line to the front foe replaces them below.
    VectorDir F(pm.z[0], 0.0f, pm.z[2]);
    VectorDir S(pm.x[0], 0.0f, pm.x[2]);

    // Foes dying or dead leave the rosters.
    for (int i = 0; i < numactivefoes; i++)
        if (activefoes[i]->flags & 0xF0000000)
            activefoes[i] = activefoes[--numactivefoes];
    for (int i = 0; i < numpassivefoes; i++)
        if (passivefoes[i]->flags & 0xF0000000)
            passivefoes[i] = passivefoes[--numpassivefoes];

    const int now = ModeNow();
    // The front foe changes only when more than 60 frames have passed since the last switch and,
    // if the player is dace, attackidle has reached 61.
    if (player->mode == 3 && now - lastfrontswitch > 60 && (player != dace || dace->attackidle >= 61) && numactivefoes > 0) {
        int best = -1;
        float bestd = 0.0f;
        for (int i = 0; i < numactivefoes; i++) {
            const VectorDir d = activefoes[i]->GetWorldPos() - P;
            // Squared distance is enough, as the values are only compared with one another.
            const float d2 = Dot(d, d);
            if (best < 0 || d2 < bestd) {
                best = i;
                bestd = d2;
            }
        }
        MoveFoeToFront(best);
        // Set even when the closest foe was already in front, so the next look is again more than
        // 60 frames away.
        lastfrontswitch = now;
    }
    if (numactivefoes > 0) {
        VectorDir D = Normalise(VectorDir(activefoes[0]->GetWorldPos() - P));
        D[1] = 0.0f;
        F = D;
        // A right angle to D on the ground: for D = (0, 0, 1) this gives (1, 0, 0).
        S = VectorDir(D[2], 0.0f, -D[0]);
    }
    for (int i = 1; i < numactivefoes; i++) {
        // Active foes fan out on the far side of the player from the front foe. The spread is 40
        // degrees, and i / 2 drops the remainder: slot 1 stands at 0, slot 2 at +40, slot 3 at
        // -40, slot 4 at +80.
        float a = float(i / 2) * EnemySpreadAngle;
        if (i & 1)
            a = -a;
        SetFoeFightPos(activefoes[i],
                       P - F * (SurroundRangeDist * ee::cos(a)) + S * (SurroundRangeDist * ee::sin(a)));
    }
    for (int j = 0; j < numpassivefoes; j++) {
        const int n = j + 1;
        // The sideline fans out behind the front foe, on its side of the player and farther off.
        // Counting from n = 1 puts the first at 0 degrees, the second at -40 and the third at +40.
        float a = float(n / 2) * EnemySpreadAngle;
        if ((n & 1) == 0)
            a = -a;
        SetFoeFightPos(passivefoes[j], P + F * (SidelineDist * ee::cos(a)) + S * (SidelineDist * ee::sin(a)));
    }
}

// Adjusts the number of attackers after a foe's death, as the mission's activationChange asks.
// Deaths alone lead here, not foes subdued or removed.
void FightMissionController::ApplyActivationChange()
{
    switch (activationChange) {
    case ACTCHANGE_INCREASE:
        minfoesactive++;
        while (numactivefoes < minfoesactive && numpassivefoes > 0)
            ActivateFoe(FindClosestPassiveFoe());
        break;
    case ACTCHANGE_DECREASE:
        // A target of 1 is not lowered further, so this case leaves at least one foe wanted in the
        // fight.
        if (minfoesactive >= 2)
            minfoesactive--;
        while (numactivefoes > minfoesactive) {
            // The front foe is passed over, so the nearest of the others goes to the sideline.
            // With three active and the target lowered from 3 to 2, one foe steps back.
            const int i = FindClosestActiveFoe(false);
            if (i < 0)
                break;
            PassivateFoe(i);
        }
        break;
    case ACTCHANGE_ONE:
        // Lowers only the target. Foes already active stay so, and Frame brings in no more until
        // none is left active.
        minfoesactive = 1;
        break;
    case ACTCHANGE_ALL:
        while (numpassivefoes > 0)
            ActivateFoe(FindClosestPassiveFoe());
        break;
    default:
        break;
    }
}

// Takes the foe off the rosters only; its stage list entry, which decides the win, goes by
// SMSG_MODE_FOE_REMOVED. A foe on neither roster changes nothing.
void FightMissionController::RemoveFoe(Object* e)
{
    for (int i = 0; i < numactivefoes; i++) {
        if (activefoes[i] != e)
            continue;
        activefoes[i] = activefoes[--numactivefoes];
        // The foe moved into slot 0 becomes the front foe and must be given that mode, or none
        // would hold it.
        if (i == 0 && numactivefoes > 0) {
            SetFoeAttackMode(activefoes[0], Enemy::AM_FRONT);
            if (numactivefoes == 1)
                lastfrontswitch = ModeNow();
        }
        break;
    }
    for (int i = 0; i < numpassivefoes; i++)
        if (passivefoes[i] == e) {
            passivefoes[i] = passivefoes[--numpassivefoes];
            break;
        }
}

void FightMissionController::KnockdownCue(Object* c)
{
    // The type is tested before the cast, because strength exists only on a Guy. A character whose
    // strength is 0 gets no cue.
    if (c != nullptr && c->type == OBJT_CHARACTER && static_cast<Guy*>(c)->strength != 0.0f)
        bgm.Event(IsPlayer(c) ? SoundEvent_DaceKnockdown : SoundEvent_EnemyKnockdown);
}

void FightMissionController::RelayToFoes(const SpecialMessage& m)
{
    // SendMessage takes a pointer it may write through, and m is const. The foes share this one
    // copy, so a change made by one is seen by the next.
    SpecialMessage copy = m;
    for (int i = 0; i < numactivefoes; i++)
        activefoes[i]->SendMessage(OM_SPECIAL, &copy);
    for (int i = 0; i < numpassivefoes; i++)
        passivefoes[i]->SendMessage(OM_SPECIAL, &copy);
}

void FightMissionController::StartMission()
{
    printf("Fight: begun\n");
    AddScreenText("FIGHT VOSK", STP_MISSION);
    // The old timer is stopped before a new one is set, so that a repeated start does not leave
    // two rounds of checks running.
    world.StopTimer(this);
    DaceVO.Play(DaceVO_CombatStart, 0);
    world.SetTimer(this, AnimTime(kCheckTime), TimerData(0));
    starttime = ModeNow();
    // Time before the start must not count toward the standstill.
    lastexchange = starttime;
    bBegun = true;
}

void FightMissionController::AbortMission()
{
    printf("Fight: lost\n");
    SendSpecial(gameeventobj, SMSG_GC_SUBGAME_LOST);
}

void FightMissionController::FinishMission()
{
    printf("Fight: won\n");
    // The player hears of the end before the game event object does; the shoot-out tells them in
    // the opposite order.
    SendSpecial(PlayerObject(), SMSG_MODE_FINISHED, this);
    SendSpecial(gameeventobj, SMSG_GC_SUBGAME_WON);
}

int FightMissionController::mh(OBJMESSAGE msg, void* data)
{
    switch (msg) {
    case OM_INIT:
        SurroundRangeDist = 1.875f;
        SidelineDist = 3.125f;
        EnemySpreadAngle = 0.6981317f;
        numactivefoes = numpassivefoes = 0;
        lastupdate = 0;
        iStage = 1;
        initActive = pfmp != nullptr ? pfmp->init_active : 0;
        if (pfmp != nullptr) {
            // With init_active set, the target starts at 0 and RecountActive raises it as foes are
            // added; with 0 it starts at one foe. An act_change above 3 is taken as ACTCHANGE_ALL.
            minfoesactive = pfmp->init_active != 0 ? 0 : 1;
            activationChange = pfmp->act_change <= 3 ? int(pfmp->act_change) : int(ACTCHANGE_ALL);
        } else {
            minfoesactive = 1;
            activationChange = ACTCHANGE_NO_CHANGE;
        }
        flags |= OBJF_FRAMECALL;
        return 0;
    case OM_FRAME:
        Frame();
        // From 181 frames after the last attack that hit or was blocked, the cue goes out on each
        // frame until the next one.
        if (ModeNow() - lastattackhit >= 181)
            bgm.Event(SoundEvent_CoolDown);
        lastupdate = ModeNow();
        return 0;
    case OM_TIMER:
        // Placement mode holds back the win. The timer is set again only when the fight is not
        // finished, so this path reports the win once.
        if (iStage >= kCleared && (g_pgcTest == nullptr || !(g_pgcTest->iFlags & GCF_PLACEMENT)))
            FinishMission();
        else
            world.SetTimer(this, AnimTime(kCheckTime), TimerData(0));
        return 0;
    case OM_DIE:
        ClearAllStages();
        // Nothing may touch a member after this, so the handler returns at once and skips the
        // forwarding at the end.
        delete this;
        return -1;
    case OM_SPECIAL:
        break;
    default:
        return 0;
    }
    // Only OM_SPECIAL comes this far, so data must point to a SpecialMessage.
    const SpecialMessage& m = *static_cast<SpecialMessage*>(data);
    Object* obj = m.obj;
    Object* player = PlayerObject();
    int reply = 0;
    switch (m.submsg) {
    case 23003:   // a blow of the player's landed
        lastexchange = ModeNow();
        KnockdownCue(obj);
        break;
    case 23004:   // knocked down
        lastexchange = ModeNow();
        if (IsPlayer(obj)) {
            bgm.Event(SoundEvent_DaceKnockedOut);
            RelayToFoes(m);
        } else if (obj != nullptr) {
            // The foe going down is still in its stage list here, so a total of 1 means it is the
            // last.
            bgm.Event(TotalStageObjects() == 1 ? SoundEvent_LastEnemyKnockedOut : SoundEvent_EnemyKnockdown);
        }
        break;
    case SMSG_EV_HIT_UNBLOCKED:
        if (obj != nullptr && !IsPlayer(obj)) {
            SpecialMessage copy = m;
            if (player != nullptr)
                player->SendMessage(OM_SPECIAL, &copy);
            // Tells the sender that the hit on a foe was taken up; for a hit on the player the
            // reply stays 0.
            reply = 1;
        }
        break;
    case SMSG_EV_CHARACTER_DIED:
    case SMSG_EV_ENEMY_SUBDUED:
    case SMSG_EV_ENEMY_REMOVED:
        if (IsPlayer(obj)) {
            AbortMission();
            KnockdownCue(obj);
            break;
        }
        if (player != nullptr) {
            SpecialMessage copy = m;
            player->SendMessage(OM_SPECIAL, &copy);
        }
        if (m.submsg == SMSG_EV_CHARACTER_DIED) {
            // The body gets a timeout of 240 frames from now only while another entry is left in
            // the stage lists. The last one gets none.
            if (TotalStageObjects() >= 2)
                SendSpecial(obj, SMSG_MODE_BODY_TIMEOUT, this, ModeNow() + 240);
            ApplyActivationChange();
        }
        // A subdued foe keeps its place on the rosters; a dead or removed one gives it up.
        if (m.submsg != SMSG_EV_ENEMY_SUBDUED)
            RemoveFoe(obj);
        KnockdownCue(obj);
        break;
    case SMSG_EV_ATTACK_STARTED:
        if (IsPlayer(obj)) {
            RelayToFoes(m);
        } else if (player != nullptr) {
            SpecialMessage copy = m;
            player->SendMessage(OM_SPECIAL, &copy);
        }
        reply = 1;
        break;
    case 23008:   // an attack hit
    case 23009:   // an attack blocked
        // Must be tested before lastattackhit is renewed, or the difference would always be 0.
        // Attacks at frames 1000 and 1100 raise the music; at 1000 and 1121 they do not.
        if (ModeNow() - lastattackhit < 121)
            bgm.Event(SoundEvent_HeatUp);
        lastattackhit = ModeNow();
        lastexchange = lastattackhit;
        break;
    case 23015:   // how many foes the player faces
        if (IsPlayer(obj))
            reply = numactivefoes + numpassivefoes;
        break;
    case SMSG_EV_ADD_PASSIVE_FOE:
        AddPassiveFoe(obj);
        break;
    case 23049:   // frames since the fight began
        reply = ModeNow() - starttime;
        break;
    case SMSG_MODE_START:
        if (ModeMayStart())
            StartMission();
        break;
    case SMSG_MODE_END:
        AbortMission();
        break;
    case SMSG_MODE_FINISHED:
        FinishMission();
        break;
    default:
        // The return value is not needed, since an unknown code leaves reply at 0. Passing true
        // lets a late foe bring the fight back to its stage.
        StageMessage(m, true, &reply);
        break;
    }
    ForwardGameEvent(gameeventobj, m);
    return reply;
}

// ---------------------------------------------------------------------------
// The shoot-out

intptr_t ShootoutMissionController::staticmh(Object* o, OBJMESSAGE msg, void* data)
{
    if (msg == OM_CREATE)
        return NewEntityReply<ShootoutMissionController>();
    return static_cast<ShootoutMissionController*>(o)->mh(msg, data);
}

void ShootoutMissionController::StartMission()
{
    // Set before the test, so a fist fighter handed over from now on loses the game at once
    // instead of waiting for a start.
    bStarted = true;
    if (bUnfit) {
        AbortMission();
        return;
    }
    AddScreenText("SHOOT SPA CREW", STP_MISSION);
    DaceVO.Play(DaceVO_GunsStart, 150);
    world.StopTimer(this);
    world.SetTimer(this, AnimTime(kCheckTime), TimerData(0));
}

void ShootoutMissionController::AbortMission()
{
    SendSpecial(gameeventobj, SMSG_GC_SUBGAME_LOST);
}

void ShootoutMissionController::FinishMission()
{
    DaceVO.Play(DaceVO_GunsFinish, 0);
    SendSpecial(gameeventobj, SMSG_GC_SUBGAME_WON);
    SendSpecial(PlayerObject(), SMSG_MODE_FINISHED, this);
}

int ShootoutMissionController::mh(OBJMESSAGE msg, void* data)
{
    switch (msg) {
    case OM_INIT:
        // The mission can begin at a later stage; without its parameters the count begins at 1.
        iStage = psmp != nullptr ? psmp->startstage : 1;
        flags |= OBJF_FRAMECALL;
        music.Start();
        return 0;
    case OM_FRAME:
        music.Frame();
        UpdateStage();
        return 0;
    case OM_TIMER: {
        Object* player = PlayerObject();
        // A player who is down holds back the win even when the stages are cleared, and the check
        // is made again 15 frames later. A null player does not count as down.
        const bool playerDown = player != nullptr && (player->flags & kOutOfPlay) != 0;
        if (iStage >= kCleared && (g_pgcTest == nullptr || !(g_pgcTest->iFlags & GCF_PLACEMENT)) && !playerDown)
            FinishMission();
        else
            world.SetTimer(this, AnimTime(kCheckTime), TimerData(0));
        return 0;
    }
    case OM_DIE:
        ClearAllStages();
        delete this;
        return -1;
    case OM_SPECIAL:
        break;
    default:
        return 0;
    }
    const SpecialMessage& m = *static_cast<SpecialMessage*>(data);
    Object* obj = m.obj;
    Object* player = PlayerObject();
    int reply = 0;
    switch (m.submsg) {
    case 23004:   // knocked down
        if (IsPlayer(obj)) {
            bgm.Event(SoundEvent_DaceShotDead);
        } else if (obj != nullptr && player != nullptr) {
            SpecialMessage copy = m;
            player->SendMessage(OM_SPECIAL, &copy);
        }
        break;
    case SMSG_EV_CHARACTER_DIED:
    case SMSG_EV_ENEMY_SUBDUED:
        if (IsPlayer(obj)) {
            AbortMission();
            break;
        }
        if (player != nullptr) {
            SpecialMessage copy = m;
            player->SendMessage(OM_SPECIAL, &copy);
        }
        // Unlike the fight, this sends the timeout for subdued foes too, and with the present time
        // instead of 240 frames ahead. The last foe brings the closing cue instead.
        if (TotalStageObjects() >= 2)
            SendSpecial(obj, SMSG_MODE_BODY_TIMEOUT, this, ModeNow());
        else
            bgm.Event(SoundEvent_LastEnemyNeutralized);
        break;
    case SMSG_EV_PLAYER_FIRED:
    case SMSG_EV_PLAYER_GUN_JUMP:
    case SMSG_EV_PLAYER_GUN_MODE:
        music.Event(m.submsg);
        break;
    case SMSG_EV_ADD_PASSIVE_FOE:
        // Only the fist fight wakes passive foes: a set-up that hands the
        // shoot-out a fist fighter is a fist fight's, and a foe that never
        // fights would keep its stage, and the game, from ever ending.  The
        // game is lost, at its start or at once.
        if (bUnfit)
            break;
        printf("Shoot-out: %s hands it a fist fighter, which it cannot fight; the game is lost\n", SetupName());
        bUnfit = true;
        // Before the start only bUnfit is noted, and StartMission then reports the loss in place
        // of setting its timer.
        if (bStarted)
            AbortMission();
        break;
    case SMSG_MODE_START:
        if (ModeMayStart())
            StartMission();
        break;
    case SMSG_MODE_END:
        AbortMission();
        break;
    case SMSG_MODE_FINISHED:
        FinishMission();
        break;
    default:
        // With false, a foe added to a passed stage does not turn the count back: at stage 3, one
        // added to stage 1 is listed, but iStage stays 3.
        StageMessage(m, false, &reply);
        break;
    }
    // Forwarded after the controller's own handling, so a loss caused by this message reaches
    // gameeventobj before the message itself does.
    ForwardGameEvent(gameeventobj, m);
    return reply;
}
