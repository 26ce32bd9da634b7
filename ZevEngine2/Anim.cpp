// Animation playback: Animation (one bundle on one object), the instant-event
// stream, evaluated keys, and the read-outs of a running animation.
#include "ZevEngine2/Anim.h"

#include "ZevEngine2/Allocator.h"
#include "ZevEngine2/Utilities.h"
#include "ZevEngine2/PS2/Model.h"

// Shared by every Animation. The low 8 bits of t are the fraction of a frame, which Now() shifts
// away.
AnimTime Animation::anim_time;
// Head of the chain of guards that Touch() walks through their outer links; null ends the walk at
// once.
AnimFireGuard* AnimFireGuard::top = nullptr;

// The world advances the animation clock through this accessor.
AnimTime& AnimationClock()
{
    return Animation::anim_time;
}

namespace {

// The clock's whole frames, as new animations take them for their offset.
u16 Now()
{
    // Drops the 8 fraction bits and keeps 16 bits of frames, the width of animoffset. A t of
    // 0x12345 gives frame 0x123, and the count wraps to 0 after 65535.
    return (u16)((Animation::anim_time.t >> 8) & 0xFFFF);
}

bool IsRotation(int type)
{
    return type == ANIM_TYPE_QUAT || type == ANIM_TYPE_COMP_QUAT;
}

// Can a cursor that ran a stream of type `had` run one of type `want`?
bool Compatible(int had, int want)
{
    // Both rotation types are set through AnimRtStreamQuat, so a cursor that ran one can be handed
    // the other. All remaining types need an exact match.
    return had == want || (IsRotation(had) && IsRotation(want));
}

// The class made here for a type must fit the cast SetCursor makes for the same type, so a new
// stream type needs a case in both. A null result means the stream gets no cursor, and
// Animation::Set then leaves it unplayed.
AnimRtStream* NewCursor(int type)
{
    switch (type)
    {
    case ANIM_TYPE_POS: return new AnimRtStreamPos;
    case ANIM_TYPE_QUAT: return new AnimRtStreamQuat;
    case ANIM_TYPE_COMP_QUAT: return new AnimRtStreamCompQuat;
    case ANIM_TYPE_SCALE: case ANIM_TYPE_COLOUR: return new AnimRtStreamVector3;
    case ANIM_TYPE_ZOOM: case ANIM_TYPE_NEARZ: return new AnimRtStreamFloat;
    case ANIM_TYPE_BLUR: return new AnimRtStreamBlur;
    case ANIM_TYPE_INSTANT: return new AnimRtStreamInstant;
    default: return nullptr;
    }
}

// Runs the cursor kind of s's type on c.
void SetCursor(AnimRtStream* c, AnimStream* s)
{
    // The choice goes by the stream's type, not the cursor's, because a reused rotation cursor may
    // still carry the other rotation type. The casts are unchecked, so the caller must first have
    // matched c with Compatible() or made it with NewCursor().
    switch (s->type)
    {
    case ANIM_TYPE_POS: static_cast<AnimRtStreamPos*>(c)->Set(s); break;
    case ANIM_TYPE_QUAT: case ANIM_TYPE_COMP_QUAT: static_cast<AnimRtStreamQuat*>(c)->Set(s); break;
    case ANIM_TYPE_SCALE: case ANIM_TYPE_COLOUR: static_cast<AnimRtStreamVector3*>(c)->Set(s); break;
    case ANIM_TYPE_ZOOM: case ANIM_TYPE_NEARZ: static_cast<AnimRtStreamFloat*>(c)->Set(s); break;
    case ANIM_TYPE_BLUR: static_cast<AnimRtStreamBlur*>(c)->Set(s); break;
    case ANIM_TYPE_INSTANT: static_cast<AnimRtStreamInstant*>(c)->Set(s); break;
    default: break;
    }
}

// new row i = sum over j of R[i][j] * old row j, for the axis rows; row w
// is left alone.
void RotateRows(Matrix& m, const Matrix& r)
{
    // The old rows are copied first because each new row mixes all three; writing m.x in place
    // would spoil m.y and m.z. With r.x = (0, 1, 0), the new x row is exactly the old y row.
    Vector x = m.x, y = m.y, z = m.z;
    m.x = x * r.x[0] + y * r.x[1] + z * r.x[2];
    m.y = x * r.y[0] + y * r.y[1] + z * r.y[2];
    m.z = x * r.z[0] + y * r.z[1] + z * r.z[2];
}

Vector Point(const VectorXYZ& v)
{
    // The w of 1 marks a position, as the matrix's w row needs.
    return Vector(v, 1.0f);
}

// Runs a cursor whose value the object's matrix does not take (colour, zoom,
// near z, blur): it keeps the value for whoever reads it.  Other types are
// left alone.
void EvaluateOwnValue(AnimRtStream* c, float t, unsigned short len)
{
    // The values returned are dropped on purpose: each cursor stores its result, and GetFloat()
    // and GetBlur() read it from there later.
    switch (c->type)
    {
    case ANIM_TYPE_COLOUR:
        static_cast<AnimRtStreamVector3*>(c)->Evaluate(t, len);
        break;
    case ANIM_TYPE_ZOOM:
    case ANIM_TYPE_NEARZ:
        static_cast<AnimRtStreamFloat*>(c)->Evaluate(t, len);
        break;
    case ANIM_TYPE_BLUR:
        static_cast<AnimRtStreamBlur*>(c)->Evaluate(t, len);
        break;
    default:
        break;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Animation

Animation::Animation()
    : data(nullptr), pStream(nullptr), streamCnt(0), animLen(0), animoffset(0), flags(0), sndBank(0),
      nextAnim(nullptr), blendAmount(0.0f)
{
    // With no bundle this allocates nothing. It only gives lastEval its identity pose and the
    // offset its start, and it relies on streamCnt already being 0 from the initialisers.
    Set(nullptr, 0, 0, Now());
}

Animation::~Animation()
{
    // Only this record's own streams are released. Records chained through nextAnim belong to the
    // BlendAnimation at the head, whose destructor deletes them.
    FreeStreamPtrs();
}

// Being noexcept, a null return makes the new expression yield null without running the
// constructor, which AddAnim relies on when it tests the result. Sizes round up to a multiple of
// 16, so 100 bytes ask for 112.
void* Animation::operator new(size_t size) noexcept
{
    return SmallAllocator::Alloc16((u32)(size + 15) & ~15u);
}

void Animation::operator delete(void* p, size_t size)
{
    // The rounding must stay the same as in operator new, as the allocator is told the block size
    // on both sides.
    SmallAllocator::Free16(p, (u32)(size + 15) & ~15u);
}

// Warns every running event guard that can reach this animation. A guard's search starts at its
// own animation and follows nextAnim, so changing slot 1 also disturbs a guard held on slot 0.
// Call this before freeing or replacing streams, while the chain is still linked; FireInstant then
// reports the disturbance and the evaluation loops stop.
void Animation::Touch()
{
    // The break below leaves only the inner search, so with nested handlers the outer guards are
    // checked and marked as well.
    for (AnimFireGuard* g = AnimFireGuard::top; g != nullptr; g = g->outer)
    {
        for (Animation* a = g->anim; a != nullptr; a = a->nextAnim)
        {
            if (a == this)
            {
                g->anim = nullptr;   // it may be freed next: never read it again
                g->disturbed = true;
                break;
            }
        }
    }
}

// Grows the slot array and never shrinks it. Failure is not returned: the old array and streamCnt
// stay as they were, so a caller must compare streamCnt afterwards, as Set does.
void Animation::AllocStreamPtrs(int num)
{
    if (num <= streamCnt)
        return;
    EEPtr<AnimRtStream>* slots = (EEPtr<AnimRtStream>*)small_malloc((u32)num * sizeof(EEPtr<AnimRtStream>));
    if (slots == nullptr)
    {
        printf("Animation: no memory for %d stream slots\n", num);
        return;
    }
    // Comes after the allocation has succeeded, since a failed one changes nothing, and before the
    // old array is freed, since an evaluation loop further up the stack may be reading it.
    Touch();
    // The cursors themselves are not copied, only the pointers to them, so cursors in use keep
    // their state; the added slots start null.
    for (int i = 0; i < num; i++)
        slots[i] = i < streamCnt ? pStream[i] : nullptr;
    // The allocator needs the size of the old block, so streamCnt may only be updated after this.
    if (streamCnt != 0)
        small_free(pStream, streamCnt * sizeof(EEPtr<AnimRtStream>));
    pStream = slots;
    streamCnt = (u16)num;
}

// The slot array and cursors are cleared as they are freed, so a second call
// (the destructor after an explicit free) finds nothing to free.
void Animation::FreeStreamPtrs()
{
    // Done before the test for an empty array, so that destroying an animation without streams
    // still reaches the guards.
    Touch();
    if (streamCnt == 0)
        return;
    for (int i = 0; i < streamCnt; i++)
    {
        AnimRtStream* c = pStream[i];
        // Cursors are returned to the allocator by a size looked up from their type, without
        // delete, so no cursor destructor runs here. The type must therefore still be readable and
        // correct at this point.
        if (c != nullptr && AnimRtStream::AllocSize(c->type) != 0)
            SmallAllocator::Free16(c, AnimRtStream::AllocSize(c->type));
    }
    small_free(pStream, streamCnt * sizeof(EEPtr<AnimRtStream>));
    pStream = nullptr;
    streamCnt = 0;
}

// Points the animation at a new bundle while reusing the cursors it already has: existing ones are
// idled, then each stream claims a compatible cursor, an empty slot or a newly grown one. A null
// bundle leaves the animation idle with its cursors kept for the next call.
void Animation::Set(AnimBundle* _data, unsigned short _animLen, unsigned short _animFlags, unsigned short _animoffset)
{
    Touch();
    data = _data;
    animoffset = _animoffset;
    // Clears the bits in 0x00BA and lets all others live on from the previous use, so callers that
    // need a certain flag state set it after this call.
    flags &= 0xFF45;
    // The loop switch travels inside the length; readers split the two with ANIM_LEN_MASK and
    // ANIM_LEN_LOOP. Only bit 0 of _animFlags is looked at.
    animLen = _animLen | ((_animFlags & 1) ? ANIM_LEN_LOOP : 0);
    lastEval.pos = Vector(0.0f, 0.0f, 0.0f, 1.0f);
    lastEval.ang = Quaternion(true);

    // A key count of 0 marks a cursor as idle, and the evaluators and read-outs skip it. Cursors
    // the new bundle has no stream for stay allocated in this state.
    for (int i = 0; i < streamCnt; i++)
    {
        if (pStream[i] != nullptr)
            pStream[i]->numKeys = 0;
    }
    if (_data == nullptr)
        return;
    // Sized for the whole bundle only the first time. Later bundles fit into the same array, which
    // grows one slot at a time below if it runs out.
    if (streamCnt == 0)
        AllocStreamPtrs(_data->numStreams);

    for (int n = 0; n < _data->numStreams; n++)
    {
        AnimStream* s = _data->pStreams[n];
        int k = 0;
        // Stops at the first compatible cursor, the first empty slot, or streamCnt when there is
        // neither; the tests after it tell these three apart. A slot left empty by a stream
        // without a cursor is found again here and goes to the next stream that needs one.
        while (k < streamCnt && pStream[k] != nullptr && !Compatible(pStream[k]->type, s->type))
            k++;
        if (k < streamCnt && pStream[k] != nullptr)
        {
            AnimRtStream* c = pStream[k];
            SetCursor(c, s);
            // Without keys there is no first key to seed lastEval from.
            if (c->numKeys == 0)
                continue;
            if (s->type == ANIM_TYPE_POS)
                lastEval.pos = Vector(static_cast<AnimRtStreamPos*>(c)->key[0]);
            else if (IsRotation(s->type))
                lastEval.ang = static_cast<AnimRtStreamQuat*>(c)->key[0];
            continue;
        }
        if (k == streamCnt)
        {
            // This replaces pStream, so no pointer into the old array may be kept across it. k
            // stays valid: with 3 slots all taken, k is 3 and becomes the index of the new fourth
            // slot.
            AllocStreamPtrs(streamCnt + 1);
            if (k >= streamCnt)
                continue;   // no memory: the stream is not played
        }
        // A camera-effect stream gets no cursor: its slot stays empty.
        AnimRtStream* c = NewCursor(s->type);
        if (c == nullptr)
            continue;
        SetCursor(c, s);
        pStream[k] = c;
    }
}

// The slope between the two position keys the cursor currently has loaded, in units per frame.
// Keys at frames 10 and 14 that lie 8 units apart give a speed of 2. Nothing is evaluated here, so
// the answer is as recent as the last pass.
VectorDir Animation::Velocity() const
{
    for (int i = 0; i < streamCnt; i++)
    {
        const AnimRtStream* c = pStream[i];
        if (c == nullptr || c->type != ANIM_TYPE_POS || c->numKeys < 2)
            continue;
        const AnimRtStreamPos* p = static_cast<const AnimRtStreamPos*>(c);
        float dt = (float)p->time[1] - (float)p->time[0];
        // Two keys at the same time have no slope; this avoids the division and falls through to
        // the zero vector.
        if (dt == 0.0f)
            break;
        VectorDir v = VectorDir((p->key[1] - p->key[0]) / dt);
        v.setw(0.0f);
        return v;
    }
    return VectorDir(v128f{0.0f, 0.0f, 0.0f, 0.0f});
}

// Returns what the last pass left in the cursor and does not evaluate. An absent or idle stream
// gives def; the numKeys test matters because an idle cursor still holds the value of an earlier
// bundle.
float Animation::GetFloat(AnimType type, float def) const
{
    if (type != ANIM_TYPE_ZOOM && type != ANIM_TYPE_NEARZ)
        return def;   // only the float cursors keep a value
    for (int i = 0; i < streamCnt; i++)
    {
        const AnimRtStream* c = pStream[i];
        if (c != nullptr && c->type == type && c->numKeys != 0)
            return static_cast<const AnimRtStreamFloat*>(c)->curEval;
    }
    return def;
}

// Returns 1 and fills both outputs when a blur stream is active. On 0 the outputs are untouched,
// so the caller must have its own defaults.
int Animation::GetBlur(unsigned short* alpha, unsigned short* scale) const
{
    for (int i = 0; i < streamCnt; i++)
    {
        const AnimRtStream* c = pStream[i];
        if (c != nullptr && c->type == ANIM_TYPE_BLUR && c->numKeys != 0)
        {
            const AnimRtStreamBlur* b = static_cast<const AnimRtStreamBlur*>(c);
            *alpha = b->curAlpha;
            *scale = b->scale[0];
            return 1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Playing one animation on an object

int AnimateObject(Object* obj, float time, int animstatus)
{
    // Only the head record, slot 0, is played on this path; further slots and their weights are
    // ignored.
    Animation* a = obj->blendAnim;
    if (a == nullptr || a->streamCnt == 0)
        return animstatus;
    // From here on t counts frames since the animation's start, on the same scale as its length
    // and key times.
    float t = time - (float)a->animoffset;
    unsigned short len = a->animLen;
    float L = (float)(len & ANIM_LEN_MASK);
    bool looping = (len & ANIM_LEN_LOOP) != 0;
    for (int i = 0; i < a->streamCnt; i++)
    {
        AnimRtStream* c = a->pStream[i];
        if (c == nullptr || c->numKeys == 0)
            continue;
        bool frozen = (a->flags & ANIMF_FROZEN) != 0;
        bool relative = (a->flags & ANIMF_RELATIVE) != 0;
        switch (c->type)
        {
        case ANIM_TYPE_POS:
        {
            AnimRtStreamPos* pc = static_cast<AnimRtStreamPos*>(c);
            if (relative)
            {
                if (frozen)
                    break;
                if (looping && t > L)
                    a->flags |= ANIMF_REBASE;
                Vector p = Vector(pc->Evaluate(t, len));
                // Taking the new value as the reference makes d zero, so the object does not jump
                // back by a whole cycle when the stream returns to its start.
                if (a->flags & ANIMF_REBASE)
                    a->lastEval.pos = p;
                Vector d = p - a->lastEval.pos;
                // The change is measured along the object's own axes, so it is carried through the
                // matrix rows. With an x row of (0, 1, 0), a d of (2, 0, 0) moves the object by
                // (0, 2, 0).
                obj->mat.w += obj->mat.x * d[0] + obj->mat.y * d[1] + obj->mat.z * d[2];
                a->lastEval.pos = p;
            }
            else
            {
                // A frozen animation skips evaluation but still writes lastEval below, which holds
                // the object on that pose.
                if (!frozen)
                    a->lastEval.pos = Vector(pc->Evaluate(t, len));
                obj->mat.w = Point(a->lastEval.pos.xyz());
            }
            break;
        }
        case ANIM_TYPE_QUAT:
        case ANIM_TYPE_COMP_QUAT:
        {
            AnimRtStreamQuat* qc = static_cast<AnimRtStreamQuat*>(c);
            if (relative)
            {
                if (frozen)
                    break;
                if (looping && t > L)
                    a->flags |= ANIMF_REBASE;
                Quaternion q = qc->Evaluate(t, len);
                if (a->flags & ANIMF_REBASE)
                    a->lastEval.ang = q;
                // The inverse of the previous rotation times the new one leaves just the turn made
                // since the last pass. RotateRows applies it to the axes and leaves the position
                // row alone.
                Quaternion dq = ~a->lastEval.ang * q;
                RotateRows(obj->mat, Matrix(dq));
                a->lastEval.ang = q;
            }
            else
            {
                if (!frozen)
                    a->lastEval.ang = qc->Evaluate(t, len);
                VU0Quat2Mat(obj->mat, a->lastEval.ang);
            }
            break;
        }
        case ANIM_TYPE_SCALE:
            if (!frozen)
                a->lastEval.scl = Vector(static_cast<AnimRtStreamVector3*>(c)->Evaluate(t, len), 0.0f);
            obj->mat.SetScale(a->lastEval.scl.xyz());
            break;
        case ANIM_TYPE_INSTANT:
            // A false result means a may already be freed, so the function leaves at once without
            // reading it again. Slot 0 is passed, which lets events and sounds fire.
            if (!static_cast<AnimRtStreamInstant*>(c)->Evaluate(t, len, a, obj, 0))
                return animstatus;   // the event's handler restarted or deleted the animation
            break;
        default:
            EvaluateOwnValue(c, t, len);
            break;
        }
    }
    return animstatus;
}

// Status rules for the walk: 0 or more goes on into children, -1 skips them but continues along
// the siblings, and anything lower ends the whole walk at every level.
int AnimateHierarchy1(Object* obj, float time, int animstatus)
{
    for (; obj != nullptr; obj = obj->sibling)
    {
        // Passes over the object together with everything below it, since the descent further down
        // is skipped too.
        if (obj->flags & OBJF_SELFANIMATING)
            continue;
        // Held so that a handler deleting the object leaves it readable as
        // dead; the walk then ends, as its links may lead to freed objects.
        RCptr<Object> hold(obj);
        animstatus = AnimateObject(obj, time, animstatus);
        // Turned into a value below -1 so that the callers up the recursion stop as well.
        if (obj->IsDead())
            return animstatus < -1 ? animstatus : -2;
        if (animstatus >= 0 && obj->child != nullptr)
            animstatus = AnimateHierarchy1(obj->child, time, animstatus);
        if (animstatus < -1)
            return animstatus;
    }
    return animstatus;
}

// Average forward speed along z over the first bundle's position stream, from first key to last,
// in units per frame. A stream going from z 0 at frame 0 to z 60 at frame 30 gives 2. A missing
// header, or no position stream with at least two keys, gives 0.
float AnimFileGetSpeed(AnimChar* animHeader)
{
    if (animHeader == nullptr || animHeader->GetCount() < 1)
        return 0.0f;
    Animation scratch;
    scratch.Set(animHeader->GetBundle(0), 0, 0, Now());
    float speed = 0.0f;
    for (int i = 0; i < scratch.streamCnt; i++)
    {
        AnimRtStream* c = scratch.pStream[i];
        if (c == nullptr || c->type != ANIM_TYPE_POS || c->numKeys < 2)
            continue;
        AnimRtStreamPos* p = static_cast<AnimRtStreamPos*>(c);
        float firstZ = KeyFloat(p->pBase[0].z);
        float firstT = (float)p->pBase[0].time;
        // Steps the cursor until no key is left, after which key[1] and time[1] hold the last key.
        // The first key was read beforehand from pBase, as the cursor moves past it.
        while (p->NextKey())
        {
        }
        float dt = (float)p->time[1] - firstT;
        // The x and y travel is ignored. Equal first and last times give 0 instead of a division
        // by zero.
        speed = dt != 0.0f ? (p->key[1][2] - firstZ) / dt : 0.0f;
    }
    scratch.FreeStreamPtrs();
    return speed;
}

// ---------------------------------------------------------------------------
// Instant events

void AnimRtStreamInstant::Set(AnimStream* s)
{
    type = s->type;
    numKeys = s->numKeys;
    // Instant keys differ in size by type, so pData moves as a byte position while curKey counts
    // keys; pBase stays put for restarting a cycle.
    pBase = pData = s->pKeys;
    curKey = 0;
    // For this cursor time[0] is the frame at which the next key is due, and time[1] counts cycles
    // it has started ahead of its caller's offset.
    time[0] = numKeys != 0 ? ((const AnimKey*)pBase.get())->time : 0;
    time[1] = 0;
}

namespace {

// Acts on one instant key; false when an event's handler disturbed pAnim.
bool FireInstant(const char* k, Animation* pAnim, Object* obj, int slot)
{
    switch (((const AnimKeyInstant*)k)->type)
    {
    case ANIM_INSTANT_TEXTURE:
    {
        const AnimKeyTexture* key = (const AnimKeyTexture*)k;
        // The object's per-material texture choices: params bytes 2.. of its
        // geometry; a choice past the end of params is ignored.
        u32 i = 2 + (key->index & 0x7FFFu);
        // The first two params bytes are not texture choices, so index 3 writes params[5]. The top
        // bit of the index is masked off before the range test.
        if (obj != nullptr && obj->geom != nullptr && i < sizeof(obj->geom->params))
            obj->geom->params[i] = (u8)key->value;
        return true;
    }
    case ANIM_INSTANT_EVENT:
    {
        // A blended-in slot must not repeat the event; the key still counts as consumed.
        if (slot != 0 || obj == nullptr)
            return true;
        const AnimKeyEvent* key = (const AnimKeyEvent*)k;
        AnimEventMessage msg{obj, 0, key->event, 0};
        // Has to be alive during the send, because Touch() finds it through the chain. After the
        // send only the guard is read, since the handler may have freed pAnim.
        AnimFireGuard guard(pAnim);
        obj->SendMessageUp(OM_ANIMEVENT, &msg);
        return !guard.disturbed;
    }
    case ANIM_INSTANT_FLAG:
    {
        const AnimKeyFlag* key = (const AnimKeyFlag*)k;
        // Bits in nand are cleared first, then bits in xor_ are flipped. So a bit in both ends up
        // set, and one only in xor_ toggles. Flags 1110 with nand 0110 and xor_ 0011 give 1000,
        // then 1011.
        if (obj != nullptr)
            obj->flags = (obj->flags & ~(unsigned)key->nand) ^ key->xor_;
        return true;
    }
    case ANIM_INSTANT_SOUND:
        if (slot == 0 && obj != nullptr)
            PlayAnimSoundKey(obj, pAnim, (const AnimKeySound*)k);
        return true;
    default:
        return true;
    }
}

}  // namespace

// Fires one key. Returns 1 when it fired, 0 when the cycle's keys are spent, and -1 when a handler
// disturbed the animation, in which case this cursor may be gone and must not be touched.
int AnimRtStreamInstant::NextKey(Animation* pAnim, Object* obj, int slot)
{
    if (curKey >= numKeys)
        return 0;
    // The cursor is stepped past the key before it acts, so that a handler
    // that restarts the stream finds it consistent.  A key of an unknown
    // type is not stepped over.
    const char* k = pData;
    pData += AnimInstantKeySize(((const AnimKeyInstant*)k)->type);
    unsigned L = pAnim != nullptr ? (pAnim->animLen & ANIM_LEN_MASK) : ANIM_LEN_MASK;
    // After the last key the due time becomes the length, so the caller next acts at the end of
    // the cycle. With keys at 5 and 20 and a length of 30, time[0] goes 5, 20, 30. Once it has
    // reached the length it is left alone, so keys at or past the end follow straight on.
    if (time[0] < L)
        time[0] = curKey + 1 >= numKeys ? (u16)L : ((const AnimKey*)pData.get())->time;
    curKey++;
    // Nothing of the cursor may be read after this call, which is why the stepping above is
    // complete before it.
    return FireInstant(k, pAnim, obj, slot) ? 1 : -1;
}

// Each key fires once per cycle of the animation.  When a looping stream's
// keys are spent and t has reached the length, it starts its next cycle at
// t - L, and until its caller's time comes back below the length (the
// caller moving its offset on) it reads the caller's times that way.  A
// stream that does not loop stays spent until it is set again.
bool AnimRtStreamInstant::Evaluate(float t, unsigned short len, Animation* pAnim, Object* obj, int slot)
{
    if (numKeys == 0)
        return true;
    unsigned L = len & ANIM_LEN_MASK;
    bool looping = (len & ANIM_LEN_LOOP) != 0;
    // Undoes the cycles already started here but not yet in the caller's offset. With a length of
    // 30 and time[1] at 1, t = 33 is read as 3. When the caller has moved its offset on and passes
    // 3 itself, the count drops back to 0.
    if (time[1] != 0)
    {
        float ahead = (float)time[1] * (float)L;
        if (t >= ahead)
            t -= ahead;
        else
            time[1] = 0;
    }
    if (t < (float)time[0])
        return true;
    bool wrapped = false;
    for (;;)
    {
        int fired = NextKey(pAnim, obj, slot);
        if (fired < 0)
            return false;
        if (fired > 0)
        {
            // Goes round again so that a long step fires each key it passed over, in order.
            if ((float)time[0] <= t)
                continue;
            break;
        }
        // The keys are spent but the cycle is not over; parking time[0] at the length lets later
        // calls leave at the early test above.
        if (t < (float)L)
        {
            time[0] = (u16)L;   // wait for the end
            break;
        }
        // One restart per call is the limit, so a very late t cannot spin here: at t = 95 with
        // length 30, one new cycle fires and the rest waits for later calls. A length of 0 would
        // never bring t down, so it does not restart.
        if (!looping || L == 0 || wrapped)
            break;
        pData = pBase;
        curKey = 0;
        time[0] = ((const AnimKey*)pBase.get())->time;
        time[1]++;
        wrapped = true;
        // The time left over counts in the new cycle, so its early keys can fire in this same
        // call.
        t -= (float)L;
        if (t < (float)time[0])
            break;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Evaluated keys

Matrix& AnimRTKey::Evaluate(Matrix& mat) const
{
    // Writes only the parts flagged in the key. A rotation also resets the position to the origin,
    // so the position has to be written last.
    if (flags & ANIMKEY_ROT)
    {
        VU0Quat2Mat(mat, ang);
        mat.w = Vector(0.0f, 0.0f, 0.0f, 1.0f);
    }
    if (flags & ANIMKEY_SCALE)
    {
        // The axes have just been rebuilt from a rotation, so they can be scaled directly. Without
        // one, they are the caller's old axes and SetScale handles them.
        if (flags & ANIMKEY_ROT)
        {
            mat.x *= scl[0];
            mat.y *= scl[1];
            mat.z *= scl[2];
        }
        else
        {
            mat.SetScale(scl.xyz());
        }
    }
    if (flags & ANIMKEY_POS)
        mat.w = Point(pos.xyz());
    return mat;
}

// Takes position and rotation only. Scale is stored as 1 and not flagged, so evaluating the key
// does not write a scale.
void AnimRTKey::Set(const Matrix& mat)
{
    flags = ANIMKEY_POS | ANIMKEY_ROT;
    pos = mat.w;
    ang = Quaternion(mat);
    scl = Vector(1.0f, 1.0f, 1.0f, 0.0f);
}

// Moves this key toward the other in place: amount 0 leaves it, 1 reaches the other. A part is
// blended only when both keys have it, and scale is not blended.
void AnimRTKey::Interpolate(AnimRTKey* key, float amount)
{
    if ((flags & ANIMKEY_ROT) && (key->flags & ANIMKEY_ROT))
        ang = SLERP(ang, key->ang, amount);
    if ((flags & ANIMKEY_POS) && (key->flags & ANIMKEY_POS))
        pos += (key->pos - pos) * amount;
}

namespace {

// Truncates rather than rounds: 10 to 20 at 0.25 is 12.5 and gives 12. With t between 0 and 1 the
// result stays between a and b, so the cast to a byte loses nothing more.
u8 LerpByte(u8 a, u8 b, float t)
{
    return (u8)(int)((float)a + ((float)b - (float)a) * t);
}

}  // namespace

AnimRTKey Interpolate(AnimRTKey& key0, AnimRTKey& key1, float t)
{
    // Starting from a copy means whatever key1 lacks stays as key0 has it, and the result carries
    // key0's flags.
    AnimRTKey r = key0;
    if (key1.flags & ANIMKEY_ROT)
        r.ang = SLERP(key0.ang, key1.ang, t);
    if (key1.flags & ANIMKEY_SCALE)
        r.scl = key0.scl + (key1.scl - key0.scl) * t;
    if (key1.flags & (ANIMKEY_CAMFX | ANIMKEY_COLOUR))
    {
        if (key1.flags & ANIMKEY_CAMFX)
        {
            r.camFxFocus = key0.camFxFocus + (key1.camFxFocus - key0.camFxFocus) * t;
            r.camFxRadius = key0.camFxRadius + (key1.camFxRadius - key0.camFxRadius) * t;
        }
        r.colour = Colour(LerpByte(key0.colour.r, key1.colour.r, t), LerpByte(key0.colour.g, key1.colour.g, t),
                          LerpByte(key0.colour.b, key1.colour.b, t), LerpByte(key0.colour.a, key1.colour.a, t));
    }
    // Under this flag only the red byte is blended from key1. When key0 has the flag, green is put
    // back to key0's value even if the full colour blend above changed it.
    if (key1.flags & ANIMKEY_COLOUR0)
        r.colour.r = LerpByte(key0.colour.r, key1.colour.r, t);
    if (key0.flags & ANIMKEY_COLOUR0)
        r.colour.g = key0.colour.g;
    // The position comes from key1 when it has one, else from key0; its w
    // means nothing unless the key it came from carries one (0x04).
    const AnimRTKey& from = (key1.flags & ANIMKEY_POS) ? key1 : key0;
    // This blends w along with x, y and z; the steps after it then decide whether that w is kept,
    // cleared or replaced.
    if (key1.flags & ANIMKEY_POS)
        r.pos = key0.pos + (key1.pos - key0.pos) * t;
    if (!(from.flags & ANIMKEY_POSW))
        r.pos.setw(0.0f);
    if ((key0.flags & ANIMKEY_POSW) && (key1.flags & ANIMKEY_POSW))
        r.pos.setw(key0.pos[3] + (key1.pos[3] - key0.pos[3]) * t);
    else if (key0.flags & ANIMKEY_POSW)
        r.pos.setw(key0.pos[3]);
    return r;
}

// ---------------------------------------------------------------------------
// Blend animation

bool BlendAnimation::animateFace = false;

// Object creation's seams: a new BlendAnimation for a node, and its deletion
// with the object.
BlendAnimation* NewBlendAnimation(Object* obj, AnimBundle* bundle, u32 flags, int length, int animflags, int start)
{
    // Length, flags and start keep only their low 16 bits, so a start of 70000 becomes 4464.
    return new BlendAnimation(obj, bundle, flags, (u16)length, (u16)animflags, (u16)start);
}

void DeleteBlendAnimation(BlendAnimation* anim)
{
    delete anim;
}

BlendAnimation::BlendAnimation(Object* obj, AnimBundle* _data, unsigned int _flags, unsigned short _animLen,
                               unsigned short _animFlags, unsigned short _animoffset)
    : poseBlend(0.0f), animCnt(0), xfadeSpeed(0)
{
    // Must run before the assignments that follow, as Set edits flags and they override the
    // result.
    Set(_data, _animLen, _animFlags, _animoffset);
    nextAnim = nullptr;
    if (_flags & 0x80)
        flags = ANIMF_RELATIVE | ANIMF_REBASE;   // relative motion, re-based on the first pass
    pose.flags = 0;
    sndBank = -1;
    blendAmount = 1.0f;
    // animCnt counts the slots in use, which may be fewer than the records chained, because a
    // cleared slot's record is kept.
    animCnt = _data != nullptr ? 1 : 0;
    // The object's pose at creation is the base: Animate starts its running values from it, and
    // under ANIMF_BASEKEY adds the animated values to it.
    if (obj != nullptr)
        baseKey.Set(obj->mat);
    if (flags & ANIMF_RELATIVE)
    {
        // Relative motion is a change per pass, so its base must be no turn and no movement.
        baseKey.ang = Quaternion(true);
        baseKey.pos = Vector(0.0f, 0.0f, 0.0f, 0.0f);
    }
}

BlendAnimation::~BlendAnimation()
{
    // Guards are warned while the chain is whole; after the unlink below, a guard could no longer
    // be found through it.
    Touch();
    Animation* a = nextAnim;
    nextAnim = nullptr;
    while (a != nullptr)
    {
        // The link is read before the delete, as the record is gone afterwards.
        Animation* next = a->nextAnim;
        delete a;
        a = next;
    }
}

// Adds an animation in the next free slot and returns false when both are in use or memory runs
// out. With no slot in use it fills this record itself; otherwise it fills the record after the
// last one, reusing a spare and its cursors before allocating.
bool BlendAnimation::AddAnim(AnimBundle* _data, unsigned short _animoffset, float _blendAmount,
                             unsigned short _length, unsigned short _animFlags, short _sndBank)
{
    if (animCnt >= 2)
        return false;
    Animation* target = this;
    if (animCnt != 0)
    {
        Animation* last = GetAnim(animCnt - 1);
        target = last->nextAnim;   // the spare, if there is one
        if (target == nullptr)
        {
            target = new Animation;
            if (target == nullptr)
                return false;
            last->nextAnim = target;
        }
    }
    Touch();
    target->Set(_data, _length, _animFlags, _animoffset);
    target->sndBank = _sndBank;
    // A spare can come back with flags from its last use, so whatever Set kept, the new animation
    // starts unfrozen.
    target->flags &= ~ANIMF_FROZEN;
    // Animate applies the blended result by the head's flags, so a slot added to a relative head
    // has to produce changes, not absolute poses.
    if (flags & ANIMF_RELATIVE)
        target->flags |= ANIMF_RELATIVE;
    target->blendAmount = _blendAmount;
    animCnt++;
    return true;
}

// With at most two slots only slot 1 can be cleared; its record stays
// chained after slot 0 as the spare.
void BlendAnimation::ClearSlot(int slot)
{
    // Slot 0 and slots not in use are refused, so the head never loses its animation this way.
    if (slot <= 0 || slot >= animCnt)
        return;
    Touch();
    animCnt--;
}

// Fades out slot 1, the outgoing animation, which leaves slot 0 alone on the object. xfadeSpeed is
// a duration: at 10, a step of 2 frames takes 0.2 off the weight, so a full fade takes five such
// steps.
void BlendAnimation::UpdateXFade(float deltaTime)
{
    if (animCnt < 2)
        return;
    Animation* old = nextAnim;
    // A cross-fade of no frames is over at once (and never divides by 0).
    if (xfadeSpeed != 0)
        old->blendAmount -= deltaTime / (float)xfadeSpeed;
    if (xfadeSpeed == 0 || old->blendAmount <= 0.0f)
    {
        old->blendAmount = 0.0f;
        ClearSlot(1);
        // Ends the fade, so Animate stops calling this, and releases slot 0 if it was being held
        // on its start.
        flags &= ~(ANIMF_XFADE | ANIMF_XFADEHOLD);
    }
}

// Stores the given matrix as the last pose of destslot and freezes that slot, so an absolute
// animation keeps contributing this pose. All three slots must be in use, but slot1 and slot2 are
// not read beyond that test.
void BlendAnimation::Collapse(const Matrix& mat, float, int slot1, int slot2, int destslot)
{
    if (slot1 < 0 || slot1 >= animCnt || slot2 < 0 || slot2 >= animCnt || destslot < 0 || destslot >= animCnt)
        return;
    Animation* d = GetAnim(destslot);
    d->lastEval.pos = mat.w;
    d->lastEval.ang = Quaternion(mat);
    d->lastEval.scl = Vector(mat.GetScale(), 0.0f);
    d->flags |= ANIMF_FROZEN;
}

// Records past the slots in use are spares of animations no longer playing:
// they do not count.
VectorDir BlendAnimation::Velocity() const
{
    VectorDir v = Animation::Velocity();
    int i = 1;
    // Moves the speed toward each further slot by its weight: 4 blended with 8 at 0.25 gives 5.
    for (const Animation* a = nextAnim; a != nullptr && i < animCnt; a = a->nextAnim, i++)
        v += (a->Velocity() - v) * a->blendAmount;
    return v;
}

namespace {

// The running key of a blend: each part is taken from the first slot that
// has it and moved toward each later slot's by that slot's weight.
struct Blend
{
    Vector pos;
    Quaternion ang;
    Vector scl;
    bool hasPos = false, hasRot = false, hasScl = false;

    void Pos(const Vector& p, float w)
    {
        // The first contribution is taken whole, whatever its weight; after that a value of 4
        // moves toward 8 at weight 0.25 to reach 5. The has flags also tell Animate which parts of
        // the matrix to write.
        pos = hasPos ? pos + (p - pos) * w : p;
        hasPos = true;
    }
    void Rot(const Quaternion& q, float w)
    {
        ang = hasRot ? SLERP(ang, q, w) : q;
        hasRot = true;
    }
    void Scl(const Vector& s, float w)
    {
        scl = hasScl ? scl + (s - scl) * w : s;
        hasScl = true;
    }
};

Vector KeyPoint(const AnimKeyF3& k)
{
    // Both ends of a key difference have w = 1, so the difference has w = 0 and shifts a reference
    // without changing its w.
    return Vector(k.Value(), 1.0f);
}

}  // namespace

// One pass for one object: advance the fade, evaluate each slot and blend it into run, handle
// slots that reached their end, mix in the set pose, write the matrix, then report an end.
// timeList needs an entry for each slot in use. The return is animstatus, or the handler's answer
// when an end was reported.
int BlendAnimation::Animate(Object* obj, float* timeList, int animstatus, float deltaTime, int* pbSendLoop)
{
    Blend run;
    run.pos = baseKey.pos;
    run.ang = baseKey.ang;
    run.scl = baseKey.scl;
    int loopSlot = -1;

    if (flags & ANIMF_XFADE)
    {
        // Comes before the slots are read, as it may drop slot 1 from this very pass.
        UpdateXFade(deltaTime);
        // Moving slot 0's start along with the clock holds it on its first frame during the fade.
        // UpdateXFade clears the hold when the fade ends, so the offset then stays and the
        // animation runs.
        if (flags & ANIMF_XFADEHOLD)
            animoffset = (u16)((int)timeList[0] & 0xFFFF);
    }

    if (!animateFace && obj->mdlfile != nullptr)
    {
        NODE* node = obj->GetNode();
        int id = node != nullptr ? node->GetAnimID() : -1;
        // The fade above has already been advanced, so it finishes on time even for objects that
        // leave here.
        if (id >= 10 && id <= 28)
            return animstatus;   // a face bone: animated only in cinematics
    }

    Animation* slot = this;
    // The count is what ends the loop when a spare record is still chained behind the slots in
    // use.
    for (int i = 0; i < animCnt && slot != nullptr; i++, slot = slot->nextAnim)
    {
        slot->lastEval.flags = 0;
        float ti = timeList[i];
        // Brings the time into the 16-bit range of animoffset before subtracting, so 70000 counts
        // as 4464. A negative result means the clock has wrapped since the animation began.
        float relTime = (ti - (float)(int)(ti / 65536.0f) * 65536.0f) - (float)slot->animoffset;
        if (relTime < 0.0f)
            relTime += 65535.0f;
        unsigned short len = slot->animLen;
        float L = (float)(len & ANIM_LEN_MASK);
        bool looping = (len & ANIM_LEN_LOOP) != 0;
        float w = slot->blendAmount;

        // Slot 0 is evaluated whatever its weight, because it is the base of the blend. A later
        // slot with almost no weight is skipped, and its cursors do not advance.
        if (slot->streamCnt != 0 && (i == 0 || w > 0.001f))
        {
            for (int k = 0; k < slot->streamCnt; k++)
            {
                AnimRtStream* c = slot->pStream[k];
                if (c == nullptr || c->numKeys == 0)
                    continue;
                bool frozen = (slot->flags & ANIMF_FROZEN) != 0;
                bool relative = (slot->flags & ANIMF_RELATIVE) != 0;
                switch (c->type)
                {
                case ANIM_TYPE_POS:
                {
                    AnimRtStreamPos* pc = static_cast<AnimRtStreamPos*>(c);
                    if (relative)
                    {
                        if (frozen)
                            break;
                        if (looping && relTime > L)
                        {
                            // Carry the reference across the loop.
                            if (pc->numKeys >= 2)
                            {
                                while (pc->NextKey())
                                {
                                }
                                // Moves the reference back by one cycle's travel, so the
                                // difference covers both the end of the old cycle and the start of
                                // the new one. If the stream runs from 0 to 60, the reference is
                                // 58 and the new value is 2, the reference becomes -2 and the
                                // object moves 4.
                                slot->lastEval.pos += KeyPoint(pc->pBase[0]) - KeyPoint(pc->pBase[pc->numKeys - 1]);
                            }
                            else
                            {
                                // A single key has no travel, so the key itself is the reference
                                // and the loop adds no motion.
                                slot->lastEval.pos = KeyPoint(pc->pBase[0]);
                            }
                        }
                        Vector p = Vector(pc->Evaluate(relTime, len));
                        if (slot->flags & ANIMF_REBASE)
                            slot->lastEval.pos = p;
                        Vector d = p - slot->lastEval.pos;
                        // A later slot with ANIMF_NORELPOS adds no movement, but its reference is
                        // still updated below, so clearing the flag does not release the stored-up
                        // distance at once.
                        if (i == 0 || !(slot->flags & ANIMF_NORELPOS))
                            run.Pos(d, w);
                        slot->lastEval.pos = p;
                        run.hasPos = true;
                    }
                    else
                    {
                        if (!frozen)
                            slot->lastEval.pos = Vector(pc->Evaluate(relTime, len));
                        run.Pos(slot->lastEval.pos, w);
                    }
                    slot->lastEval.flags |= ANIMKEY_POS;
                    break;
                }
                case ANIM_TYPE_QUAT:
                case ANIM_TYPE_COMP_QUAT:
                {
                    AnimRtStreamQuat* qc = static_cast<AnimRtStreamQuat*>(c);
                    if (relative)
                    {
                        if (frozen)
                            break;
                        Quaternion q = qc->Evaluate(relTime, len);
                        // Unlike position, rotation is not carried across the loop: the reference
                        // is reset and this pass adds no turn.
                        if ((slot->flags & ANIMF_REBASE) || (looping && relTime > L))
                            slot->lastEval.ang = q;
                        run.Rot(~slot->lastEval.ang * q, w);
                        slot->lastEval.ang = q;
                        slot->lastEval.flags |= ANIMKEY_ROT;
                    }
                    else
                    {
                        if (!frozen)
                        {
                            slot->lastEval.ang = qc->Evaluate(relTime, len);
                            slot->lastEval.flags |= ANIMKEY_ROT;
                        }
                        // A frozen slot still contributes its stored rotation, so the blend keeps
                        // its weight.
                        run.Rot(slot->lastEval.ang, w);
                    }
                    break;
                }
                case ANIM_TYPE_SCALE:
                    if (!frozen)
                        slot->lastEval.scl = Vector(static_cast<AnimRtStreamVector3*>(c)->Evaluate(relTime, len), 0.0f);
                    run.Scl(slot->lastEval.scl, w);
                    break;
                case ANIM_TYPE_INSTANT:
                    // Events and sounds fire from slot 0 only.  A handler
                    // that restarted or deleted this animation ends the pass.
                    if (!static_cast<AnimRtStreamInstant*>(c)->Evaluate(relTime, len, slot, obj, i))
                        return animstatus;
                    break;
                default:
                    EvaluateOwnValue(c, relTime, len);
                    break;
                }
            }
        }

        // A rebase lasts for one pass; the references now hold this pass's values.
        slot->flags &= ~ANIMF_REBASE;
        // A slot already frozen is left out, so the end of a non-looping animation is reported
        // once.
        if (!(slot->flags & ANIMF_FROZEN))
        {
            if (!looping && relTime >= L)
            {
                slot->flags |= ANIMF_FROZEN;   // stays on its last pose
                // Only the first slot to reach its end is named in the message.
                if (loopSlot < 0)
                    loopSlot = i;
                slot->animoffset += (u16)L;
            }
            else if (looping && relTime > L)
            {
                if (loopSlot < 0)
                    loopSlot = i;
                // Starts the next cycle where the last one ended: with offset 100, length 30 and a
                // relative time of 32, the offset becomes 130 and that moment reads as 2. This is
                // also what brings the instant cursor's time back below the length.
                slot->animoffset += (u16)L;
            }
        }
    }

    // The set pose is mixed in after all slots, so poseBlend is its share of the final result: 1
    // replaces the animation. Marking the parts as present makes them reach the matrix even when
    // no stream supplies them.
    if (pose.flags != 0 && poseBlend > 0.0f)
    {
        if (pose.flags & ANIMKEY_ROT)
        {
            run.ang = SLERP(run.ang, pose.ang, poseBlend);
            run.hasRot = true;
        }
        if (pose.flags & (ANIMKEY_POS | ANIMKEY_POSW))
        {
            run.pos += (pose.pos - run.pos) * poseBlend;
            run.hasPos = true;
        }
        if (pose.flags & ANIMKEY_SCALE)
        {
            run.scl += (pose.scl - run.scl) * poseBlend;
            run.hasScl = true;
        }
    }

    Matrix& mat = obj->mat;
    if (flags & ANIMF_RELATIVE)
    {
        // The motion is dropped here, but the slots' references have already moved on, so lifting
        // the flag later causes no jump.
        if (!(obj->flags & OBJF_NORELMOTION))
        {
            if (run.hasRot || run.hasPos)
            {
                // The change, applied in the object's own frame.
                Matrix t(true);
                if (run.hasRot)
                    VU0Quat2Mat(t, run.ang);
                if (run.hasPos)
                    t.w = Point(run.pos.xyz());
                mat = t * mat;
            }
            // Scale is set as a value and not multiplied in each pass, which would make it grow
            // without end.
            if (run.hasScl)
                mat.SetScale(run.scl.xyz());
        }
    }
    else if (flags & ANIMF_BASEKEY)
    {
        // Here the streams are offsets on the base pose: the position is added to it, the scale
        // multiplied and the rotation composed with it.
        if (run.hasRot)
            VU0Quat2Mat(mat, run.ang * baseKey.ang);
        if (run.hasPos)
            mat.w = Point((run.pos + baseKey.pos).xyz());
        if (run.hasScl)
            mat.SetScale((run.scl * baseKey.scl).xyz());
    }
    else
    {
        if (run.hasRot)
            VU0Quat2Mat(mat, run.ang);
        if (run.hasScl)
            mat.SetScale(run.scl.xyz());
        if (run.hasPos)
            mat.w = Point(run.pos.xyz());
    }

    // pbSendLoop is shared by the whole walk, so of all the objects that end in one pass only the
    // first reports it. A null pointer lets each call report.
    if (loopSlot >= 0 && (pbSendLoop == nullptr || *pbSendLoop != 0))
    {
        AnimLoopMessage msg{obj, loopSlot, 0, animoffset};
        // Cleared before the send, as nothing of this object may be touched afterwards.
        if (pbSendLoop != nullptr)
            *pbSendLoop = 0;
        // The handler may delete the object and this animation: nothing is
        // touched after it.
        animstatus = obj->SendMessageUp(OM_ANIMLOOP, &msg);
    }
    return animstatus;
}

// ---------------------------------------------------------------------------
// Hierarchy walks

void AnimateHierarchy(Object* obj, float time, float deltaTime)
{
    // Two entries match the limit of two slots that AddAnim enforces.
    float timeList[2] = {time, time};
    BlendAnimateHierarchy(obj, timeList, deltaTime);
}

// Animates obj and its descendants but not its siblings. The value returned is the root's own
// status; what the walk over the children returns is not passed on.
int BlendAnimateHierarchy(Object* obj, float* timeList, float deltaTime)
{
    if (obj == nullptr)
        return 1;
    // animateFace is shared state, and a handler may start another walk from inside this one, so
    // the old value is put back at the end. It is only ever raised here, for roots that are not
    // characters.
    bool savedFace = BlendAnimation::animateFace;
    if (obj->type != OBJT_CHARACTER)
        BlendAnimation::animateFace = true;
    int status = 1;
    // One flag for the whole hierarchy, which allows a single end-of-animation message per walk.
    int sendLoop = 1;
    {
        RCptr<Object> hold(obj);
        if (obj->blendAnim != nullptr)
            status = obj->blendAnim->Animate(obj, timeList, 1, deltaTime, &sendLoop);
        if (status >= 0 && !obj->IsDead() && obj->child != nullptr)
            BlendAnimateHierarchy1(obj->child, timeList, status, deltaTime, &sendLoop);
    }
    BlendAnimation::animateFace = savedFace;
    return status;
}

int BlendAnimateHierarchy1(Object* obj, float* timeList, int animstatus, float deltaTime, int* pbSendLoop)
{
    for (; obj != nullptr; obj = obj->sibling)
    {
        if (obj->flags & OBJF_SELFANIMATING)
            continue;
        // Held so that a handler deleting the object leaves it readable as
        // dead; the walk then ends, as its links may lead to freed objects.
        RCptr<Object> hold(obj);
        // An object without a blend animation passes the status through unchanged, so its children
        // are still visited.
        if (obj->blendAnim != nullptr)
            animstatus = obj->blendAnim->Animate(obj, timeList, animstatus, deltaTime, pbSendLoop);
        if (obj->IsDead())
            return animstatus < -1 ? animstatus : -2;
        if (animstatus < -1)
            return animstatus;
        // A status of -1 skips the children but lets the siblings go on, and each of them starts
        // from that status.
        if (animstatus >= 0 && obj->child != nullptr)
        {
            animstatus = BlendAnimateHierarchy1(obj->child, timeList, animstatus, deltaTime, pbSendLoop);
            if (animstatus < -1)
                return animstatus;
        }
    }
    return animstatus;
}

namespace {

// The slot editors' walk: obj, its later siblings and all their
// descendants; a self-animating object is passed over, its children are not.
template <class F>
void ForEachSlotEditorObject(Object* obj, const F& f)
{
    for (; obj != nullptr; obj = obj->sibling)
    {
        if (!(obj->flags & OBJF_SELFANIMATING) && obj->blendAnim != nullptr)
            f(obj, obj->blendAnim);
        // A null child ends the recursion at once, so leaves need no test.
        ForEachSlotEditorObject(obj->child, f);
    }
}

// Everything of a slot but its place in the chain.
void SwapSlotState(Animation& a, Animation& b)
{
    // Both must be reported before the exchange, as either may be running an event and would find
    // its cursors gone.
    a.Touch();
    b.Touch();
    std::swap(a.data, b.data);
    // The stream arrays change owner along with their count, which must move together because the
    // count gives the size when the array is freed.
    std::swap(a.pStream, b.pStream);
    std::swap(a.streamCnt, b.streamCnt);
    std::swap(a.animLen, b.animLen);
    std::swap(a.animoffset, b.animoffset);
    std::swap(a.flags, b.flags);
    std::swap(a.sndBank, b.sndBank);
    std::swap(a.lastEval, b.lastEval);
    std::swap(a.blendAmount, b.blendAmount);
}

}  // namespace

void SetBlendFactorHierarchy(Object* obj, unsigned short index, float factor)
{
    ForEachSlotEditorObject(obj, [&](Object*, BlendAnimation* b) { b->SetBlendAmount(index, factor); });
}

// The slot that becomes slot 0 trades states with it: the old slot 0's
// cursors go to the spare record, so no two records share cursors.
void SetBaseBlendAnimHierarchy(Object* obj, unsigned short _fromNdx)
{
    ForEachSlotEditorObject(obj, [&](Object*, BlendAnimation* b) {
        // Leaves only this object's callback; the walk continues with the others.
        if (_fromNdx >= b->animCnt)
            return;
        if (_fromNdx != 0)
            SwapSlotState(*b, *b->GetAnim(_fromNdx));
        b->Touch();
        // Slot 0 is now the only one in use and any other record stays as a spare. With no bundle
        // the count is 0, so the next AddAnim fills the head itself.
        b->animCnt = b->data != nullptr ? 1 : 0;
    });
}

void SwapBlendAnimHierarchy(Object* obj, unsigned short _toSlot, unsigned short _fromSlot)
{
    ForEachSlotEditorObject(obj, [&](Object*, BlendAnimation* b) {
        if (_toSlot >= b->animCnt || _fromSlot >= b->animCnt || _toSlot == _fromSlot)
            return;
        Animation* to = b->GetAnim(_toSlot);
        // The flag belongs to the destination slot, not to the animation in it, so it is noted
        // before the swap carries it away and set again afterwards.
        bool keepsHold = (to->flags & ANIMF_NORELPOS) != 0;
        SwapSlotState(*to, *b->GetAnim(_fromSlot));
        if (keepsHold)
            to->flags |= ANIMF_NORELPOS;
    });
}

void ClearBlendAnimSlotHierarchy(Object* obj, unsigned short _whichSlot)
{
    ForEachSlotEditorObject(obj, [&](Object*, BlendAnimation* b) { b->ClearSlot(_whichSlot); });
}

void CollapseAnimSlotHierarchy(Object* obj, float time, int slot1, int slot2, int destslot)
{
    // Each object stores its own current matrix, so this should run after the pass whose pose is
    // to be kept.
    ForEachSlotEditorObject(obj, [&](Object* o, BlendAnimation* b) { b->Collapse(o->mat, time, slot1, slot2, destslot); });
}

void FreezeAnimHierarchy(Object* obj, unsigned short _whichSlot, bool checkSiblings)
{
    auto freeze = [&](Object* o, BlendAnimation* b) {
        if (_whichSlot >= b->animCnt)
            return;
        Animation* a = b->GetAnim(_whichSlot);
        // A frozen relative slot adds nothing while it is frozen, so its reference is reset to no
        // motion. An absolute one needs the object's present pose, which it then repeats in each
        // pass.
        if (a->flags & ANIMF_RELATIVE)
        {
            a->lastEval.ang = Quaternion(true);
            a->lastEval.pos = Vector(0.0f, 0.0f, 0.0f, 0.0f);
        }
        else
        {
            a->lastEval.Set(o->mat);
        }
        a->flags |= ANIMF_FROZEN;
    };
    // Without checkSiblings the loop ends after obj. The shared walk would go on to obj's
    // siblings, so it is used only from the children down, where siblings do belong.
    for (Object* o = obj; o != nullptr; o = checkSiblings ? o->sibling : nullptr)
    {
        if (!(o->flags & OBJF_SELFANIMATING) && o->blendAnim != nullptr)
            freeze(o, o->blendAnim);
        ForEachSlotEditorObject(o->child, freeze);
    }
}
