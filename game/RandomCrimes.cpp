// The random-crime controller: its handler, its states and its life cycle.
#include "game/RandomCrimes.h"

#include <cstdio>

#include "game/GameAudio.h"
#include "game/HUD.h"
#include "game/LevelEntity.h"
#include "game/RandomCrimesLocal.h"

// The fight sub-controller of a crime takes no figures of its own.
ControllerCombat_params DefaultControllerCombatParams = {0, 0, 0, 0};

// A crime's tail: no runner record of its own; too close within 9.375 for
// 300 frames, too far beyond 62.5 for 300 frames; being seen does not end it.
TailMissionParams DefaultTailMissionParams = {nullptr, 0, 0, 9.375f, 300.0f, 62.5f, 300.0f, false, nullptr};

// The suspects a crime adds: walking, unaware, fists only.
EnemyGenRunner_params DefaultEnemyParams = {
    .character = 0, .pad1 = {}, .id = -110, .weapon = 0, .caronly = 0, .walking = 1, .oblivious = 1,
    .shoot = 0.0f, .command = 0.0f, .fight = 1.0f, .init_strength = 100, .pad21 = {}, .badass = 1.0f,
    .handweapon = 0, .first_tint = 0, .rnd_tint = 0, .pad31 = {}};

// The officers of a police call.
EnemyGenRunner_params DefaultCopParams = {
    .character = 0, .pad1 = {}, .id = -196, .weapon = 0, .caronly = 0, .walking = 1, .oblivious = 1,
    .shoot = 0.0f, .command = 0.0f, .fight = 1.0f, .init_strength = 100, .pad21 = {}, .badass = 1.0f,
    .handweapon = 0, .first_tint = 0, .rnd_tint = 0, .pad31 = {}};

// The police car of a police call.
Vehicle_params DefaultCopCarParams = {.vehicle = 0, .tint = 0, .id = -226, .init_strength = 100};


namespace msg = rcmsg;
using namespace rcrime;

namespace {

// The player has left the crime alone when no suspect is this near (a
// squared distance) and none has been drawn for this many frames.
constexpr float kLapseDist2 = 7.8125f;
constexpr int kLapseUnseenFrames = 181;
// Checks of a crime left alone, after the first.
constexpr int kLapseRecheck = 900;
// Between asset checks while the cast streams in.
constexpr int kAssetCheck = 60;
// A getaway crime's suspects make for their car this long after engaging.
constexpr int kGetawayDelay = 600;
// The controller goes this long after its end.
constexpr int kDestroyDelay = 180;
// The police car is sent away this long after the call.
constexpr int kPoliceStay = 301;
// The world's normal playback speed, given back at the end of a crime.
constexpr float kNormalPlayback = 1.2f;

// HUD flag under which the tail-distance and spook meters are drawn.
constexpr u32 kMDFTailMeters = 0x2000000;

// Once enemyengaged is set, RCCheckInactive returns without arming another timer, so an engaged
// crime can no longer lapse through that check.
void Engage(RandomMissionController& c)
{
    c.mode = RCM_ENGAGED;
    c.enemyengaged = true;
}

// Once the police have stayed their time: siren off and the car away.
void SendPoliceAway(RandomMissionController& c)
{
    Vehicle* car = AsVehicle(c.lastcopcar);
    // Both officers must exist and the car must be alive with someone at the wheel. Otherwise no
    // order is given and the siren is left as it is.
    if (c.lastcop[0] == nullptr || c.lastcop[1] == nullptr || car == nullptr || car->IsDead() || !car->HasDriver())
        return;
    Send(car, msg::SMSG_CD_RESUME);
    DriveOrder(car->rcoDriver, 6, nullptr, PointAround(car->GetWorldPos(), kDriveSpread));
}

// The ids are the RCT_ values handed to SetCrimeTimer. They carry the crime from loading to
// active, and later to the lapse check, the getaway or the final destruction.
void CrimeTimer(RandomMissionController& c, int id)
{
    switch (id) {
    case RCT_LOADING: c.RCCheckLoading(); break;
    case RCT_INACTIVE: c.RCCheckInactive(); break;
    case RCT_ACTIVE: c.RCCheckActive(); break;
    case RCT_GETAWAY: {
        if (!c.getaway)
            break;
        Vehicle* v = c.GetVehicle(-200);
        // The driver is told to hold so that the car stays put while the suspects are ordered into
        // it just below.
        if (Object* d = OrderableDriver(v)) {
            Send(d, msg::SMSG_CD_HOLD, nullptr, 1);
            v->mode = 0;
        }
        // Without the car there is nothing to get into.
        if (v != nullptr) {
            SpecialMessage m(msg::SMSG_GET_IN_CAR, v);
            // The id in DefaultEnemyParams, -110, lies between these two bounds.
            c.SendMessageToRange(&m, -150, -101);
        }
        break;
    }
    case RCT_DESTROY: c.RCCheckDestroy(); break;
    default: break;
    }
}

// The player's doings, 23064..23066, told to every suspect as 104..106.
void RelayPlayerEvent(RandomMissionController& c, int code)
{
    // An emergent crime keeps its suspects directly in emEnemy. A generated one reaches them
    // through the runner generators in regi, where an entry may have no generator.
    if (c.emergent) {
        for (int k = 0; k < 16; k++)
            Send(c.emEnemy[k], code, dace);
    } else {
        for (int k = 0; k < c.i16numegi; k++) {
            if (c.regi[k].pegr != nullptr)
                Send(c.regi[k].pegr->enemy, code, dace);
        }
    }
}

// Turns the handed-over bystander into a suspect and stores the Enemy that comes back, not the
// bystander. The count goes up only when the change succeeds, so the used slots stay packed from
// 0.
void AssignEmergentEnemy(RandomMissionController& c, const SpecialMessage& m)
{
    Bystander* b = AsBystander(m.obj);
    if (c.iNumEmergentEnemies >= 16 || b == nullptr)
        return;
    // Cut the link to the old event object before the change; the resulting suspect is tied to
    // this crime below.
    b->gameeventobj = nullptr;
    Enemy* e = b->MorphIntoRunner(-1, 0.0f, 0.0f, 1.0f, -1, nullptr, false);
    if (e == nullptr)
        return;
    c.emEnemy[c.iNumEmergentEnemies++] = e;
    e->id = s16(int(m.param[0]));
    // The suspect's game events now come to this controller, where CrimeSpecial books deaths,
    // surrenders and arrests.
    e->gameeventobj = &c;
}

void AssignEmergentBystander(RandomMissionController& c, const SpecialMessage& m)
{
    // Only a character other than the player can play the victim.
    Object* o = m.obj;
    // The id -1 marks the player.
    if (c.iNumEmergentBystanders >= 16 || o == nullptr || o->type != OBJT_CHARACTER || o->id == -1)
        return;
    c.emBystander[c.iNumEmergentBystanders++] = o;
    o->id = s16(int(m.param[0]));
    static_cast<Guy*>(o)->gameeventobj = &c;
    // The victim may be a character that is not a bystander; the flag exists on bystanders, so the
    // others just keep the new id and event object.
    if (Bystander* b = AsBystander(o))
        b->engagedincrime = true;
}

void AssignEmergentCar(RandomMissionController& c, const SpecialMessage& m)
{
    if (c.iNumEmergentCars >= 16 || m.obj == nullptr)
        return;
    // A car is stored as it is and given an id. Unlike the suspects and victims, it gets no event
    // object here.
    c.emCar[c.iNumEmergentCars++] = m.obj;
    m.obj->id = s16(int(m.param[0]));
}

// A suspect got into a car: a getaway crime counts it; in the others the car
// drives off somewhere.
void EnemyInCar(RandomMissionController& c, Object* who)
{
    if (who == nullptr || who == dace)
        return;
    if (c.getaway) {
        // RCFrameEngaged compares this count with iNumEnemiesLeft and lets the car go when the two
        // are equal.
        c.iNumEnemiesInCar++;
        return;
    }
    // A seated character's parent is taken to be the car. For any other parent the cast gives no
    // vehicle to drive off.
    Vehicle* v = AsVehicle(who->parent);
    if (Object* d = OrderableDriver(v))
        DriveOrder(d, 4, nullptr, PointAround(v->GetWorldPos(), kDriveSpread));
}

// The tailed car arrived: it stops at the destination and the crime waits
// there for the player.
void TailArrived(RandomMissionController& c, Object* driver)
{
    printf("We're here, look around...\n");
    const VectorPos p = c.tailMatLoc.GetTrans();
    SpecialMessage m(msg::SMSG_CD_PINNED, &c, p[0], p[1], p[2]);
    if (driver != nullptr)
        driver->SendMessage(OM_SPECIAL, &m);
    // With carchase off and the mode no longer RCM_ACTIVE_TAIL, RCFrame starts counting suspects
    // again and RCFrameActive takes its on-foot branch, where coming near a suspect engages the
    // crime.
    c.carchase = false;
    c.mode = RCM_ACTIVE;
}

// Runs the group's script at a given entry: 0 when the crime starts, 1 when a plain car chase
// engages or the tail is lost, 2 when the tail is spooked, 3 when it reaches its destination
// unspooked. An index without a script leaves the pointer null and nothing happens.
void Command(RandomMissionController& c, int entry)
{
    if (c.MissionCommander != nullptr)
        c.MissionCommander(&c, entry);
}

// Handles one special message. Cases that break go on to the common end, which runs
// DefaultSpecialMessages and passes game events up to the parent event object. Cases that return a
// value skip both steps, because the value is the sender's reply.
int CrimeSpecial(RandomMissionController& c, SpecialMessage* m)
{
    if (m == nullptr)
        return 0;
    switch (m->submsg) {
    case SMSG_EV_ENEMY_SURRENDERED:
    case SMSG_EV_CHARACTER_DIED:
    case SMSG_EV_ENEMY_SUBDUED:
        c.HandleSpecialEnemyDoneMessages(m);
        break;
    case SMSG_EV_HIT_UNBLOCKED:
        // Only a message whose obj is not the player is passed on to him.
        if (m->obj != nullptr && m->obj->id != -1 && dace != nullptr)
            dace->SendMessage(OM_SPECIAL, m);
        break;
    case SMSG_EV_ATTACK_STARTED:
        if (m->obj == nullptr)
            break;
        // An attack event goes to the other side: with any obj but the player it is sent to him,
        // and with the player as obj it is sent to the generated suspects.
        if (m->obj->id != -1) {
            if (dace != nullptr)
                dace->SendMessage(OM_SPECIAL, m);
        } else {
            for (int k = 0; k < c.i16numegi; k++) {
                if (c.regi[k].pegr != nullptr && c.regi[k].pegr->enemy != nullptr)
                    c.regi[k].pegr->enemy->SendMessage(OM_SPECIAL, m);
            }
        }
        break;
    case SMSG_EV_DRIVER_SHOT:
        // After the tail has been spooked the tail controller is not told of further shots.
        if (c.pTailMissionController != nullptr && !c.tailspooked)
            Send(c.pTailMissionController, SMSG_EV_DRIVER_SHOT);
        break;
    case msg::SMSG_EV_THREATENED:
        c.iNumHostagesFreed++;
        break;
    case SMSG_EV_PLAYER_WARNING:
    case SMSG_EV_PLAYER_SHOTS_A:
    case SMSG_EV_PLAYER_SHOTS_B:
    case SMSG_EV_PLAYER_COMBAT:
    case SMSG_EV_CAR_NEAR_10:
    case SMSG_EV_CAR_NEAR_20:
    case 23061:
    case 23062:
        // These events matter only before the crime is engaged. In other modes they still reach
        // the common end below.
        if (c.mode == RCM_ACTIVE_TAIL || c.mode == RCM_ACTIVE)
            c.HandleSpecialEngagedMessages(m);
        break;
    case msg::SMSG_EV_FRONT_ANIM:
        // The frames since the crime began; nothing else hears of it.
        return world.time - c.starttime;
    case SMSG_EV_ENEMY_IN_CAR:
        EnemyInCar(c, m->obj);
        break;
    case SMSG_EV_PLAYER_RESURRECTED:
        // The player's death lets the remaining suspects get away. They must be booked before
        // EndMission, since the end compares the escaped count with the total: with 3 suspects, 1
        // busted and 2 left, escaped becomes 2, so not all have escaped.
        c.iNumEnemiesEscaped += c.iNumEnemiesLeft;
        c.EndMission();
        break;
    case SMSG_EV_RC_ASSIGN: AssignEmergentEnemy(c, *m); break;
    case SMSG_EV_RC_ASSIGN_B: AssignEmergentBystander(c, *m); break;
    case SMSG_EV_RC_ASSIGN_C: AssignEmergentCar(c, *m); break;
    case SMSG_EV_RUNNER_REACT:
        c.EnemyReactToDace(AsEnemy(m->obj));
        // The reply 1 goes straight back, so this event is neither handled by default nor passed
        // to the parent.
        return 1;
    case SMSG_EV_ENEMY_OUT_OF_CAR:
        // Leaving the car means arrival while an unspooked tail is running. In any other crime it
        // is a suspect now on foot in the street.
        if (c.tail && !c.tailspooked)
            TailArrived(c, m->obj);
        else
            c.EnemyReactToStreet(AsEnemy(m->obj));
        break;
    case SMSG_EV_PLAYER_64:
    case SMSG_EV_PLAYER_65:
        // Codes 23064 and 23065 become 104 and 105 and are relayed only while engaged. Code 23066
        // below is relayed in every mode.
        if (c.mode == RCM_ENGAGED)
            RelayPlayerEvent(c, m->submsg - 23064 + 104);
        break;
    case SMSG_EV_PLAYER_66:
        RelayPlayerEvent(c, 106);
        break;
    case SMSG_EV_TAIL_ABORTED:
        printf("Lost the tail...\n");
        Command(c, 1);
        break;
    case SMSG_EV_TAIL_SPOOKED:
        printf("Tail got spooked...\n");
        Command(c, 2);
        break;
    case SMSG_EV_TAIL_FINISHED:
        printf("Followed tail to destination unspooked...\n");
        Command(c, 3);
        break;
    default:
        break;
    }
    c.DefaultSpecialMessages(m);
    // The message is forwarded after this crime has finished with it, and only if it is a game
    // event; orders and replies stay here.
    if (IsGameEvent(m->submsg) && c.rcogameeventobj != nullptr)
        c.rcogameeventobj->SendMessage(OM_SPECIAL, m);
    return 0;
}

}  // namespace

RandomMissionController* NewRandomMissionController(Object* parent, RandMissParams* row)
{
    if (row == nullptr)
        return nullptr;
    auto* c = new RandomMissionController;
    if (c == nullptr)
        return nullptr;
    c->messagehandler = RandomMissionController::RandomMissionController_mh;
    // The row is kept by pointer and read again later for its times, index and start message, so
    // it must outlive the controller.
    c->prmp = row;
    c->i16Level = s16(row->iDifficulty);
    for (AssetLoadParams& a : c->ralp) {
        a.i16MFID = -1;
        a.pFName = nullptr;
    }
    c->rcogameeventobj = parent;
    c->pobjectlist = new ObjectList;
    c->rgi16UsedList[0] = -1;
    c->mode = RCM_INACTIVE;
    return c;
}

intptr_t RandomMissionController::RandomMissionController_mh(Object* o, OBJMESSAGE msg, void* data)
{
    return static_cast<RandomMissionController*>(o)->mh(msg, data);
}

int RandomMissionController::mh(OBJMESSAGE msg, void* data)
{
    switch (msg) {
    case OM_FRAME:
        RCFrame();
        return 0;
    case OM_INIT:
        RCInit();
        return 0;
    case OM_TIMER:
        // The timer id is carried in the pointer value itself; there is nothing to dereference.
        CrimeTimer(*this, int(reinterpret_cast<intptr_t>(data)));
        return 0;
    case OM_DIE:
        // The clean-up needs the members, so it comes before the delete. After the delete nothing
        // may touch this object, and the handler returns at once.
        DefaultDieHandler();
        delete this;
        return -1;
    case OM_SPECIAL:
        return CrimeSpecial(*this, static_cast<SpecialMessage*>(data));
    default:
        return 0;
    }
}

RandomMissionController::~RandomMissionController()
{
    if (pobjectlist != nullptr) {
        // DefaultDieHandler normally empties the list first. This covers a controller destroyed
        // without going through OM_DIE.
        pobjectlist->RemoveAll();
        delete pobjectlist;
        pobjectlist = nullptr;
    }
    lastcopcar = nullptr;
    lastcop[0] = lastcop[1] = nullptr;
    for (int k = 0; k < 16; k++)
        emEnemy[k] = emBystander[k] = emCar[k] = nullptr;
    rcogameeventobj = nullptr;
}

void RandomMissionController::RCInit()
{
    const int index = prmp != nullptr ? prmp->iIndex : -1;
    // The two script tables have 40 entries, so an index outside 0 to 39 gets null hooks instead
    // of a read past the end.
    const bool known = index >= 0 && index < 40;
    MissionCommander = known ? rprmchRandomMissionCommander[index] : nullptr;
    GetMissionPosition = known ? rprmchGetMissionPosition[index] : nullptr;
    // The flags are copied because the run changes some of them: TailArrived clears carchase, and
    // the shared table row must not change with it.
    if (prmp != nullptr) {
        emergent = prmp->emergent != 0;
        gunfight = prmp->gunfight != 0;
        policechase = prmp->policechase != 0;
        responsedist = prmp->responsedist;
        carchase = prmp->carchase != 0;
        getaway = prmp->getaway != 0;
        driveby = prmp->driveby != 0;
        tail = prmp->tail != 0;
    }
    tailspooked = dacepulledgun = pulldaceout = startgetaway = false;
    pFightMissionController = nullptr;
    pTailMissionController = nullptr;
    int wait = 0;
    if (!emergent && prmp != nullptr) {
        wait = prmp->minwait;
        // Picks a wait from minwait up to, but not including, maxwait, given a 31-bit rand(). With
        // 300 and 900 and a rand() of 2^30, 600 * 2^30 >> 31 is 300, so the wait is 600 frames.
        // The 64-bit product cannot overflow. If maxwait is not larger, the wait is exactly
        // minwait.
        if (prmp->minwait < prmp->maxwait)
            wait += int((s64(prmp->maxwait - prmp->minwait) * rand()) >> 31);
    }
    SetCrimeTimer(this, wait, RCT_LOADING);
    starttime = world.time;
    InitMissionParameters();
}

int RandomMissionController::InitMissionParameters()
{
    // Both clocks start from now, so the tests on elapsed frames do not pass at once on a crime
    // that has just begun.
    iLastTimeEnemiesInView = iCallTheCopsTime = world.time;
    lastcop[0] = lastcop[1] = nullptr;
    lastcopcar = nullptr;
    iNumEnemiesInCar = 0;
    // The value -1 means no style has been chosen, and UnloadFightingStyle then has nothing to
    // release.
    fightstyle = -1;
    enemyengaged = false;
    onfoot = false;
    iNumEnemiesEscaped = iNumEnemiesBusted = iNumEnemiesSubdued = iNumEnemiesKilled = 0;
    iNumHostagesFreed = iNumHostagesKilled = iNumCopsKilled = 0;
    return -1;
}

// Must run before objects are handed over with the SMSG_EV_RC_ASSIGN codes, because it zeroes the
// counts and drops every stored reference.
int RandomMissionController::InitialiseMissionEmergentPointers()
{
    iNumEmergentEnemies = iNumEmergentBystanders = iNumEmergentCars = 0;
    for (int k = 0; k < 16; k++)
        emEnemy[k] = emBystander[k] = emCar[k] = nullptr;
    return 1;
}

void RandomMissionController::RCCheckLoading()
{
    if (emergent) {
        fightstyle = 5;
        // An emergent crime runs its script's entry 0 here, and RCCheckActive does not run it
        // again. A generated crime waits until its assets are in and it has been placed.
        Command(*this, 0);
        mode = RCM_ACTIVE;
        // Its cast is there already: no assets to wait for.
        SetCrimeTimer(this, 0, RCT_ACTIVE);
        return;
    }
    // A gunfight always takes style 5; otherwise a 31-bit rand() gives 0 to 5. A rand() of 2^30
    // gives 6 * 2^30 >> 31 = 3, which loads animation group 13. Style 5 needs no group, so nothing
    // is loaded for it.
    fightstyle = gunfight ? 5 : int((s64(rand()) * 6) >> 31);
    if (fightstyle != 5 && g_pgcTest != nullptr)
        g_pgcTest->LoadAnimGroup(fightstyle + 10);
    RequestAssets();
    SetCrimeTimer(this, kAssetCheck, RCT_ACTIVE);
}

// The crime takes the player's game events and shows itself.
static void Announce(RandomMissionController& c)
{
    c.SetNumMissionEnemies();
    Send(dace, SMSG_MODE_START, &c, 0);
    // RCFrame begins to run from here; EndMission stops it.
    world.StartFrameCall(&c);
}

void RandomMissionController::RCCheckActive()
{
    if (emergent) {
        Announce(*this);
        AddScreenText(prmp->startmsg, STP_CENTER);
        mode = RCM_ACTIVE;
        SetCrimeTimer(this, prmp->timetodo, RCT_INACTIVE);
        return;
    }
    // While the cast is still streaming, the same timer id is armed again, so this check repeats
    // every 60 frames until it succeeds.
    if (!CheckAssetsLoaded()) {
        SetCrimeTimer(this, kAssetCheck, RCT_ACTIVE);
        return;
    }
    if (GetMissionPosition != nullptr)
        GetMissionPosition(this);
    // The position hook has to run first, since the tables are set up around matLoc. The slot
    // comes from the first asset entry, so that entry has to be the crime's set-up model.
    SetupInfoTables(matLoc, ralp[0].i16Index, i16Level);
    Announce(*this);
    // There are two tracks per crime index, and the low bit of rand() picks one. Index 3 gives
    // track 18 or 19.
    DaceVO.PlayDispatcherVOTrack(12 + 2 * prmp->iIndex + (rand() & 1));
    AddScreenText(prmp->startmsg, STP_CENTER);
    // A tail gets no lapse timer; it goes on until it is spooked, lost or finished.
    if (tail) {
        mode = RCM_ACTIVE_TAIL;
    } else {
        mode = RCM_ACTIVE;
        SetCrimeTimer(this, prmp->timetodo, RCT_INACTIVE);
    }
    // The script comes after the mode and timer are set, so whatever it changes is not overwritten
    // here.
    Command(*this, 0);
}

void RandomMissionController::RCCheckInactive()
{
    if (enemyengaged)
        return;
    // Both conditions must hold. The distance is squared, so 7.8125 is about 2.8 units. With the
    // nearest suspect at a squared distance of 10 and last drawn 200 frames ago the crime lapses;
    // if he was drawn 100 frames ago it is looked at again 900 frames later.
    if (enemydist2 > kLapseDist2 && world.time - iLastTimeEnemiesInView >= kLapseUnseenFrames)
        mode = RCM_INACTIVE;
    else
        SetCrimeTimer(this, kLapseRecheck, RCT_INACTIVE);
}

void RandomMissionController::RCCheckDestroy()
{
    Delete();
}

void RandomMissionController::RCFrame()
{
    // In tail mode the suspects are not counted, so iNumEnemiesLeft and enemydist2 keep their
    // earlier values.
    if (mode != RCM_ACTIVE_TAIL)
        iNumEnemiesLeft = CheckAndUpdateEnemies(&enemydist2);
    switch (mode) {
    case RCM_INACTIVE: RCFrameInactive(); break;
    case RCM_ACTIVE_TAIL:
    case RCM_ACTIVE: RCFrameActive(); break;
    case RCM_HIBERNATE: RCFrameHibernate(); break;
    case RCM_ENGAGED: RCFrameEngaged(); break;
    case RCM_WRAPUP: RCFrameWrapup(); break;
    default: break;
    }
}

void RandomMissionController::RCFrameInactive()
{
    // EndMission also stops the frame call, so this does not repeat while the controller waits for
    // RCT_DESTROY.
    EndMission();
}

void RandomMissionController::RCFrameHibernate()
{
    // No proximity test is made in this mode, so merely coming near does not engage the crime.
    CheckTargetVehicleStatus();
}

void RandomMissionController::RCFrameActive()
{
    // A local copy, because the check takes a pointer and must not alter the crime's own range.
    float range = responsedist;
    Object* near = DaceProximityCheck(&range);
    if (carchase) {
        if (emergent) {
            Engage(*this);
            return;
        }
        // In a car chase the near suspect has to be sitting in a vehicle: the root of his
        // attachment chain is then the car. A suspect on foot gives null and does not engage.
        Vehicle* v = near != nullptr ? AsVehicle(near->GetRoot()) : nullptr;
        if (v == nullptr) {
            CheckTargetVehicleStatus();
            return;
        }
        if (driveby) {
            // Drops the pending lapse check, as the crime is about to be engaged.
            world.StopTimer(this);
            if (Object* d = OrderableDriver(v))
                static_cast<CarDriver*>(d)->iCDFlags &= ~kCDFCrimeDriver;
        } else if (tail) {
            // Being near the tailed car is expected, so nothing happens until the tail is spooked;
            // from then on it becomes an open chase.
            if (!tailspooked)
                return;
            printf("Tail was spooked!!!\n");
            world.StopTimer(this);
            AddScreenText("HE MADE YOU!  GET HIM!", STP_CENTER);
        } else {
            world.StopTimer(this);
            AddScreenText("PURSUE VEHICLE", STP_CENTER);
            Command(*this, 1);
        }
        Engage(*this);
        return;
    }
    if (near == nullptr)
        return;
    // Reaction times are drawn before the mode changes, because RCFrameEngaged reads them to
    // decide when a suspect turns on the player.
    DrawReactionTimes(*this);
    if (getaway)
        SetCrimeTimer(this, kGetawayDelay, RCT_GETAWAY);
    Engage(*this);
}

void RandomMissionController::RCFrameEngaged()
{
    if (iNumEnemiesLeft == 0) {
        // If all escaped, the crime ends on the next frame without police or wrap-up. With 3
        // suspects, 3 escaped goes to RCM_INACTIVE, while 2 escaped and 1 busted goes to
        // RCM_WRAPUP. Either way the mode changes, so the outcome is shown once.
        if (iNumEnemiesEscaped == iNumMissionEnemies) {
            ShowMissionStats();
            mode = RCM_INACTIVE;
        } else {
            // Emergent crimes and police chases do not call a new car.
            if (!emergent && !policechase)
                CallTheCops(nullptr);
            UnlockMissionCars();
            ShowMissionStats();
            mode = RCM_WRAPUP;
        }
    }
    // The test for suspects left keeps 0 equal to 0 from starting the car. startgetaway is set
    // only once the order is given, so a car with no driver to order is tried again on the next
    // frame.
    if (getaway && !startgetaway && iNumEnemiesLeft != 0 && iNumEnemiesInCar == iNumEnemiesLeft) {
        Vehicle* v = GetVehicle(-200);
        if (Object* d = OrderableDriver(v)) {
            DriveOrder(d, 4, nullptr, PointAround(v->GetWorldPos(), kDriveSpreadWide));
            startgetaway = true;
        }
    }
    auto each = [&](Enemy* e) {
        if (e == nullptr)
            return;
        // A reaction time is a world time, and 0x7FFFFFFF means none is due. Suspects in a car
        // chase are not told to react this way.
        if (!carchase && e->reactiontime != 0x7FFFFFFF && e->reactiontime < world.time)
            Send(e, msg::SMSG_REACT_TO, dace);
        if (CheckEnemyGetawayStatus(e) == 1)
            Send(e, msg::SMSG_STOP_CAR);
    };
    if (emergent) {
        for (int k = 0; k < 16; k++)
            each(AsEnemy(emEnemy[k]));
    } else {
        for (int k = 0; k < i16numegi; k++)
            each(regi[k].pegr != nullptr ? regi[k].pegr->enemy : nullptr);
    }
}

void RandomMissionController::RCFrameWrapup()
{
    // If the call came at frame 1000, the police are sent away from frame 1301 on.
    if (world.time - iCallTheCopsTime >= kPoliceStay)
        SendPoliceAway(*this);
    if (enemydist2 > kLapseDist2 && world.time - iLastTimeEnemiesInView >= kLapseUnseenFrames) {
        mode = RCM_INACTIVE;
        // The player may leave before the police have stayed their time, so they are sent off here
        // too; EndMission follows on the next frame.
        SendPoliceAway(*this);
    }
}

// Ends the play but keeps the controller for another 180 frames. The six clean-up calls at the top
// run again in DefaultDieHandler, so they must stay harmless when repeated.
void RandomMissionController::EndMission()
{
    UnlockMissionCars();
    DestroySubMissionControllers();
    UnloadFightingStyle();
    DestroyEnemies();
    LoseTheCops();
    ClearTheMapDisplay();
    world.StopTimer(this);
    world.SetPlaybackSpeed(kNormalPlayback);
    world.StopFrameCall(this);
    // Must follow StopTimer, which would otherwise cancel this last timer and leave the controller
    // in the world.
    SetCrimeTimer(this, kDestroyDelay, RCT_DESTROY);
}

void RandomMissionController::DefaultDieHandler()
{
    UnlockMissionCars();
    DestroySubMissionControllers();
    UnloadFightingStyle();
    DestroyEnemies();
    LoseTheCops();
    ClearTheMapDisplay();

    // Decides the fate of the cars below: they may be removed if everyone escaped or the crime was
    // never engaged.
    const bool allEscaped = iNumEnemiesEscaped == iNumMissionEnemies;
    if (pobjectlist != nullptr) {
        // The first pass only detaches, so that nothing is still attached to a car or character
        // when the second pass deletes it.
        for (ObjectLink* l = pobjectlist->Head(); !l->IsEOList(); l = l->Next()) {
            Object* o = l->data;
            if (o != nullptr && !o->IsDead() && o->parent != nullptr)
                o->Detach();
        }
        // Each turn takes the head off the list before deciding about it, so the loop moves on
        // even when the object is dead or is kept.
        while (!pobjectlist->IsEmpty()) {
            Object* o = pobjectlist->Head()->data;
            // The link's reference may be the last one to an object already
            // destroyed; the storage stays until o is done with.
            RCptr<Object> hold(o);
            pobjectlist->Remove(o);
            if (o == nullptr || o->IsDead())
                continue;
            if (Vehicle* v = AsVehicle(o)) {
                // A car the player may have taken, or one left at the scene
                // of a crime he dealt with, stays in the street.
                if ((!allEscaped && enemyengaged) || !v->HasDriver() || v->rcoDriver->id == -1)
                    continue;
            }
            o->Delete();
        }
    }
    for (int k = 0; k < 16; k++) {
        Vehicle* v = AsVehicle(emCar[k]);
        // A handed-over car goes only if it still has a driver who can be ordered; a parked or
        // abandoned one stays. The reference is dropped in both cases.
        if (v != nullptr && !v->IsDead() && (allEscaped || !enemyengaged) && OrderableDriver(v) != nullptr)
            v->Delete();
        emCar[k] = nullptr;
    }
    // The assets are released after the objects that use them have been deleted.
    UnHoldLoadedAssets();
    g_GlobalMFI.DeleteMF(MFI_CRIMESETUPSLOT, true);
    if (dace != nullptr) {
        // The player first leaves this crime and is then given back to the parent event object;
        // the reverse order would end the mode just started.
        Send(dace, SMSG_MODE_END, this);
        Send(dace, SMSG_MODE_START, rcogameeventobj, 0);
    }
    if (g_pgcTest != nullptr) {
        for (int k = 0; k < 8; k++)
            g_pgcTest->i16RCrimeCharRemap[k] = g_pgcTest->i16RCrimeVehRemap[k] = -1;
    }
}

void RandomMissionController::DestroySubMissionControllers()
{
    if (pFightMissionController != nullptr)
        pFightMissionController->Delete();
    if (pTailMissionController != nullptr)
        pTailMissionController->Delete();
    // Clearing the pointers makes a second call do nothing, which matters because both EndMission
    // and DefaultDieHandler come here.
    pFightMissionController = nullptr;
    pTailMissionController = nullptr;
}

void RandomMissionController::UnloadFightingStyle()
{
    if (emergent || gunfight || fightstyle == -1)
        return;
    // Mirrors RCCheckLoading: styles 0 to 4 hold groups 10 to 14, and style 5 loaded none. Setting
    // -1 afterwards keeps a group from being destroyed twice.
    if (fightstyle >= 0 && fightstyle <= 4 && g_pgcTest != nullptr)
        g_pgcTest->DestroyAnimGroup(fightstyle + 10);
    fightstyle = -1;
}

void RandomMissionController::ClearTheMapDisplay()
{
    if (g_pgcTest != nullptr && g_pgcTest->pmd != nullptr)
        g_pgcTest->pmd->ResetEnemies();
}

void RandomMissionController::SetFightMissionMode(ControllerCombat_params* params)
{
    auto* f = CreatedObject<FightMissionController>(FightMissionController::staticmh(nullptr, OM_CREATE, nullptr));
    fightparams = &DefaultControllerCombatParams;
    if (f == nullptr)
        return;
    f->gameeventobj = this;
    // Only the pointer is stored, so a record passed by a script must live as long as the fight
    // controller. Null selects the defaults.
    f->pfmp = params != nullptr ? params : fightparams;
    world.AddObject(f, nullptr);
    // The controller is in the world before it gets any message, and its stage is set before it is
    // started.
    Send(f, SMSG_MODE_SET_STAGE, nullptr, 1);
    Send(f, SMSG_MODE_START, this);
    pFightMissionController = f;
}

void RandomMissionController::SetTailMissionMode(TailMissionParams* params, Enemy* enemy)
{
    auto* t = CreatedObject<TailMissionController>(NewEntityReply<TailMissionController>());
    tailparams = &DefaultTailMissionParams;
    if (t == nullptr)
        return;
    t->ptmp = params != nullptr ? params : tailparams;
    // The destination is read once, here, so tailMatLoc must be set before the tail is started.
    // TailArrived uses the same matrix for the stopping point.
    t->vpTailDest = tailMatLoc.GetTrans();
    t->bRandomMission = true;
    t->bStarted = true;
    t->target = enemy;
    t->gameeventobj = this;
    world.AddObject(t, nullptr);
    Send(t, SMSG_MODE_START, this);
    pTailMissionController = t;
    // The meters can be drawn only where a map display exists, so the flag is skipped without one.
    if (g_pgcTest != nullptr && g_pgcTest->pmd != nullptr)
        g_pgcTest->pmd->flags |= kMDFTailMeters;
}
