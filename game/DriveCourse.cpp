// The driving course's start gate, pop-up pedestrians, breakable props and
// drone cars.
#include "game/GameFEnt.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ZevEngine2/Anim.h"
#include "ZevEngine2/PS2/Bezier.h"
#include "ZevEngine2/PS2/Sound.h"
#include "game/GameEvents.h"
#include "game/GameFlow.h"
#include "game/LevelEntity.h"
#include "game/MAIN.h"
#include "game/QuadTree.h"
#include "game/Vehicle.h"
#include "game/Weapons.h"
#include "game/cardrivr.h"
#include "game/explosn.h"

namespace {

constexpr u32 kCourseFlags = 0x90000;   // frame calls, and part of the interior collision set
constexpr u32 kStriking = 0x1000;       // the striking part of an attack
constexpr int kArmId = 1;
constexpr int kArmTurns = 15;
constexpr float kArmStep = 0.10472f;    // 6 degrees a frame
// This is 90 degrees, the same angle as 15 steps of kArmStep (15 x 0.10472 = 1.5708). An arm
// raised by it at the start is brought exactly level by one lowering run.
constexpr float kHalfTurn = 1.57079637f;
constexpr int kLightStepFrames = 60;
constexpr float kPedDrop = 0.9375f;     // how far below its standing place a lowered pedestrian is
// Steps and frame counts belong together: 15 x 0.0625 and 30 x 0.03125 both give the 0.9375 of
// kPedDrop. Change one and the others must follow.
constexpr float kPedRise = 0.0625f;
constexpr float kPedSink = 0.03125f;
constexpr int kPedRiseFrames = 15;
constexpr int kPedSinkFrames = 30;
constexpr int kPedBlast = 11;           // damage that breaks a pedestrian
constexpr int kPedKind = 2;             // what a pedestrian is counted as
constexpr int kExplosionRecord = 15;
constexpr int kQueryHottie = 86;
constexpr int kRaceAlongSpline = 12;

// The values must stay consecutive, because each light sets the next timer by adding one to its
// own kind.
enum { TIMER_LIGHT1 = 1, TIMER_LIGHT2 = 2, TIMER_START = 3 };
enum { TIMER_PED_SINK = 1, TIMER_PED_RISE = 2 };

AnimTime Frames(int n)
{
    // Animation time counts 256 units to a frame, so 60 frames become 15360.
    return AnimTime(u32(n) << 8);
}
void* TimerData(int d)
{
    // The number travels in the pointer value itself, so there is nothing to allocate or free, and
    // the pointer must not be followed.
    return reinterpret_cast<void*>(intptr_t(d));
}
int TimerKind(void* d)
{
    return int(reinterpret_cast<intptr_t>(d));
}

// The running mode controller, which hears what the course objects do.
Object* CurrentMission()
{
    return g_pgcTest != nullptr ? g_pgcTest->pMission : nullptr;
}

// The player inside a course trigger; without a player the origin is
// tested.  A trigger that is not set never holds.
bool PlayerInside(const Extent& trigger)
{
    Object* p = PlayerObject();
    return trigger.Within(p != nullptr ? p->GetWorldPos() : VectorPos(0.0f, 0.0f, 0.0f));
}

// Frame calls again after a stop: a link the world has not yet dropped is
// taken over rather than doubled.
void ResumeFrameCalls(Object* o)
{
    if (world.framecalllist.Find(o) != nullptr)
        o->flags |= OBJF_FRAMECALL;
    else
        world.StartFrameCall(o);
}

// A sound on a channel of its own at pos, full volume, no variation.
int PlayAt(int bank, int index, VectorPos pos)
{
    const int ch = sound.AllocChannel(false);
    // A negative channel means none was free. It is handed back as it is, and the pedestrian's
    // iSound uses the same convention for no sound.
    if (ch < 0)
        return ch;
    sound.Play(ch, u16(bank), u16(index));
    sound.SetVolume(ch, 1.0f, 0.0f);
    sound.SetPosition(ch, pos);
    return ch;
}

float Speed(const Vehicle* v)
{
    const Vector& vel = v->vel;
    return std::sqrt(vel[0] * vel[0] + vel[1] * vel[1] + vel[2] * vel[2]);
}

void SetY(Object* o, float y)
{
    // Height grows downward on this course too: a lowered pedestrian has the larger y.
    o->mat.w = Vector(o->mat.w[0], y, o->mat.w[2], 1.0f);
}

}  // namespace

// ---------------------------------------------------------------------------
// The start gate

intptr_t DrvCrseGate::DrvCrseGate_mh(Object* o, OBJMESSAGE msg, void* data)
{
    if (msg == OM_CREATE)
        return NewEntityReply<DrvCrseGate>();
    return static_cast<DrvCrseGate*>(o)->mh(msg, data);
}

int DrvCrseGate::PlayInstantSound(int bank, int index)
{
    return PlayAt(bank, index, GetWorldPos());
}

// The lights pose the gate at one frame of its animation; the gate poses
// itself, the world does not run the animation on.
void DrvCrseGate::ShowLights(int step)
{
    iLightFrame = step;
    if (blendAnim != nullptr)
        AnimateHierarchy(this, float(int(blendAnim->animoffset) + step), 1.0f);
}

// The arm turns about its own x axis where it stands.
void DrvCrseGate::TurnArm(float angle)
{
    Object* arm = FindSubObject(kArmId);
    // A gate model without the arm part still runs its lights, timers and reports.
    if (arm == nullptr)
        return;
    const Vector at = arm->mat.w;
    arm->mat = RotX(angle) * arm->mat;
    arm->mat.w = at;
}

void DrvCrseGate::StartCountdown()
{
    mode = GATE_COUNTDOWN;
    const float delay = pdcgp != nullptr ? pdcgp->delay : 0.0f;
    // Two seconds before the record's delay, a frame at least.
    const int wait = std::max(1, int(KVWorld::RecordFrames(delay)) - 120);
    // If the delay comes to 300 frames, the first light is set for frame 180, and two light steps
    // of 60 bring the start to 300. A delay under two seconds leaves a wait of one frame.
    world.SetTimer(this, Frames(wait), TimerData(TIMER_LIGHT1));
    // The countdown runs on timers alone; frame calls come back when the start timer fires and the
    // arm has to move.
    world.StopFrameCall(this);
}

int DrvCrseGate::mh(OBJMESSAGE msg, void* data)
{
    switch (msg) {
    case OM_INIT:
        flags |= kCourseFlags;
        flags &= ~OBJF_SELFANIMATING;
        ModifyCollisionMaskHierarchy(0x101, 0);
        // Without a record the gate counts as lowered and stays in its waiting mode, since there
        // is no trigger to enter.
        if (pdcgp == nullptr || pdcgp->init_state == 0) {
            mode = GATE_WAIT;
        } else {
            TurnArm(kHalfTurn);
            mode = GATE_WAIT_RAISED;
        }
        // ShowLights poses nothing while blendAnim is null, so the animation is set before the
        // first light is shown.
        SetAnimHierarchy(0, int(Animation::anim_time.t >> 8));
        ShowLights(0);
        return 0;
    case OM_FRAME:
        switch (mode) {
        case GATE_WAIT:
        case GATE_WAIT_RAISED:
            if (pdcgp == nullptr || !PlayerInside(pdcgp->trigger))
                break;
            // A lowered gate starts counting as soon as the player enters the trigger, while a
            // raised one first spends its frames bringing the arm down.
            if (mode == GATE_WAIT) {
                StartCountdown();
            } else {
                iCount = kArmTurns;
                mode = GATE_LOWERING;
            }
            break;
        case GATE_LOWERING:
        case GATE_RAISING:
            // The count drops before the test, so 15 calls turn the arm and the sixteenth finishes
            // the move.
            if (--iCount >= 0) {
                TurnArm(mode == GATE_LOWERING ? -kArmStep : kArmStep);
            } else if (mode == GATE_LOWERING) {
                ShowLights(2);
                StartCountdown();
            } else {
                ShowLights(0);
                // The mode stays at raising with frame calls off, so the trigger is not tested
                // again and the gate works once.
                world.StopFrameCall(this);
            }
            break;
        default:
            break;
        }
        return 0;
    case OM_TIMER:
        switch (TimerKind(data)) {
        case TIMER_LIGHT1:
        case TIMER_LIGHT2: {
            const int kind = TimerKind(data);
            PlayInstantSound(sndbank_car, DRVCRSE_SND_STEP);
            // The first light shows step 2 and the second step 4, each with a sound and 60 frames
            // apart; the start timer that follows shows step 6.
            ShowLights(kind == TIMER_LIGHT1 ? 2 : 4);
            world.SetTimer(this, Frames(kLightStepFrames), TimerData(kind + 1));
            break;
        }
        case TIMER_START:
            mode = GATE_RAISING;
            PlayInstantSound(sndbank_car, DRVCRSE_SND_START);
            ShowLights(6);
            ResumeFrameCalls(this);
            // The mission hears of the start as the arm begins to rise, not when it is fully up.
            SendSpecial(CurrentMission(), SMSG_EV_GATE_PASSED);
            iCount = kArmTurns;
            break;
        default:
            break;
        }
        return 0;
    case OM_DIE:
        delete this;
        return -1;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// The pop-up pedestrian

intptr_t DrvCrsePed::DrvCrsePed_mh(Object* o, OBJMESSAGE msg, void* data)
{
    if (msg == OM_CREATE)
        return NewEntityReply<DrvCrsePed>();
    return static_cast<DrvCrsePed*>(o)->mh(msg, data);
}

int DrvCrsePed::PlayInstantSound(int bank, int index)
{
    return PlayAt(bank, index, GetWorldPos());
}

void DrvCrsePed::ExplodeMe()
{
    // Without a running mission the pedestrian does not break at all, because there is nobody to
    // count it.
    Object* mission = CurrentMission();
    if (mission == nullptr)
        return;
    Explode2(this);
    SendSpecial(mission, SMSG_EV_INNOCENT_HIT, nullptr, kPedKind);
}

void DrvCrsePed::StopWalkSound()
{
    if (iSound >= 0)
        sound.Stop(iSound);
    // Forgetting the channel makes a second call harmless; otherwise it could stop a sound that
    // had since been given the same channel.
    iSound = -1;
}

void DrvCrsePed::Init()
{
    flags |= kCourseFlags;
    iSound = -1;
    ModifyCollisionMaskHierarchy(0x101, 0);
    // A path without a whole curve gives nowhere to walk: the pedestrian
    // only pops up and down.
    if (pSpline != nullptr && pSpline->NumSplines() == 0) {
        // The path belongs to the pedestrian and is released with free, here or at OM_DIE, so it
        // has to come from the matching allocator.
        free(pSpline);
        pSpline = nullptr;
    }
    if (pSpline != nullptr) {
        fT = 0.0f;
        const Vector& p0 = (*pSpline)[0];
        vpUpPos = VectorPos(p0[0], p0[1], p0[2]);
        const float len = Length(pSpline->Tangent(0.0f));
        // Turns a speed into a step of the curve parameter, using the tangent at the start. Speed
        // 3 gives 0.015625, and over a tangent of length 0.5 the step is 0.03125, or 32 frames a
        // curve. The pace varies where the tangent does.
        fDeltaT = len > 0.0f && pdcpp != nullptr ? pdcpp->speed * (1.0f / 192.0f) / len : 0.0f;
    } else {
        vpUpPos = mat.GetTrans();
    }
    // vpUpPos is the standing place in both cases; a pedestrian that starts down is set 0.9375
    // below it and has to rise first.
    if (pdcpp == nullptr || pdcpp->init_state == 0) {
        mode = PED_DOWN;
        mat.SetTrans(vpUpPos + VectorDir(0.0f, kPedDrop, 0.0f));
    } else {
        mode = PED_UP;
        mat.SetTrans(vpUpPos);
    }
}

void DrvCrsePed::Walk()
{
    const bool lowered = mode == PED_WALK_DOWN;
    const float drop = lowered ? kPedDrop : 0.0f;
    fT += fDeltaT;
    // Neighbouring curves share an end point, so n curves have 3n + 1 points: 7 points make 2
    // curves, and fT runs from 0 to 2.
    const int n = (pSpline->Count() - 1) / 3;
    if (fT < float(n)) {
        const Vector p = pSpline->Evaluate(fT);
        mat.SetTrans(VectorPos(p[0], p[1] + drop, p[2]));
        return;
    }
    StopWalkSound();
    PlayInstantSound(sndbank_car, DRVCRSE_SND_STEP);
    // The last step may overshoot the path, so the final position is evaluated at its exact end.
    const Vector p = pSpline->Evaluate(float(n));
    mat.SetTrans(VectorPos(p[0], p[1] + drop, p[2]));
    world.StopFrameCall(this);
    // The timer does the opposite of the current pose: one who walked upright sinks after the
    // delay, one who walked lowered rises. Without a delay the pedestrian stays as it is.
    if (pdcpp != nullptr && pdcpp->delay > 0.0f)
        world.SetTimer(this, Frames(int(KVWorld::RecordFrames(pdcpp->delay))), TimerData(lowered ? TIMER_PED_RISE : TIMER_PED_SINK));
}

void DrvCrsePed::Frame()
{
    const float delay = pdcpp != nullptr ? pdcpp->delay : 0.0f;
    switch (mode) {
    case PED_DOWN:
    case PED_UP:
        // Without a record there is no trigger, and the pedestrian keeps its first pose.
        if (pdcpp == nullptr || !PlayerInside(pdcpp->trigger))
            return;
        iCount = mode == PED_DOWN ? kPedRiseFrames : kPedSinkFrames;
        mode = mode == PED_DOWN ? PED_RISING : PED_SINKING;
        PlayInstantSound(sndbank_car, DRVCRSE_SND_STEP);
        return;
    case PED_RISING:
    case PED_TIMED_RISING:
    case PED_SINKING:
    case PED_TIMED_SINKING: {
        const bool rising = mode == PED_RISING || mode == PED_TIMED_RISING;
        if (--iCount >= 0) {
            SetY(this, mat.w[1] + (rising ? -kPedRise : kPedSink));
            return;
        }
        // After the last step the height is set outright, so rounding in the single steps does not
        // remain.
        SetY(this, vpUpPos[1] + (rising ? 0.0f : kPedDrop));
        // A timed move is the last one: frame calls stop and no new timer is set. The first move
        // goes on to the walk, or with no path waits out the delay and then moves back.
        if (mode == PED_TIMED_RISING || mode == PED_TIMED_SINKING) {
            world.StopFrameCall(this);
        } else if (pSpline != nullptr) {
            iSound = PlayInstantSound(sndbank_car, DRVCRSE_SND_WALK);
            mode = rising ? PED_WALK_UP : PED_WALK_DOWN;
        } else {
            world.StopFrameCall(this);
            // The delay is in seconds and the game counts 60 frames to each, so 2.5 becomes 150
            // frames.
            if (delay > 0.0f)
                world.SetTimer(this, Frames(int(delay * 60.0f)), TimerData(rising ? TIMER_PED_SINK : TIMER_PED_RISE));
        }
        return;
    }
    case PED_WALK_UP:
    case PED_WALK_DOWN:
        if (pSpline != nullptr)
            Walk();
        return;
    default:
        return;
    }
}

int DrvCrsePed::Collision(CollisionRecord* rec)
{
    Object* other = rec != nullptr ? rec->HitObj() : nullptr;
    if (other == nullptr)
        return 0;
    Object* part = rec->HisPart();
    // The cast to Vehicle is reached only after the type test. A car at exactly the breaking speed
    // does no harm; it has to be faster.
    const bool fastCar = other->type == OBJT_VEHICLE && Speed(static_cast<Vehicle*>(other)) > kDrvCrseBreakSpeed;
    const bool blow = other->type == OBJT_CHARACTER && part != nullptr && (part->flags & kStriking) != 0;
    if (!fastCar && !blow)
        return 0;
    ExplodeMe();
    return -1;
}

int DrvCrsePed::mh(OBJMESSAGE msg, void* data)
{
    switch (msg) {
    case OM_INIT:
        Init();
        return 0;
    case OM_FRAME:
        Frame();
        return 0;
    case OM_TIMER: {
        const int kind = TimerKind(data);
        if (kind != TIMER_PED_SINK && kind != TIMER_PED_RISE)
            return 0;
        // The timed modes differ from the triggered ones so that Frame knows to end after the move
        // instead of walking again.
        mode = kind == TIMER_PED_SINK ? PED_TIMED_SINKING : PED_TIMED_RISING;
        iCount = kind == TIMER_PED_SINK ? kPedSinkFrames : kPedRiseFrames;
        PlayInstantSound(sndbank_car, DRVCRSE_SND_STEP);
        // Frame calls were stopped before the timer was set, so the move would not run without
        // this.
        ResumeFrameCalls(this);
        return 0;
    }
    case OM_COLLISION:
        return Collision(static_cast<CollisionRecord*>(data));
    case OM_DAMAGE:
        // The damage arrives as a number inside the data pointer: 10 is ignored, 11 breaks the
        // pedestrian.
        if (int(reinterpret_cast<intptr_t>(data)) < kPedBlast)
            return 0;
        ExplodeMe();
        return 1;
    case OM_DIE:
        // The walking sound would go on playing on its channel after the pedestrian is gone.
        StopWalkSound();
        free(pSpline);
        pSpline = nullptr;
        delete this;
        return -1;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// The breakable prop

intptr_t DrvCrseProp::DrvCrseProp_mh(Object* o, OBJMESSAGE msg, void* data)
{
    if (msg == OM_CREATE) {
        const intptr_t r = NewEntityReply<DrvCrseProp>();
        // Set at creation and not at OM_INIT, so a strength written between the two is kept.
        if (auto* p = CreatedObject<DrvCrseProp>(r))
            p->fStrength = 10.0f;
        return r;
    }
    return static_cast<DrvCrseProp*>(o)->mh(msg, data);
}

void DrvCrseProp::ExplodeMe()
{
    Object* mission = CurrentMission();
    if (mission == nullptr)
        return;
    Explode2(this);
    SendSpecial(mission, SMSG_EV_INNOCENT_HIT, nullptr, iType);
}

void DrvCrseProp::TakeDamage(float f)
{
    // A spent prop ignores further damage, so this path breaks it only once. The clamp makes the
    // last value exactly 0: 10 less 4 leaves 6, and 10 less 12 leaves 0.
    if (fStrength == 0.0f)
        return;
    fStrength = std::max(fStrength - f, 0.0f);
    if (fStrength == 0.0f)
        ExplodeMe();
}

int DrvCrseProp::Collision(CollisionRecord* rec)
{
    Object* other = rec != nullptr ? rec->HitObj() : nullptr;
    if (other == nullptr)
        return 0;
    Object* part = rec->HisPart();
    if (other->type == OBJT_VEHICLE) {
        // Passing the full remaining strength as damage breaks the prop in one go, whatever it had
        // left, but only if it has the explosion record.
        if (Speed(static_cast<Vehicle*>(other)) > kDrvCrseBreakSpeed && FindSpecialIndex(kExplosionRecord) != 0)
            TakeDamage(fStrength);
    } else if (other->type == OBJT_CHARACTER && part != nullptr && (part->flags & kStriking) != 0) {
        // The striker is asked how hard it hit, and its answer is taken off the strength.
        SpecialMessage q(SMSG_Q_COLLISION, nullptr, rec);
        TakeDamage(float(other->SendMessage(OM_SPECIAL, &q)));
    }
    return 0;
}

int DrvCrseProp::mh(OBJMESSAGE msg, void* data)
{
    switch (msg) {
    case OM_INIT:
        // A placeholder keeps its type and is given neither the flags nor the collision mask of a
        // real prop.
        if (type == OBJT_PLACEHOLDER)
            return 0;
        type = OBJT_STATIC;
        flags |= 0x80000;
        ModifyCollisionMaskHierarchy(0x409, 0);
        return 0;
    case OM_SPECIAL: {
        const auto* m = static_cast<SpecialMessage*>(data);
        if (m == nullptr)
            return 0;
        if (m->submsg == SMSG_BULLET_HIT && m->obj != nullptr)
            TakeDamage(static_cast<Bullet*>(m->obj)->GetStrength());
        else if (m->submsg == SMSG_DAMAGE)
            TakeDamage(float(int(m->param[0])));
        else if (m->submsg == kQueryHottie)
            TakeDamage(10000.0f);
        return 0;
    }
    case OM_COLLISION:
        return Collision(static_cast<CollisionRecord*>(data));
    case OM_DAMAGE:
        // Compares without wearing the prop down: at strength 10, damage of 10 leaves it untouched
        // and 11 breaks it.
        if (int(fStrength) < int(reinterpret_cast<intptr_t>(data))) {
            ExplodeMe();
            return 1;
        }
        return 0;
    case OM_DIE:
        delete this;
        return -1;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// The drone car

intptr_t DrvCrseDrone::DrvCrseDrone_mh(Object* o, OBJMESSAGE msg, void* data)
{
    if (msg == OM_CREATE)
        return NewEntityReply<DrvCrseDrone>();
    return static_cast<DrvCrseDrone*>(o)->mh(msg, data);
}

// Once: the car's computer driver races along the path at the drone's speed.
void DrvCrseDrone::Fire()
{
    Object* car = rcCar.p;
    // The driver is reached only through a living car that really is a vehicle. If a link is
    // missing, no order is sent.
    Object* driver = car != nullptr && !car->IsDead() && car->type == OBJT_VEHICLE
                         ? static_cast<Vehicle*>(car)->rcoDriver.p
                         : nullptr;
    if (driver != nullptr && !driver->IsDead()) {
        // The order's position word is an int 1; a driver reads a whole
        // position there, so it lies in a position's aligned storage.
        alignas(16) static const int one[4] = {1, 0, 0, 0};
        // The path is passed by pointer and remains the drone's to free at OM_DIE.
        SpecialMessage m(SMSG_CD_SET_DRIVE, nullptr, kRaceAlongSpline, one, pSpline);
        driver->SendMessage(OM_SPECIAL, &m);
        // Only a computer driver holds a race speed.
        if (driver->messagehandler == &CarDriver::CarDriver_mh)
            static_cast<CarDriver*>(driver)->fSetSpeed = fSpeed;
    }
    // Set even when no driver was found, so the first entry into the trigger uses the drone up.
    mode = 1;
    world.StopFrameCall(this);
}

int DrvCrseDrone::mh(OBJMESSAGE msg, void*)
{
    switch (msg) {
    case OM_INIT:
        // The drone object only watches the trigger; the car it controls is a separate object, so
        // this one takes no part in collisions.
        flags |= kCourseFlags | OBJF_NOCOLLISION;
        return 0;
    case OM_FRAME:
        if (mode == 0 && prcdc != nullptr && PlayerInside(prcdc->trigger))
            Fire();
        return 0;
    case OM_DIE:
        free(pSpline);
        pSpline = nullptr;
        // The link to the car is dropped before the delete; the car itself is not deleted here.
        rcCar = nullptr;
        delete this;
        return -1;
    default:
        return 0;
    }
}
