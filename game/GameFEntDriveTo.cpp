// The drive-to mode: the glowing marker at the destination (also the door of
// a side activity), the controller with its clock, the player brought back
// to his feet after a fall, and the ambulance siren meanwhile.
#include "game/GameFEnt.h"

#include <cmath>

#include "ZevEngine2/EntTypes.h"
#include "ZevEngine2/Utilities.h"
#include "ZevEngine2/PS2/Model.h"
#include "ZevEngine2/PS2/Sound.h"
#include "game/Bystander.h"
#include "game/Camera.h"
#include "game/GameAudio.h"
#include "game/GameFlow.h"
#include "game/HUD.h"
#include "game/LevelEntity.h"
#include "game/MAIN.h"
#include "game/Player.h"
#include "game/QuadTree.h"
#include "game/Road.h"
#include "game/Vehicle.h"
#include "game/fbfx.h"
#include "game/userintf.h"

namespace {

constexpr u32 kCheckTime = 3840;     // 15 frames
constexpr u32 kDeathStep = 15360;    // 60 frames
constexpr int kMarkerSlot = 144;
// Measured on the ground plane by FlatDistance. Coming nearer than this ends mode 1 in
// GameModeTarget::Timer, and going farther than this ends mode 3. It is eight times kStepOnDist,
// so a player who was refused at the door has to walk well away before the marker can refuse him
// again.
constexpr float kArriveDist = 3.125f;
constexpr float kStepOnDist = 0.390625f;

// The step number travels inside the timer's data pointer and DriveToMissionController::mh casts
// it back to an int. It is a small number, not an address, and must not be followed.
void* TimerData(int d) { return reinterpret_cast<void*>(intptr_t(d)); }
// One frame is 256 time units. The cut to a whole number comes after the scaling, so fractions of
// a frame survive: 7.5 frames become 1920 units.
AnimTime Frames(float f) { return AnimTime(u32(f * 256.0f)); }

Name nameDriveTo("DriveToMissionController", &DriveToMissionController::staticmh);

// Height is left out, so a marker hanging above the ground, or a player on a slope below it, is
// still measured by ground distance alone.
float FlatDistance(VectorPos a, VectorPos b)
{
    const float dx = a[0] - b[0], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dz * dz);
}

// Up is negative y in this world, hence the subtraction: a point at y = 2 raised by 0.625 ends at
// 1.375.
VectorPos Raised(VectorPos p, float by)
{
    return VectorPos(p[0], p[1] - by, p[2]);
}

// The position on the ground below (or just above) p.
VectorPos OnGround(VectorPos p)
{
    // The probe lends its GroundHeight and is not put in the world. The search starts 0.625 above
    // p, so a p that has sunk slightly into the ground still finds the surface; x and z are kept
    // as they were.
    Object probe;
    const float y = probe.GroundHeight(Raised(p, 0.625f), nullptr);
    return VectorPos(p[0], y, p[2]);
}

VectorDir Unit(VectorDir d)
{
    // A vector of zero length is handed back as it is, which avoids dividing by zero; callers then
    // hold a zero direction, not a unit one.
    const float l = Length(d);
    return l > 0.0f ? d * (1.0f / l) : d;
}

VectorDir Flat(VectorDir d)
{
    return VectorDir(d[0], 0.0f, d[2]);
}

}  // namespace

// ---------------------------------------------------------------------------
// The marker

int CheckModeTarget(Object*)
{
    // Answers 1 for any object, so as the callback of the CheckRayCity calls it narrows nothing:
    // the ray and the 0xFF00 mask alone decide what is hit.
    return 1;
}

// On OM_CREATE there is no marker yet, so o must not be used as one. CreateDriveToModeTargetObj
// goes round this path: it makes the marker with new and sets this handler itself.
intptr_t GameModeTarget::staticmh(Object* o, OBJMESSAGE msg, void* data)
{
    if (msg == OM_CREATE)
        return NewEntityReply<GameModeTarget>();
    return static_cast<GameModeTarget*>(o)->mh(msg, data);
}

int GameModeTarget::mh(OBJMESSAGE msg, void*)
{
    switch (msg) {
    case OM_TIMER:
        return Timer();
    case OM_DIE:
        // The object is gone after this line, so nothing may touch a member before the return.
        delete this;
        return -1;
    default:
        return 0;
    }
}

Object* GameModeTarget::RemoveAndDoTargetEffectOnChild()
{
    return child != nullptr ? DoTargetEffectOnObject(child) : nullptr;
}

// The exit spots: where the player and his car come back out.  False while
// the city around the marker is not there yet.
bool GameModeTarget::FindExitSpots()
{
    // Works from the nearest road if there is one, and otherwise (or when bForceOntoObject is set)
    // from a building's door node. It fills the car's and the player's spots and directions, may
    // move the marker itself, and sets mode to 1 as its last act. Timer calls it while mode is 0,
    // so a false answer simply means another try at the next tick.
    VectorPos p = GetWorldPos();
    if (!world.CompleteAt(p))
        return false;
    RoadSeg* rs = bForceOntoObject ? nullptr : FindRoadSeg(p);
    Object* building = nullptr;
    Matrix door;
    bool haveDoor = false;
    if (rs == nullptr) {
        building = world.quadtree != nullptr ? world.FindClosestCityObject(p, 0.3125f) : nullptr;
        // The closest object found is checked again by ground distance, so a building whose origin
        // lies more than 0.3125 away is not taken for the marker's own.
        if (building != nullptr && FlatDistance(building->GetWorldPos(), p) > 0.3125f)
            building = nullptr;
        NODE* dn = building != nullptr ? building->FindNodeById(0x8000) : nullptr;
        // A two-stage marker needs vpSrceChar for its second stage, so without a door it stays in
        // mode 0 and keeps trying. A single-stage marker goes on to mode 1 with the exit spots
        // left unfilled.
        if (dn == nullptr) {
            if (i16Flags & GMTF_TWOSTAGE)
                return false;
            mode = 1;
            return true;
        }
        door = dn->GetMatrix() * building->GetWorldMatrix();
        haveDoor = true;
        // The door's z axis points into the building, so stepping back along it gives a point
        // outside, from which the road in front is looked up.
        const VectorPos front = door.GetTrans() - VectorDir(door.z[0], door.z[1], door.z[2]) * 0.9375f;
        rs = FindRoadSeg(front);
        if (rs != nullptr && rs->type != nullptr) {
            VectorDir dir;
            const VectorXYZ sp = rs->bezier.CalcParams(door.GetTrans(), dir);
            const RoadType& t = *rs->type;
            // The sign of sp[0] tells the side of the road. The spot is pulled 0.546875 in from
            // that side's junction column: a right column at 3.0 gives 2.453125, a left one at
            // -3.0 gives -2.453125.
            const float kerb =
                sp[0] < 0.0f ? t.vXSect[t.iJuncLeft][0] + 0.546875f : t.vXSect[t.iJunc][0] - 0.546875f;
            // The offset curve is evaluated at the parameter of the door's own projection, so the
            // marker lands on the road level with the door.
            const Vector at = RoadSegOffset(rs->bezier, kerb).Evaluate(sp[2]);
            p = VectorPos(at[0], at[1], at[2]);
            mat.SetTrans(p);
        } else {
            rs = nullptr;
        }
    }

    VectorDir n;
    VectorPos a, b;
    if (rs != nullptr) {
        VectorDir dir;
        const VectorXYZ sp = rs->bezier.CalcParams(p, dir);
        // The projection of p can fall beyond either end of the segment; the clamp keeps the
        // normal and the tangent on the curve.
        const float t = std::clamp(sp[2], 0.0f, 1.0f);
        // After the sign change n points from the road towards the side p lies on, where the
        // buildings are. The directions and offsets below all depend on this: -n is the way a
        // player faces when he comes out.
        n = rs->bezier.EvaluateNormal(t);
        if (sp[0] < 0.0f)
            n = -n;
        vpSrceVeh = OnGround(p);
        vdSrceVehDir = Unit(Flat(rs->bezier.EvaluateTangent(t)));
    } else {
        // A door with no road before it.
        n = VectorDir(door.z[0], door.z[1], door.z[2]);
        p = Raised(door.GetTrans() - n * 1.25f, 0.625f);
        mat.SetTrans(p);
        vpSrceVeh = OnGround(p);
        // The cross product with the vertical gives a level direction along the front of the
        // building, so the car stands across the door rather than facing it: n = (0, 0, 1) gives
        // (-1, 0, 0).
        vdSrceVehDir = Unit(VectorDir(VectorXYZ(n) ^ VectorXYZ(0.0f, 1.0f, 0.0f)));
    }
    vdSrceCharDir = Unit(-n);
    const VectorPos c = Raised(p, 0.625f);
    a = c - n * 0.625f;
    b = c + n * 3.125f;
    // The ray below reaches 3.125 towards the buildings, possibly into a part of the city that is
    // not complete. Casting it then could miss a door that appears later, so the search is put off
    // with mode still 0.
    if (!world.CompleteAt(b))
        return false;
    if (building == nullptr) {
        VectorPos hit;
        VectorDir hitn;
        // The road route has not looked at any building yet. The ray runs from 0.625 on the near
        // side of the raised point to 3.125 beyond it, and a hit counts as an entrance if the
        // object has the door node.
        building = world.quadtree != nullptr ? world.CheckRayCity(a, b, &hit, &hitn, 0xFF00, CheckModeTarget) : nullptr;
        NODE* dn = building != nullptr ? building->FindNodeById(0x8000) : nullptr;
        if (dn != nullptr) {
            door = dn->GetMatrix() * building->GetWorldMatrix();
            haveDoor = true;
        }
    }
    if (haveDoor) {
        mat.x = door.x;
        mat.y = door.y;
        // The marker is turned to the street: z along n, x along the car's direction, and y as the
        // door has it.
        const VectorDir z = Unit(n);
        mat.z = Vector(z[0], z[1], z[2], 0.0f);
        const VectorDir x = vdSrceVehDir;
        mat.x = Vector(x[0], x[1], x[2], 0.0f);
        // With a door the player comes out 0.3125 in front of it, on the street side. Without one
        // he is put 0.78125 from the car, on the building side. Either way OnGround then settles
        // his height.
        vpSrceChar = door.GetTrans() + vdSrceCharDir * 0.3125f;
    } else {
        vpSrceChar = vpSrceVeh + n * 0.78125f;
    }
    vpSrceChar = OnGround(vpSrceChar);
    mode = 1;
    return true;
}

void GameModeTarget::Enter(Object* player)
{
    GameController* gc = g_pgcTest;
    if (i16Flags & GMTF_SIDETRIP) {
        // The message lives on this stack frame and its address is passed disguised as an Object
        // pointer, so the receiver has to take what it needs before SendSpecial returns.
        GameSubModeTargetMsg t{};
        t.vpSrceChar = vpSrceChar;
        t.vdSrceCharDir = vdSrceCharDir;
        t.vpSrceVeh = vpSrceVeh;
        t.vdSrceVehDir = vdSrceVehDir;
        t.vpTargetPos = GetWorldPos();
        t.i16SubLevelNumberTrigger = i16SubLevelNumberTrigger;
        // Only the player has a car saved for the trip's return.
        const bool isdace = player != nullptr && player == dace;
        // -1 as the vehicle type tells the receiver that no car was saved; a tint of 0 goes with
        // it.
        t.i8VehTypeId = isdace ? dace->i8SaveVehID : s8(-1);
        t.i8VehTintSet = isdace ? dace->i8SaveVehTint : s8(0);
        t.i16TableIndex = i16TableIndex;
        SendSpecial(gc, SMSG_GC_SIDE_TRIP, reinterpret_cast<Object*>(&t));
        return;
    }
    if (dace != nullptr)
        dace->target = this;
    // With a mission running, the win goes through it: DriveToMissionController answers
    // SMSG_MODE_FINISHED with FinishMission, which reports the win to its own event object.
    // Without a mission the game controller is told directly.
    if (gc != nullptr && gc->pMission != nullptr)
        SendSpecial(gc->pMission, SMSG_MODE_FINISHED, gc->pMission);
    else
        SendSpecial(gc, SMSG_GC_SUBGAME_WON);
}

int GameModeTarget::Timer()
{
    // The marker's states: 0, exit spots not yet known; 1, waiting for the player to arrive; 2,
    // waiting for him to step on the marker on foot; 3, entry refused until he walks away. A
    // single-stage marker enters from 1, a two-stage one from 2.
    Object* player = PlayerObject();
    bool again = true;
    bool extraCheck = false;
    if (mode == 0) {
        FindExitSpots();
    } else if (player != nullptr) {
        const float d = FlatDistance(GetWorldPos(), player->GetWorldPos());
        const bool onFoot = player->parent == nullptr;
        if (mode == 1 && (d < kArriveDist || (i16Flags & GMTF_ANYDIST))) {
            // With GMTF_ANYDIST the marker counts as reached wherever the player is, so its look
            // is simply deleted instead of being sent off with the growing effect.
            if (i16Flags & GMTF_ANYDIST) {
                if (child != nullptr)
                    child->Delete();
            } else {
                RemoveAndDoTargetEffectOnChild();
            }
            if (i16Flags & GMTF_TWOSTAGE) {
                // The first look has just been given up, so a fresh one is taken from the same
                // model file. The identity matrix puts it exactly at the marker, which then moves
                // to just above the player's exit spot.
                MDLFILE* mf = g_GlobalMFI.GetMF(kMarkerSlot, false);
                if (mf != nullptr && mf->HasData())
                    if (Object* look = mf->GetHierarchy((i16Flags & GMTF_LOOK8) ? 8 : 10, 0x70, GH_ANIMATE)) {
                        look->mat = Matrix(true);
                        Attach(look);
                    }
                mode = 2;
                mat.SetTrans(Raised(vpSrceChar, 0.3125f));
            }
            if (!(i16Flags & GMTF_SIDETRIP) && g_pgcTest != nullptr && g_pgcTest->pMission != nullptr)
                SendSpecial(g_pgcTest->pMission, SMSG_EV_TARGET_REACHED, nullptr, int(id));
            // A one-stage marker is finished on arrival: it enters and lets its timer lapse, so
            // Enter cannot run twice.
            if (!(i16Flags & GMTF_TWOSTAGE)) {
                Enter(player);
                again = false;
            }
        } else if (mode == 2 && onFoot && d < kStepOnDist) {
            bool refused = false;
            if (i16Flags & GMTF_SHIELD) {
                GameController* gc = g_pgcTest;
                // Entry costs 100 points, taken further down. With 99 he is refused; with exactly
                // 100 he gets in and is left with 0. No controller means no points, and so a
                // refusal.
                if (gc == nullptr || gc->stats.nPoints < 100) {
                    refused = true;
                    // Mode 3 hides the look and silences the marker. Staying in mode 2 would
                    // repeat the text and the sound at every tick while he stands there.
                    mode = 3;
                    if (child != nullptr)
                        child->flags |= OBJF_HIDDEN;
                    AddScreenText("ONE SHIELD REQUIRED TO ENTER!", STP_CENTER);
                    if (sndbank_ui != 0xFFFF) {
                        const int chan = sound.AllocChannel(false);
                        if (chan >= 0)
                            sound.Play(chan, sndbank_ui, 11);
                    }
                    extraCheck = true;
                } else {
                    gc->AddPoints(-100, player);
                }
            }
            if (!refused) {
                RemoveAndDoTargetEffectOnChild();
                if (dace != nullptr)
                    dace->target = this;
                Enter(player);
                again = false;
            }
        } else if (mode == 3 && d > kArriveDist) {
            mode = 2;
            if (child != nullptr)
                child->flags &= ~OBJF_HIDDEN;
        }
    }
    if (again) {
        // The next look comes 7.5 to 11.5 frames later, at random, so several markers do not keep
        // checking in the same frame.
        world.SetTimer(this, Frames(7.5f + float(rand() % 5)), nullptr);
        if (extraCheck)
            world.SetTimer(this, Frames(30.0f), nullptr);
    }
    return 0;
}

namespace {

// The holder of a collected marker's look: grows it, then both go.
intptr_t TargetEffectHolder(Object* obj, OBJMESSAGE msg, void* data)
{
    return TargetObjLoopProc(obj, msg, data);
}

}  // namespace

Object* DoTargetEffectOnObject(Object* pObj)
{
    if (pObj == nullptr)
        return nullptr;
    Object* holder = new Object(TargetEffectHolder);
    if (holder == nullptr)
        return pObj;
    // The world matrix has to be read before Detach, while the look still hangs on its parent. The
    // holder sits half a radius higher and the look the same amount lower within it, so nothing
    // jumps: with radius 2 the shifts are -1 and +1. The look then grows about a point above its
    // own origin.
    Matrix m = pObj->GetWorldMatrix();
    m.w[1] -= 0.5f * pObj->radius;
    holder->mat = m;
    pObj->Detach();
    pObj->mat = TransMatrix(0.0f, 0.5f * pObj->radius, 0.0f);
    // From here the holder's handler drives the effect, so the look gives up its own.
    pObj->messagehandler = nullptr;
    holder->Attach(pObj);
    holder->flags |= OBJF_FRAMECALL;
    world.AddObject(holder, nullptr);
    world.SetTimer(holder, AnimTime(60 * 256), nullptr);
    return pObj;
}

bool bGetExitBuildingPos(VectorPos pos, VectorPos* pvpDest, VectorDir* pvdDest)
{
    if (!world.CompleteAt(pos))
        return false;
    // Follows the road route of GameModeTarget::FindExitSpots for any position, but has no door
    // search to fall back on: no road means false. The direction may already be written when false
    // is returned, so callers should use neither result unless the answer is true.
    RoadSeg* rs = FindRoadSeg(pos);
    if (rs == nullptr)
        return false;
    VectorDir dir;
    const VectorXYZ sp = rs->bezier.CalcParams(pos, dir);
    VectorDir n = rs->bezier.EvaluateNormal(std::clamp(sp[2], 0.0f, 1.0f));
    if (sp[0] < 0.0f)
        n = -n;
    *pvdDest = Unit(-n);
    const VectorPos ground = OnGround(pos);
    const VectorPos end = Raised(pos, 0.625f) + n * 6.25f;
    if (!world.CompleteAt(end))
        return false;
    VectorPos hit;
    VectorDir hitn;
    Object* building = world.quadtree != nullptr ? world.CheckRayCity(ground, end, &hit, &hitn, 0xFF00, CheckModeTarget) : nullptr;
    NODE* dn = building != nullptr ? building->FindNodeById(0x8000) : nullptr;
    if (dn != nullptr) {
        const Matrix door = dn->GetMatrix() * building->GetWorldMatrix();
        *pvpDest = door.GetTrans() + *pvdDest * 0.3125f;
    } else {
        *pvpDest = ground + n * 0.78125f;
    }
    *pvpDest = OnGround(*pvpDest);
    return true;
}

// ---------------------------------------------------------------------------
// The controller

intptr_t DriveToMissionController::staticmh(Object* o, OBJMESSAGE msg, void* data)
{
    if (msg == OM_CREATE)
        return NewEntityReply<DriveToMissionController>();
    return static_cast<DriveToMissionController*>(o)->mh(msg, data);
}

GameModeTarget* DriveToMissionController::CreateDriveToModeTargetObj(VectorPos& pos, bool, int id)
{
    MDLFILE* mf = g_GlobalMFI.GetMF(kMarkerSlot, false);
    // Without the marker's model there is no marker at all. StartMission accepts the null, and the
    // clock then measures to the placeholder instead.
    if (mf == nullptr || !mf->HasData())
        return nullptr;
    auto* t = new GameModeTarget;
    if (t == nullptr)
        return nullptr;
    t->messagehandler = GameModeTarget::staticmh;
    t->i16SubLevelNumberTrigger = s16(bBonusDriveTo ? 13 : 0);
    // Turns a side trip's id into a table index: -401 gives 4, -402 gives 5 and -403 gives 6.
    t->i16TableIndex = s16(bBonusDriveTo ? -id - 397 : 0);
    t->bForceOntoObject = 0;
    if (Object* look = mf->GetHierarchy(24, sizeof(Object), GH_ANIMATE))
        t->Attach(look);
    t->mat = TransMatrix(pos);
    t->flags |= OBJF_SELFANIMATING | OBJF_NOCOLLISION;
    t->id = s16(id);
    if (bBonusDriveTo) {
        t->i16Flags |= GMTF_SIDETRIP | 0x4;
        // bEnableWalkTo is a member, so what one id sets stays in force for later markers until
        // another of these ids changes it. It decides below whether the marker gets its second
        // stage.
        if (id == -402 || id == -403)
            bEnableWalkTo = true;
        else if (id == -401)
            bEnableWalkTo = false;
    }
    if (bEnableWalkTo)
        t->i16Flags |= GMTF_TWOSTAGE;
    return t;
}

void DriveToMissionController::StartMission()
{
    GameController* gc = g_pgcTest;
    MapDisplay* md = gc != nullptr ? gc->pmd : nullptr;
    // A bonus drive marks three placeholders with ids counting down from the base, so -401 leads
    // to -401, -402 and -403. An ordinary drive has one.
    const int n = bBonusDriveTo ? 3 : 1;
    const int base = pdtmp != nullptr ? pdtmp->placeholderid : 0;
    for (int i = 0; i < n && pdtmp != nullptr; i++) {
        Object* ph = world.FindPlaceholder(base - i);
        // A placeholder that is not there is skipped and the rest still get markers. After the
        // loop, location and target hold the last one that was found.
        if (ph == nullptr)
            continue;
        location = ph;
        VectorPos P = ph->GetWorldPos();
        if (md != nullptr) {
            if (bBonusDriveTo) {
                md->SetOtherStaticTarget(Vector(P[0], P[1], P[2], float(i + 1)), i);
                md->flags |= 0x10;
            } else {
                md->SetStaticTarget(P);
            }
        }
        target = CreateDriveToModeTargetObj(P, Timed(), bBonusDriveTo ? base - i : 0);
        if (target != nullptr) {
            world.AddObject(target, nullptr);
            // Any timer the marker got on entering the world is dropped first, so that a single
            // chain of checks runs.
            world.StopTimer(target);
            world.SetTimer(target, Frames(float(rand() % 3) + 7.5f), nullptr);
        }
    }
    // Without a destination in the level (its placement file on the disc but
    // refused, or holding none) the drive can be neither reached nor timed:
    // it is lost at once rather than left running with its clock stopped.
    // The file is named once: its refusal, or a place it lacks, may have been
    // said already.
    if (location == nullptr && !world.missionFileMissing) {
        if (!world.missionLackSaid)
            printf("DriveTo: the destination (placeholder %d of %s) is not in the level; the drive is lost\n", base,
                   world.missionFileName);
        world.missionLackSaid = true;
        AbortMission();
        return;
    }
    AddScreenText("RACE TO BAR", STP_MISSION);
    if (Timed()) {
        if (md != nullptr)
            md->flags |= 2;
        DaceVO.Play(DaceVO_RaceToStart, 150);
    } else {
        DaceVO.Play(DaceVO_DriveToStart, 150);
    }
    world.StopTimer(this);
    world.SetTimer(this, AnimTime(kCheckTime), TimerData(0));
    iTimeCounter = 0;
}

void DriveToMissionController::AbortMission()
{
    if (location != nullptr && Timed())
        DaceVO.Play(DaceVO_RaceToAbort, 0);
    SendSpecial(gameeventobj, SMSG_GC_SUBGAME_LOST);
}

void DriveToMissionController::FinishMission()
{
    // The clock is stopped so that a check still pending cannot lose a drive that has just been
    // won.
    if (location != nullptr) {
        DaceVO.Play(DaceVO_RaceToFinish, 0);
        world.StopTimer(this);
    }
    SendSpecial(gameeventobj, SMSG_GC_SUBGAME_WON);
}

// The 15-frame check of the clock.
void DriveToMissionController::Check()
{
    GameController* gc = g_pgcTest;
    Object* player = PlayerObject();
    if (Timed() && location != nullptr && gc != nullptr) {
        // The marker's place is preferred to the placeholder's because FindExitSpots may have
        // moved it onto the road or in front of a door.
        const VectorPos goal = target != nullptr ? target->GetWorldPos() : location->GetWorldPos();
        const float d = player != nullptr ? FlatDistance(goal, player->GetWorldPos()) : 0.0f;
        float s = 0.0f;
        // The player's speed is his car's: the vehicle at the root of his
        // hierarchy, when he sits in one.
        Object* root = player != nullptr ? player->GetRoot() : nullptr;
        if (root != nullptr && root->type == OBJT_VEHICLE) {
            const Vehicle* car = static_cast<const Vehicle*>(root);
            s = Length(Flat(VectorDir(car->vel[0], car->vel[1], car->vel[2])));
        }
        gc->UpdateDisplayParams(d, 15, s, 1);
        // Time has run out. The return skips the SetTimer at the end, so the clock does not tick
        // again and the loss is reported once.
        if (gc->iTimeDisplay <= 0) {
            AbortMission();
            gc->iTimeDisplay = 0;
            return;
        }
        iTimeCounter += 15;
        // 15 frames are added per check, so the pace is judged every 80 checks, that is 1200
        // frames.
        if (iTimeCounter >= 1200) {
            iTimeCounter = 0;
            // The player is behind when his average speed over the time left would not cover the
            // distance left: 2 for 10 units of time makes 20, too little for a distance of 25.
            if (gc->fAveSpeed * float(gc->iTimeDisplay) < gc->fTargDist) {
                gc->iFlags |= 0x4;
                if (player != nullptr && player->mode == 5)
                    DaceVO.Play(DaceVO_RaceToOops, 0);
            }
        }
    }
    world.SetTimer(this, AnimTime(kCheckTime), TimerData(0));
}

int DriveToMissionController::mh(OBJMESSAGE msg, void* data)
{
    switch (msg) {
    case OM_TIMER:
        // Step 0 is the clock. Steps 1 to 4 follow a fall, 60 frames apart: blur at 60, fade out
        // at 120, back on his feet at 180. Step 4 falls to the default and ends the chain.
        switch (int(reinterpret_cast<intptr_t>(data))) {
        case 0:
            Check();
            break;
        case 1:
            UI_EnableDisableAutoBlurFade(false);
            gMotionBlurSmoothBrighten.level = 0.885f;
            world.SetTimer(this, AnimTime(kDeathStep), TimerData(2));
            break;
        case 2:
            UI_EnableDisableAutoBlurFade(true);
            if (g_pgcTest != nullptr)
                g_pgcTest->FadeOut(54, true);
            world.SetTimer(this, AnimTime(kDeathStep), TimerData(3));
            break;
        case 3:
            ResurrectDace();
            if (g_pgcTest != nullptr)
                g_pgcTest->FadeIn(60);
            world.SetTimer(this, AnimTime(kDeathStep), TimerData(4));
            break;
        default:
            break;
        }
        return 0;
    case OM_DIE:
        delete this;
        return -1;
    case OM_SPECIAL:
        break;
    default:
        return 0;
    }
    const SpecialMessage& m = *static_cast<SpecialMessage*>(data);
    switch (m.submsg) {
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
    case SMSG_EV_CHARACTER_DIED:
        // Only the character with id -1 matters here; the deaths of others are just passed on at
        // the end.
        if (m.obj == nullptr || m.obj->id != -1)
            break;
        if (Timed()) {
            AbortMission();
        } else {
            if (Object* a = CreatedObject(AmbulanceSound::AmbulanceSound_mh(nullptr, OM_CREATE,
                                                                                                   nullptr)))
                world.AddObject(a, nullptr);
            // The clock's timer is replaced by the fall sequence and not started again. An untimed
            // drive loses nothing by that, since Check would do no more than set its timer again.
            world.StopTimer(this);
            world.SetTimer(this, AnimTime(kDeathStep), TimerData(1));
        }
        break;
    case SMSG_EV_TARGET_REACHED:
        if (!Timed() && DaceVO.GetCurrentType() != DaceVO_DriveToFinish)
            DaceVO.Play(DaceVO_DriveToFinish, 0);
        break;
    case SMSG_EV_PLAYER_WARNING:
    case SMSG_EV_PLAYER_SHOTS_A:
    case SMSG_EV_PLAYER_SHOTS_B:
    case SMSG_EV_PLAYER_COMBAT: {
        static const int kPedCodes[4] = {56, 57, 58, 102};
        // The message code is the index into the table, so the four codes must stay consecutive
        // and in the order of these entries.
        MessagePedestrians(kPedCodes[m.submsg - SMSG_EV_PLAYER_WARNING], m.obj);
        break;
    }
    default:
        break;
    }
    ForwardGameEvent(gameeventobj, m);
    return 0;
}

// ---------------------------------------------------------------------------
// Back on his feet

void ResurrectDace()
{
    Object* player = PlayerObject();
    if (player == nullptr)
        return;
    if (Object* car = player->parent) {
        player->DetachW();
        player->flags |= OBJF_SHADOW;
        // Only a vehicle is removed once he is out of it; a parent of another type stays in the
        // world.
        if (car->type == OBJT_VEHICLE)
            car->Delete();
    }
    float t = 0.0f;
    const VectorPos pos = player->GetWorldPos();
    // When no road is found he keeps his place, and the messages below still bring him to his feet
    // there.
    if (RoadSeg* rs = FindNearestRoadSeg(pos, &t, true)) {
        VectorDir dir;
        const VectorXYZ sp = rs->bezier.CalcParams(pos, dir);
        if (rs->type != nullptr) {
            const RoadType& rt = *rs->type;
            // The sum of the two columns that bound his side of the road, halved below to give the
            // middle between them: 4 and 6 put him at 5.
            const float w = sp[0] >= 0.0f ? rt.vXSect[rt.iJunc][0] + rt.vXSect[rt.iRightEdge][0]
                                          : rt.vXSect[rt.iJuncLeft][0] + rt.vXSect[0][0];
            VectorDir normal;
            const Vector at = RoadSegOffset(rs->bezier, w * 0.5f).EvaluateWithNormal(sp[2], normal);
            Matrix m = LookAlong(sp[0] >= 0.0f ? VectorDir(-normal) : normal);
            m.SetTrans(VectorPos(at[0], at[1], at[2]));
            player->mat = m;
        }
    }
    // The new matrix has to be in place before these go out, since finding the ground depends on
    // where he now stands.
    SendSpecial(player, SMSG_PLAYER_REFRESH);
    SendSpecial(player, SMSG_PLAYER_SET_MODE, nullptr, 1);
    SendSpecial(player, SMSG_PLAYER_REGROUND);
    SendSpecial(player, SMSG_PLAYER_STAND_UP);
    if (dace != nullptr && dace == player) {
        // His event object hears that he is back: the mode's controller, or a
        // street crime that has taken his events over from it (and passes
        // them on).
        if (dace->gameeventobj != nullptr)
            SendSpecial(dace->gameeventobj, SMSG_EV_PLAYER_RESURRECTED, player);
        if (Camera* cam = dace->cam) {
            cam->mat = player->mat;
            cam->mat.w[1] -= 0.46875f;
            cam->InitPedestrianMode(player, true);
        }
    }
    for (ObjectLink* l = world.objectlist.Head(); !l->IsEOList();) {
        // The next link is fetched before the object is deleted, because the current link may not
        // outlive it.
        ObjectLink* next = l->Next();
        Object* o = l->data;
        if (o != nullptr && !o->IsDead() && o->type == OBJT_CHARACTER && o->id >= -150 && o->id <= -101)
            o->Delete();
        l = next;
    }
}

// ---------------------------------------------------------------------------
// The siren

intptr_t AmbulanceSound::AmbulanceSound_mh(Object* o, OBJMESSAGE msg, void* data)
{
    if (msg == OM_CREATE) {
        if (o != nullptr)
            return 0;
        return NewObjectReply<AmbulanceSound>(AmbulanceSound_mh);
    }
    return static_cast<AmbulanceSound*>(o)->mh(msg, data);
}

int AmbulanceSound::mh(OBJMESSAGE msg, void*)
{
    switch (msg) {
    case OM_INIT:
        // The channel may be refused. Every later use checks for that, and the timers run on
        // regardless, so a silent siren still removes itself.
        iSoundChan = sound.AllocChannel(false);
        if (iSoundChan >= 0) {
            sound.Play(iSoundChan, sndbank_car, 27);
            sound.SetVolume(iSoundChan, 0.0f, 0.0f);
        }
        // Each stage counts down from 120 in steps of 7 frames (1792 units). 17 steps leave 1 and
        // the 18th ends the stage, so the rise and the fall take 126 frames each.
        iTimeLeft = 120;
        mode = 0;
        world.SetTimer(this, AnimTime(1792), nullptr);
        return 0;
    case OM_TIMER:
        iTimeLeft -= 7;
        if (iTimeLeft > 0) {
            const float f = float(iTimeLeft) / 120.0f;
            // The first stage swells as the time runs down and the second fades: with 60 left both
            // give 0.5.
            if (iSoundChan >= 0)
                sound.SetVolume(iSoundChan, mode == 0 ? 1.0f - f : f, 0.0f);
        } else if (mode == 0) {
            mode = 1;
            iTimeLeft = 120;
            if (iSoundChan >= 0)
                sound.SetVolume(iSoundChan, 1.0f, 0.0f);
        } else {
            Delete();
            return 0;
        }
        world.SetTimer(this, AnimTime(1792), nullptr);
        return 0;
    case OM_DIE:
        // Stop frees a channel that is not held.
        if (iSoundChan >= 0)
            sound.Stop(iSoundChan);
        delete this;
        return -1;
    default:
        return 0;
    }
}
