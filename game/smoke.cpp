// Smoke, fire and steam particles and their emitters.
#include "game/smoke.h"

#include "game/GameFlow.h"

#include "ZevEngine2/Utilities.h"
#include "game/MAIN.h"
#include "game/QuadTree.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
// The spin limits halve from 3 to 1.5 to 0.75 degrees, in radians, and Turn draws within plus or
// minus the one it is given.
constexpr float kSpin3 = 0.05235988f;    // 3 degrees a tick
constexpr float kSpin1_5 = 0.02617994f;
constexpr float kSpin0_75 = 0.01308997f;

// Emission: one particle every 1.5 ticks of age.
constexpr float kEmitInterval = 1.5f;

// Model-file slots of the particle images.
constexpr int kSlotSkid = 212, kSlotEngine = 213, kSlotShroom = 215, kSlotGeyser = 216, kSlotDust = 217;

// The shared start of most looks, in the order of its draws: a size (drawn
// separately for w and h, or one for both sides when `square`) and the
// position; then the caller's velocity; then Turn.
void StartSize(Particle* p, Variant a, float base, float range, bool square = false)
{
    // A square particle takes one random draw here and any other takes two, so changing `square`
    // also shifts every later draw. With a base of 0.03125 and a range of 0.078125 a side runs
    // from 0.03125 up to about 0.109. A null `a` leaves the position for the caller to fill.
    p->w = base + randf() * range;
    p->h = square ? p->w : base + randf() * range;
    if (a.p != nullptr)
        p->pos = *static_cast<VectorPos*>(a.p);
}

// A random screen angle and a spin uniform in +-spin.
void Turn(Particle* p, float spin)
{
    p->rotZ = randf() * kTwoPi;
    p->rotSpd = RandSpin(spin);
}

// The push of a direction: after the generic move by vel x scale it travels
// *b per tick whatever the particle's size.  A particle of size 0 does not
// move, so it gets none.
void AddPush(Particle* p, Variant b, float scale)
{
    // Dividing by the scale cancels the later multiplication: at scale 2 a push of 0.1 is stored
    // as 0.05 and still moves the particle 0.1 per tick. The zero test also keeps the division
    // defined.
    if (b.p != nullptr && scale != 0.0f)
        p->vel.setxyz(p->vel + *static_cast<VectorDir*>(b.p) * (1.0f / scale));
}

// A velocity built in a geyser's frame, turned by the 3 x 3 part of *b.
VectorDir TurnBy(Variant b, VectorDir v)
{
    if (b.p == nullptr)
        return v;
    const Matrix& m = *static_cast<Matrix*>(b.p);
    return VectorDir(m * v);
}

void EngineSmokeMotion(Particle* p, float dt, float lift, float drag, float grow)
{
    p->vel.sety(p->vel[1] - dt * lift);
    p->vel = Drag2D(p->vel, drag * dt);
    p->w += dt * grow;
    p->h += dt * grow;
}

// Alpha of a puff that fades in until `peak` (inclusive) and out after it.
float FadeInOut(float t, float peak, float end, float k)
{
    // The two ramps meet without a jump only when `end` is twice `peak`, as both callers have it.
    // For 90, 180 and 0.26666668 each ramp gives 24 at age 90.
    return t <= peak ? t * k : (end - t) * k;
}

}  // namespace

// ---------------------------------------------------------------- skid smoke

int SkidSmoke::Init(GenericParticle_params* params)
{
    InitFrom(params, MyInit, MyUpdate, _timeOut, 0.3f, PART_TYPE_FLAT, ALPHA_ADD);
    return 0;
}

// The starting alpha of 64 equals what MyUpdate computes for age 0, so the first update causes no
// jump in brightness.
void SkidSmoke::MyInit(Particle* p, Variant a, Variant b, float)
{
    p->colour = Colour(128, 128, 128, 64);
    StartSize(p, a, 0.03125f, 0.078125f);
    p->vel = RandSphereUp(_random);
    // The wheel's own motion, not divided by the size.
    if (b.p != nullptr)
        p->vel.setxyz(p->vel + *static_cast<VectorDir*>(b.p) * 0.8f);
    Turn(p, kSpin3);
}

void SkidSmoke::MyUpdate(Particle* p)
{
    const float t = p->timer, dt = PartDt();
    // Linear fade over the 60 tick life: 64 at age 0, 32 at 30 and 0 at 60. The factor is 64 / 60,
    // so it has to change together with _timeOut.
    p->colour.a = PartAlpha((60.0f - t) * 1.0666667f);
    p->vel.sety(p->vel[1] - dt * _float);
    p->vel = Drag(p->vel, _drag * dt);
    // Growth is a plain factor per update, not an amount times dt, so any allowance for the tick
    // length must already be in adjusted_expand.
    p->w *= adjusted_expand;
    p->h *= adjusted_expand;
}

intptr_t SkidSmoke::SkidSmoke_mh(Object* obj, OBJMESSAGE msg, void* data)
{
    return PartManagerMessage<SkidSmoke>(obj, msg, data);
}

Particle* SkidSmoke_Spawn(VectorPos pos, VectorDir dir, float strength)
{
    // The hooks receive the addresses of this function's own parameters, which die on return, so
    // MyInit has to copy the values and must not keep the pointers.
    Particle* p = SpawnParticle(PartManagerFor<SkidSmoke>(SkidSmoke::SkidSmoke_mh, kSlotSkid, 0), 1.0f, &pos, &dir);
    if (p != nullptr && strength < 1.0f) {
        // Maps strength 0.5 to 1 onto u 0 to 1 and starts the particle part way through its life.
        // Strength 0.75 gives u 0.5, age 30 and alpha 32.
        const float u = std::min(std::max((strength - 0.5f) * 2.0f, 0.0f), 1.0f);
        p->timer = float(int((1.0f - u) * 60.0f));
        // MyInit set the alpha for age 0, so it is worked out again for the new age, with the same
        // formula as MyUpdate. Otherwise a weak puff would start at full brightness.
        p->colour.a = PartAlpha((60.0f - p->timer) * 1.0666667f);
    }
    return p;
}

// ------------------------------------------------------- engine smoke, steam

int EngineSmoke::Init(GenericParticle_params* params)
{
    InitFrom(params, MyInit, MyUpdate, _timeOut, 0.5f, PART_TYPE_FLAT, ALPHA_SUB);
    // Kept off screen only when made for a cinematic.
    if (world.mode == WORLD_MODE_CINEMA)
        partFlags |= PART_KEEP;
    return 0;
}

// Both EngineFire::MyUpdate and EngineSmoke_Spawn get the manager here, so smoke from either
// source lands in the same one.
EngineSmoke* EngineSmoke::CreateManager()
{
    return PartManagerFor<EngineSmoke>(EngineSmoke_mh, kSlotEngine, 1);
}

// Unlike the other hooks here, this one reads `a` as a Particle, not as a position, so a VectorPos
// must not be passed. With a null `a` it sets just the colour, and the caller has to fill in
// position, velocity, size and spin, as EngineSmoke_Spawn does. ShroomSmoke uses the same hook.
void EngineSmoke::MyInit(Particle* p, Variant a, Variant, float)
{
    p->colour = Colour(64, 64, 64, 0);
    // a: the fire particle this smoke takes over from.
    if (a.p != nullptr) {
        const Particle* src = static_cast<const Particle*>(a.p);
        p->pos = src->pos;
        p->vel = src->vel;
        p->w = src->w;
        p->h = src->h;
        // The generic move multiplies velocity by scale, so the two are copied together; with one
        // of them missing the smoke would change speed at the hand-over.
        p->scale = src->scale;
        p->rotZ = src->rotZ;
        p->rotSpd = src->rotSpd;
    }
}

void EngineSmoke::MyUpdate(Particle* p)
{
    const float t = p->timer, dt = PartDt();
    // Alpha climbs from 0 to 32 at age 15 and falls back to 0 at 30. The 15 and 30 are tied to the
    // 30 tick life, which ShroomSmoke and EngineSteam share.
    p->colour.a = PartAlpha((t < 15.0f ? t : 30.0f - t) * 2.1333334f);
    EngineSmokeMotion(p, dt, _float, _drag, _expand);
}

intptr_t EngineSmoke::EngineSmoke_mh(Object* obj, OBJMESSAGE msg, void* data)
{
    return PartManagerMessage<EngineSmoke>(obj, msg, data);
}

Particle* EngineSmoke_Spawn(VectorPos pos, VectorDir dir, float f)
{
    // Null is passed for `a` because the hook would take it for a source particle. Everything but
    // the colour is filled in below instead.
    Particle* p = SpawnParticle(EngineSmoke::CreateManager(), 1.0f, nullptr, nullptr);
    if (p == nullptr)
        return nullptr;
    p->w = 0.03125f + randf() * 0.0625f;
    p->h = 0.03125f + randf() * 0.0625f;
    p->pos = pos;
    p->vel = RandSphereUp(EngineSmoke::_randvel);
    // The scale given to the spawn is 1, so `f` does not resize the puff; it divides the push. An
    // `f` of 2 adds half of dir, and 0 adds nothing.
    if (f != 0.0f)
        p->vel.setxyz(p->vel + dir * (1.0f / f));
    p->rotZ = randf() * kTwoPi;
    p->rotSpd = RandSpin(kSpin3);
    return p;
}

int EngineSteam::Init(GenericParticle_params* params)
{
    InitFrom(params, MyInit, MyUpdate, _timeOut, 0.5f, PART_TYPE_FLAT, ALPHA_ADD);
    return 0;
}

void EngineSteam::MyInit(Particle* p, Variant a, Variant b, float scale)
{
    p->colour = Colour(128, 128, 128, 0);
    StartSize(p, a, 0.03125f, 0.0625f);
    p->vel = RandSphereUp(_randvel);
    AddPush(p, b, scale);
    Turn(p, kSpin3);
}

// Borrows the whole update of EngineSmoke. The names inside that method resolve to EngineSmoke's
// own statics, so lift, drag and growth of the steam follow EngineSmoke's values, and tuning those
// changes both looks.
void EngineSteam::MyUpdate(Particle* p)
{
    EngineSmoke::MyUpdate(p);
}

intptr_t EngineSteam::EngineSteam_mh(Object* obj, OBJMESSAGE msg, void* data)
{
    return PartManagerMessage<EngineSteam>(obj, msg, data);
}

Particle* EngineSteam_Spawn(VectorPos pos, VectorDir dir, float size)
{
    return SpawnParticle(PartManagerFor<EngineSteam>(EngineSteam::EngineSteam_mh, kSlotEngine, 0), size, &pos,
                         &dir);
}

// --------------------------------------------------------------- engine fire

int EngineFire::Init(GenericParticle_params* params)
{
    InitFrom(params, MyInit, MyUpdate, _timeOut, 0.2f, PART_TYPE_FLAT, ALPHA_ADD);
    if (world.mode == WORLD_MODE_CINEMA)
        partFlags |= PART_KEEP;
    return 0;
}

void EngineFire::MyInit(Particle* p, Variant a, Variant b, float scale)
{
    p->colour = Colour(240, 240, 64, 64);
    StartSize(p, a, 0.03125f, 0.0625f);
    p->vel = RandSphereUp(_randvel);
    // On top of the random upward velocity each flame gets the fixed rise _up, added before
    // AddPush so that it is not divided by the scale.
    p->vel.sety(p->vel[1] - _up);
    AddPush(p, b, scale);
    Turn(p, kSpin3);
    // Every other flame leaves smoke.
    p->extra = rand() & 1;
}

void EngineFire::MyUpdate(Particle* p)
{
    const float t = p->timer, dt = PartDt();
    // Alpha falls from 64 to 0 over 30 ticks while green drops from 240 to 64 and red stays at
    // 240, which turns the flame from yellow to red as it fades.
    p->colour.a = PartAlpha((30.0f - t) * 2.1333334f);
    p->colour.g = PartAlpha(240.0f - t * 5.8666668f);
    EngineSmokeMotion(p, dt, _float, _drag, _expand);
    // Here an `extra` of 0 means smoke is still due, and setting it to 1 afterwards keeps it to
    // one puff per flame. The smoke starts with alpha 0 at about age 15 and peaks 15 ticks later,
    // just as the flame reaches 0, so one fades into the other.
    if (p->extra.i == 0 && t >= _smokeTime) {
        SpawnParticle(EngineSmoke::CreateManager(), 1.0f, p, nullptr);
        p->extra = 1;
    }
}

intptr_t EngineFire::EngineFire_mh(Object* obj, OBJMESSAGE msg, void* data)
{
    return PartManagerMessage<EngineFire>(obj, msg, data);
}

Particle* EngineFire_Spawn(VectorPos pos, VectorDir dir, float size)
{
    return SpawnParticle(PartManagerFor<EngineFire>(EngineFire::EngineFire_mh, kSlotEngine, 2), size, &pos, &dir);
}

// ----------------------------------------------------- mushroom fire, smoke

int ShroomSmoke::Init(GenericParticle_params* params)
{
    // The hooks and lifetime are EngineSmoke's, but EngineSmoke::Init is not called, so the
    // cinematic PART_KEEP setting does not apply to this smoke.
    InitFrom(params, EngineSmoke::MyInit, EngineSmoke::MyUpdate, EngineSmoke::_timeOut, 0.4f, PART_TYPE_FLAT,
             ALPHA_SUB);
    return 0;
}

// Uses the same slot and node as engine smoke, yet gets a manager of its own because ShroomSmoke
// redeclares `manager`, hiding the inherited one.
ShroomSmoke* ShroomSmoke::CreateManager()
{
    return PartManagerFor<ShroomSmoke>(ShroomSmoke_mh, kSlotEngine, 1);
}

intptr_t ShroomSmoke::ShroomSmoke_mh(Object* obj, OBJMESSAGE msg, void* data)
{
    return PartManagerMessage<ShroomSmoke>(obj, msg, data);
}

int ShroomFire::Init(GenericParticle_params* params)
{
    InitFrom(params, MyInit, MyUpdate, _timeOut, 0.2f, PART_TYPE_FLAT, ALPHA_BLEND);
    return 0;
}

void ShroomFire::MyInit(Particle* p, Variant a, Variant, float)
{
    p->colour = Colour(170, 170, 170, 170);
    StartSize(p, a, 0.03125f, 0.0625f);
    p->vel = RandSphereUp(_randvel);
    // Its spin comes from its motion on screen, not from a draw.
    p->rotZ = randf() * kTwoPi;
    // Spin with the sideways motion on screen.
    const Vector s0 = rc.world_screen * Vector(p->pos, 1.0f);
    // Projects the start and the point one velocity step on, then compares their x after the
    // perspective divide. A w of 0 in either would make the divide undefined, so the difference
    // stays 0 and the particle does not spin.
    const Vector s1 = rc.world_screen * Vector(VectorPos(p->pos + p->vel), 1.0f);
    float d = 0.0f;
    if (s0[3] != 0.0f && s1[3] != 0.0f)
        d = s1[0] / s1[3] - s0[0] / s0[3];
    // The limit is about 6 degrees per tick. A sideways difference of 0.5 gives 3 degrees, and
    // anything at or beyond 1 in either direction gets the full 6.
    p->rotSpd = std::min(std::max(d * _rotate, -_rotate), _rotate);
    // Starts the flame one full step out from the centre, which spreads a cluster spawned at a
    // single point from its first frame.
    p->pos.setxyz(p->pos + p->vel);
    // pos2 serves as storage for the start velocity, which MyUpdate needs at every step of the
    // slow-down. It must stay unchanged for the particle's first 21 ticks.
    p->pos2.setxyz(p->vel);
    // The toggle is shared by the whole class, so exactly every second flame spawned leaves smoke,
    // whichever cloud it belongs to. Here an `extra` of 1 means smoke is due, the reverse of
    // EngineFire.
    toggle = !toggle;
    p->extra = int(toggle);
}

void ShroomFire::MyUpdate(Particle* p)
{
    const float t = p->timer, dt = PartDt();
    // The start velocity dies away over a quarter cosine by _smokeTime.
    if (t < _smokeTime) {
        // The factor is a quarter turn divided by 21 ticks: at age 21 the angle is 1.5708 and the
        // cosine 0. It has to change along with _smokeTime. After that age the velocity keeps its
        // last computed value.
        const float c = Cos(t * 0.07479983f);
        p->vel = VectorDir(p->pos2[0] * c - _up, p->pos2[1] * c - _up, p->pos2[2] * c - _up);
    }
    p->w += dt * _expand;
    p->h += dt * _expand;
    // Over the 42 tick life red falls from 170 to 92, green and blue from 170 to 32, and alpha
    // from 170 to 0, so the flame reddens and darkens as it thins out.
    p->colour.r = PartAlpha(170.0f - t * 1.8571429f);
    p->colour.g = p->colour.b = PartAlpha(170.0f - t * 3.2857143f);
    p->colour.a = PartAlpha((42.0f - t) * 4.047619f);
    // Hands position, velocity, size and spin to a smoke particle at half the flame's life, then
    // clears the flag so it happens once.
    if (p->extra.i != 0 && t >= _smokeTime) {
        SpawnParticle(ShroomSmoke::CreateManager(), 1.0f, p, nullptr);
        p->extra = 0;
    }
}

intptr_t ShroomFire::ShroomFire_mh(Object* obj, OBJMESSAGE msg, void* data)
{
    return PartManagerMessage<ShroomFire>(obj, msg, data);
}

// All n flames start from the same point; their random velocities and the first step in MyInit
// pull them apart. No direction is passed, as that hook ignores it.
void ShroomFire_SpawnCluster(int n, VectorPos pos, float size)
{
    for (int i = 0; i < n; i++)
        SpawnParticle(PartManagerFor<ShroomFire>(ShroomFire::ShroomFire_mh, kSlotShroom, 0), size, &pos, nullptr);
}

// ------------------------------------------------------- shock smoke, crackle

int ShockSmoke::Init(GenericParticle_params* params)
{
    InitFrom(params, MyInit, MyUpdate, _timeOut, 0.2f, PART_TYPE_FLAT, ALPHA_ADD);
    return 0;
}

void ShockSmoke::MyInit(Particle* p, Variant a, Variant, float)
{
    p->colour = Colour(128, 110, 85, 24);
    StartSize(p, a, 0.0625f, 0.078125f);
    p->vel = RandSphere(_speed);
    // Folds the random sphere into a flat upper dome: whichever way y pointed, it becomes upward
    // and half as large. Both 0.04 and -0.04 become -0.02.
    p->vel.sety(-0.5f * fabsf(p->vel[1]));
    Turn(p, kSpin3);
}

void ShockSmoke::MyUpdate(Particle* p)
{
    const float t = p->timer, dt = PartDt();
    // Gives 24 at age 0, matching the alpha set in MyInit, and reaches 0 at age 60.
    p->colour.a = PartAlpha((60.0f - t) * 0.4f);
    p->vel = Drag(p->vel, _drag * dt);
    p->w *= adjusted_expand;
    p->h *= adjusted_expand;
}

intptr_t ShockSmoke::ShockSmoke_mh(Object* obj, OBJMESSAGE msg, void* data)
{
    return PartManagerMessage<ShockSmoke>(obj, msg, data);
}

Particle* ShockSmoke_Spawn(VectorPos pos, float size)
{
    return SpawnParticle(PartManagerFor<ShockSmoke>(ShockSmoke::ShockSmoke_mh, kSlotEngine, 1), size, &pos,
                         nullptr);
}

void ShockSmoke_SpawnCluster(int n, VectorPos pos, float size)
{
    for (int i = 0; i < n; i++)
        ShockSmoke_Spawn(pos, size);
}

// Passes no update hook and a lifetime of 0, since the image animation drives this particle. The
// flags are assigned, not added, so any that InitFrom set are dropped.
int Crackle::Init(GenericParticle_params* params)
{
    InitFrom(params, MyInit, nullptr, 0.0f, 0.0f, PART_TYPE_FLAT, ALPHA_ADD);
    partFlags = PART_ANIMATED;
    rate = 0.5f;
    return 0;
}

void Crackle::MyInit(Particle* p, Variant a, Variant, float)
{
    p->colour = Colour(128, 128, 128, 128);
    p->w = p->h = 0.46875f;
    if (a.p != nullptr)
        p->pos = *static_cast<VectorPos*>(a.p);
    p->vel = VectorDir(0.0f, 0.0f, 0.0f);
    p->rotZ = 0.0f;
    p->rotSpd = 0.0f;
}

// Has to exist because the class macro declares it, but Init passes a null hook in its place.
void Crackle::MyUpdate(Particle*)
{
}

intptr_t Crackle::Crackle_mh(Object* obj, OBJMESSAGE msg, void* data)
{
    return PartManagerMessage<Crackle>(obj, msg, data);
}

Particle* Crackle_Spawn(VectorPos pos, float size)
{
    return SpawnParticle(PartManagerFor<Crackle>(Crackle::Crackle_mh, kSlotShroom, 1), size, &pos, nullptr);
}

// ------------------------------------------------------------ geyser jets

int GeyserWater::Init(GenericParticle_params* params)
{
    InitFrom(params, MyInit, MyUpdate, _timeOut, 0.1f, PART_TYPE_SPRITE, ALPHA_BLEND);
    return 0;
}

// `b` is read as a Matrix here, not as a direction as in the smoke and dust hooks, so callers must
// pass the geyser's placement or null.
void GeyserWater::MyInit(Particle* p, Variant a, Variant b, float)
{
    p->colour = Colour(128, 128, 128, 128);
    StartSize(p, a, 0.03125f, 0.0625f, true);
    VectorDir v = RandSphere(_randvel);
    // Overwrites the random y, so each particle leaves at the same speed along the jet and the
    // randomness spreads it sideways only. This has to come before TurnBy, while y is still the
    // jet's own axis.
    v.sety(-_up);
    p->vel = TurnBy(b, v);
    // A sprite: it neither turns nor spins.
    p->rotZ = 0.0f;
    p->rotSpd = 0.0f;
    // A stream's particles start staggered in age.
    p->timer = float(int(randf() * 30.0f));
}

void GeyserWater::MyUpdate(Particle* p)
{
    // Alpha drops quickly to 128 at age 12, then slowly to 0 at age 120: 108 ticks times 1.1851852
    // is 128. The two parts meet at 12.
    const float t = p->timer;
    // 256 at age 0 is stored as 0: one transparent frame.
    p->colour.a = PartAlpha(t < 12.0f ? 256.0f - t * 10.666667f : 128.0f - (t - 12.0f) * 1.1851852f);
    // Positive y is down. An upright jet starting at -0.046875 takes 67.5 ticks at this gravity to
    // stop rising and begin to fall.
    p->vel.sety(p->vel[1] + PartDt() * _gravity);
}

intptr_t GeyserWater::GeyserWater_mh(Object* obj, OBJMESSAGE msg, void* data)
{
    return PartManagerMessage<GeyserWater>(obj, msg, data);
}

int GeyserSteam::Init(GenericParticle_params* params)
{
    InitFrom(params, MyInit, MyUpdate, _timeOut, 0.2f, PART_TYPE_FLAT, ALPHA_ADD);
    return 0;
}

void GeyserSteam::MyInit(Particle* p, Variant a, Variant b, float)
{
    p->colour = Colour(128, 128, 128, 48);
    StartSize(p, a, 0.0625f, 0.125f, true);
    VectorDir v = RandSphere(_randvel);
    v.sety(-_up);
    p->vel = TurnBy(b, v);
    Turn(p, kSpin0_75);
    p->timer = float(int(randf() * 30.0f));
}

void GeyserSteam::MyUpdate(Particle* p)
{
    const float t = p->timer;
    // Until age 60 the alpha from MyInit stands untouched, so it must be 48 there for the fade to
    // begin without a jump: 96 - 60 * 0.8 is 48. It ends at 0 at age 120.
    if (t > 60.0f)
        p->colour.a = PartAlpha(96.0f - t * 0.8f);
    p->vel.sety(p->vel[1] + PartDt() * _gravity);
}

intptr_t GeyserSteam::GeyserSteam_mh(Object* obj, OBJMESSAGE msg, void* data)
{
    return PartManagerMessage<GeyserSteam>(obj, msg, data);
}

int GeyserMist::Init(GenericParticle_params* params)
{
    InitFrom(params, MyInit, MyUpdate, _timeOut, 0.5f, PART_TYPE_FLAT, ALPHA_ADD);
    return 0;
}

void GeyserMist::MyInit(Particle* p, Variant a, Variant b, float)
{
    p->colour = Colour(128, 128, 128, 32);
    StartSize(p, a, 0.03125f, 0.0625f, true);
    VectorDir v = RandSphereUp(_randvel);
    // Unlike water and steam, the mist keeps its random y and adds the rise to it, so its
    // particles climb at differing speeds.
    v.sety(v[1] - _up);
    p->vel = TurnBy(b, v);
    Turn(p, kSpin0_75);
    p->timer = float(int(randf() * 18.0f));
}

void GeyserMist::MyUpdate(Particle* p)
{
    const float t = p->timer;
    // Rises to 32 at age 36 and sinks to 0 at 72, the full lifetime. The random start age in
    // MyInit lets some puffs begin part way up that ramp.
    p->colour.a = PartAlpha(t <= 36.0f ? t * 0.8888889f : 64.0f - t * 0.8888889f);
    p->vel.sety(p->vel[1] + PartDt() * _gravity);
    p->w *= adjusted_expand;
    // Copying w keeps the puff square as it grows.
    p->h = p->w;
}

intptr_t GeyserMist::GeyserMist_mh(Object* obj, OBJMESSAGE msg, void* data)
{
    return PartManagerMessage<GeyserMist>(obj, msg, data);
}

int PooGeyserWater::Init(GenericParticle_params* params)
{
    GeyserWater::Init(params);
    // GeyserWater::Init installs GeyserWater's own MyInit, because static hooks are not virtual.
    // It is replaced here after the base call; done before it, the base would put its own back.
    // The update hook and lifetime stay as inherited.
    InitFcn = MyInit;
    return 0;
}

void PooGeyserWater::MyInit(Particle* p, Variant a, Variant b, float scale)
{
    // The base hook sets the colour too, so the sewage tint has to come after it. MyUpdate
    // rewrites only alpha, so the tint lasts for the particle's life.
    GeyserWater::MyInit(p, a, b, scale);
    p->colour = Colour(52, 28, 16, 128);
}

intptr_t PooGeyserWater::PooGeyserWater_mh(Object* obj, OBJMESSAGE msg, void* data)
{
    return PartManagerMessage<PooGeyserWater>(obj, msg, data);
}

int PooGeyserSteam::Init(GenericParticle_params* params)
{
    GeyserSteam::Init(params);
    InitFcn = MyInit;
    return 0;
}

void PooGeyserSteam::MyInit(Particle* p, Variant a, Variant b, float scale)
{
    GeyserSteam::MyInit(p, a, b, scale);
    // The alpha must stay 48, as in GeyserSteam, because the inherited update leaves it alone
    // until age 60 and then fades from exactly that value.
    p->colour = Colour(52, 30, 20, 48);
}

intptr_t PooGeyserSteam::PooGeyserSteam_mh(Object* obj, OBJMESSAGE msg, void* data)
{
    return PartManagerMessage<PooGeyserSteam>(obj, msg, data);
}

// ----------------------------------------------------- dust, fog, steam puffs

int DustPuff::Init(GenericParticle_params* params)
{
    InitFrom(params, MyInit, MyUpdate, _timeOut, 0.1f, PART_TYPE_FLAT, ALPHA_BLEND);
    return 0;
}

void DustPuff::MyInit(Particle* p, Variant a, Variant b, float scale)
{
    p->colour = Colour(128, 128, 128, 128);
    StartSize(p, a, 0.015625f, 0.03125f);
    p->vel = RandSphere(_randvel);
    AddPush(p, b, scale);
    Turn(p, kSpin1_5);
}

void DustPuff::MyUpdate(Particle* p)
{
    const float t = p->timer, dt = PartDt();
    // Fades from 128 to 0 over 180 ticks, in which time the growth below adds about 0.14 to each
    // side.
    p->colour.a = PartAlpha((180.0f - t) * 0.7111111f);
    p->vel = Drag(p->vel, _drag * dt);
    p->w += dt * _expand;
    p->h += dt * _expand;
}

intptr_t DustPuff::DustPuff_mh(Object* obj, OBJMESSAGE msg, void* data)
{
    return PartManagerMessage<DustPuff>(obj, msg, data);
}

void DustPuff_Cluster(int n, VectorPos pos, VectorDir dir, float size)
{
    for (int i = 0; i < n; i++)
        SpawnParticle(PartManagerFor<DustPuff>(DustPuff::DustPuff_mh, kSlotDust, 0), size, &pos, &dir);
}

// Lifetime, drag and growth come from DustPuff by inheritance, so tuning them there changes the
// fog too; just the random velocity is FogPuff's own.
int FogPuff::Init(GenericParticle_params* params)
{
    InitFrom(params, MyInit, MyUpdate, _timeOut, 0.2f, PART_TYPE_FLAT, ALPHA_ADD);
    // Fog stands in the view's edges too: always kept off screen.
    partFlags |= PART_KEEP;
    return 0;
}

void FogPuff::MyInit(Particle* p, Variant a, Variant b, float scale)
{
    p->colour = Colour(128, 128, 128, 0);
    StartSize(p, a, 0.03125f, 0.0625f);
    p->vel = RandSphere(_randvel);
    AddPush(p, b, scale);
    Turn(p, kSpin0_75);
}

void FogPuff::MyUpdate(Particle* p)
{
    const float t = p->timer, dt = PartDt();
    p->colour.a = PartAlpha(FadeInOut(t, 90.0f, 180.0f, 0.26666668f));
    p->vel = Drag(p->vel, _drag * dt);
    p->w += dt * _expand;
    p->h += dt * _expand;
}

intptr_t FogPuff::FogPuff_mh(Object* obj, OBJMESSAGE msg, void* data)
{
    return PartManagerMessage<FogPuff>(obj, msg, data);
}

Particle* FogPuff_Spawn(VectorPos pos, VectorDir dir, float size)
{
    return SpawnParticle(PartManagerFor<FogPuff>(FogPuff::FogPuff_mh, kSlotEngine, 0), size, &pos, &dir);
}

int SteamPuff::Init(GenericParticle_params* params)
{
    InitFrom(params, MyInit, MyUpdate, _timeOut, 0.1f, PART_TYPE_FLAT, ALPHA_ADD);
    return 0;
}

void SteamPuff::MyInit(Particle* p, Variant a, Variant b, float scale)
{
    p->colour = Colour(128, 128, 128, 0);
    StartSize(p, a, 0.015625f, 0.03125f);
    p->vel = RandSphere(_randvel);
    AddPush(p, b, scale);
    Turn(p, kSpin1_5);
}

void SteamPuff::MyUpdate(Particle* p)
{
    const float t = p->timer, dt = PartDt();
    // Peaks at 24 at age 45 and returns to 0 at 90, the full lifetime.
    p->colour.a = PartAlpha(FadeInOut(t, 45.0f, 90.0f, 0.53333336f));
    p->vel = Drag(p->vel, _drag * dt);
    p->vel.sety(p->vel[1] - dt * _float);
    p->w += dt * _expand;
    p->h += dt * _expand;
}

intptr_t SteamPuff::SteamPuff_mh(Object* obj, OBJMESSAGE msg, void* data)
{
    return PartManagerMessage<SteamPuff>(obj, msg, data);
}

Particle* SteamPuff_Spawn(VectorPos pos, VectorDir dir, float size)
{
    return SpawnParticle(PartManagerFor<SteamPuff>(SteamPuff::SteamPuff_mh, kSlotEngine, 0), size, &pos, &dir);
}

// ===========================================================================
// Emitters

namespace {

constexpr unsigned kEmitterFlags = OBJF_CINEMAFRAME | OBJF_FRAMECALL | OBJF_NOCOLLISION;   // 0x410002

// The create step of Flamer and the two smokers.
template <class T>
T* CreateFlamer(OBJMESSAGEHANDLER mh, Object* parent, VectorPos offset, float timeOut, float size)
{
    T* f = new T;
    if (f == nullptr)
        return nullptr;
    f->messagehandler = mh;
    f->rcParent = parent;
    // On its parent from the start: the first update's motion is the
    // parent's in that tick, not the way from the world's origin to it.
    f->mat = parent != nullptr ? TransMatrix(offset) * parent->GetWorldMatrix() : TransMatrix(offset);
    f->offset = offset;
    f->timeOut = timeOut;
    f->size = size;
    return f;
}

template <class T>
void AddEmitter(T* e)
{
    // An emitter the world does not take is deleted here, so it cannot leak. A failed creation
    // arrives as null and is passed over.
    if (e != nullptr && !world.AddObject(e, nullptr))
        e->Delete();
}

// One particle a 1.5 ticks of age: `spawn` at the emission point, moving
// with the emitter.
template <class F>
void Emit(Flamer* f, F spawn)
{
    // A loop, so that a long step catches up on every particle due; those share one position. With
    // steps of 1 it emits at ages 1, 2 and 3, skips 4, and emits again at 5.
    while (f->nextTime <= f->timer) {
        spawn(f->mat.GetTrans(), f->vel, f->size);
        f->nextTime += kEmitInterval;
    }
}

}  // namespace

int Flamer::Init()
{
    flags |= kEmitterFlags;
    // With both clocks at 0 the first particle is due in the very first update.
    timer = 0.0f;
    nextTime = 0.0f;
    return 0;
}

bool Flamer::StandardUpdate()
{
    timer += PartDt();
    if (timeOut != 0.0f && timer >= timeOut) {
        Delete();
        return false;
    }
    if (rcParent != nullptr) {
        // A flamer ends with its parent, whereas a geyser carries on without one.
        if (rcParent->IsDead()) {
            Delete();
            return false;
        }
        // The old position has to be read before `mat` is replaced. The difference is the parent's
        // motion this tick, which new particles receive as their push.
        const VectorPos old = mat.GetTrans();
        mat = TransMatrix(offset) * rcParent->GetWorldMatrix();
        vel = mat.GetTrans() - old;
    } else {
        vel = VectorDir(0.0f, 0.0f, 0.0f);
    }
    return true;
}

int Flamer::Update()
{
    StandardUpdate();
    const bool smoke = makeSmoke;
    Emit(this, [smoke](VectorPos pos, VectorDir dir, float s) {
        Particle* p = EngineFire_Spawn(pos, dir, s);
        // Marks the smoke as already left, overriding the random choice EngineFire::MyInit made,
        // so this flame never spawns any.
        if (p != nullptr && !smoke)
            p->extra = 1;
    });
    return 0;
}

intptr_t Flamer::Flamer_mh(Object* obj, OBJMESSAGE msg, void*)
{
    return EffectObjectMessage<Flamer>(obj, msg, Flamer_mh);
}

int WhiteSmoker::Update()
{
    StandardUpdate();
    Emit(this, [](VectorPos pos, VectorDir dir, float s) { EngineSteam_Spawn(pos, dir, s); });
    return 0;
}

intptr_t WhiteSmoker::WhiteSmoker_mh(Object* obj, OBJMESSAGE msg, void*)
{
    return EffectObjectMessage<WhiteSmoker>(obj, msg, WhiteSmoker_mh);
}

int BlackSmoker::Update()
{
    StandardUpdate();
    Emit(this, [](VectorPos pos, VectorDir dir, float s) { EngineSmoke_Spawn(pos, dir, s); });
    return 0;
}

intptr_t BlackSmoker::BlackSmoker_mh(Object* obj, OBJMESSAGE msg, void*)
{
    return EffectObjectMessage<BlackSmoker>(obj, msg, BlackSmoker_mh);
}

void Flamer_Create(Object* parent, VectorPos offset, float timeOut, float size, bool makeSmoke)
{
    Flamer* f = CreateFlamer<Flamer>(Flamer::Flamer_mh, parent, offset, timeOut, size);
    // Can be set before the object joins the world because Init does not touch it.
    if (f != nullptr)
        f->makeSmoke = makeSmoke;
    AddEmitter(f);
}

void WhiteSmoker_Create(Object* parent, VectorPos offset, float timeOut, float size)
{
    AddEmitter(CreateFlamer<WhiteSmoker>(WhiteSmoker::WhiteSmoker_mh, parent, offset, timeOut, size));
}

void BlackSmoker_Create(Object* parent, VectorPos offset, float timeOut, float size)
{
    AddEmitter(CreateFlamer<BlackSmoker>(BlackSmoker::BlackSmoker_mh, parent, offset, timeOut, size));
}

// ------------------------------------------------------------ mushroom cloud

MushroomCloud* MushroomCloud_Create(Object* parent, VectorPos pos, float size)
{
    MushroomCloud* c = new MushroomCloud;
    if (c == nullptr)
        return nullptr;
    c->messagehandler = MushroomCloud::MushroomCloud_mh;
    c->size = size;
    // The parent's matrix is applied once, at creation. The cloud keeps no link to the parent and
    // does not follow it afterwards.
    c->mat = TransMatrix(pos);
    if (parent != nullptr)
        c->mat = c->mat * parent->GetWorldMatrix();
    // Without a parent the crackles go off around the cloud's own start.
    c->startPos = c->mat.GetTrans();
    if (!world.AddObject(c, nullptr)) {
        c->Delete();
        return nullptr;
    }
    return c;
}

int MushroomCloud::Init()
{
    flags |= kEmitterFlags;
    timer = 0.0f;
    nextTime = 0.0f;
    // The opening burst reads the matrix and size, so MushroomCloud_Create must fill in both
    // before it adds the cloud to the world.
    ShroomFire_SpawnCluster(8, GetWorldPos(), size);
    return 0;
}

int MushroomCloud::Update()
{
    // A fixed rise per tick, whatever the playback speed.
    mat.w.sety(mat.w[1] - 0.015625f);
    ShroomFire_SpawnCluster(2, GetWorldPos(), size);
    // An `if`, not a loop, so at most one crackle goes off per update, and none once the age
    // passes _crackleTime.
    if (timer <= _crackleTime && nextTime <= timer) {
        // Scatters around a point one radius above startPos, which stays put while the cloud
        // itself rises.
        const VectorPos at = startPos + RandSphere(Crackle::_radius) + VectorDir(0.0f, -Crackle::_radius, 0.0f);
        Crackle_Spawn(at, size);
        // The next crackle follows 1.2 to 7.8 ticks later.
        nextTime += 1.2f + randf() * 6.6f;
    }
    // The age advances last, so the first update still sees 0 and sets off a crackle at once.
    timer += PartDt();
    if (timer >= _timeOut)
        Delete();
    return 0;
}

intptr_t MushroomCloud::MushroomCloud_mh(Object* obj, OBJMESSAGE msg, void*)
{
    return EffectObjectMessage<MushroomCloud>(obj, msg, MushroomCloud_mh);
}

// -------------------------------------------------------------------- geyser

namespace {

template <class T>
void GeyserSpawn(OBJMESSAGEHANDLER mh, int slot, int node, float s, VectorPos pos, Matrix* m)
{
    SpawnParticle(PartManagerFor<T>(mh, slot, node), s, &pos, m);
}

// size scaled down linearly over the last `part` of the geyser's life.
float Shrink(const Geyser* g, float part)
{
    // For a timeOut of 100, a part of 0.5 and a size of 2, age 75 leaves 25 of the last 50 ticks
    // and gives 1. A timeOut of 0 means no end and so no shrinking. Past the time-out the result
    // is negative, which Update checks for.
    const float left = g->timeOut - g->timer;
    if (g->timeOut != 0.0f && left < g->timeOut * part)
        return g->size * left / (g->timeOut * part);
    return g->size;
}

}  // namespace

Geyser* Geyser_Create(Object* parent, Matrix* placement, float timeOut, float size)
{
    Geyser* g = new Geyser;
    if (g == nullptr)
        return nullptr;
    g->messagehandler = Geyser::Geyser_mh;
    g->rcParent = parent;
    g->timeOut = timeOut;
    g->size = size;
    g->offset = placement != nullptr ? *placement : Matrix(true);
    // The parent's matrix is not applied yet; StandardUpdate does that at the start of each
    // Update, before any particle is spawned.
    g->mat = g->offset;
    if (!world.AddObject(g, nullptr)) {
        g->Delete();
        return nullptr;
    }
    return g;
}

Geyser* PooGeyser_Create(Object* parent, Matrix* placement, float timeOut, float size)
{
    Geyser* g = Geyser_Create(parent, placement, timeOut, size);
    // Init clears isPoo, so the flag is raised after Geyser_Create, and the AddObject call inside
    // it, have returned.
    if (g != nullptr)
        g->isPoo = true;
    return g;
}

int Geyser::Init()
{
    flags |= kEmitterFlags;
    isPoo = false;
    timer = 0.0f;
    nextTime = 0.0f;
    return 0;
}

bool Geyser::StandardUpdate()
{
    timer += PartDt();
    if (timeOut != 0.0f && timer >= timeOut) {
        Delete();
        return false;
    }
    if (rcParent != nullptr) {
        // A geyser outlives its parent where it stands.
        if (rcParent->IsDead())
            rcParent = nullptr;
        else
            mat = offset * rcParent->GetWorldMatrix();
    }
    return true;
}

int Geyser::Update()
{
    StandardUpdate();
    while (nextTime <= timer) {
        float s = Shrink(this, 0.5f);
        const VectorPos pos = mat.GetTrans();
        if (isPoo) {
            // The sewage images sit in a slot of their own, so each spawn is made only if the
            // lookup finds that file.
            if (g_GlobalMFI.GetMF(PARTFILE_SEWAGE_SLOT, true) != nullptr)
                GeyserSpawn<PooGeyserWater>(PooGeyserWater::PooGeyserWater_mh, PARTFILE_SEWAGE_SLOT, 0, s, pos, &mat);
            if (g_GlobalMFI.GetMF(PARTFILE_SEWAGE_SLOT, true) != nullptr)
                GeyserSpawn<PooGeyserSteam>(PooGeyserSteam::PooGeyserSteam_mh, PARTFILE_SEWAGE_SLOT, 1, s, pos, &mat);
        } else {
            GeyserSpawn<GeyserWater>(GeyserWater::GeyserWater_mh, kSlotGeyser, 0, s, pos, &mat);
            GeyserSpawn<GeyserSteam>(GeyserSteam::GeyserSteam_mh, kSlotEngine, 0, s, pos, &mat);
            // The mist shrinks only in the last quarter of the geyser's life. This `s` also sets
            // the interval below, so a water geyser slows its emission from then on, while a
            // sewage one slows from half-life.
            s = Shrink(this, 0.25f);
            GeyserSpawn<GeyserMist>(GeyserMist::GeyserMist_mh, kSlotEngine, 0, s, pos, &mat);
        }
        // A jet that has shrunk to nothing (its last tick, past its time-out)
        // has no next particle: the interval would not move forward.
        if (!(s > 0.0f))
            break;
        // The smaller the jet, the longer the gap: size 1 waits 1.5 ticks, size 0.5 waits 3 and
        // size 2 waits 0.75.
        nextTime += kEmitInterval / s;
    }
    return 0;
}

intptr_t Geyser::Geyser_mh(Object* obj, OBJMESSAGE msg, void*)
{
    return EffectObjectMessage<Geyser>(obj, msg, Geyser_mh);
}
