// The step functions of episode 8 and the pieces they are built from.  Its
// steps leave the current task number alone.
#include "game/Levels/M8Desc.h"

#include <cstring>

#include "ZevEngine2/EntTypes.h"
#include "game/BadGuy.h"
#include "game/Helicopter.h"
#include "game/Levels/BonusDT.h"

namespace {

// Builds episode 8 level by level: cutscenes, drives, fights, a shoot-out and chases. The _Main
// functions at the end are the entry points; most hand a table of function pointers and the entry
// index to a shared step runner, while the tail and pursuit have a state machine of their own. A
// load piece fills numbered model slots, a scene or game piece creates objects from them under
// fixed ids, and a release piece frees slots again. The ids tie the pieces together: a game piece
// seats, renames or destroys what its scene created, so both sides must agree on them.
EnemyGenRunner_params Driver()
{
    EnemyGenRunner_params p{};
    p.character = 0;
    p.id = -2;
    p.weapon = 0;
    p.caronly = 1;
    p.init_strength = 100;
    p.badass = 0.5f;
    return p;
}

}  // namespace

// Id -2 in this record is the one M8_G1_A_TailParams names and M8_G1_A seats in car -167, so the
// three change together. CreateEnemyRunnerGen receives the address of this record, which as a
// global outlives the scene that passes it.
EnemyGenRunner_params M8_S1_DriverParams = Driver();
// Used twice in one step: M8_S1a02 passes it with a last argument of 1 while the scene plays, and
// M8_G1_A passes it again with 2 when the tail itself starts.
TailMissionParams M8_G1_A_TailParams = {nullptr, -201, -2, 9.375f, 300.0f, 62.5f, 300.0f, false, "Mave"};
CarDriverParams cdpM8_G1_A = {-201};
CarDriverParams cdpM8_G1_B = {-201};
// Names -105, the id that M8_G1_B gives to character -2 just before it passes this record.
PursuitMissionParams cdpM8_G1_B_PursuitParams = {nullptr, -105, -105, 125.0f, 54.6875f, "Mave"};
// The second value is 6300 for this race against the clock and 0 for the plain drive in the next
// record.
DriveToMissionParams M8G2RaceTo = {-204, 6300, "Gulag"};
// File-local: episode 2 has a record of the same name.
static DriveToMissionParams DynastyImportsDriveTo = {-207, 0, "Airport Hanger"};
CarDriverParams cdpM8_G4 = {0};
ShootoutMissionParams M8_G5_ShootoutParams = {1};
// Built by code at start-up: the helicopter's two gunners.
Construct_EnemyGenShooter_params M8_G9_regsp_shooter1(0, -101, 13, 0, 0, 0.0f, 0, 0, 0, 1, 1, UnitRowsExtent(), UnitRowsExtent(),
                                                      0, 0.0f, 0, 0, 100, 0.75f, 0, 0, 0, 0, 0, 0);
// The gunners' ids, -101 and -102, have to stay consecutive and in this order, because M8_G9
// computes them as -101 - i.
Construct_EnemyGenShooter_params M8_G9_regsp_shooter2(1, -102, 22, 0, 0, 0.0f, 0, 0, 0, 1, 1, UnitRowsExtent(), UnitRowsExtent(),
                                                      0, 0.0f, 0, 0, 100, 0.2f, 0, 0, 0, 0, 0, 0);
BadGuyGenInfo M8_G9_rbggi[2] = {{BGGT_SHOOTER, -213, &M8_G9_regsp_shooter1},
                                {BGGT_SHOOTER, -213, &M8_G9_regsp_shooter2}};
// The 2 is the length of M8_G9_rbggi. The array is passed as a bare pointer, so the count must be
// changed along with it.
EscapeMissionParams M8_G9_EscapeParams = {62.5f, 300, 31.25f, 0.3125f, 2, M8_G9_rbggi};

// The gunship is made by its kind name.
static Name nameHelicopter("Helicopter", &Helicopter_mh);

// Stands outside the unnamed namespace because the header declares it. The step tables below take
// its address as their driving load piece, paired with M8_Driving_Destroy.
int M8_Driving_Load(GameController& gc)
{
    return MBonus_Driving_Load(gc);
}

int M8_Driving_Destroy(GameController& gc)
{
    return MBonus_Driving_Destroy(gc);
}

namespace {

// The flag of the two-game step: the pursuit was started.
int iAlternate;

// The opening of a cinematic-only scene in a room: the player without a
// kind name and the cast at -1.
void RoomCinematic(GameController& gc, int level, std::initializer_list<std::pair<int, int>> cast)
{
    gc.SetCinematicOnly();
    gc.SetLevelNumber(8, level);
    gc.CreateCharacterAt(48, -1, -1, nullptr, false);
    // A pair is a model slot followed by an id: {49, -2} creates character -2 from slot 49. One
    // slot may serve several characters, as in M8_S601, but the ids should differ because later
    // calls address objects by id.
    for (const auto& c : cast)
        gc.CreateCharacterAt(c.first, c.second, -1, nullptr, false);
}

// The cars share the placement ph, and a pair is again slot then id, so {1, -167} makes vehicle
// -167 from slot 1. The slots have to be loaded before the call.
void Cars(GameController& gc, int ph, std::initializer_list<std::pair<int, int>> cars)
{
    for (const auto& c : cars)
        gc.CreateVehicleAt(c.first, c.second, ph, false);
}

// ---- Row 0: the warehouse

int M8_S1a01_Load(GameController& gc)
{
    StepStartLoading(gc);
    // Three files from slot 49 on occupy slots 49, 50 and 51, the ones the scene draws its cast
    // from and M8_S1a01_Destroy frees. Adding a file here means widening that range too.
    LoadCast(gc, 49, {143, 162, 146});
    return 1;
}

int M8_S1a01(GameController& gc)
{
    RoomCinematic(gc, 0, {{49, -2}, {50, -3}, {51, -4}});
    StepInterior(gc, "KORVALIS\\DemoData\\Int\\LEVEL8\\MVSTRGS1.P2B");
    StepCinematic(gc, 86, -1);
    return 1;
}

int M8_S1a01_Destroy(GameController& gc)
{
    // The level is cleared first, so its objects are gone before the models and the room they were
    // made from are released.
    gc.CleanupLevel();
    FreeSlots(gc, 49, 51);
    gc.DestroyInterior(true);
    gc.CheckMemory();
    return 1;
}

// ---- Rows 1 and 2: the tail, and the pursuit when it goes undecided

int M8_S1a02G1_Load(GameController& gc)
{
    StepStartLoading(gc);
    // Slots 1 to 4 supply the four cars that M8_S1a02 creates as -167 to -170.
    LoadCast(gc, 1, {10, 23, 8, 34});
    gc.LoadMDLFile(nullptr, 49, 114, 0);
    StepEndLoading(gc);
    return 1;
}

int M8_S1a02G1_Destroy(GameController& gc)
{
    gc.DestroyMDLFile(49, true);
    gc.CheckMemory();
    return 1;
}

// Both rows share this set-up: bS1B changes nothing but the cinematic, 88 instead of 87. The tail
// needs what is created here, namely player -1, car -166 and car -167, as well as the generator's
// driver -2.
int M8_S1a02(GameController& gc, bool bS1B)
{
    gc.SetLevelNumber(8, 1);
    gc.SyncGridPosAt(-200, false);
    gc.CreateVehicleAt(0, -166, -200, false);
    gc.CreateCharacterAt(48, -1, -200, szDace, false);
    gc.CreateEnemyRunnerGen(&M8_S1_DriverParams);
    Cars(gc, -200, {{1, -167}, {2, -168}, {3, -169}, {4, -170}});
    gc.SetTailMissionMode(M8_G1_A_TailParams, -1, 1);
    StepCinematic(gc, bS1B ? 88 : 87, -200);
    return 1;
}

// Turns the scene's cast into the tail without creating any cars. The player and character -2 are
// seated first, then car -167 gets its AI driver, and both cars start at the same speed, 0.1397,
// so neither gains on the other at the outset.
int M8_G1_A(GameController& gc)
{
    gc.SetLevelNumber(8, 2);
    gc.SyncGridPosAt(-6, false);
    gc.PutObjectInCar(-1, -166, 116, false);
    gc.PutObjectInCar(-2, -167, 116, false);
    gc.CreateAICarDriver(-102, -167, 8, cdpM8_G1_A);
    gc.SetVehicleInitialSpeed(-166, 0.1397f);
    gc.SetVehicleInitialSpeed(-167, 0.1397f);
    StartAmbientLife(gc);
    gc.SetTailMissionMode(M8_G1_A_TailParams, 5, 2);
    return 1;
}

int M8_G1_B(GameController& gc)
{
    // Recorded so that the close of the step can tell a pursuit result from a tail result.
    iAlternate = 1;
    gc.CreateAICarDriver(-102, -167, 4, cdpM8_G1_B);
    // The rename has to come before the pursuit mode is set, because the pursuit record looks for
    // -105. From here on the id -2 no longer names this character.
    gc.ReplaceCharacterID(-2, -105);
    gc.SetPursuitMissionMode(cdpM8_G1_B_PursuitParams, 20, 0, true);
    return 1;
}

// Runs the step as a small state machine: the return value is the entry index for the next call,
// and -1 ends the step. The usual path is 0 for the scene, 1 for the tail, 2 for the decision and,
// if the tail left a result of 0, 3 after the pursuit. The result is read from gc.iMissionRet and
// not from a parameter.
int TailThenPursuit(GameController& gc, int iEntryIndex, bool bS1B)
{
    switch (iEntryIndex) {
    case 0:
        // The flag is a file-level variable and keeps its value between runs, so a new run has to
        // clear it or a tail result would be counted as a pursuit.
        iAlternate = 0;
        M8_S1a02G1_Load(gc);
        M8_Driving_Load(gc);
        gc.SetTimeOfDay(22, 30, false);
        M8_S1a02(gc, bS1B);
        // With i8Loop at 2 the next entry is 2, so the tail is left out and the pursuit can follow
        // the scene directly.
        return gc.i8Loop == 2 ? 2 : 1;
    case 1:
        M8_G1_A(gc);
        return 2;
    case 2:
        // Also reached straight from the scene when the loop skips the tail.
        if (gc.iMissionRet == 0) {
            // A result of 0 means the tail was left undecided. The loaded files stay in place
            // because the pursuit goes on with the same cars.
            M8_G1_B(gc);
            return 3;
        }
        // A nonzero result settles the step without a pursuit. Control drops into the closing
        // entry with iAlternate still 0, so the result is reported unchanged.
        [[fallthrough]];
    case 3:
        // The level is cleared here just for the loop that skips the tail, and before the files
        // are released.
        if (gc.i8Loop == 2)
            gc.CleanupLevel();
        M8_S1a02G1_Destroy(gc);
        M8_Driving_Destroy(gc);
        // Pursuit results are shifted by 2 to keep them apart from tail results: a 1 from the tail
        // is reported as 1, a 1 from the pursuit as 3. The sum is stored in gc.iMissionRet itself,
        // so later readers see the shifted value too.
        if (iAlternate)
            gc.iMissionRet += 2;
        ReportTask(gc, TNUM_M8_G1, gc.iMissionRet);
        return -1;
    default:
        return 0;
    }
}

// ---- Rows 3 and 17: the diner

int M8_S2_Load(GameController& gc)
{
    StepStartLoading(gc);
    LoadCast(gc, 49, {114, 95, 72});
    return 1;
}

// Serves rows 3 and 17, which share the room, the cast and level number 3 and differ in the
// cinematic alone. The ids skip -4: the character from slot 51 is -5.
void Diner(GameController& gc, int cinematic)
{
    RoomCinematic(gc, 3, {{49, -2}, {50, -3}, {51, -5}});
    StepInterior(gc, "KORVALIS\\DemoData\\Int\\LEVEL8\\DINERS2.P2B");
    StepCinematic(gc, cinematic, -1);
}

int M8_S2(GameController& gc)
{
    Diner(gc, 89);
    return 1;
}

int M8_S2B(GameController& gc)
{
    Diner(gc, 90);
    return 1;
}

int M8_S2_Destroy(GameController& gc)
{
    gc.CleanupLevel();
    FreeSlots(gc, 49, 51);
    gc.DestroyInterior(true);
    gc.CheckMemory();
    return 1;
}

// ---- Row 4: the race against the clock

constexpr int kCarId = 65;

// Needs no scene and so builds its whole level itself: place, player, car, then the seating, which
// requires both to exist. The car has the id kCarId here, where the other drives of this episode
// use -166.
int M8_G2(GameController& gc)
{
    gc.SetTimeOfDay(22, 50, false);
    gc.SetLevelNumber(8, 4);
    gc.SyncGridPosAt(-202, false);
    gc.CreateCharacterAt(48, -1, -202, szDace, false);
    gc.CreateVehicleAt(0, kCarId, -202, false);
    gc.PutObjectInCar(-1, kCarId, 116, false);
    gc.SetVehicleInitialSpeed(kCarId, 0.09313334f);
    StartAmbientLife(gc);
    gc.SetDriveToMissionMode(M8G2RaceTo, 10, false);
    return 1;
}

// ---- Row 5: the club fight

int M8_S3G3_Load(GameController& gc)
{
    StepStartLoading(gc);
    LoadCast(gc, 49, {118, 162, 132});
    // The fight needs these three animation groups in addition to the cast. M8_S3G3_Destroy gives
    // them back in reverse order, so the two lists must hold the same numbers.
    for (int g : {10, 11, 12})
        gc.LoadAnimGroup(g);
    StepEndLoading(gc);
    return 1;
}

// Creates the player but places none of the cast from slots 49 to 51. The player gets the kind
// name szDace here, unlike in the cinematic-only rooms, because he goes on into the fight.
int M8_S3(GameController& gc)
{
    gc.SetLevelNumber(8, 5);
    gc.LoadInteriorAnimGroups();
    gc.CreateCharacterAt(48, -1, -1, szDace, false);
    StepInterior(gc, "KORVALIS\\DemoData\\Int\\LEVEL8\\GCLUBG3.P2B");
    gc.ResetTime();
    StepCinematic(gc, 91, -1);
    return 1;
}

// Shared by the club fight and the fight by the runway. It sets the mode and nothing else, relying
// on the scene before it for the player and the surroundings.
int FistFight(GameController& gc)
{
    gc.SetFightMissionMode(nullptr, 25);
    return 1;
}

int M8_S3G3_Destroy(GameController& gc)
{
    for (int g : {12, 11, 10})
        gc.DestroyAnimGroup(g);
    FreeSlots(gc, 49, 51);
    gc.DestroyInterior(true);
    gc.CheckMemory();
    return 1;
}

// ---- Row 6: after the fight

int M8_S4a_Load(GameController& gc)
{
    StepStartLoading(gc);
    LoadCast(gc, 49, {118, 162, 132});
    return 1;
}

int M8_S4a(GameController& gc)
{
    RoomCinematic(gc, 6, {{49, -2}, {50, -3}, {51, -4}});
    StepInterior(gc, "KORVALIS\\DemoData\\Int\\LEVEL8\\GCLUBS4A.P2B");
    StepCinematic(gc, 92, -1);
    return 1;
}

// Slot 51 is left to later releases.
int M8_S4a_Destroy(GameController& gc)
{
    gc.CleanupLevel();
    FreeSlots(gc, 49, 50);
    gc.DestroyInterior(true);
    gc.CheckMemory();
    return 1;
}

int M8_S4a_Release(GameController& gc)
{
    gc.CleanupLevel();
    return M8_S4a_Destroy(gc);
}

// ---- Rows 7 and 8: to the hangar at dawn

int M8_G4_Load(GameController& gc)
{
    // Common start of rows 7 and 8. It ends a loading phase that it did not begin itself; both
    // steps name M8_Driving_Load as their driving load piece.
    gc.LoadMDLFile(szPhoneFile, kPhoneSlot, 0, 0);
    gc.SetLevelNumber(8, 7);
    gc.bEnableImpoundLots = true;
    gc.SyncGridPosAt(-206, false);
    gc.CreateCharacterAt(48, -1, -206, szDace, true);
    gc.CreateVehicleAt(0, -166, -206, true);
    // The player and the car must exist before he is seated, and the AI driver is then given that
    // same car, so the player rides along in it.
    gc.PutObjectInCar(-1, -166, 116, false);
    gc.CreateAICarDriver(-5, -166, 5, cdpM8_G4);
    StartAmbientLife(gc);
    gc.EndLoading();
    return 1;
}

int M8_G4(GameController& gc)
{
    gc.SetDriveToMissionMode(DynastyImportsDriveTo, 0, true);
    gc.SetupGeneratedRandMission(-1);
    return 1;
}

// The version without a call on the way: level, time and mission are set in one go. The car is
// given a speed of 0.06985, half of the 0.1397 used in the tail, because play begins at once.
int M8_G4_Drive(GameController& gc)
{
    M8_G4_Load(gc);
    gc.SetTimeOfDay(5, 25, false);
    gc.SetVehicleInitialSpeed(-166, 0.06985f);
    return M8_G4(gc);
}

// The drive piece of row 8. It builds the same level but leaves out the mission, which the step
// runner starts later through M8_G4.
int M8_S4b(GameController& gc)
{
    M8_G4_Load(gc);
    gc.SetTimeOfDay(5, 25, false);
    return 1;
}

// ---- Row 9: at the hangar

int M8_S501_Load(GameController& gc)
{
    StepStartLoading(gc);
    gc.LoadDaceCarMDLFile(nullptr, 0, 2, 0);
    gc.LoadMDLFile(nullptr, 49, 114, 0);
    StepEndLoading(gc);
    return 1;
}

// Takes place outdoors, so the objects are put at placement -215 where the room scenes pass -1.
// The car comes from slot 0 and the second character from slot 49, the two slots the release
// frees.
int M8_S501(GameController& gc)
{
    gc.SetLevelNumber(8, 9);
    gc.SyncGridPosAt(-215, false);
    gc.SetCinematicOnly();
    gc.CreateCharacterAt(48, -1, -215, nullptr, false);
    gc.CreateCharacterAt(49, -2, -215, nullptr, false);
    gc.CreateVehicleAt(0, -166, -215, false);
    StepCinematic(gc, 94, -215);
    return 1;
}

int M8_S501_Destroy(GameController& gc)
{
    gc.CleanupLevel();
    gc.DestroyMDLFile(0, true);
    gc.DestroyMDLFile(49, true);
    gc.CheckMemory();
    return 1;
}

// ---- Row 10: the hangar shoot-out

int M8_S502G5_Load(GameController& gc)
{
    StepStartLoading(gc);
    // The four files fill slots 49 to 52 and the next three fill slots 1 to 3, matching the two
    // ranges in M8_S502G5_Destroy.
    LoadCast(gc, 49, {102, 145, 147, 67});
    LoadCast(gc, 1, {7, 11, 15});
    StepEndLoading(gc);
    return 1;
}

int M8_S502(GameController& gc)
{
    gc.SetLevelNumber(8, 10);
    gc.LoadInteriorAnimGroups();
    gc.CreateCharacterAt(48, -1, -1, szDace, false);
    // Slot and id move in opposite directions: i = 0 gives slot 50 and id -5, i = 2 gives slot 52
    // and id -7. M8_G5 lists the same three ids.
    for (int i = 0; i < 3; i++)
        gc.CreateCharacterAt(50 + i, -5 - i, -1, nullptr, false);
    StepInterior(gc, "KORVALIS\\DemoData\\Int\\LEVEL8\\AHANGG5.P2B");
    gc.ResetTime();
    StepCinematic(gc, 95, -1);
    return 1;
}

int M8_G5(GameController& gc)
{
    // The scene's three extras are removed before the shoot-out mode is set, so they do not stand
    // about during the game.
    for (int id : {-5, -6, -7})
        gc.DestroyObject(id);
    gc.SetShootoutMissionMode(M8_G5_ShootoutParams, 30);
    return 1;
}

int M8_S502G5_Destroy(GameController& gc)
{
    FreeSlots(gc, 49, 52);
    FreeSlots(gc, 1, 3);
    gc.DestroyInterior(true);
    gc.CheckMemory();
    return 1;
}

// ---- Row 11: inside the hangar

int M8_S601_Load(GameController& gc)
{
    StepStartLoading(gc);
    LoadCast(gc, 49, {145, 102});
    return 1;
}

int M8_S601(GameController& gc)
{
    // Four characters, -8 to -11, are made from the one model in slot 50, so two loaded files are
    // enough for a cast of five.
    RoomCinematic(gc, 11, {{49, -5}, {50, -8}, {50, -9}, {50, -10}, {50, -11}});
    StepInterior(gc, "KORVALIS\\DemoData\\Int\\LEVEL8\\HANGS601.P2B");
    StepCinematic(gc, 96, -1);
    return 1;
}

int M8_S601_Destroy(GameController& gc)
{
    gc.CleanupLevel();
    FreeSlots(gc, 49, 50);
    gc.DestroyInterior(true);
    gc.CheckMemory();
    return 1;
}

// ---- Row 12: the jet chase on the airfield.  The jet (-167) and the
// aircraft that follow it come with the airfield's placement data.

int M8_S602G6_Load(GameController& gc)
{
    StepStartLoading(gc);
    gc.LoadMDLFile(nullptr, 1, 15, 0);
    gc.LoadMDLFile(nullptr, 57, 147, 0);
    StepEndLoading(gc);
    return 1;
}

// Sets the jet mode on -167 with a last argument of 1 for the scene. M8_G6 repeats the call with 2
// once the jet has its new id.
int M8_S602(GameController& gc)
{
    gc.SetTimeOfDay(6, 20, false);
    gc.SetLevelNumber(8, 12);
    gc.SyncGridPosAt(-209, false);
    gc.CreateCharacterAt(48, -1, -209, szDace, false);
    gc.CreateCharacterAt(57, -101, -209, nullptr, false);
    gc.CreateVehicleAt(1, -166, -209, false);
    gc.CreateExteriorAt(StepFile("KORVALIS\\DemoData\\Int\\LEVEL8\\MG6.P2B"), -209, 0);
    gc.SetLearJetMissionMode(-167, 2, 1);
    StepCinematic(gc, 97, -209);
    return 1;
}

int M8_G6(GameController& gc)
{
    gc.SetLevelNumber(8, 12);
    gc.DestroyObject(-101);
    // The rename must come before the jet mode is set again, since that call names -107. Character
    // -101 was needed for the scene alone and has been removed by now.
    gc.ReplaceObjectID(-167, -107);
    gc.PutObjectInCar(-1, -166, 116, true);
    gc.SetLearJetMissionMode(-107, 2, 2);
    gc.StartCurrentMission();
    return 1;
}

int M8_S602G6_Destroy(GameController& gc)
{
    gc.CleanupLevel();
    gc.DestroyMDLFile(57, true);
    gc.DestroyMDLFile(1, true);
    // The airfield piece made by CreateExteriorAt is released through DestroyInterior as well, as
    // in the runway step.
    gc.DestroyInterior(true);
    gc.CheckMemory();
    return 1;
}

// ---- Row 13: the fist fight by the runway

int M8_S7G7_Load(GameController& gc)
{
    // The grid is moved to -209 already during loading. M8_S7 does not do it again, though it
    // places the player and the exterior there.
    gc.SyncGridPosAt(-209, false);
    StepStartLoading(gc);
    LoadCast(gc, 49, {113, 147});
    gc.LoadMDLFile(nullptr, 9, 11, 0);
    gc.LoadAnimGroup(11);
    StepEndLoading(gc);
    return 1;
}

int M8_S7(GameController& gc)
{
    gc.SetLevelNumber(8, 13);
    gc.CreateCharacterAt(48, -1, -209, szDace, false);
    gc.CreateExteriorAt(StepFile("KORVALIS\\DemoData\\Int\\LEVEL8\\MG7.P2B"), -209, 0);
    gc.ResetTime();
    StepCinematic(gc, 98, -209);
    return 1;
}

int M8_S7G7_Destroy(GameController& gc)
{
    gc.DestroyAnimGroup(11);
    FreeSlots(gc, 49, 50);
    gc.DestroyMDLFile(9, true);
    gc.DestroyInterior(true);
    gc.CheckMemory();
    return 1;
}

// ---- Rows 14 and 15: the endings

const std::initializer_list<std::pair<int, int>> kEndingCars = {{1, -166}, {2, -167}, {3, -168}, {3, -169}, {3, -170}};

// Common opening of both endings. The level number is a parameter, while the placement -211 is
// fixed and has to match the one the callers pass for their cars.
void Ending(GameController& gc, int level)
{
    gc.SetLevelNumber(8, level);
    gc.SyncGridPosAt(-211, false);
    gc.SetCinematicOnly();
    gc.CreateCharacterAt(48, -1, -211, szDace, false);
}

int M8_S8a_Load(GameController& gc)
{
    StepStartLoading(gc);
    gc.LoadMDLFile(nullptr, 3, 27, 0);
    gc.LoadMDLFile(nullptr, 1, 15, 0);
    gc.LoadMDLFile(nullptr, 2, 37, 0);
    LoadCast(gc, 49, {150, 99, 128, 113, 140, 100});
    StepEndLoading(gc);
    return 1;
}

int M8_S8a(GameController& gc)
{
    Ending(gc, 14);
    // Six characters from consecutive slots: i = 0 gives slot 49 and id -2, i = 5 gives slot 54
    // and id -7.
    for (int i = 0; i < 6; i++)
        gc.CreateCharacterAt(49 + i, -2 - i, -211, nullptr, false);
    Cars(gc, -211, kEndingCars);
    StepCinematic(gc, 99, -211);
    return 1;
}

int M8_S8a_Destroy(GameController& gc)
{
    gc.CleanupLevel();
    FreeSlots(gc, 1, 3);
    FreeSlots(gc, 49, 54);
    gc.CheckMemory();
    return 1;
}

// Fills the same car slots as the other ending, but slot 1 gets file 11 in place of 15. This is
// how the shared car list shows a different car here.
int M8_S8b_Load(GameController& gc)
{
    StepStartLoading(gc);
    gc.LoadMDLFile(nullptr, 1, 11, 0);
    gc.LoadMDLFile(nullptr, 3, 27, 0);
    gc.LoadMDLFile(nullptr, 2, 37, 0);
    StepEndLoading(gc);
    return 1;
}

int M8_S8b(GameController& gc)
{
    Ending(gc, 15);
    Cars(gc, -211, kEndingCars);
    StepCinematic(gc, 100, -211);
    return 1;
}

int M8_S8b_Destroy(GameController& gc)
{
    gc.CleanupLevel();
    FreeSlots(gc, 1, 3);
    gc.CheckMemory();
    return 1;
}

// ---- Row 16: the escape from the helicopter

const char szHelicopterFile[] = "KORVALIS\\DemoData\\Misc\\HELICPTR.P2B";
constexpr int kHelicopterSlot = 128;

int M8_S9G9_Load(GameController& gc)
{
    StepStartLoading(gc);
    // Slots 49 and 50 take these two files, slot 0 the player's car and slots 1 and 2 the other
    // cars; the helicopter has slot 128 to itself.
    LoadCast(gc, 49, {153, 143});
    gc.LoadDaceCarMDLFile(nullptr, 0, 2, 0);
    LoadCast(gc, 1, {32, 25});
    gc.LoadMDLFile(szHelicopterFile, kHelicopterSlot, 0, 0);
    gc.ResetTime();
    return 1;
}

int M8_S9(GameController& gc)
{
    gc.SetTimeOfDay(22, 45, false);
    gc.SetLevelNumber(8, 16);
    gc.SyncGridPosAt(-213, false);
    gc.CreateCharacterAt(48, -1, -213, szDace, false);
    Cars(gc, -213, {{0, -166}, {1, -168}, {2, -169}});
    // The kind is looked up by the name that nameHelicopter registered above, so the two strings
    // must stay equal.
    pobjChopper = gc.CreateObjectAt(kHelicopterSlot, -213,
                                    Name::Find("Helicopter"));
    // The object gets its id by hand, since CreateObjectAt is not given one. This has to happen
    // before the next call, which picks the target by that id.
    if (pobjChopper != nullptr)
        pobjChopper->id = -170;
    gc.SetTargetObject(-170, true);
    gc.SetEscapeMissionMode(M8_G9_EscapeParams, -1, 1);
    StepCinematic(gc, 101, -213);
    return 1;
}

// The escape's generators made the gunners -101 and -102; a gunner
// missing leaves the helicopter to fly without him.
int M8_G9(GameController& gc)
{
    // Cars -168 and -169 belong to the scene and are cleared away before the chase begins.
    gc.DestroyObject(-168);
    gc.DestroyObject(-169);
    gc.PutObjectInCar(-1, -166, 116, false);
    for (int i = 0; i < 2; i++)
        if (Enemy* gunner = AsEnemy(gc.FindById(-101 - i)))
            AttachEnemyToHelicopter(gunner, pobjChopper, i, false);
    gc.SetVehicleInitialSpeed(-166, 0.1397f);
    StartAmbientLife(gc);
    // The target is chosen by id, so after the rename to -107 it has to be set again under the new
    // id.
    gc.ReplaceObjectID(-170, -107);
    gc.SetTargetObject(-107, true);
    gc.SetEscapeMissionMode(M8_G9_EscapeParams, 15, 2);
    return 1;
}

// The helicopter goes with the level: the pointer is not kept past it.
int M8_S9G9_Destroy(GameController& gc)
{
    gc.CleanupLevel();
    pobjChopper = nullptr;
    FreeSlots(gc, 49, 50);
    FreeSlots(gc, 0, 2);
    gc.DestroyMDLFile(kHelicopterSlot, true);
    gc.CheckMemory();
    return 1;
}

}  // namespace

int M8_S1a01_Main(GameController& gc, int iEntryIndex, int)
{
    // The table is built on the first call and then kept. It holds function pointers and settings
    // but no progress, which travels in iEntryIndex alone.
    static const StepPieces s = SceneOnlyPieces(M8_S1a01_Load, M8_S1a01, M8_S1a01_Destroy);
    return SceneOnlyStep(gc, iEntryIndex, s);
}

int M8_S1a02G1_Main(GameController& gc, int iEntryIndex, int)
{
    return TailThenPursuit(gc, iEntryIndex, false);
}

int M8_S1b02G1_Main(GameController& gc, int iEntryIndex, int)
{
    return TailThenPursuit(gc, iEntryIndex, true);
}

int M8_S2_Main(GameController& gc, int iEntryIndex, int)
{
    static const StepPieces s = SceneOnlyPieces(M8_S2_Load, M8_S2, M8_S2_Destroy);
    return SceneOnlyStep(gc, iEntryIndex, s);
}

int M8_S2B_Main(GameController& gc, int iEntryIndex, int)
{
    static const StepPieces s = SceneOnlyPieces(M8_S2_Load, M8_S2B, M8_S2_Destroy);
    return SceneOnlyStep(gc, iEntryIndex, s);
}

int M8_G2_Main(GameController& gc, int iEntryIndex, int iSuccess)
{
    // With no scene there is nothing to load for one: the table holds just the driving pieces and
    // the game.
    static const StepPieces s = {false,   TNUM_M8_G2, TNUM_M8_G2, false,   nullptr,           M8_Driving_Load,
                                 nullptr, nullptr,    M8_G2,      nullptr, M8_Driving_Destroy, 0};
    return GameOnlyStep(gc, iEntryIndex, iSuccess, s);
}

int M8_S3G3_Main(GameController& gc, int iEntryIndex, int iSuccess)
{
    static const StepPieces s = {false,   TNUM_M8_G3, TNUM_M8_G3,      true,   M8_S3G3_Load, nullptr,
                                 M8_S3,   nullptr,    FistFight,       M8_S3G3_Destroy, nullptr, 0};
    return SceneThenGameStep(gc, iEntryIndex, iSuccess, s);
}

int M8_S4a_Main(GameController& gc, int iEntryIndex, int)
{
    static const StepPieces s = SceneOnlyPieces(M8_S4a_Load, M8_S4a, M8_S4a_Release);
    return SceneOnlyStep(gc, iEntryIndex, s);
}

int M8_G4_Main(GameController& gc, int iEntryIndex, int iSuccess)
{
    static const StepPieces s = {false,   TNUM_M8_G4, TNUM_M8_G4,  false,   nullptr,           M8_Driving_Load,
                                 nullptr, nullptr,    M8_G4_Drive, nullptr, M8_Driving_Destroy, 0};
    return GameOnlyStep(gc, iEntryIndex, iSuccess, s);
}

// Back from a side trip the drive does nothing, so the step goes on to its
// game at once rather than wait for a drive that never ends.
int M8_S4bG4_Main(GameController& gc, int iEntryIndex, int iSuccess)
{
    // The 8 in the last field goes with the cinematic drive; the tables in this file for steps
    // without such a drive have 0 there.
    static const StepPieces s = {false,  TNUM_M8_G4, TNUM_M8_G4, false,   nullptr,           M8_Driving_Load,
                                 M8_S4b, nullptr,    M8_G4,      nullptr, M8_Driving_Destroy, 8};
    return CineDriveThenGameStep(gc, iEntryIndex, iSuccess, s);
}

int M8_S501_Main(GameController& gc, int iEntryIndex, int)
{
    static const StepPieces s = SceneOnlyPieces(M8_S501_Load, M8_S501, M8_S501_Destroy);
    return SceneOnlyStep(gc, iEntryIndex, s);
}

int M8_S502G5_Main(GameController& gc, int iEntryIndex, int iSuccess)
{
    static const StepPieces s = {false,    TNUM_M8_G5, TNUM_M8_G5, true,              M8_S502G5_Load, nullptr,
                                 M8_S502, nullptr,    M8_G5,      M8_S502G5_Destroy, nullptr,        0};
    return SceneThenGameStep(gc, iEntryIndex, iSuccess, s);
}

int M8_S601_Main(GameController& gc, int iEntryIndex, int)
{
    static const StepPieces s = SceneOnlyPieces(M8_S601_Load, M8_S601, M8_S601_Destroy);
    return SceneOnlyStep(gc, iEntryIndex, s);
}

int M8_S602G6_Main(GameController& gc, int iEntryIndex, int iSuccess)
{
    static const StepPieces s = {false,   TNUM_M8_G6, TNUM_M8_G6, true,              M8_S602G6_Load, M8_Driving_Load,
                                 M8_S602, nullptr,    M8_G6,      M8_S602G6_Destroy, M8_Driving_Destroy, 0};
    return SceneThenGameStep(gc, iEntryIndex, iSuccess, s);
}

int M8_S7G7_Main(GameController& gc, int iEntryIndex, int iSuccess)
{
    static const StepPieces s = {false, TNUM_M8_G7, TNUM_M8_G7, true,            M8_S7G7_Load, M8_Driving_Load,
                                 M8_S7, nullptr,    FistFight,  M8_S7G7_Destroy, M8_Driving_Destroy, 0};
    return SceneThenGameStep(gc, iEntryIndex, iSuccess, s);
}

int M8_S8a_Main(GameController& gc, int iEntryIndex, int)
{
    static const StepPieces s = SceneOnlyPieces(M8_S8a_Load, M8_S8a, M8_S8a_Destroy);
    return SceneOnlyStep(gc, iEntryIndex, s);
}

int M8_S8b_Main(GameController& gc, int iEntryIndex, int)
{
    static const StepPieces s = SceneOnlyPieces(M8_S8b_Load, M8_S8b, M8_S8b_Destroy);
    return SceneOnlyStep(gc, iEntryIndex, s);
}

int M8_S9G9_Main(GameController& gc, int iEntryIndex, int iSuccess)
{
    static const StepPieces s = {false, TNUM_M8_G9, TNUM_M8_G9, true,             M8_S9G9_Load, M8_Driving_Load,
                                 M8_S9, nullptr,    M8_G9,      M8_S9G9_Destroy, M8_Driving_Destroy, 0};
    return SceneThenGameStep(gc, iEntryIndex, iSuccess, s);
}
