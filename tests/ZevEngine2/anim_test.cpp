/*
 * Plays small hand-written animations on objects and checks what comes out: matrices, flags,
 * texture choices, float read-outs and the messages sent to handlers. A test describes streams in
 * the tools' format, a LoadedGroup turns them into fixed-up data in game memory, and a
 * BlendAnimation or a plain Animation is set on one of its bundles. AnimateObject then moves one
 * object to a clock frame, while the event tests go through AnimateHierarchy and read the global
 * record kept by the listening handler. The group must outlive the animations that read its keys,
 * so it is declared before them. Where the heap total is compared, that happens after the scope
 * holding the group has closed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ee/console_out.h"

#include "ZevEngine2/anim_events.h"
#include "ZevEngine2/anim_support.h"
#include "ZevEngine2/heap_check.h"
#include "ZevEngine2/object_support.h"

using namespace animtest;

namespace {

using AnimationTest = AnimObjectTest;

// Builds a rotation stream of the given kind from (frame, angle in radians) pairs, each angle
// turned into a rotation about the y axis. Keeping the kind a parameter lets the same motion be
// written as plain or compressed quaternions.
AniStream Rotations(AnimType type, std::vector<std::pair<u16, float>> keys)
{
    AniStream s(type);
    for (auto& k : keys)
        s.Rot(k.first, RotYQuat(k.second));
    return s;
}

// Counts the slots among the first streamCnt that hold no cursor. A stream that gets no cursor
// still takes up a slot, so code walking pStream has to test each entry for null.
int CountNull(const Animation& a)
{
    int n = 0;
    for (int i = 0; i < a.streamCnt; i++)
        n += a.pStream[i] == nullptr;
    return n;
}

// ---------------------------------------------------------------------------
// Set and the cursors

TEST_F(AnimationTest, SetReusesTheRotationCursorAcrossKinds)
{
    {
        // Two animations with the same motion, one rotation stream each, differing only in how the
        // quaternions are stored. Switching between them should change the cursor's type and
        // nothing else.
        AniGroup grp;
        for (AnimType t : {ANIM_TYPE_COMP_QUAT, ANIM_TYPE_QUAT}) {
            AniChar c;
            c.length = 10;
            c.bundles.push_back(AniBundle{0, {Rotations(t, {{0, 0.0f}, {10, 1.0f}})}});
            grp.chars.push_back(std::move(c));
        }
        LoadedGroup g(grp);
        Animation* a = new Animation;
        a->Set(g.Char(0)->GetBundle(0), 10, 0, 0);
        ASSERT_EQ(a->streamCnt, 1);
        // The pointer is kept so that the second Set can be shown to reuse this very cursor, not
        // free it and make another.
        AnimRtStream* cursor = a->pStream[0];
        EXPECT_EQ(cursor->type, ANIM_TYPE_COMP_QUAT);
        a->Set(g.Char(1)->GetBundle(0), 10, 0, 0);
        EXPECT_EQ(a->streamCnt, 1);
        EXPECT_EQ(a->pStream[0], cursor);
        EXPECT_EQ(cursor->type, ANIM_TYPE_QUAT);
        // The rotation seeds the reference pose of relative motion.
        EXPECT_TRUE(Near(a->lastEval.ang, RotYQuat(0.0f)));
        delete a;
    }
    // The group's block is given back by its destructor at the closing brace above, so the total
    // can only match from here on.
    ExpectHeapRestored();
}

TEST_F(AnimationTest, SetKeepsOnlyTheLastingFlags)
{
    Animation a;
    // Starting with every bit set shows which ones Set clears: going from 0xFFFF to 0xFF45 loses
    // 0xBA, that is bits 1, 3, 4, 5 and 7.
    a.flags = 0xFFFF;
    // A null bundle is accepted here: length, looping and start offset are still taken over. The 1
    // asks for looping, which ends up as a bit inside animLen beside the length of 20, so animLen
    // can't be read as a bare frame count.
    a.Set(nullptr, 20, 1, 7);
    EXPECT_EQ(a.flags, 0xFF45);
    EXPECT_EQ(a.animLen, 20 | ANIM_LEN_LOOP);
    EXPECT_EQ(a.animoffset, 7);
    EXPECT_TRUE(a.IsLooping());
}

TEST_F(AnimationTest, CameraEffectStreamGetsNoCursorAndIsSkipped)
{
    {
        // The camera effect comes first in the bundle, so the position stream is reached only if
        // the pass goes on beyond the empty slot.
        AniStream fx(ANIM_TYPE_CAMFX);
        fx.CamFX(0, 1.0f, 2.0f, 3, 4);
        LoadedGroup g(OneBundle({std::move(fx), PosStream({{0, {0, 0, 0}}, {10, {10, 0, 0}}})}, 10));
        Object* obj = new Object;
        obj->mat = Matrix(true);
        obj->blendAnim = new BlendAnimation(obj, g.Bundle(0, 0), 0, 10, 0, 0);
        EXPECT_EQ(obj->blendAnim->streamCnt, 2);
        EXPECT_EQ(CountNull(*obj->blendAnim), 1);
        // Position runs from 0 to 10 over 10 frames, so frame 4 gives x = 4.
        AnimateObject(obj, 4.0f, 1);
        EXPECT_FLOAT_EQ(obj->mat.w[0], 4.0f);
        obj->Delete();
    }
    ExpectHeapRestored();
}

TEST_F(AnimationTest, FreeingTwiceIsHarmless)
{
    {
        LoadedGroup g(OneBundle({PosStream({{0, {0, 0, 0}}, {10, {1, 0, 0}}})}, 10));
        Animation a;
        a.Set(g.Bundle(0, 0), 10, 0, 0);
        a.FreeStreamPtrs();
        // The first call leaves the count at zero, which is what makes this second call and the
        // destructor's own clean-up find nothing to free.
        a.FreeStreamPtrs();
        EXPECT_EQ(a.streamCnt, 0);
        // and the destructor frees nothing more
    }
    ExpectHeapRestored();
}

// ---------------------------------------------------------------------------
// AnimateObject

TEST_F(AnimationTest, AbsoluteStreamsSetTheMatrix)
{
    {
        // A single key at frame 0 has nothing to interpolate towards, so the scale of 2 holds at
        // the later frame tested.
        AniStream scale(ANIM_TYPE_SCALE);
        scale.Vec(0, {2, 2, 2});
        LoadedGroup g(OneBundle({PosStream({{0, {0, 0, 0}}, {10, {10, 20, 30}}}),
                                 Rotations(ANIM_TYPE_QUAT, {{0, 0.0f}, {10, 1.0f}}), std::move(scale)},
                                10));
        Object* obj = new Object;
        obj->mat = Matrix(true);
        // The animation starts at clock frame 100. Clock 105 is therefore its frame 5, halfway
        // through: the position is half of (10, 20, 30) and the rotation is the midpoint of the
        // two keys.
        obj->blendAnim = new BlendAnimation(obj, g.Bundle(0, 0), 0, 10, 0, 100);
        AnimateObject(obj, 105.0f, 1);
        EXPECT_TRUE(Near(obj->mat.w, Vector(5, 10, 15, 1)));
        Matrix r = Matrix(SLERP(RotYQuat(0.0f), RotYQuat(1.0f), 0.5f));
        VectorXYZ s = obj->mat.GetScale();
        EXPECT_NEAR(s[0], 2.0f, 1e-5f);
        EXPECT_NEAR(s[2], 2.0f, 1e-5f);
        // The rows carry rotation and scale together. Dividing by the scale of 2 leaves the unit
        // axis to compare with the expected rotation.
        EXPECT_TRUE(Near(obj->mat.z / 2.0f, Vector(Normalise(r.z.xyz()), 0.0f), 1e-4f))
            << Show(obj->mat.z) << " vs " << Show(r.z);
        obj->Delete();
    }
    ExpectHeapRestored();
}

TEST_F(AnimationTest, RelativeLoopingAnimationStopsMovingPastItsLength)
{
    {
        LoadedGroup g(OneBundle({PosStream({{0, {0, 0, 0}}, {10, {10, 0, 0}}})}, 10, true));
        Object* obj = new Object;
        obj->mat = RotY(1.5707964f);   // its x axis is the world's -z
        obj->blendAnim = new BlendAnimation(obj, g.Bundle(0, 0), 0x80, 10, 1, 0);
        // This assignment replaces whatever flags the constructor left, so relative motion is the
        // only one set when the first frame is evaluated.
        obj->blendAnim->flags = ANIMF_RELATIVE;   // measure from the first key
        AnimateObject(obj, 5.0f, 1);
        // Relative motion is applied along the object's own axes: 5 frames at one unit each move
        // it 5 units along its x row, not along the world's x.
        EXPECT_TRUE(Near(obj->mat.w, Vector(obj->mat.x.xyz() * 5.0f, 1.0f), 1e-4f)) << Show(obj->mat.w);
        AnimateObject(obj, 10.0f, 1);
        Vector at10 = obj->mat.w;
        EXPECT_TRUE(Near(at10, Vector(obj->mat.x.xyz() * 10.0f, 1.0f), 1e-4f)) << Show(at10);
        // These frames lie past the length of 10. The object must stay where frame 10 left it,
        // neither running on nor jumping back to the start.
        for (float t : {11.0f, 12.0f, 15.0f, 19.0f}) {
            AnimateObject(obj, t, 1);
            EXPECT_TRUE(Near(obj->mat.w, at10)) << "t " << t << ": " << Show(obj->mat.w);
        }
        EXPECT_TRUE(obj->blendAnim->flags & ANIMF_REBASE);
        obj->Delete();
    }
    ExpectHeapRestored();
}

TEST_F(AnimationTest, AnimateHierarchyPassesOverSelfAnimatingObjects)
{
    {
        LoadedGroup g(OneBundle({PosStream({{0, {0, 0, 0}}, {10, {10, 0, 0}}})}, 10));
        Object* a = new Object;
        Object* b = new Object;
        Object* c = new Object;
        // The tree is a with sibling b, and c below b. All three have the same animation, so a
        // matrix that stays put shows an object that was passed over.
        a->sibling = b;
        b->Attach(c);
        for (Object* o : {a, b, c}) {
            o->mat = Matrix(true);
            o->blendAnim = new BlendAnimation(o, g.Bundle(0, 0), 0, 10, 0, 0);
        }
        b->flags |= OBJF_SELFANIMATING;
        EXPECT_EQ(AnimateHierarchy1(a, 3.0f, 1), 1);
        EXPECT_FLOAT_EQ(a->mat.w[0], 3.0f);
        EXPECT_FLOAT_EQ(b->mat.w[0], 0.0f);
        EXPECT_FLOAT_EQ(c->mat.w[0], 0.0f);   // the whole sub-tree
        // The sibling link was made by hand, so it is cut by hand before the two objects are
        // deleted separately.
        a->sibling = nullptr;
        b->Delete();
        a->Delete();
    }
    ExpectHeapRestored();
}

// ---------------------------------------------------------------------------
// Read-outs

TEST_F(AnimationTest, GetFloatFallsBackToTheDefault)
{
    AniStream zoom(ANIM_TYPE_ZOOM);
    zoom.Float(0, 1.0f).Float(10, 2.0f);
    LoadedGroup g(OneBundle({std::move(zoom), PosStream({{0, {0, 0, 0}}, {10, {10, 0, 0}}})}, 10));
    Object obj;
    obj.mat = Matrix(true);
    BlendAnimation* b = new BlendAnimation(&obj, g.Bundle(0, 0), 0, 10, 0, 0);
    obj.blendAnim = b;
    AnimateObject(&obj, 5.0f, 1);
    // Zoom goes from 1 to 2 over 10 frames, so frame 5 reads 1.5. The default of 1.6 differs from
    // that, which tells a real value from a fallback.
    EXPECT_FLOAT_EQ(b->GetZoom(1.6f), 1.5f);
    EXPECT_FLOAT_EQ(b->GetNearZ(1.6f), 1.6f);
    EXPECT_FLOAT_EQ(b->GetFloat(ANIM_TYPE_POS, 1.6f), 1.6f);   // not a float stream
    unsigned short alpha = 1, scale = 1;
    EXPECT_EQ(b->GetBlur(&alpha, &scale), 0);
    // Velocity: the position segment's change per frame.
    EXPECT_TRUE(Near(Vector(b->Animation::Velocity(), 0.0f), Vector(1, 0, 0, 0)));
    // The object is on the stack and the test frees the animation itself, so the pointer is
    // cleared first and the object's destructor never sees freed memory.
    obj.blendAnim = nullptr;
    delete b;
}

TEST_F(AnimationTest, SpeedIsTheRootMotionPerFrame)
{
    AniGroup grp;
    // The same motion twice, with the first key at frame 0 and at frame 10. Each covers 30 units
    // in the 60 frames between first and last key, so both give 0.5. Dividing by the length of 80
    // would give 0.375, and by the last key's frame would make the second 30 / 70.
    for (u16 first : {0, 10}) {
        AniChar c;
        c.length = 80;
        c.bundles.push_back(AniBundle{0, {PosStream({{first, {0, 0, 0}}, {u16(first + 30), {0, 0, 10}},
                                                     {u16(first + 60), {0, 0, 30}}})}});
        grp.chars.push_back(std::move(c));
    }
    grp.chars.push_back(AniChar{});   // no bundles
    {
        LoadedGroup g(grp);
        EXPECT_FLOAT_EQ(AnimFileGetSpeed(g.Char(0)), 0.5f);
        EXPECT_FLOAT_EQ(AnimFileGetSpeed(g.Char(1)), 0.5f);
        EXPECT_FLOAT_EQ(AnimFileGetSpeed(g.Char(2)), 0.0f);
    }
    ExpectHeapRestored();
}

// ---------------------------------------------------------------------------
// Instant keys

struct EventObject
{
    // The object gets the recording handler, so its own messages land in Heards(). Declare an
    // EventObject after the LoadedGroup it plays from: it is then destroyed first, while the keys
    // still exist.
    EventObject(AnimBundle* bundle, u16 length, u16 flags)
    {
        obj = new Object(Listener_mh);
        obj->mat = Matrix(true);
        obj->blendAnim = new BlendAnimation(obj, bundle, 0, length, flags, 0);
    }
    ~EventObject() { obj->Delete(); }
    // One world pass at clock frame t.
    void Pass(float t) { AnimateHierarchy(obj, t, 1.0f); }
    // Event numbers in the order they were heard. Loop messages share the same record and are left
    // out; CountHeard counts those.
    std::vector<int> Events() const
    {
        std::vector<int> e;
        for (const Heard& h : Heards())
            if (h.msg == OM_ANIMEVENT)
                e.push_back(h.event);
        return e;
    }

    Object* obj;
};

TEST_F(AnimationTest, FlagKeysChangeOnlyTheLowHalfOfTheFlags)
{
    AniStream ev(ANIM_TYPE_INSTANT);
    // The first key takes bit 0x8000 away, turning 0x8001 into 0x0001. The second flips the low 16
    // bits, turning 0x0001 into 0xFFFE, where merely setting them would give 0xFFFF. The upper
    // half, 0x1234, stays as it was through both.
    ev.Flag(1, 0x8000, 0).Flag(2, 0, 0xFFFF);
    LoadedGroup g(OneBundle({std::move(ev)}, 10));
    Object obj;
    obj.flags = 0x12348001;
    obj.blendAnim = new BlendAnimation(&obj, g.Bundle(0, 0), 0, 10, 0, 0);
    AnimateObject(&obj, 1.0f, 1);
    EXPECT_EQ(obj.flags, 0x12340001u);
    AnimateObject(&obj, 2.0f, 1);
    EXPECT_EQ(obj.flags, 0x1234FFFEu);
    delete obj.blendAnim;
    obj.blendAnim = nullptr;
}

TEST_F(AnimationTest, SoundKeysAreSteppedOverWhole)
{
    AniStream ev(ANIM_TYPE_INSTANT);
    tools::AniSound snd;
    snd.sound = 12;
    // Each event lies directly behind a sound key, so it is found only if the stream advances by
    // the sound key's full size. A wrong step would read the event from the middle of the sound
    // data.
    ev.Sound(1, snd).Event(1, 5).Sound(2, snd).Event(2, 6);
    LoadedGroup g(OneBundle({std::move(ev)}, 10));
    EventObject e(g.Bundle(0, 0), 10, 0);
    e.Pass(0.0f);
    EXPECT_TRUE(e.Events().empty());
    e.Pass(1.0f);
    EXPECT_EQ(e.Events(), std::vector<int>({5}));
    e.Pass(2.0f);
    EXPECT_EQ(e.Events(), std::vector<int>({5, 6}));
    EXPECT_EQ(Heards()[0].obj, e.obj);
    EXPECT_EQ(Heards()[0].slot, 0);
}

TEST_F(AnimationTest, TextureKeysWriteTheGeometrysChoiceWithinItsParameters)
{
    // A third key past the 14 choices, which the writer refuses: patched in.
    LoadedGroup g(OneBundle({AniStream(ANIM_TYPE_INSTANT).Texture(1, 0x8001, 0x1FF).Texture(2, 13, 7).Texture(3, 0, 1)},
                            10));
    // Choice n is stored in params[n + 2], so choices 0 to 13 fill params[2] to params[15]. The
    // first key's 0x8001 counts as choice 1, its high bit ignored, and its value 0x1FF is cut to
    // 0xFF.
    AnimKeyTexture* keys = (AnimKeyTexture*)g.Stream(0, 0, 0)->pKeys;
    keys[2].index = 40;

    // The block is zero-filled and larger than the parameters, so a stray write behind them shows
    // up as a non-zero byte.
    u8* block = (u8*)calloc(1, 128);
    GEOMETRY* geom = (GEOMETRY*)block;
    Object obj;
    obj.geom = geom;
    obj.blendAnim = new BlendAnimation(&obj, g.Bundle(0, 0), 0, 10, 0, 0);
    // One jump to frame 3 has to work through the three keys in a single call, the out-of-range
    // one included.
    AnimateObject(&obj, 3.0f, 1);
    EXPECT_EQ(geom->params[3], 0xFF);   // choice 1, low 8 bits
    EXPECT_EQ(geom->params[15], 7);     // the last choice
    for (size_t i = size_t(geom->params - block) + 16; i < 128; i++)
        EXPECT_EQ(block[i], 0) << "byte " << i << " written past the parameters";
    // The object must let go of the block before it is freed, and the null pointer also sets up
    // the case below.
    obj.geom = nullptr;
    free(block);
    // Without geometry nothing is written and nothing fails.
    obj.blendAnim->Set(g.Bundle(0, 0), 10, 0, 0);
    AnimateObject(&obj, 3.0f, 1);
    delete obj.blendAnim;
    obj.blendAnim = nullptr;
}

TEST_F(AnimationTest, UnknownInstantKeyStallsTheStreamWithoutHanging)
{
    LoadedGroup g(OneBundle({AniStream(ANIM_TYPE_INSTANT).Event(1, 1).Event(2, 2).Event(3, 3)}, 10));
    // Keys are packed one behind the other with sizes that depend on their type. This address is
    // right because the first key is an event.
    AnimKeyInstant* second = (AnimKeyInstant*)(g.Stream(0, 0, 0)->pKeys + sizeof(AnimKeyEvent));
    second->type = 9;
    EventObject e(g.Bundle(0, 0), 10, 1);
    // The animation loops every 10 frames, so 35 passes take the stalled stream through several
    // restarts as well as its first run.
    for (float t = 0; t < 35.0f; t += 1.0f)
        e.Pass(t);
    // The unknown key is never stepped over: the keys after it never fire.
    std::vector<int> events = e.Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), 3), 0);
    EXPECT_GE(std::count(events.begin(), events.end(), 1), 1);
}

TEST_F(AnimationTest, LoopingEventsFireOncePerCycle)
{
    LoadedGroup g(OneBundle({AniStream(ANIM_TYPE_INSTANT).Event(0, 100).Event(10, 110)}, 20, true));
    EventObject e(g.Bundle(0, 0), 20, 1);
    std::vector<std::pair<int, int>> fired;   // (clock frame, event)
    float now = 0;
    // The lambda reads the clock through a reference to now, the loop variable below, so each
    // event is recorded with the frame of the pass that fired it.
    OnHeard() = [&](Object*, OBJMESSAGE msg, AnimEventMessage* m) {
        if (msg == OM_ANIMEVENT)
            fired.push_back({int(now), m->event});
    };
    for (now = 0; now <= 45.0f; now += 1.0f)
        e.Pass(now);
    // With a length of 20, clock 20 is frame 0 of the next cycle: event 100 fires at 0, 20 and 40,
    // and event 110 at 10 and 30. The next would come at 50, after the last pass. The wraps at 20
    // and 40 account for the two loop messages.
    std::vector<std::pair<int, int>> expect = {{0, 100}, {10, 110}, {20, 100}, {30, 110}, {40, 100}};
    EXPECT_EQ(fired, expect);
    EXPECT_EQ(CountHeard(OM_ANIMLOOP), 2);
}

TEST_F(AnimationTest, EventsOfAnEndedAnimationDoNotFireAgain)
{
    LoadedGroup g(OneBundle({AniStream(ANIM_TYPE_INSTANT).Event(5, 7)}, 20));
    EventObject e(g.Bundle(0, 0), 20, 0);
    // The clock runs to five times the length. The event and the end-of-animation message must
    // each come once, although the object is still animated on every pass.
    for (float t = 0; t <= 100.0f; t += 1.0f)
        e.Pass(t);
    EXPECT_EQ(e.Events(), std::vector<int>({7}));
    EXPECT_EQ(CountHeard(OM_ANIMLOOP), 1);
}

TEST_F(AnimationTest, EventHandlerMayRestartTheAnimation)
{
    {
        // Both events are due at frame 0. The handler swaps the bundle on the first, so a pass
        // that kept using its old cursor would still deliver the second.
        AniGroup grp = OneBundle({AniStream(ANIM_TYPE_INSTANT).Event(0, 1).Event(0, 2)}, 10);
        AniChar other;
        other.length = 10;
        other.bundles.push_back(AniBundle{0, {PosStream({{0, {0, 0, 0}}, {10, {10, 0, 0}}})}});
        grp.chars.push_back(std::move(other));
        LoadedGroup g(grp);
        {
            EventObject e(g.Bundle(0, 0), 10, 0);
            // The hook is global and holds a reference to the local group, so no event may be sent
            // once this scope has ended. TearDown clears the hook.
            OnHeard() = [&](Object* o, OBJMESSAGE msg, AnimEventMessage*) {
                if (msg == OM_ANIMEVENT)
                    o->blendAnim->Set(g.Bundle(1, 0), 10, 0, 0);
            };
            e.Pass(0.0f);
            EXPECT_EQ(e.Events(), std::vector<int>({1}));   // the pass ended with the restart
            // The handler restarted with a start offset of 0, so clock 4 is frame 4 of the new
            // position stream.
            e.Pass(4.0f);
            EXPECT_FLOAT_EQ(e.obj->mat.w[0], 4.0f);         // the new animation plays
            EXPECT_EQ(e.Events(), std::vector<int>({1}));
        }
    }
    ExpectHeapRestored();
}

TEST_F(AnimationTest, EventHandlerMayDeleteTheWholeHierarchy)
{
    {
        // A second event and a position stream follow the first event, so there is work left in
        // the same object when its handler deletes it.
        LoadedGroup g(OneBundle({AniStream(ANIM_TYPE_INSTANT).Event(0, 1).Event(0, 2),
                                 PosStream({{0, {1, 0, 0}}, {10, {2, 0, 0}}})},
                                10));
        Object* root = new Object(Listener_mh);
        Object* child = new Object;
        Object* grandchild = new Object;
        Object* second = new Object;
        root->Attach(child);
        root->Attach(second);
        child->Attach(grandchild);
        // Only the objects below the root are animated, and they have no handler of their own; the
        // root's handler answers for them and so deletes the tree the pass is walking.
        for (Object* o : {child, grandchild, second})
            o->blendAnim = new BlendAnimation(o, g.Bundle(0, 0), 0, 10, 0, 0);
        // The freed records are at once reused and filled with garbage, so
        // that a pass going on with them would fail loudly.
        std::vector<std::pair<void*, u32>> poison;
        OnHeard() = [&](Object* o, OBJMESSAGE msg, AnimEventMessage*) {
            if (msg != OM_ANIMEVENT)
                return;
            o->Delete();   // the root, and with it everything below
            // A range of record sizes, 40 blocks of each, makes it likely that the memory just
            // released is handed out again and overwritten before the handler returns.
            for (u32 size : {32u, 64u, 112u, 128u, 256u})
                for (int i = 0; i < 40; i++) {
                    void* p = SmallAllocator::Alloc16(size);
                    memset(p, 0xA5, size);
                    poison.push_back({p, size});
                }
        };
        // This reference keeps the root's memory valid after Delete, so IsDead can still be asked
        // once the pass is over.
        RCptr<Object> keep(root);
        AnimateHierarchy(root, 0.0f, 1.0f);
        EXPECT_TRUE(root->IsDead());
        // One event in total: neither the second key at frame 0 nor the other animated objects may
        // be heard after the deletion.
        EXPECT_EQ(CountHeard(OM_ANIMEVENT), 1);
        // Each block goes back with the size it was allocated with, and before the heap total is
        // compared.
        for (auto& p : poison)
            SmallAllocator::Free16(p.first, p.second);
    }
    ExpectHeapRestored();
}

// ---------------------------------------------------------------------------
// Evaluated keys

TEST_F(AnimationTest, KeyFromAMatrixRebuildsIt)
{
    Matrix m = RotY(0.3f) * RotX(-0.7f);
    m.w = Vector(1, 2, 3, 1);
    AnimRTKey k;
    k.Set(m);
    // The matrix has no scaling, so the key reports position and rotation only and its scale stays
    // at 1.
    EXPECT_EQ(k.flags, ANIMKEY_POS | ANIMKEY_ROT);
    EXPECT_TRUE(Near(k.scl, Vector(1, 1, 1, 0)));
    Matrix out(false);
    k.Evaluate(out);
    for (int r = 0; r < 4; r++)
        EXPECT_TRUE(Near(out[r], m[r], 1e-5f)) << "row " << r << ": " << Show(out[r]) << " vs " << Show(m[r]);
}

TEST_F(AnimationTest, KeyScaleGoesOnTheRotationRows)
{
    AnimRTKey k;
    k.flags = ANIMKEY_ROT | ANIMKEY_SCALE;
    k.ang = RotYQuat(0.5f);
    k.scl = Vector(2, 3, 4, 0);
    Matrix m(true);
    // A position other than the origin, so that its being reset by the rotation can be seen.
    m.w = Vector(9, 9, 9, 1);
    k.Evaluate(m);
    Matrix r = Matrix(RotYQuat(0.5f));
    EXPECT_TRUE(Near(m.x, r.x * 2.0f));
    EXPECT_TRUE(Near(m.z, r.z * 4.0f));
    EXPECT_TRUE(Near(m.w, Vector(0, 0, 0, 1)));   // a rotation resets the position

    // Without a rotation the scale multiplies the rows already in the matrix: the unit x row
    // becomes 2 long.
    AnimRTKey s;
    s.flags = ANIMKEY_SCALE;
    s.scl = Vector(2, 2, 2, 0);
    Matrix n = RotY(0.5f);
    s.Evaluate(n);
    EXPECT_NEAR(Length(n.x.xyz()), 2.0f, 1e-5f);
}

TEST_F(AnimationTest, KeysInterpolateOnlyWhatBothHave)
{
    AnimRTKey a, b;
    a.flags = ANIMKEY_POS | ANIMKEY_ROT;
    a.pos = Vector(0, 0, 0, 0);
    a.ang = RotYQuat(0.0f);
    b.flags = ANIMKEY_POS;
    b.pos = Vector(10, 0, 0, 1);
    // The key holds a rotation value but its flag is not set, so the value must be ignored. A
    // blend that skipped the flag test would turn a's rotation.
    b.ang = RotYQuat(1.0f);
    // A quarter of the way from 0 to 10 is 2.5, and w goes from 0 to 0.25 in the same way.
    a.Interpolate(&b, 0.25f);
    EXPECT_TRUE(Near(a.pos, Vector(2.5f, 0, 0, 0.25f)));
    EXPECT_TRUE(Near(a.ang, RotYQuat(0.0f)));   // b has no rotation

    // The call above changed a, whose x is now 2.5, so halfway from b's 10 is 6.25. Only the
    // position is in both keys, so the rotation flag drops out.
    AnimRTKey c = Interpolate(b, a, 0.5f);   // the free form follows the second key's parts
    EXPECT_EQ(c.flags, ANIMKEY_POS);
    EXPECT_TRUE(Near(c.pos, Vector(6.25f, 0, 0, 0)));   // w: neither carries one
    // The second key's position carries a w (0x04) and the first's does not:
    // w goes linearly with the position, 0.25 halfway to 1.
    b.flags = ANIMKEY_POS | ANIMKEY_POSW;
    EXPECT_FLOAT_EQ(Interpolate(a, b, 0.5f).pos[3], 0.625f);
}

}  // namespace
