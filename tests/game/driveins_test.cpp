// The gas station, the impound lot and the 24/7 spots with the player, his
// car and the game controller's stand-ins.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "game/explode_support.h"
#include "game/hud_support.h"

#include "ZevEngine2/Collision.h"
#include "ZevEngine2/Utilities.h"
#include "ZevEngine2/PS2/Model.h"
#include "game/Camera.h"
#include "game/CityDriveIns.h"
#include "game/CityObjects.h"
#include "game/controller_support.h"
#include "game/GameFlow.h"
#include "game/GameModes.h"
#include "game/HUD.h"
#include "game/Player.h"
#include "game/Vehicle.h"

using namespace explodetest;

namespace {

// Tests that need two models loaded at once put the second in kSlot + 1.
constexpr int kSlot = 252;
const VectorPos kPump(0.0f, 0.0f, 3.0f), kExit(0.0f, 0.0f, 6.0f);

// A place of node kind `kind`: its root (model 0) with the pump mark
// (0x8000) and the trigger mark (0x8001) unless left out.
tools::P2BFile PlaceModel(u16 kind, bool pump = true, bool trigger = true)
{
    tools::P2BFile f;
    f.models = {BareModel(1.0f)};
    // The root goes in first because both marks name node 0 as their parent. The marks carry no
    // geometry: they only give the place a pump position at z = 3 and a trigger position at z = 6.
    f.AddNode(-1, tools::MakeNode(0, VectorPos(0, 0, 0), VectorXYZ(0, 0, 0), kind));
    if (pump)
        f.AddNode(0, tools::MakeNode(MDL_NOGEOM, kPump, VectorXYZ(0, 0, 0), 0x8000));
    if (trigger)
        f.AddNode(0, tools::MakeNode(MDL_NOGEOM, kExit, VectorXYZ(0, 0, 0), 0x8001));
    return f;
}

// The marker model of slot 144.
tools::P2BFile MarkerModel()
{
    tools::P2BFile f;
    f.models = {BareModel(0.2f)};
    // Nine nodes without a parent, all drawing model 0.
    for (int i = 0; i < 9; i++)
        f.AddNode(-1, tools::MakeNode(0));
    return f;
}

// The last side trip heard and the number heard; SetUp resets only the count, so g_trip means
// something only once g_trips has risen.
GameSubModeTargetMsg g_trip;
int g_trips = 0;
// Takes the game controller's place as message handler while a test runs. It counts side trips and
// ignores every other message, so no game mode is really entered.
intptr_t RecordTrip(Object*, OBJMESSAGE msg, void* data)
{
    const SpecialMessage* sm = static_cast<SpecialMessage*>(data);
    if (msg == OM_SPECIAL && sm->submsg == SMSG_GC_SIDE_TRIP) {
        // The message object is really a GameSubModeTargetMsg. It is copied whole so that a test
        // can read it after the sender has returned.
        std::memcpy(&g_trip, sm->obj, sizeof g_trip);
        g_trips++;
    }
    return 0;
}

// Runs each test with one car and the player attached to it. Neither is added to the world, so a
// test can call world.Clear() between cases to drop its places and go on with the same car.
class DriveIns : public ::testing::Test
{
protected:
    void SetUp() override
    {
        world.Clear();
        world.playbackSpeed = 1.0f;
        // A fixed seed makes any use of rand() repeat from run to run.
        srand(7);
        gametest::Controller()->messagehandler = RecordTrip;
        g_pgcTest->stats.nPoints = 0;
        g_pgcTest->bEnableImpoundLots = true;
        noMap.emplace(g_pgcTest->pmd, nullptr);
        g_trips = 0;
        SetCurrentCam(nullptr);
        car = new Vehicle;
        car->collision = ball.Chain();
        player = new Dace;
        car->Attach(player);
        dace = player;
    }
    void TearDown() override
    {
        // The places go first, while the car and player they may refer to still exist. The player
        // is then detached so that he and the car are deleted separately, and the controller gets
        // its own handler back for later tests.
        world.Clear();
        dace = nullptr;
        player->Detach();
        player->Delete();
        car->Delete();
        g_pgcTest->bEnableImpoundLots = false;
        g_pgcTest->messagehandler = GameController::staticmh;
        noMap.reset();
        SetCurrentCam(nullptr);
    }

    // A real place of the model, made through its handler.
    static DriveIn* Place(MDLFILE* mf)
    {
        // This object only carries the model to the handler lookup. The handler found then creates
        // the real place, returning its address as an integer, and the node hierarchy is built on
        // it before it joins the world.
        Object t;
        t.mdlfile = mf;
        OBJMESSAGEHANDLER h = GetGridMessageHandler(&t);
        EXPECT_NE(h, nullptr);
        Object* o = reinterpret_cast<Object*>(intptr_t(h(nullptr, OM_CREATE, nullptr)));
        mf->GetHierarchyTo(o, 0, GH_ANIMATE);
        o->mat = Matrix(true);
        world.AddObject(o, nullptr);
        return static_cast<DriveIn*>(o);
    }

    // The car at the trigger box, facing along dir, touching it.
    void Enter(DriveIn* place, VectorDir dir = VectorDir(0, 0, 1), Object* who = nullptr)
    {
        // Without a mover given, the car enters. The collision record is filled in by hand and
        // sent straight to the place, so the place reacts inside this call and no world update is
        // needed.
        Object* mover = who != nullptr ? who : car;
        // Only the heading of dir matters, not its length: (0, 0, 1) gives a turn of 0 and (1, 0,
        // 0) a quarter turn.
        mover->mat = RotY(std::atan2(dir[0], dir[2]));
        mover->mat.SetTrans(place->Trigger()->GetWorldPos());
        Object* box = place->Trigger();
        CollisionRecord cr(place, mover);
        cr.Set(box->collision, ball.Chain(), box, mover);
        cr.SaveMatrix(box->GetWorldMatrix(), mover->GetWorldMatrix());
        place->SendMessage(OM_COLLISION, &cr);
    }

    static void Ticks(int n)
    {
        for (int i = 0; i < n; i++)
            world.Update();
    }
    static bool HasMarker(Object* place) { return place->FindSubObject(DRIVEIN_MARKER_ID) != nullptr; }

    // The one shape shared by the car and by every record Enter builds. As a member it outlives
    // the car, which TearDown deletes.
    CollSphereEnd ball{MakeCollisionID(1, 1), Sphere(VectorPos(0, 0, 0), 0.5f)};
    Vehicle* car = nullptr;
    std::optional<gametest::Lend<MapDisplay>> noMap;   // no map display unless a test lends one
    Dace* player = nullptr;
    // Keeps the marker model loaded for the whole test, since places put up and take down their
    // marker as they change mode.
    SlotFile markers{MARKER_MODEL_SLOT, MarkerModel()};
};

using hudtest::TextHud;

}  // namespace

TEST_F(DriveIns, TheStationRepairsForPointsAndReleasesTheCarAtItsExitMark)
{
    TextHud texts;
    SlotFile file(kSlot, PlaceModel(258));
    DriveIn* station = Place(file.mf());
    EXPECT_EQ(station->id, 258);
    ASSERT_NE(station->Trigger(), nullptr);
    EXPECT_TRUE(HasMarker(station));
    const Camera* before = GetCurrentCam();

    // 10 points, 30 units of damage: 20 strength for 10 points.
    g_pgcTest->stats.nPoints = 10;
    car->strength = 70.0f;
    Enter(station);
    EXPECT_EQ(station->mode, 1);
    EXPECT_EQ(car->mode, 2);
    EXPECT_TRUE(car->flags & OBJF_NOCOLLISION);
    EXPECT_FALSE(HasMarker(station));
    EXPECT_NE(GetCurrentCam(), before);
    // Both waits share this counter, so a station that never leaves its mode ends in a failed
    // assertion instead of an endless loop.
    int ticks = 0;
    while (station->mode == 1 && ticks++ < 2000)
        Ticks(1);
    ASSERT_EQ(station->mode, 2);
    // Mode 2 begins with the car at the pump mark; the repair, its price and its text come during
    // the ticks that follow.
    EXPECT_NEAR(car->mat.w[2], kPump[2], 0.0390625f);
    Ticks(120);
    EXPECT_EQ(car->strength, 90.0f);
    EXPECT_EQ(car->rgpartstrength[0], 22.5f);   // rebuilt whole: a quarter each
    EXPECT_EQ(g_pgcTest->stats.nPoints, 0u);   // the 10 points paid
    EXPECT_EQ(texts.TakeText(), "VEHICLE REPAIRED!");
    while (station->mode == 2 && ticks++ < 4000)
        Ticks(1);
    ASSERT_EQ(station->mode, 3);
    EXPECT_EQ(car->mode, 0);
    EXPECT_FALSE(car->flags & OBJF_NOCOLLISION);
    EXPECT_EQ(car->fEngine, 0.01f);
    EXPECT_EQ(GetCurrentCam(), before);
    // It re-arms once the player is 3.125 away from the trigger.
    Ticks(1260);
    // The car has not moved since its release, so waiting alone does not re-arm the station.
    // Moving it 3.2 away, just past the limit, does.
    EXPECT_EQ(station->mode, 3);
    car->mat.SetTrans(station->Trigger()->GetWorldPos() + VectorDir(3.2f, 0.0f, 0.0f));
    Ticks(60);
    EXPECT_EQ(station->mode, 0);
    EXPECT_TRUE(HasMarker(station));
}

TEST_F(DriveIns, RepairAmountsPointsAndRefusals)
{
    TextHud texts;
    SlotFile file(kSlot, PlaceModel(258));
    GasStation* station = static_cast<GasStation*>(Place(file.mf()));
    g_pgcTest->stats.nPoints = 10;
    car->strength = 93.0f;
    // The amount is capped by the damage as well as by the points: 10 points would buy 20
    // strength, but only 100 - 93 = 7 is missing. At 2 strength a point that costs 3.5, and the
    // half point is not charged.
    EXPECT_EQ(station->ComputeRepairAmount(car), 7.0f);
    Enter(station);
    Ticks(400);
    EXPECT_EQ(car->strength, 100.0f);
    EXPECT_EQ(g_pgcTest->stats.nPoints, 7u);   // 3 of the 10 points paid
    world.Clear();

    // Undamaged and without points: through with nothing taken.
    g_pgcTest->stats.nPoints = 0;
    station = static_cast<GasStation*>(Place(file.mf()));
    Enter(station);
    // Having no points is no reason to refuse an undamaged car: it is taken in and passes through
    // to mode 3.
    EXPECT_EQ(station->mode, 1);
    Ticks(600);
    EXPECT_EQ(station->mode, 3);
    EXPECT_EQ(g_pgcTest->stats.nPoints, 0u);
    world.Clear();

    // At right angles: ignored.
    station = static_cast<GasStation*>(Place(file.mf()));
    // A refused heading leaves the station in mode 0, so the same station can be tried again with
    // the next one.
    Enter(station, VectorDir(1, 0, 0));
    EXPECT_EQ(station->mode, 0);
    Enter(station, VectorDir(0.62f, 0, 0.78f));   // |cos| 0.78
    EXPECT_EQ(station->mode, 0);
    world.Clear();
    texts.TakeText();   // the repair's

    // Damaged without points: refused, re-armed only beyond 3.125.
    car->strength = 50.0f;
    // Starts the car from a known mode, so that the check below shows the refusal never took hold
    // of it.
    car->mode = 0;
    station = static_cast<GasStation*>(Place(file.mf()));
    Enter(station);
    // The refusal skips modes 1 and 2 and happens within the collision message, before any tick.
    EXPECT_EQ(station->mode, 3);
    EXPECT_EQ(car->mode, 0);
    EXPECT_EQ(texts.TakeText(), "POINTS REQUIRED TO REPAIR!");
    EXPECT_FALSE(HasMarker(station));
    Ticks(300);
    EXPECT_EQ(station->mode, 3);
    car->mat.SetTrans(station->Trigger()->GetWorldPos() + VectorDir(0.0f, 0.0f, -3.2f));
    Ticks(60);
    EXPECT_EQ(station->mode, 0);
}

TEST_F(DriveIns, AStationWithoutItsMarksTakesNoCar)
{
    // This model has the trigger mark but no pump mark, so the station can be touched but has
    // nowhere to bring the car.
    SlotFile file(kSlot, PlaceModel(258, false, true));
    DriveIn* station = Place(file.mf());
    Enter(station);
    EXPECT_EQ(station->mode, 0);
    EXPECT_EQ(car->mode, 0);
    // The first model is still loaded in kSlot, so the lot uses the next slot.
    SlotFile lot(kSlot + 1, PlaceModel(269, false, false));
    DriveIn* l = Place(lot.mf());
    EXPECT_FALSE(HasMarker(l));   // the box hangs on the lot itself
    Enter(l);
    EXPECT_EQ(l->mode, 0);
    EXPECT_EQ(g_trips, 0);
}

TEST_F(DriveIns, TheImpoundLotSendsItsSideTripByCarOrOnFootFromTheFront)
{
    // RecordTrip copies the message as raw bytes, so its field offsets are pinned here.
    static_assert(offsetof(GameSubModeTargetMsg, i16SubLevelNumberTrigger) == 80);
    static_assert(offsetof(GameSubModeTargetMsg, i8VehTypeId) == 82);
    static_assert(offsetof(GameSubModeTargetMsg, i16TableIndex) == 84);
    SlotFile file(kSlot, PlaceModel(269));
    DriveIn* lot = Place(file.mf());
    // Moved off the origin so that the target position checked below can only have come from the
    // lot itself.
    lot->mat.SetTrans(VectorPos(10.0f, 0.0f, 0.0f));
    EXPECT_EQ(lot->id, 269);
    Enter(lot);
    EXPECT_EQ(lot->mode, 1);
    Ticks(1000);
    // Exactly one trip after 1000 ticks: the lot does not send it again while the car stays there.
    ASSERT_EQ(g_trips, 1);
    EXPECT_EQ(lot->mode, 2);
    EXPECT_EQ(g_trip.i16SubLevelNumberTrigger, 13);
    EXPECT_EQ(g_trip.i8VehTypeId, -1);
    EXPECT_EQ(g_trip.i16TableIndex, 0);
    EXPECT_EQ(g_trip.vpTargetPos[0], 10.0f);
    // Back from the mark along -z, facing out.
    EXPECT_FLOAT_EQ(g_trip.vpSrceChar[2], kExit[2] - 0.3125f);
    // The car drove in along +z, so it is handed back turned round. Its character position is 6 -
    // 0.3125 = 5.6875 in z.
    EXPECT_EQ(g_trip.vdSrceVehDir[2], -1.0f);
    world.Clear();

    // On foot: from behind nothing; from the front the trip.
    player->Detach();
    player->id = -1;
    lot = Place(file.mf());
    Enter(lot, VectorDir(0, 0, -1), player);
    EXPECT_EQ(g_trips, 1);
    // On foot the trip is sent from within the collision message, with no drive first, so no ticks
    // are needed before the count is checked.
    Enter(lot, VectorDir(0, 0, 1), player);
    EXPECT_EQ(g_trips, 2);
    EXPECT_EQ(lot->mode, 2);

    // Closed while the lots are disabled.
    g_pgcTest->bEnableImpoundLots = false;
    Object t;
    t.mdlfile = file.mf();
    EXPECT_EQ(GetGridMessageHandler(&t), nullptr);
}

TEST_F(DriveIns, SpotsPutUpTheirMarkerOnceThePlayerIsAway)
{
    SlotFile dojoFile(kSlot, PlaceModel(268, true, false));
    SlotFile raceFile(kSlot + 1, PlaceModel(266, true, false));
    player->Detach();
    Object* dojo = Place(dojoFile.mf());
    Object* race = Place(raceFile.mf());
    EXPECT_EQ(dojo->id, 268);
    // Both places stand at the origin, so this one mark serves to measure the player's distance
    // from either spot.
    const VectorPos mark = dojo->GetWorldPos() + kPump;
    // 2.1 away (4.41 < 4.6875): the dojo waits; 3.0 (9 < 9.375): the race too.
    player->mat = TransMatrix(mark + VectorDir(2.1f, 0.0f, 0.0f));
    Ticks(300);
    // Counts the targets in the world by their message handler, whichever spot put them up.
    auto markers = [] {
        int n = 0;
        for (ObjectIterator it = world.objectlist.Begin(); !it.IsEOList(); ++it)
            n += it->messagehandler == GameModeTarget::staticmh ? 1 : 0;
        return n;
    };
    EXPECT_EQ(markers(), 0);
    // 3.0 squared is 9, past the dojo's 4.6875 but short of the race's 9.375, so one marker
    // appears. At 3.1 the square is 9.61 and the second follows.
    player->mat = TransMatrix(mark + VectorDir(3.0f, 0.0f, 0.0f));
    Ticks(38);
    ASSERT_EQ(markers(), 1);
    const GameModeTarget* t = static_cast<GameModeTarget*>(static_cast<Spot247*>(dojo)->rcoTarget.p);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->i16Flags, 0x3B);
    EXPECT_EQ(t->i16SubLevelNumberTrigger, 13);
    EXPECT_EQ(t->i16TableIndex, 1);
    EXPECT_EQ(t->bForceOntoObject, 0);
    player->mat = TransMatrix(mark + VectorDir(3.1f, 0.0f, 0.0f));
    Ticks(38);
    ASSERT_EQ(markers(), 2);
    const GameModeTarget* r = static_cast<GameModeTarget*>(static_cast<Spot247*>(race)->rcoTarget.p);
    EXPECT_EQ(r->i16TableIndex, 3);
    EXPECT_EQ(r->bForceOntoObject, 1);
    // The spot's marker goes with it.
    dojo->Delete();
    // No world update runs between the two lines, so the target is marked dead by the spot's
    // deletion itself.
    EXPECT_TRUE(t->IsDead());
}

TEST_F(DriveIns, AMapTargetAtTheSpotSilencesItForGood)
{
    MapDisplay md{};
    // Replaces the fixture's null map display for this test. The loan ends with the test body,
    // before TearDown resets noMap, so the two unwind in reverse order.
    gametest::Lend<MapDisplay> lent(g_pgcTest->pmd, &md);
    SlotFile file(kSlot, PlaceModel(268, true, false));
    player->Detach();
    // Far from the mark, so the player's distance cannot be what holds a marker back.
    player->mat = TransMatrix(VectorPos(50.0f, 0.0f, 50.0f));
    // An unused other target at the spot is passed over.
    md.flags = 0x10;
    md.rvOtherStaticTarget[0] = Vector(0.0f, 0.0f, 3.0f, 0.0f);
    Object* a = Place(file.mf());
    Ticks(20);
    EXPECT_NE(static_cast<Spot247*>(a)->rcoTarget.p, nullptr);
    // The static target 4 units across from the mark.
    md.flags = 1;
    // The mark is at (0, 0, 3), so the target is 4 away on the ground. The height of -9 must not
    // count, or the distance would be nearly 10.
    md.vpStaticTarget = VectorPos(4.0f, -9.0f, 3.0f);
    Object* b = Place(file.mf());
    Ticks(200);
    EXPECT_EQ(static_cast<Spot247*>(b)->rcoTarget.p, nullptr);
    // The spot gives up its id of 268 as well, and 200 ticks with the player far away bring no
    // marker.
    EXPECT_EQ(b->id, 0);
}

TEST_F(DriveIns, KindsOfTheSpotsAndLotsGetTheirHandlersOnlyWhileEnabled)
{
    // Indexed by kind - 266, so 269 and 270 share the impound lot's handler.
    const OBJMESSAGEHANDLER want[5] = {Race247_mh, FRange247_mh, Dojo247_mh, ImpoundLot_mh, ImpoundLot_mh};
    for (u16 kind = 266; kind <= 270; kind++) {
        SlotFile plain(kSlot, PlaceModel(kind));
        tools::P2BFile withRecord = PlaceModel(kind);
        // The extra 0xF000 node makes the difference when the places are disabled: a model with it
        // falls back to the damageable handler, while the plain one gets none.
        withRecord.AddNode(0, tools::MakeNode(0xF000));
        SlotFile explosive(kSlot + 1, withRecord);
        Object a, b;
        a.mdlfile = plain.mf();
        b.mdlfile = explosive.mf();
        g_pgcTest->bEnableImpoundLots = true;
        EXPECT_EQ(GetGridMessageHandler(&a), want[kind - 266]) << kind;
        g_pgcTest->bEnableImpoundLots = false;
        EXPECT_EQ(GetGridMessageHandler(&a), nullptr) << kind;
        EXPECT_EQ(GetGridMessageHandler(&b), ExteriorDamageable::_mh) << kind;
    }
    // The loop left the lots disabled, so this also shows that the gas station does not depend on
    // that switch.
    SlotFile station(kSlot, PlaceModel(258));
    Object s;
    s.mdlfile = station.mf();
    EXPECT_EQ(GetGridMessageHandler(&s), GasStation_mh);
}
