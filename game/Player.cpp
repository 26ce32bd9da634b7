// The player: construction, the message handler, Init, the frame and the
// tear-down, and the pad turned into movement directions.
#include "game/Player.h"

#include <cmath>
#include <cstring>

#include "ZevEngine2/Anim.h"
#include "ZevEngine2/EntTypes.h"
#include "ZevEngine2/Utilities.h"
#include "ZevEngine2/World.h"
#include "ZevEngine2/PS2/Sound.h"
#include "game/Camera.h"
#include "game/GameAudio.h"
#include "game/QuadTree.h"
#include "game/Vehicle.h"

// Drives the player from engine messages. OM_CREATE builds the object, OM_INIT readies it,
// OM_FRAME wraps the pad in a PlayerController and hands it to Frame, and OM_DIE runs TearDown
// before the delete. Frame and the animation messages branch on mode, so that one field decides
// which on-foot, driving or scripted routine gets control. Rendering and Frame share the pending
// push-out through poppedoutinrender, which keeps it from being applied twice. overlayPlaying
// carries the arm overlay's state from one frame to the next, with -1 for none.
Dace* dace = nullptr;
// Init clears it with ZeroData, and OM_FRAME passes it in place of controller[0] while
// inputdisabled is set, so Frame runs the same path with or without live input.
Controller disabledcontroller;

static Name nameDace("Dace", &Dace::Dace_mh);

const VectorPos Dace::NPCLeftArrestPt(-0.350938f, 0.0f, -0.055312f);
const VectorPos Dace::NPCRightArrestPt(0.344062f, 0.0f, -0.064062f);
const float Dace::SlowMoAnimationSpeed = 0.2f;
const float Dace::SlowMoTransitionSpeed = 0.026666669f;
const float Dace::MaxCombatDist = 7.8125f;
const float Dace::CombatVicinity = 1.25f;
const float Dace::AttackRingOuter = 0.546875f;
const float Dace::RunThreshold = 0.35f;
const float Dace::SprintThreshold = 0.8f;
const float Dace::GunFaceRunThreshold = 0.8f;
// The bones the arm overlay may drive: the spine and both arms with their
// fingers.
const int Dace::cArmAnimIDs[29] = {5,  6,  7,  29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 42, 43,
                                   44, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 61, 62, 63};

namespace {

// The player's own camera sits above and behind him.
const VectorPos kDaceCamOffset(0.0f, -0.3125f, -1.25f);
// The weapon each gun arm holds until the rig gives it the player's pistol.
constexpr int kStartWeaponRow = 23;
// A near-miss remark needs the car to move faster than this (squared, per
// frame) and waits this long after the last one.
constexpr float kRemarkSpeed2 = 0.000542114f;
constexpr int kRemarkWait = 30;
// This wait is kept per voice type, while kRemarkWait is one wait shared by all the collision
// remarks.
constexpr int kVoiceWait = 600;

// The range tests depend on the order of the animation enumeration: an entry inserted between two
// range ends becomes airborne here. Frame asks this only for a dying or dead player, to keep the
// fall check off a body that is already in the air.
bool IsAirborneAnim(u16 a)
{
    return (a >= PED_JUMP_AIRBORNE_STANDING_ANI && a <= PED_JUMP_FALLING_SPRINTING_ANI) ||
           a == PED_CHASE_TACKLE_INAIR_ANI || (a >= PED_SPRINT_JUMPCAR_L_ANI && a <= PED_SPRINT_JUMPCAR_SLIDE_BACK_R_ANI) ||
           a == GUNS_JUMP_FWD_INAIR_ANI || a == GUNS_JUMP_BACK_INAIR_ANI || a == GUNS_JUMP_SIDE_L_INAIR_ANI ||
           a == GUNS_JUMP_SIDE_R_INAIR_ANI || a == STEALTH_JUMP_INAIR_ANI || a == COMBAT_KNOCKDOWN_INAIR_ANI;
}

// The voice line of a type, when the voice is idle and the type has rested.
void Remark(int type)
{
    // A remark that comes while another line is speaking is dropped, not queued.
    if (!DaceVO.IsStopped())
        return;
    const int since = DaceVO.GetTimeSincePlayed(type);
    // NEVER is a marker and not an age, so it is tested before the comparison. An age of exactly
    // 600 still blocks the line; 601 lets it play.
    if (since != NEVER && since <= kVoiceWait)
        return;
    DaceVO.Play(type, 0);
}

}  // namespace

// A stick byte around its centre, with the dead zone taken out so that the
// live range starts at 0 at its edge.
int Dace::StickAxis(u8 v)
{
    // Byte 255 gives 127 and then 87, byte 0 gives -128 and then -88, so the result runs from -88
    // to 87. Bytes 88 and 168 sit exactly on the dead zone's edge and also return 0, which leaves
    // no jump there.
    const int d = int(v) - 128;
    if (d > -40 && d < 40)
        return 0;
    return d >= 0 ? d - 40 : d + 40;
}

// ---------------------------------------------------------------------------
// Construction and tear-down.

Dace::Dace() : Dace(nullptr) {}

Dace::Dace(OBJMESSAGEHANDLER handler) : DaceBody(handler)
{
    // This must come before the camera is made, because Construct sets cam and dacecam to null and
    // would lose the pointer.
    Construct();
    // Only a player with a handler is a world object that follows itself
    // with a camera; a bare one (tests) has none.
    if (handler != nullptr)
        cam = dacecam = new Camera(this, kDaceCamOffset);
}

// Gives the members a defined value before any message arrives. Init sets several of them again,
// so a value meant to survive OM_INIT has to be checked there too.
void Dace::Construct()
{
    task = Task_None;
    speed = 0.0f;
    leftgunarm.weapon = gWeapons[kStartWeaponRow];
    rightgunarm.weapon = gWeapons[kStartWeaponRow];
    curattackhit = curattackblock = -1;
    for (WorldTime& t : firetimes)
        t = -1;
    for (CollSphere& s : bodycollspheres) {
        s.type = COLL_SPHERE;
        s.id = 0;
        s.child = 0;
        s.sphere = Sphere(0.0f, 0.0f, 0.0f, 0.0f);
    }
    ghc.Clear();
    ghc.obj = nullptr;
    cam = dacecam = nullptr;
    car = nullptr;
    cinewalkpath = carboxspline = collspline = nullptr;
    arrestguy = nullptr;
    npcsubject = nullptr;
    collideobj = prevcollideobj = nullptr;
    pLeftPUWeapon = pRightPUWeapon = nullptr;
    pCineScript = nullptr;
    // Channel and overlay numbers use -1 for none, because 0 counts as a real value in the tests
    // made on them later.
    overlayPlaying = -1;
    npcgrapplesoundchannel = -1;
    whizsfx = -1;
    inputdisabled = false;
    poppedoutinrender = false;
    pushoutmovement = pushoutvel = newpushoutvel = lastpopout = VectorDir(0.0f, 0.0f, 0.0f);
    groundupdatetime = 0;
    lastpassedcolltime = Never;
    // No car saved for a side trip's return yet.
    i8SaveVehID = -1;
    i8SaveVehTint = 0;
    lastshabbysighting = lasthottiesighting = int(Never);
    nextsightingtime = 0;
    drivingcuedone = sfxdrivingcuedone = true;
    type = OBJT_CHARACTER;
    // A plain assignment, so flags set earlier by the base constructor are dropped; Init adds its
    // own flags with |= instead.
    flags = OBJF_FRAMECALL;
}

Dace::~Dace() = default;

void Dace::Init()
{
    DaceBody::Init();
    // Taken after DaceBody::Init, so it records the weapon the left arm holds at that point, which
    // need not be the starting row from Construct.
    baseWeapon = leftgunarm.weapon;

    disabledcontroller.ZeroData();

    type = OBJT_CHARACTER;
    flags |= OBJF_FRAMECALL | OBJF_DRAWSELF;
    InitialiseChildCollisions();
    // The order matters: the whole hierarchy is marked first, then the mark is taken off the
    // player and biproot. Done the other way round, the hierarchy call would mark those two again.
    ModifyFlagsHierarchy(OBJF_NOCOLLISION, 0);
    flags &= ~OBJF_NOCOLLISION;
    if (biproot != nullptr)
        biproot->flags &= ~OBJF_NOCOLLISION;
    ClearPopOut();

    bCanReload = true;
    overlayPlaying = -1;
    drivingspeed = lastdrivingspeed = DRIVESPEED_MIDSPEED;
    sfxdrivingspeed = lastsfxdrivingspeed = SFXDRIVESPEED_SLOW;
    drivingspeedswitchtime = sfxdrivingspeedswitchtime = Never;
    strength = 100.0f;
    jumpframe = slideframe = jumpstartframe = pushpullframe = grappleframe = shootingframe = reloadframe = UnsetFrame;
    droptime = jumptime = attackedtime = hitbyattacktime = lastgrappleinputtime = dazedstarttime = dazecountertime =
        Never;
    lasttarget1checktime = lasttarget2checktime = lasttargetsightchecktime = lastspottingtime = Never;
    finishingstartcount = Never;
    curattack = &attackbase;
    task = Task_None;
    knockdownready = false;
    npcgrapplesoundchannel = -1;
    finishingbuffer[0] = ATTACK_NONE;
    collidestate = FREE;
    facemode = false;
    bHasLeftPickup = bHasRightPickup = false;
    pLeftPUWeapon = pRightPUWeapon = nullptr;
    mode = DACEMODE_INACTIVE;
    shootmode = SHOOT_NORMAL;
    curhitstodaze = totalhitstodaze = 3;
    mode2 = blendmode2 = PED_IDLE_ANI;

    InitGunsPedestrian();
    whizsfx = -1;
    Bullet::whizobj = this;

    // Puts the view back on the player's own camera, whatever cam pointed at before. A player
    // built without a handler has none, hence the null test below.
    cam = dacecam;
    if (cam != nullptr) {
        cam->mat = GetWorldMatrix();
        cam->InitPedestrianMode(this, true);
    }

    ptexIcon = GetIcon();
    rootcollmask = 0x2509;
    footrootcollmask = 0x2301;
    fightoffensivecollmask = 4;

    // The arm overlay leaves the spine to the body until an overlay asks.
    armOverlay.Init(this, cArmAnimIDs, cArmAnimIDcnt, 1.0f, 0.02f, 0.002f);
    for (int id : {5, 6, 7})
        armOverlay.AllowBoneID(id, 0);

    // The idle pose is chosen and then evaluated with a zero time step before UpdateBodyColl, so
    // the collision spheres start from a posed body.
    SetAnim(PED_IDLE_ANI);
    AnimateHierarchy(0.0f);
    UpdateBodyColl();

    // Paired with the Remove in TearDown; a second OM_INIT without a tear-down between would add
    // the same player twice.
    world.pedlist.AddHead(this);
    iLastCyclePoseAnimIndex = -1;
}

// Withdraws the player from everything outside that points at it: the ped list, the current
// camera, Bullet::whizobj and the global dace. The class's own destructor is defaulted, so this
// has to run before the delete, as OM_DIE does.
void Dace::TearDown()
{
    for (OffensiveCollision& o : offcollobjs)
        o.Unbind();
    if (npcgrapplesoundchannel != -1)
        sound.FreeChannel(npcgrapplesoundchannel);
    npcgrapplesoundchannel = -1;
    world.pedlist.Remove(this);
    // cam can be a camera other than dacecam, so each is checked against the current one. Only
    // dacecam is deleted, since it is the one the constructor made.
    if (cam != nullptr && GetCurrentCam() == cam)
        SetCurrentCam(nullptr);
    if (dacecam != nullptr) {
        if (GetCurrentCam() == dacecam)
            SetCurrentCam(nullptr);
        // The pointer moves to a local so that both members are already null when Delete runs, and
        // nothing called from there can reach the dying camera through the player.
        Camera* c = dacecam;
        if (cam == dacecam)
            cam = nullptr;
        dacecam = nullptr;
        c->Delete();
    }
    // The loop walks the addresses of the members, so that setting *g to null clears lgun and rgun
    // themselves and not copies.
    for (Object** g : {&lgun, &rgun}) {
        if (*g != nullptr) {
            (*g)->Detach();
            (*g)->Delete();
        }
        *g = nullptr;
    }
    if (Bullet::whizobj.p == this)
        Bullet::whizobj = nullptr;
    if (whizsfx != -1 && sound.IsPlaying(whizsfx))
        sound.Stop(whizsfx);
    whizsfx = -1;
    if (dace == this)
        dace = nullptr;
}

// ---------------------------------------------------------------------------
// The handler.

intptr_t Dace::Dace_mh(Object* obj, OBJMESSAGE msg, void* data)
{
    if (msg == OM_CREATE) {
        // obj is the model file the creator names, not a player yet.
        Dace* d = new Dace(Dace_mh);
        return CreationReply(d);
    }
    return static_cast<Dace*>(obj)->mh(msg, data);
}

// Dispatches one message. After OM_DIE the object no longer exists, so nothing may touch a member
// once that case has run.
int Dace::mh(OBJMESSAGE msg, void* data)
{
    switch (msg) {
    case OM_INIT:
        Init();
        return 0;
    case OM_FRAME: {
        PlayerController pc(inputdisabled ? disabledcontroller : controller[0], mat);
        Frame(pc);
        return 0;
    }
    case OM_ANIMLOOP: {
        auto* am = static_cast<AnimEventMessage*>(data);
        Object* o = am != nullptr ? am->obj : nullptr;
        const int slot = am != nullptr ? am->slot : 0;
        if (slot == 0 && o == this) {
            // Counts how often the current animation has looped: the first loop after a change of
            // mode2 gives 1, the next gives 2. Loops from another slot or another object are left
            // out, though they still go on to the mode's handler.
            if (mode2 == loopmode2) {
                numloops++;
            } else {
                loopmode2 = mode2;
                numloops = 1;
            }
        }
        if (mode == DACEMODE_DRIVING)
            return Loop_DriverMode(o, slot);
        if (mode == DACEMODE_CARTRANSITION)
            return Loop_TransitionMode(o, slot);
        return Loop_PedestrianMode(o, slot, false);
    }
    case OM_ANIMEVENT: {
        auto* am = static_cast<AnimEventMessage*>(data);
        Object* o = am != nullptr ? am->obj : nullptr;
        const int ev = am != nullptr ? am->event : 0;
        const int slot = am != nullptr ? am->slot : 0;
        if (mode == DACEMODE_DRIVING)
            return AnimEvent_DriverMode(o, ev, slot);
        if (mode == DACEMODE_CARTRANSITION)
            return AnimEvent_TransitionMode(o, ev, slot);
        return AnimEvent_PedestrianMode(o, ev, slot);
    }
    case OM_COLLISION:
        // Relies on the on-foot modes being consecutive in the enumeration. In the other modes the
        // record is ignored.
        if (mode >= DACEMODE_ONFOOT && mode <= DACEMODE_STEALTH)
            return Collision_Pedestrian(static_cast<CollisionRecord*>(data));
        return 0;
    case OM_PASSEDCOLL:
        return PassedCollision(static_cast<CollisionRecord*>(data));
    case OM_RENDER:
        // Drawing may happen more than once between frames; the flag lets only the first render
        // move the player and tells the next Frame that the push-out is already in mat.
        if (!poppedoutinrender) {
            ApplyPopOut();
            poppedoutinrender = true;
        }
        return 0;
    case OM_SPECIAL:
        return Special(static_cast<SpecialMessage*>(data));
    case OM_CINEMAOVER:
        SetAnim(PED_IDLE_ANI);
        return 0;
    case OM_DIE:
        TearDown();
        delete this;
        return -1;
    default:
        return 0;
    }
}

// Moves the player by the pending push-out and then empties it. The amount is kept in lastpopout
// because Frame later compares the soft pushes with its direction.
void Dace::ApplyPopOut()
{
    const VectorDir pop = GetPopOut();
    mat.SetTrans(mat.GetTrans() + pop);
    lastpopout = pop;
    ClearPopOut();
}

// Picks a spoken remark for something the player's car has struck. Without a car, or with one at
// or below the speed limit, nothing is said and no wait is started.
int Dace::PassedCollision(CollisionRecord* cr)
{
    if (cr == nullptr || car == nullptr || car->Speed2() <= kRemarkSpeed2)
        return 0;
    const u32 now = u32(world.time);
    // With the last remark at time 100, a collision at 130 is still refused and one at 131 is
    // accepted.
    if (lastpassedcolltime != Never && now - lastpassedcolltime <= u32(kRemarkWait))
        return 0;
    Object* other = cr->HitObj();
    if (other == nullptr)
        return 0;
    int voice = -1;
    int chance = 0;
    if (other->type == OBJT_VEHICLE) {
        voice = DaceVO_CarCrash;
        chance = 8;
    } else if (other->type == OBJT_CHARACTER && other->id > 0) {
        voice = DaceVO_CarHitPerson;
        chance = 4;
    } else if (other->type == OBJT_STATIC && other->FindSpecialIndex(15) >= 0) {
        voice = DaceVO_CarCityDamage;
        chance = 4;
    } else {
        // Leaves before the time is stored, so hitting some other kind of object does not hold
        // back the next remark.
        return 0;
    }
    // A remainder of 0 is wanted, so a vehicle speaks about one time in 8 and a person or
    // breakable static about one in 4.
    if (rand() % chance == 0)
        Remark(voice);
    // Stored whether or not the roll succeeded. Otherwise a car scraping along a wall would roll
    // again on each contact and nearly always end up speaking.
    lastpassedcolltime = now;
    return 0;
}

// ---------------------------------------------------------------------------
// The frame.

void Dace::QuitAiming(GunArm& arm) { arm.HolsterGun(); }

// Chooses what follows an arm overlay that has run out. The warning shot goes from assume to idle
// to revert and then to -1, while the running variant ends at once. Cases that start another
// animation store its number in overlayPlaying, so Frame comes back here when that one ends.
void Dace::FinishOverlay()
{
    if (flags & (GUYF_DYING | GUYF_DEAD)) {
        overlayPlaying = -1;
    } else {
        switch (overlayPlaying) {
        case PED_WARN_GUN_ASSUME_ANI:
        case PED_WARN_GUN_RUN_ANI: {
            rightgunarm.DrawGun();
            // An arm still in a shot or its recoil is not fired again.
            if (!rightgunarm.ModeIs(GunArm::JUST_SHOT) && !rightgunarm.ModeIs(GunArm::RECOIL) &&
                !rightgunarm.ModeIs(GunArm::RECOIL_TO_AIM) && !rightgunarm.ModeIs(GunArm::RECOIL_TO_SHOOT) &&
                !rightgunarm.ModeIs(GunArm::RECOIL_TO_QUIT_AIMING))
                rightgunarm.DischargeGun();
            SendEvent(SMSG_EV_PLAYER_SHOTS_B, gameeventobj);
            AcquirePrimaryShootTarget(false, 0);
            if (overlayPlaying == PED_WARN_GUN_RUN_ANI) {
                overlayPlaying = -1;
            } else if (target != nullptr) {
                // With a target the warning turns into real aiming; without one the arm holds the
                // idle pose until the shots stop.
                SwitchToOnFootShootingMode();
                overlayPlaying = -1;
            } else {
                if (anims != nullptr)
                    armOverlay.PlayAnim(anims[PED_WARN_GUN_IDLE_ANI], frame);
                overlayPlaying = PED_WARN_GUN_IDLE_ANI;
            }
            break;
        }
        case PED_WARN_GUN_IDLE_ANI: {
            for (int id = 48; id <= 51; id++)
                armOverlay.AllowBoneID(id, 1);
            const u32 now = u32(world.time);
            bool shotlately = false;
            auto recent = [&](auto& arm) {
                // Never is ruled out before the subtraction. A shot at time 100 still counts at
                // 129 and no longer at 130.
                shotlately |= arm.IsArmed() && arm.lastshot != Never && now - arm.lastshot < 30u;
            };
            if (mode == DACEMODE_DRIVING) {
                recent(leftdrivinggunarm);
                recent(rightdrivinggunarm);
            } else {
                recent(leftgunarm);
                recent(rightgunarm);
            }
            if (shotlately) {
                if (anims != nullptr)
                    armOverlay.PlayAnim(anims[PED_WARN_GUN_IDLE_ANI], frame);
            } else {
                QuitAiming(rightgunarm);
                rightgunarm.Reload();
                if (anims != nullptr)
                    armOverlay.PlayAnim(anims[PED_WARN_GUN_REVERT_ANI], frame);
                overlayPlaying = PED_WARN_GUN_REVERT_ANI;
            }
            break;
        }
        case CAR_GUNS_WARN_ANI:
            AcquirePrimaryShootTarget(false, 0);
            for (int id = 48; id <= 51; id++)
                armOverlay.AllowBoneID(id, 1);
            overlayPlaying = -1;
            break;
        case GUNS_IDLE_DRAWGUNS_ANI:
            // Depends on the order of the tasks: those after Task_Defeat keep control, and the
            // finished draw does not switch the mode.
            if (task <= Task_Defeat)
                SwitchToOnFootShootingMode();
            overlayPlaying = -1;
            break;
        case GUNS_IDLE_RELOAD_ANI:
            // Own guns put back by the reload were hidden until it ends.
            for (Object* g : {lgun, rgun})
                if (g != nullptr)
                    g->flags &= ~OBJF_HIDDEN;
            for (GunArm* a : {&leftgunarm, &rightgunarm})
                if (a->IsArmed())
                    a->Reload();
            shootingframe = UnsetFrame;
            SetShootMode(SHOOT_NORMAL);
            overlayPlaying = -1;
            break;
        default:
            overlayPlaying = -1;
            break;
        }
    }
    // Catches every path above that ended the overlay, so no case has to start the fade itself.
    if (overlayPlaying == -1)
        armOverlay.Fadeout();
}

void Dace::Frame(PlayerController& pc)
{
    // 1. The arm overlay.
    if (overlayPlaying >= 0 || armOverlay.InFadeout()) {
        // A result of 0 means the overlay has run out. On the other results the spine bones go
        // back to the body only once the fade has finished too; earlier, the torso would snap.
        if (armOverlay.Animate(frame) != 0) {
            if (overlayPlaying == -1 && !armOverlay.InFadeout())
                for (int id : {5, 6, 7})
                    armOverlay.AllowBoneID(id, 0);
        } else if (overlayPlaying >= 0) {
            FinishOverlay();
        }
    }

    // 2. Where passing bullets are heard.
    if (torso != nullptr)
        Bullet::whizpos = torso->GetWorldPos();

    // 3. The wrists keep the gun upright in the frame the body stands in.
    {
        Matrix m = GetWorldMatrix();
        if (biproot != nullptr) {
            // 0.707 is the cosine of 45 degrees, so biproot's frame is used only while its up axis
            // leans less than that from vertical. A body that is lying down falls back on the
            // object's own frame.
            const Matrix b = biproot->GetWorldMatrix();
            if (b.y[1] > 0.707f)
                m = b;
        }
        auto inframe = [&](VectorDir d) {
            // Dot products with the three axes take a world direction into the frame m, which for
            // a pure rotation is the inverse transform.
            return VectorDir(Dot(d, VectorDir(m.x.xyz())), Dot(d, VectorDir(m.y.xyz())), Dot(d, VectorDir(m.z.xyz())));
        };
        const VectorDir primary = inframe(VectorDir(0.0f, -1.0f, 0.0f));
        const VectorDir alternate = inframe(VectorDir(-0.707107f, -0.707107f, 0.0f));
        for (GunArm* a : {&leftgunarm, &rightgunarm}) {
            a->primarywristdir = primary;
            a->alternatewristdir = alternate;
        }
    }

    // 4. The push-out, unless drawing applied it already.
    if (!poppedoutinrender)
        ApplyPopOut();
    // Cleared each frame, so the next push-out is applied again by whichever comes first, a render
    // or the following Frame.
    poppedoutinrender = false;

    if (flags & (GUYF_DYING | GUYF_DEAD)) {
        // 5. The animation drives the body.
        if (mode2 == COMBAT_GRAPPLED_ANI || mode2 == COMBAT_GRAPPLE_BROKEN_1_ANI || mode2 == COMBAT_GRAPPLE_BROKEN_2_ANI)
            VictimUpdate(pc);
        Animate();
        if (mode == DACEMODE_DRIVING) {
            if (biproot != nullptr) {
                const VectorDir off = VectorDir(biproot->mat.GetTrans());
                const VectorDir turned = VectorDir(mat.x.xyz()) * off[0] + VectorDir(mat.y.xyz()) * off[1] +
                                         VectorDir(mat.z.xyz()) * off[2];
                // biproot's offset is rotated into the world and taken off childpos, which leaves
                // biproot exactly at childpos. The body stays in its seat even when the death
                // animation moves the root.
                mat.SetTrans(childpos - turned);
            }
        } else if (IsAirborneAnim(mode2)) {
            if (mode2 == COMBAT_KNOCKDOWN_INAIR_ANI)
                CombatKnockdownCheckGroundContact();
        } else {
            PedestrianCheckForFall();
        }
        pointhead = false;
    } else {
        // 6. The mode's own frame.
        switch (mode) {
        case DACEMODE_INACTIVE: SetLookMode(NOT_LOOKING); break;
        case DACEMODE_ONFOOT:
        case DACEMODE_FISTS: Frame_PedestrianMode(pc); break;
        case DACEMODE_GUNS: Frame_GunMode(pc); break;
        case DACEMODE_STEALTH: Frame_Stealth(pc); break;
        case DACEMODE_DRIVING:
            SetLookMode(NOT_LOOKING);
            Frame_DriverMode(pc);
            break;
        case DACEMODE_CARTRANSITION:
            SetLookMode(NOT_LOOKING);
            Frame_TransitionMode(pc);
            break;
        case DACEMODE_CINEDRIVE:
            SetLookMode(NOT_LOOKING);
            Frame_CineDriverMode(pc);
            break;
        case DACEMODE_CINEWALK:
            SetLookMode(NOT_LOOKING);
            Frame_CineWalkMode(pc);
            break;
        default: Frame_PedestrianMode(pc); break;
        }
        // Counts frames since the last attack animation. The ranges rest on the animation order,
        // and a dying player does not come through here, so the count stands still for him.
        if ((mode2 >= COMBAT_BACK_H_ANI && mode2 <= COMBAT_LYINGDOWN_H_GETUP_ANI) ||
            (mode2 >= GUNS_PUNCH_ANI && mode2 <= GUNS_GRAPPLE_RELEASE_ANI))
            attackidle = 0;
        else
            attackidle++;
    }

    // 7. Push-out integration: pushes fade over a few frames, and never
    // against the hard push-out just applied.
    pushoutvel = (pushoutvel + newpushoutvel) * 0.6f;
    // A single push of 1.0 gives a velocity of 0.6 and a movement of 0.18, then 0.36 and 0.162,
    // then 0.216 and 0.1134, so it dies away smoothly.
    pushoutmovement = (pushoutmovement + pushoutvel) * 0.3f;
    newpushoutvel = VectorDir(0.0f, 0.0f, 0.0f);
    groundobj = nullptr;
    groundobjy = 0.0f;
    groundupdatetime = u32(world.time);
    VectorPos p = mat.GetTrans();
    // Tested per axis: with a push-out of 0.1 in x, a soft push of -0.05 in x is skipped while its
    // z part still applies. A zero push-out gives a product of 0 and lets the push through.
    for (int i = 0; i < 3; i++)
        if (pushoutmovement[i] * lastpopout[i] >= 0.0f)
            p[i] += pushoutmovement[i];
    mat.SetTrans(p);

    // 8. Head, body spheres, camera.
    PointHead();
    // Runs after the last change to the position, so the spheres and the camera update work from
    // where the player ends the frame.
    UpdateBodyColl();
    collision = nullptr;
    if (cam != nullptr)
        cam->Update();
}

// ---------------------------------------------------------------------------
// The pad.

Dace::PlayerController::PlayerController(const Controller& pad, const Matrix& playermat) : Controller(pad)
{
    const int x = StickAxis(rdata[4 + ANA_LX]);
    const int y = StickAxis(rdata[4 + ANA_LY]);
    // The factor is about 1/87, so full deflection comes out near 1. A corner of 87, 87 has length
    // 1.414 and is scaled back to 0.707 on each axis, so diagonals are no faster than straight
    // lines.
    float cx = float(x) * 0.0114943f, cy = float(y) * 0.0114943f;
    const float l2 = cx * cx + cy * cy;
    if (l2 > 1.0f) {
        const float inv = 1.0f / std::sqrt(l2);
        cx *= inv;
        cy *= inv;
    }
    cxy = VectorXY(cx, cy);
    // The y sign is flipped, so a stick byte below the centre gives a positive z, along the
    // camera's z axis.
    cdir = VectorDir(cx, 0.0f, -cy);
    // A current camera must exist here: the pointer is followed without a test.
    const Matrix& cm = GetCurrentCam()->mat;
    wdir = VectorDir(cm.x.xyz()) * cdir[0] + VectorDir(cm.y.xyz()) * cdir[1] + VectorDir(cm.z.xyz()) * cdir[2];
    // The height is dropped so the direction lies on the ground. It is not scaled up again, so
    // wdir can be shorter than cdir when the camera is pitched.
    wdir[1] = 0.0f;
    // The same direction measured along the player's own axes.
    ldir = VectorDir(Dot(wdir, VectorDir(playermat.x.xyz())), Dot(wdir, VectorDir(playermat.y.xyz())),
                     Dot(wdir, VectorDir(playermat.z.xyz())));
}

// Returns one attack even if several buttons arrive in the same frame; the order of the tests is
// the priority, so square with circle is a punch.
DaceAnim::AttackType Dace::GetAttackType(const Controller& pad)
{
    const u32 hit = pad.Hit();
    if (hit & BUT_SQUARE)
        return ATTACK_PUNCH;
    if (hit & BUT_CROSS)
        return ATTACK_KICK;
    if (hit & BUT_TRIANGLE)
        return ATTACK_HIGHATTACK;
    if (hit & BUT_CIRCLE)
        return ATTACK_GRAPPLE;
    return ATTACK_NONE;
}

float Dace::Turn(float current, float goal, float maxstep)
{
    float delta = FixAng(goal - current);
    if (delta > maxstep)
        delta = maxstep;
    if (delta < -maxstep)
        delta = -maxstep;
    return FixAng(current + delta);
}
