// The demon: hidden above the arena until its stage starts, then it climbs,
// circles the centre on a wobbling orbit, and swoops at the player from in
// front of the camera; bullets wear it down until it tumbles out of the sky.
#include "game/Mannequin.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ZevEngine2/Collision.h"
#include "ZevEngine2/EntTypes.h"
#include "ZevEngine2/Anim.h"
#include "ZevEngine2/Utilities.h"
#include "ZevEngine2/modelfile.h"
#include "game/Camera.h"
#include "game/GameEvents.h"
#include "game/GameFEnt.h"
#include "game/GameFlow.h"
#include "game/Player.h"
#include "game/QuadTree.h"
#include "game/Weapons.h"
#include "game/smoke.h"

namespace {

// Runs the demon as a state machine, one step for each frame message: it waits, climbs, orbits,
// swoops, returns to its orbit, and once shot down it falls and is dead. A start message leads out
// of waiting, while bullets and contacts change the state between frames. Flying picks the swoop's
// target and step, which the attack and the return then use. Heights grow downward, so the demon
// climbs toward more negative y. Also here are a loader and a release function for whole model
// files.
constexpr float kPi = 3.14159265f;
constexpr u32 kShootable = 0x20;
constexpr u32 kDown = 0x40000000;
constexpr float kRadius = 3.0f;
constexpr float kWaitHeight = -44.0f;
constexpr float kFlyHeight = -48.0f;
constexpr float kPush = 0.0116417f;
constexpr int kSwoopDamage = 20;
constexpr int kProjectileDamage = 28;

Name nameDemonKind("Demon", &Demon::Demon_mh);

int Draw(int n)
{
    // Scales a 31-bit random number to 0 up to n - 1; the product needs 64 bits. A draw of
    // 0x40000000 with n 100 gives 50.
    return int((s64(rand()) * n) >> 31);
}

VectorDir FlatUnit(VectorDir d)
{
    d[1] = 0.0f;
    const float l = std::sqrt(Dot(d, d));
    // A zero vector is returned as it is, which avoids dividing by zero; callers then get no
    // direction at all.
    return l > 0.0f ? VectorDir(d * (1.0f / l)) : d;
}

// The axes of r x m (r turns the object in its own frame); the place stays.
void TurnOwn(Matrix& m, const Matrix& r)
{
    // The product would turn the position about the origin too, so it is saved and put back.
    const Vector w = m.w;
    m = r * m;
    m.w = w;
}

}  // namespace

// On success the caller owns the handle with its file block and gives both back through
// FreeLoadedModel; on failure nothing stays allocated and the result is null.
MDLFILE* LoadWholeModel(const char* path)
{
    unsigned size = 0;
    void* block = FileLoad(path, &size);
    // The handle lives on the game heap beside its file.
    MDLFILE* mf = block != nullptr ? static_cast<MDLFILE*>(calloc(1, sizeof(MDLFILE))) : nullptr;
    if (mf != nullptr) {
        mf->SetBuffer(block);
        if (mf->Init(size))
            return mf;
        // The handle lets go of the block before it is freed. The block itself is freed below,
        // where all failing paths meet and a null pointer does no harm.
        mf->SetBuffer(nullptr);
        free(mf);
    }
    free(block);
    // Said once per file: a fight asks again each time it starts.
    static const char* said[8];
    static int nSaid = 0;
    for (int i = 0; i < nSaid; i++)
        if (std::strcmp(said[i], path) == 0)
            return nullptr;
    // The pointer is kept, not a copy, so path must stay valid, as a string literal does. Once
    // eight files are noted, further ones are reported each time.
    if (nSaid < 8)
        said[nSaid++] = path;
    printf("%s is missing or is not a model file; what needs it is left out\n", path);
    return nullptr;
}

// The file block is handed over for later release while the handle goes at once. The caller's
// pointer is cleared, so a second call does nothing.
void FreeLoadedModel(MDLFILE*& mf)
{
    if (mf == nullptr)
        return;
    // The frames still to be drawn may send its models by reference.
    g_GlobalMFI.Retire(mf->header);
    free(mf);
    mf = nullptr;
}

intptr_t Demon::Demon_mh(Object* o, OBJMESSAGE msg, void* data)
{
    // Creation is answered before the cast, as there is no demon yet to pass the message to.
    if (msg == OM_CREATE)
        return NewCreatureReply<Demon>(Demon_mh);
    return static_cast<Demon*>(o)->mh(msg, data);
}

void Demon::Init()
{
    flags = (flags & ~OBJF_NOCOLLISION) | 0x11001;
    strength = 100.0f;
    id = -121;
    InitialiseChildCollisions();
    ModifyCollisionMaskHierarchy(0x908, 0);
    state = DEMON_WAIT;
    ptexIcon = GetIcon();
    curAngle = float(Draw(360)) * (kPi / 180.0f);
    curRadius = kRadius;
    mat = Matrix(true);
    mat.SetTrans(VectorPos(kRadius * ee::cos(curAngle), kWaitHeight, kRadius * ee::sin(curAngle)));
    deltaAngle = deltaRadius = 0.0f;
    pGlow1 = FindSubObject(50);
    pGlow2 = FindSubObject(51);
    // Animation time counts in 256ths of a frame.
    frame = float(Animation::Time().t) / 256.0f;
}

void Demon::Fly()
{
    Object* player = PlayerObject();
    const float t = (frame - stateFrame) * 0.5f;
    // The step can turn negative, so the demon slows and reverses on its orbit; it stays within
    // 0.008 radians a frame. It is added to the angle at the start of the next frame.
    deltaAngle = 0.005f * (0.6f * ee::sin(0.0523599f * t) + ee::sin(0.00698132f * (8.0f * t + 20.0f)));
    // The two waves add up to at most 0.8, which keeps the height between -49.3 and -47.7.
    const float h = 0.5f * (0.6f * ee::sin(0.0698132f * t) + ee::sin(0.00698132f * (7.0f * t + 30.0f))) - 48.5f;
    const VectorPos o(curRadius * ee::cos(curAngle), h, curRadius * ee::sin(curAngle));
    const VectorPos p = mat.GetTrans();
    // Only a hundredth of the gap is closed each frame, so the demon trails the orbit point and
    // slides back to it after a swoop without a jump.
    mat.SetTrans(VectorPos(p + VectorDir(o - p) * 0.01f));
    if (frame - stateFrame >= 120.0f) {
        // The restart allows one decision every 120 frames, and it also starts the wobble above
        // afresh.
        stateFrame = frame;
        Camera* cam = GetCurrentCam();
        if (player != nullptr && cam != nullptr) {
            const VectorDir toDemon = FlatUnit(GetWorldPos() - player->GetWorldPos());
            const VectorDir look = FlatUnit(VectorDir(cam->mat.z[0], cam->mat.z[1], cam->mat.z[2]));
            // The player's camera must look within about 53 degrees of the demon, and then 39
            // draws out of 100 (61 to 99) start a swoop.
            if (Dot(toDemon, look) > 0.6f && Draw(100) >= 61) {
                state = DEMON_ATTACK;
                // The target is half a unit above the player's place at this moment and is not
                // moved later, so a player who walks on can escape.
                vpTarget = VectorPos(player->GetWorldPos() + VectorDir(0.0f, -0.5f, 0.0f));
                // Used as a constant step, not an acceleration: at playback speed 1 the swoop
                // takes about 100 frames.
                vpAccel = VectorPos(VectorDir(vpTarget - mat.GetTrans()) * 0.01f);
            }
        }
    }
    if (player != nullptr)
        TurnToward(VectorDir(player->GetWorldPos() - GetWorldPos()), 0.1f * world.playbackSpeed);
}

// The glow sprites face the player's camera.
void Demon::Glows()
{
    Object* player = PlayerObject();
    Camera* cam = dace != nullptr ? dace->cam : nullptr;
    if (player == nullptr || cam == nullptr)
        return;
    const Matrix m = LookatMatrix(GetWorldPos(), cam->GetWorldPos());
    for (Object* g : {pGlow1, pGlow2}) {
        if (g == nullptr || g->parent == nullptr)
            continue;
        // The look-at axes are in world space, and the parent's inverse brings them into the
        // glow's own frame. Its position is left alone.
        const Matrix r = m * g->parent->GetWorldMatrix().Inverse();
        g->mat.x = r.x;
        g->mat.y = r.y;
        g->mat.z = r.z;
    }
}

void Demon::Frame()
{
    AnimateHierarchy(1.0f);
    // The last step from Fly goes on being added during a swoop, so the orbit angle drifts on
    // meanwhile.
    curAngle += deltaAngle;
    curRadius += deltaRadius;
    const float y0 = mat.GetTrans()[1];
    const float pb = world.playbackSpeed;
    VectorPos p = mat.GetTrans();
    switch (state) {
    case DEMON_ACTIVATE:
        flags &= ~OBJF_HIDDEN;
        // From -44 to -48 at 0.02 a frame takes about 200 frames. Only at the top does the demon
        // get its shootable flag.
        if (y0 < kFlyHeight) {
            flags |= kShootable;
            state = DEMON_FLY;
            stateFrame = frame;
        } else {
            p[1] = y0 - 0.02f;
            mat.SetTrans(p);
        }
        if (Object* player = PlayerObject()) {
            const Matrix look = LookatMatrix(GetWorldPos(), player->GetWorldPos());
            mat.x = look.x;
            mat.y = look.y;
            mat.z = look.z;
        }
        break;
    case DEMON_FLY:
        Fly();
        break;
    case DEMON_ATTACK: {
        p = VectorPos(p + VectorDir(vpAccel) * pb);
        mat.SetTrans(p);
        const VectorDir left = vpTarget - p;
        // The length is squared, so this means within 0.1 of the target.
        if (Dot(left, left) < 0.01f) {
            // Half a turn puts the orbit point on the opposite side, so the demon flies on across
            // the arena instead of turning back.
            curAngle += kPi;
            vpAccel = VectorPos(VectorDir(vpAccel) * 2.0f);
            state = DEMON_RETURN;
            stateFrame = frame;
        }
        break;
    }
    case DEMON_RETURN:
        // Only the horizontal part of the swoop is kept; the height rises on its own by 0.01 a
        // frame until it is above -48.
        p[0] += vpAccel[0] * pb;
        p[2] += vpAccel[2] * pb;
        p[1] = y0 >= kFlyHeight ? y0 - 0.01f : y0;
        mat.SetTrans(p);
        // Measured from the arena's centre at the origin, not from where the swoop ended.
        if (std::sqrt(p[0] * p[0] + p[2] * p[2]) >= curRadius) {
            state = DEMON_FLY;
            stateFrame = frame;
        }
        break;
    case DEMON_DYING:
        // Turns of 10 and 5 degrees a frame make the tumble, while the fall of 0.04 a frame covers
        // -48 to -44 in about 100 frames.
        TurnOwn(mat, RotY(-0.174533f));
        TurnOwn(mat, RotX(-0.0872665f));
        p[1] = y0 + 0.04f;
        mat.SetTrans(p);
        if (p[1] > kWaitHeight) {
            // Leaving the dying state here ensures the following frames do not report the death
            // again.
            state = DEMON_DEAD;
            SendSpecial(gameeventobj, SMSG_EV_CHARACTER_DIED, this);
        }
        break;
    default:
        break;
    }
    Glows();
}

void Demon::BulletHit(Object* bullet)
{
    // A demon still waiting hidden above the arena for its stage is out of
    // the fight: a stray shot there would kill it unseen with its death
    // told to nobody (it has no event object until its stage starts), and
    // its stage, and so the fight, could never be cleared.
    if (state == DEMON_WAIT)
        return;
    const float s = bullet != nullptr ? static_cast<Bullet*>(bullet)->GetStrength() : 0.0f;
    // A hit equal to what is left kills. From 100, bullets of 30 leave 70, 40 and 10, and the
    // fourth brings the demon down.
    if (s < strength) {
        strength -= s;
        return;
    }
    flags |= kDown | OBJF_NOCOLLISION;
    state = DEMON_DYING;
    strength = 0.0f;
    MushroomCloud_Create(this, VectorPos(0.0f, 0.0f, 0.0f), 1.0f);
}

void Demon::Collision(CollisionRecord* rec)
{
    Object* other = rec->HitObj();
    // Contact matters only during a swoop and only with the character whose id is -1; passing
    // others has no effect.
    if (other == nullptr || other->type != OBJT_CHARACTER || other->id != -1 || state != DEMON_ATTACK)
        return;
    const VectorDir u = FlatUnit(other->GetWorldPos() - GetWorldPos());
    // The push goes away from the demon along the ground, with a fifth of its strength added
    // upward, which is negative y.
    SpecialMessage knock(SMSG_KNOCKBACK, this, u[0] * kPush, -0.2f * kPush, u[2] * kPush);
    other->SendMessage(OM_SPECIAL, &knock);
    SendSpecial(other, kProjectileDamage, this, kSwoopDamage);
    // Ending the attack at once means one swoop hurts only once, even if the contact lasts. The
    // step is not doubled here, unlike after a miss.
    state = DEMON_RETURN;
    stateFrame = frame;
    curAngle += kPi;
}

int Demon::mh(OBJMESSAGE msg, void* data)
{
    switch (msg) {
    case OM_INIT:
        Init();
        return 0;
    case OM_FRAME:
        Frame();
        return 0;
    case OM_COLLISION:
        Collision(static_cast<CollisionRecord*>(data));
        return 0;
    case OM_SPECIAL: {
        const auto& m = *static_cast<SpecialMessage*>(data);
        if (m.submsg == SMSG_MODE_START) {
            state = DEMON_ACTIVATE;
            // The sender's object is kept, as it is the one told later of the death and of the
            // removal.
            gameeventobj = m.obj;
        } else if (m.submsg == SMSG_BULLET_HIT) {
            BulletHit(m.obj);
        }
        return 0;
    }
    case OM_DIE:
        // The event goes out while the demon still exists, and the model's reference is dropped
        // before the delete because mdlfile is read from this object.
        SendSpecial(gameeventobj, SMSG_EV_ENEMY_REMOVED, this);
        if (mdlfile != nullptr)
            g_GlobalMFI.DecrementRef(mdlfile);
        delete this;
        return -1;
    default:
        return 0;
    }
}
