// The firing range and gun course scored from their targets' events, the
// lap and street races decided at their lines, and the small controllers:
// the impound lot, infiltration and free roaming.
#include "game/explode_support.h"
#include "game/gamemodes_support.h"

#include "tools/lib/sidegamefiles.h"
#include "tools/lib/storysets.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "ZevEngine2/PS2/Bezier.h"
#include "game/BadGuy.h"
#include "game/cardrivr.h"
#include "game/Camera.h"
#include "game/Bystander.h"
#include "game/userintf.h"

using modetest::g_heard;
using modetest::Heard;
using modetest::MakeSpline;

namespace {

// The event receiver the tests give their controllers: every special message goes to g_heard with
// its code, its object, its first parameter cut to an int and the world time, so a test can check
// both what was reported and on which frame. `data` is read only after the message is known to be
// OM_SPECIAL; the other messages are answered with 0.
intptr_t SinkMh(Object*, OBJMESSAGE msg, void* data)
{
    if (msg != OM_SPECIAL)
        return 0;
    auto* m = static_cast<SpecialMessage*>(data);
    g_heard.push_back({m->submsg, m->obj, int(m->param[0]), world.time});
    return 0;
}

// Fixture for controllers run without the game controller: each reports to `sink`, and whatever a
// test puts into `made` is deleted at the end. An object that is not put there has to be cleaned
// up by its test.
class SideGames : public modetest::ModeWorld
{
protected:
    void SetUp() override
    {
        ModeWorld::SetUp();
        sink = new Object(SinkMh);
        world.mode = WORLD_MODE_NORMAL;
    }
    void TearDown() override
    {
        // A scored range round leaves the world paused, so the mode is put back before anything is
        // torn down.
        world.mode = WORLD_MODE_NORMAL;
        // The controllers go before the sink, since their gameeventobj points to it.
        for (Object* o : made)
            o->Delete();
        sink->Delete();
        ModeWorld::TearDown();
    }
    // A controller of class T reporting to the sink, in the world.
    // (set: the setter's fields, before the world has it.)
    template <class T>
    T* Controller(const std::function<void(T&)>& set = nullptr)
    {
        // A class is made through its own message handler: OM_CREATE with no object returns the
        // new object's address as an integer, hence the two casts. The sink is set first, then the
        // caller's fields, and only then does the object enter the world, so its first frame
        // already finds them in place.
        auto* c = reinterpret_cast<T*>(intptr_t(T::staticmh(nullptr, OM_CREATE, nullptr)));
        c->gameeventobj = sink;
        if (set)
            set(*c);
        world.AddObject(c, nullptr);
        made.push_back(c);
        return c;
    }
    // Takes the first centre text in slot order and frees its slot, so each text is returned once.
    // An empty string means that none is waiting.
    std::string TakeText()
    {
        for (ScreenText& st : md->screentext)
            if (st.stPos == STP_CENTER) {
                st.stPos = STP_NONE;
                return st.cText;
            }
        return "";
    }
    // Counts the messages with this code from any sender since g_heard was last cleared. Inside
    // this class the method's name hides the type of the same name, which is why the loop spells
    // out modetest::Heard.
    int Heard(int code) const
    {
        int k = 0;
        for (const modetest::Heard& h : g_heard)
            k += h.code == code ? 1 : 0;
        return k;
    }

    Object* sink = nullptr;
    std::vector<Object*> made;
};

// ---------------------------------------------------------------------------
// The firing range

class Range : public SideGames
{
protected:
    // Makes a pop-up target: bIsMoving 0 goes with the static block in ptsp, where a moving target
    // has ptmp and a spline. The block stays owned by `params` and the target by `made`.
    TargetMoving* StaticTarget(u8 wave, float delaySeconds, float x)
    {
        auto* p = new TargetStatic_params{};
        p->wave = wave;
        p->delay = delaySeconds;
        params.emplace_back(p);
        auto* t = reinterpret_cast<TargetMoving*>(intptr_t(TargetMoving::staticmh(nullptr, OM_CREATE, nullptr)));
        t->bIsMoving = 0;
        t->ptsp = p;
        t->mat = TransMatrix(VectorPos(x, 0.0f, 4.0f));
        world.AddObject(t, nullptr);
        made.push_back(t);
        return t;
    }
    // Hands the target a bullet hit at its own position without firing anything. The message
    // carries pointers to locals, which are good only for the length of the call.
    static void Shoot(Object* t, bool precise = false)
    {
        VectorPos at = t->GetWorldPos();
        VectorDir n(0.0f, 0.0f, -1.0f);
        SpecialMessage m(SMSG_BULLET_HIT, nullptr, &at, &n, nullptr, precise ? 1 : 0);
        t->SendMessage(OM_SPECIAL, &m);
    }
    // Ticks until the sink has heard `code` from obj, at most n; false when
    // it never came.
    bool TickUntil(int code, Object* obj, int n)
    {
        // The log is searched before each update, so a message that has already come costs no
        // tick. The object must match as well as the code; a null `obj` finds messages sent
        // without an object.
        for (int i = 0; i < n; i++) {
            for (const modetest::Heard& h : g_heard)
                if (h.code == code && h.obj == obj)
                    return true;
            world.Update();
        }
        return false;
    }
    // Owns the blocks the targets point to. As a member it outlives TearDown, which deletes the
    // targets first.
    std::vector<std::unique_ptr<TargetStatic_params>> params;
};

// Two targets in wave 1 and one in wave 2. Each target is started with the controller as the
// message's object, which ties it to the stats its hits are written to, and the controller itself
// is started after them; by then it counts three targets, two of them in the current wave.
TEST_F(Range, AWaveAdvancesOnlyWhenAllItsTargetsAreDoneAndTheRoundIsScored)
{
    gc->iChallengeValue = 1;   // "PRECISION AIM", goal 10
    auto* c = Controller<FRangeMissionController>();
    TargetMoving* a = StaticTarget(1, 0.0f, -1.0f);
    TargetMoving* b = StaticTarget(1, 1.0f, 0.0f);
    TargetMoving* later = StaticTarget(2, 0.0f, 1.0f);
    for (Object* t : {static_cast<Object*>(a), static_cast<Object*>(b), static_cast<Object*>(later)})
        SendSpecial(t, SMSG_MODE_START, c);
    SendSpecial(c, SMSG_MODE_START, c);
    EXPECT_EQ(TakeText(), "EARN PRECISION AIM");
    EXPECT_EQ(c->stats.numTargets, 3);
    EXPECT_EQ(c->waveObjects, 2);
    EXPECT_TRUE(later->flags & OBJF_HIDDEN);

    // One hit each on the first wave: they do not come back.
    Shoot(a);
    Shoot(b);
    EXPECT_EQ(c->stats.numHits, 2);
    EXPECT_EQ(c->stats.numTargetsHit, 0);
    // The one-second delay makes b finish after a, which gives a moment with half the wave done:
    // the wave number must stay 0 and the next target hidden until b reports too.
    ASSERT_TRUE(TickUntil(SMSG_EV_TARGET_DONE, a, 400));
    EXPECT_EQ(c->stats.wave, 0) << "one of the wave still runs";
    EXPECT_TRUE(later->flags & OBJF_HIDDEN);
    ASSERT_TRUE(TickUntil(SMSG_EV_TARGET_DONE, b, 400));
    EXPECT_EQ(c->stats.wave, 1);
    Ticks(1);
    EXPECT_FALSE(later->flags & OBJF_HIDDEN) << "the second wave comes up";
    EXPECT_TRUE(a->flags & OBJF_HIDDEN);

    // Five hits put the last one down.
    for (int i = 0; i < 5; i++)
        Shoot(later);
    EXPECT_EQ(c->stats.numTargetsHit, 1);
    EXPECT_EQ(later->state, 3);
    // State 3 takes no more hits, so the total stays at 2 + 5 = 7 and this sixth shot is not
    // counted.
    Shoot(later);   // leaving: no longer hit
    EXPECT_EQ(c->stats.numHits, 7);
    // The last target's end closes the round. One kill against a goal of 10 is a loss, and the
    // message carries no object, hence the null.
    ASSERT_TRUE(TickUntil(SMSG_GC_SUBGAME_LOST, nullptr, 100));
    EXPECT_EQ(world.mode, WORLD_MODE_PAUSED);
    EXPECT_EQ(GetPauseScreenMode(), UI_ShootingRoundScreen);
    EXPECT_STREQ(c->stats.name, "PRECISION AIM UNEARNED...");
    printf("range result: %s hits %d kills %d goal %d earned %d\n", c->stats.name, c->stats.numHits,
           c->stats.numTargetsHit, cFrangeSession[1].numGoal, c->stats.bEarned);
}

// A no-shoot figure rises by the first live moving target whose ground
// distance is within its proximity x 0.3125 (10 gives 3.125), whether that
// target is showing or not.
TEST_F(Range, ANoShootFigureRisesByTheFirstMovingTargetWithinItsReach)
{
    TargetInnocent_params ip{};
    ip.proximity = 10.0f;
    ip.delay = 1.0f;
    auto* figure = reinterpret_cast<TargetInnocent*>(intptr_t(TargetInnocent::staticmh(nullptr, OM_CREATE, nullptr)));
    figure->ptip = &ip;
    figure->mat = Matrix(true);
    world.AddObject(figure, nullptr);
    made.push_back(figure);
    // Plain objects serve as moving targets here: the dynamic type and the id -121 are enough for
    // the figure to accept them, and the hidden flag does not rule them out.
    auto movingTarget = [&](VectorPos at) {
        Object* t = new Object;
        t->type = OBJT_DYNAMIC;
        t->id = -121;
        t->flags |= OBJF_HIDDEN | OBJF_NOCOLLISION;   // waiting for its wave
        t->mat = TransMatrix(at);
        world.AddObject(t, nullptr);
        made.push_back(t);
        return t;
    };
    movingTarget(VectorPos(0.0f, 0.0f, 3.2f));
    // The frame message is sent by hand, so the figure makes exactly one search between one
    // placing and the next check.
    figure->SendMessage(OM_FRAME, nullptr);
    EXPECT_EQ(figure->state, 0) << "3.2 away is out of reach";
    // Height is left out of the distance: sqrt(2.5² + 1.5²) = 2.92 is under 3.125, while with the
    // 5 units of height it would be 5.79 and out of reach. The target at 3.2 comes earlier in the
    // world but is passed over.
    Object* near = movingTarget(VectorPos(2.5f, -5.0f, 1.5f));   // 2.92 away on the ground
    figure->SendMessage(OM_FRAME, nullptr);
    EXPECT_EQ(figure->state, 1);
    EXPECT_EQ(figure->pMovingTarget, near);
}

TEST_F(Range, TenKillsEarnTheGoalUnlessAHeadShotOrAnInnocentLowersTheScore)
{
    // Plays one round with messages alone, on a new controller and an empty log, and returns the
    // number of wins heard with the name the stats ended up with. Ten kills earn the session; one
    // bullseye or one innocent on top of them must lose it.
    auto score = [&](int bullseyes, int innocents) {
        g_heard.clear();
        auto* c = Controller<FRangeMissionController>();
        SendSpecial(c, SMSG_MODE_START, c);
        for (int i = 0; i < 10; i++)
            SendSpecial(c, SMSG_EV_TARGET_DOWN, nullptr, 1);
        for (int i = 0; i < bullseyes; i++)
            SendSpecial(c, SMSG_EV_BULLSEYE);
        for (int i = 0; i < innocents; i++)
            SendSpecial(c, SMSG_EV_INNOCENT_HIT);
        // The last target reports done.
        c->stats.numTargets = 1;
        // No real target was registered, so both counters are set to 1 by hand; the single report
        // that follows then ends the wave and the round together.
        c->waveObjects = 1;
        SendSpecial(c, SMSG_EV_TARGET_DONE);
        Ticks(1);
        // Scoring pauses the world, and the next call needs it running.
        world.mode = WORLD_MODE_NORMAL;
        return std::make_pair(Heard(SMSG_GC_SUBGAME_WON), std::string(c->stats.name));
    };
    gc->iChallengeValue = 0;
    EXPECT_EQ(score(0, 0), std::make_pair(1, std::string("TWO-HANDED FIRING EARNED!")));
    EXPECT_EQ(score(1, 0), std::make_pair(0, std::string("TWO-HANDED FIRING UNEARNED...")));
    EXPECT_EQ(score(0, 1).first, 0);
    // A challenge past the table scores against the last session.
    gc->iChallengeValue = 40;
    EXPECT_EQ(score(0, 0).second, "TOP ACCURACY EARNED!");
}

TEST_F(Range, AHitHighAboveTheRangeIsIgnored)
{
    auto* c = Controller<FRangeMissionController>();
    TargetMoving_params p{};
    p.wave = 1;
    p.speed = 1.0f;
    auto* t = reinterpret_cast<TargetMoving*>(intptr_t(TargetMoving::staticmh(nullptr, OM_CREATE, nullptr)));
    t->bIsMoving = 1;
    t->ptmp = &p;
    // Up is negative y, so this path lies 40 units above the range. All four points share that
    // height, which keeps the target there wherever it is along the spline.
    t->pSpline = MakeSpline({VectorPos(0, -40, 0), VectorPos(1, -40, 0), VectorPos(2, -40, 0), VectorPos(3, -40, 0)});
    world.AddObject(t, nullptr);
    made.push_back(t);
    SendSpecial(t, SMSG_MODE_START, c);
    Ticks(2);
    // The whole-session test below shoots only targets that have this bit set. It stays clear up
    // here, and the shot then adds no hit and sends no event.
    EXPECT_FALSE(t->flags & 0x20);
    Shoot(t);
    EXPECT_EQ(t->numHits, 0);
    EXPECT_EQ(Heard(SMSG_EV_TARGET_DOWN), 0);
    // The range's fields are the range's only: a gun course's targets send
    // their events but write nothing.
    auto* course = Controller<GunCourseMissionController>();
    TargetStatic_params sp{};
    sp.wave = 1;
    auto* s = reinterpret_cast<TargetMoving*>(intptr_t(TargetMoving::staticmh(nullptr, OM_CREATE, nullptr)));
    s->ptsp = &sp;
    world.AddObject(s, nullptr);
    made.push_back(s);
    // Starting the target with the course as the object ties it to the course instead of the
    // range. The sink then hears a TARGET_DOWN for each of the five hits, and the course counts
    // all five.
    SendSpecial(s, SMSG_MODE_START, course);
    for (int i = 0; i < 5; i++)
        Shoot(s);
    EXPECT_EQ(Heard(SMSG_EV_TARGET_DOWN), 5);
    EXPECT_EQ(course->stats.numHits, 5);
}

// One gun starts with a single round and the other empty, so the refill to a magazine of 8 shows
// on both. The upgrade starts at 2, the last step before the final one.
TEST_F(Range, TheGunCourseRefillsEachWaveAndAwardsTheNextUpgradeOnce)
{
    gc->stats.curGunUpgrade = 2;
    player->leftgunarm.weapon.magSize = player->rightgunarm.weapon.magSize = 8;
    player->leftgunarm.weapon.bulletsLeft = 1;
    player->rightgunarm.weapon.bulletsLeft = 0;
    auto* c = Controller<GunCourseMissionController>();
    SendSpecial(c, SMSG_MODE_START, c);
    EXPECT_EQ(TakeText(), "EARN .5 PISTOLS UPGRADE!");
    SendSpecial(c, SMSG_EV_TARGET_DOWN, nullptr, 1);
    SendSpecial(c, SMSG_EV_TARGET_DONE);
    EXPECT_EQ(player->leftgunarm.weapon.bulletsLeft, 8);
    EXPECT_EQ(player->rightgunarm.weapon.bulletsLeft, 8);
    EXPECT_EQ(c->stats.wave, 1);
    // The count reads 0 although a kill was reported just before: the hits do not carry over into
    // the next wave.
    EXPECT_EQ(c->stats.numHits, 0);
    const int at = world.time;
    // The finish is sent twice, but it must raise the upgrade once, from 2 to 3, and report one
    // win. That win comes 120 frames after the finish: 119 ticks hear nothing and the next one
    // hears it.
    SendSpecial(c, SMSG_MODE_FINISHED, c);
    SendSpecial(c, SMSG_MODE_FINISHED, c);
    EXPECT_EQ(TakeText(), "WON .5 PISTOLS UPGRADE!");
    EXPECT_EQ(gc->stats.curGunUpgrade, 3u);
    Ticks(119);
    EXPECT_EQ(Heard(SMSG_GC_SUBGAME_WON), 0);
    Ticks(1);
    EXPECT_EQ(Heard(SMSG_GC_SUBGAME_WON), 1);
    EXPECT_EQ(g_heard.back().frame, at + 120);
    // The last upgrade won: no more, and the name stays the last one's.
    auto* again = Controller<GunCourseMissionController>();
    // With the upgrade already at 3, a new course can finish but raises nothing.
    SendSpecial(again, SMSG_MODE_FINISHED, again);
    EXPECT_EQ(gc->stats.curGunUpgrade, 3u);
    EXPECT_EQ(TakeText(), "WON .5 PISTOLS UPGRADE!");
    // A player who dies after the finish changes nothing.
    SendSpecial(again, SMSG_EV_CHARACTER_DIED, player);
    EXPECT_EQ(Heard(SMSG_GC_SUBGAME_LOST), 0);
}

// ---------------------------------------------------------------------------
// Races

class Race : public SideGames
{
protected:
    void SetUp() override
    {
        // The base fixture comes first because the mission spline is set on the game controller.
        // The rival is a plain object that never enters the world; the tests move it by writing
        // its matrix.
        SideGames::SetUp();
        // The circuit's start line at the origin, crossed going +z.
        gc->psplMission = MakeSpline({VectorPos(0, 0, 0), VectorPos(0, 0, 1), VectorPos(0, 0, 2), VectorPos(0, 0, 3)});
        rival = new Object;
        rival->id = 44;
        rival->mat = TransMatrix(VectorPos(3.0f, 0.0f, -2.0f));
    }
    void TearDown() override
    {
        // The controllers must go before the rival and the spline they use. The list is then
        // cleared, or the base TearDown would delete the same objects a second time.
        for (Object* o : made)
            o->Delete();
        made.clear();
        free(gc->psplMission);
        gc->psplMission = nullptr;
        delete rival;
        SideGames::TearDown();
    }
    // The player drives to z, one frame.
    void PlayerTo(float z)
    {
        // A crossing is found from the positions on two successive frames, so each move is
        // followed by one tick. Two moves without a tick between them would be seen as one.
        MovePlayerTo(VectorPos(0.0f, 0.0f, z));
        Ticks(1);
    }
    void RivalTo(float z)
    {
        rival->mat.SetTrans(VectorPos(3.0f, 0.0f, z));
        Ticks(1);
    }
    // Round the circuit: away from the line, back up behind it and over.
    void PlayerLap()
    {
        // Going back behind the line crosses its plane backwards, so it is done 20 units to the
        // side, where it does not count. The next move, at the same z, brings the player in front
        // of the line's near side, and only the move to z = 1 scores.
        MovePlayerTo(VectorPos(20.0f, 0.0f, -1.0f));
        Ticks(1);
        PlayerTo(-1.0f);
        PlayerTo(1.0f);
    }
    void RivalLap()
    {
        rival->mat.SetTrans(VectorPos(20.0f, 0.0f, -1.0f));
        Ticks(1);
        RivalTo(-1.0f);
        RivalTo(1.0f);
    }
    // The last centre text posted since the last look.
    std::string LastText()
    {
        // Empties all the centre slots, so a later look sees only newer texts. An empty result
        // shows that nothing was posted.
        std::string last, t;
        while (!(t = TakeText()).empty())
            last = t;
        return last;
    }
    Object* rival = nullptr;
};

// The first crossing starts lap 0, so a five-lap race takes six crossings. The laps after it post
// 4, 3, 2 and 1 to go, and the fifth decides the race.
TEST_F(Race, LapsCountOnlyForwardAndTheLastLapIsSaid)
{
    player->mat = TransMatrix(VectorPos(0.0f, 0.0f, -1.0f));
    auto* c = Controller<RaceMissionController>([&](RaceMissionController& r) { r.rcTarget = rival; });
    SendSpecial(c, SMSG_MODE_START, c);
    EXPECT_EQ(TakeText(), "BEAT PELL IN 5 LAPS!");
    PlayerTo(1.0f);    // over the line at the start: lap 0
    EXPECT_EQ(c->i16DaceCurrLap, 0);
    PlayerLap();
    EXPECT_EQ(LastText(), "4 LAPS TO GO...");
    // Back over the line and forward again: no new lap.
    PlayerTo(-1.0f);
    // Going back takes the current lap from 1 to 0, but the highest lap stays at 1. Coming forward
    // again only reaches that mark, so no text is posted; driving to and fro over the line gains
    // nothing.
    EXPECT_EQ(c->i16DaceCurrLap, 0);
    PlayerTo(1.0f);
    EXPECT_EQ(c->i16DaceCurrLap, 1);
    EXPECT_EQ(c->i16DaceMaxLap, 1);
    EXPECT_EQ(LastText(), "");
    // Far from the line, a crossing of its plane does not count.
    MovePlayerTo(VectorPos(20.0f, 0.0f, -1.0f));
    Ticks(1);
    MovePlayerTo(VectorPos(20.0f, 0.0f, 1.0f));
    Ticks(1);
    EXPECT_EQ(c->i16DaceCurrLap, 1);
    PlayerLap();
    EXPECT_EQ(LastText(), "3 LAPS TO GO...");
    PlayerLap();
    EXPECT_EQ(LastText(), "2 LAPS TO GO...");
    PlayerLap();
    EXPECT_EQ(LastText(), "1 LAP TO GO...");
    PlayerLap();
    // Mode 1 means the race is decided. The result is sent 300 frames later, and a death in
    // between must not turn the win into a loss.
    EXPECT_EQ(c->mode, 1);
    const int at = world.time;
    // Later events change nothing.
    SendSpecial(c, SMSG_EV_CHARACTER_DIED, player);
    Ticks(299);
    EXPECT_EQ(Heard(SMSG_GC_SUBGAME_WON), 0);
    Ticks(1);
    EXPECT_EQ(Heard(SMSG_GC_SUBGAME_WON), 1);
    EXPECT_EQ(g_heard.back().frame, at + 300);
    EXPECT_EQ(Heard(SMSG_GC_SUBGAME_LOST), 0);
}

// The player stays at z = -5 and never crosses. The rival runs 3 units to the side, still near
// enough to the line to count; after his start and four laps the race is open, and the fifth lap
// decides it.
TEST_F(Race, TheRivalsFifthLapLoses)
{
    player->mat = TransMatrix(VectorPos(0.0f, 0.0f, -5.0f));
    auto* c = Controller<RaceMissionController>([&](RaceMissionController& r) { r.rcTarget = rival; });
    SendSpecial(c, SMSG_MODE_START, c);
    RivalTo(1.0f);   // the start
    for (int lap = 1; lap <= 4; lap++)
        RivalLap();
    EXPECT_EQ(c->i16TargetMaxLap, 4);
    EXPECT_EQ(c->mode, 0);
    RivalLap();
    EXPECT_EQ(c->mode, 1);
    Ticks(300);
    EXPECT_EQ(Heard(SMSG_GC_SUBGAME_LOST), 1);
    EXPECT_EQ(Heard(SMSG_GC_SUBGAME_WON), 0);
}

// One crossing of the finish is enough here. The player passes z = 30 between 29 and 31 and is
// awarded the car at once; the rival's crossing afterwards must neither change nor add to the
// result.
TEST_F(Race, TheStreetRaceIsWonByWhoeverCrossesTheFinishFirst)
{
    gc->iChallengeValue = 1;
    player->mat = TransMatrix(VectorPos(0.0f, 0.0f, 20.0f));
    auto* c = Controller<StreetRaceMissionController>([&](StreetRaceMissionController& r) {
        r.rcTarget = rival;
        r.vpFinishLine = VectorPos(0.0f, 0.0f, 30.0f);
        r.vdFinishDir = VectorDir(0.0f, 0.0f, 1.0f);
    });
    SendSpecial(c, SMSG_MODE_START, c);
    EXPECT_EQ(TakeText(), "Street Race");
    PlayerTo(29.0f);
    EXPECT_EQ(c->mode, 0);
    PlayerTo(31.0f);
    EXPECT_EQ(TakeText(), "NEW CAR 3 AWARDED");
    RivalTo(29.0f);
    RivalTo(31.0f);
    Ticks(300);
    EXPECT_EQ(Heard(SMSG_GC_SUBGAME_WON), 1);
    EXPECT_EQ(Heard(SMSG_GC_SUBGAME_LOST), 0);

    // The first race's win is still in the log and would spoil the next counts. The rival stands
    // at z = 31 from the first race, already past the new line, so his move to 29 crosses it
    // backwards. The player does not move and cannot win.
    g_heard.clear();
    Controller<StreetRaceMissionController>([&](StreetRaceMissionController& r) {
        r.rcTarget = rival;
        r.vpFinishLine = VectorPos(3.0f, 0.0f, 30.0f);
        r.vdFinishDir = VectorDir(0.0f, 0.0f, 1.0f);
    });
    // Back over the finish counts as much as forward.
    RivalTo(29.0f);
    EXPECT_EQ(TakeText(), "NO CAR AWARDED");
    Ticks(300);
    EXPECT_EQ(Heard(SMSG_GC_SUBGAME_LOST), 1);
}

TEST_F(Race, TheRivalIsHeldOnTheGridLaunchedInTwoStepsAndTheResultCutsToTheFixedCamera)
{
    // The rival sits in his car; its driver is the one held and let go.
    auto* car = new Vehicle;
    // The car starts with engine 0.7, gear 3 and peeling out, values that differ from the ones
    // expected later, so each check proves that the controller wrote the field.
    car->type = OBJT_VEHICLE;
    car->mat = TransMatrix(VectorPos(3.0f, 0.0f, -2.0f));
    car->fEngine = 0.7f;
    car->gear = 3;
    car->bPeelOut = true;
    auto mh = reinterpret_cast<OBJMESSAGEHANDLER>(Name::Find("CarDriver"));
    ASSERT_NE(mh, nullptr);
    auto* driver = reinterpret_cast<CarDriver*>(mh(nullptr, OM_CREATE, nullptr));
    car->rcoDriver = driver;
    Object* racer = new Object;
    racer->id = -2;
    racer->type = OBJT_CHARACTER;
    // The race is given the character, not the car. The controller has to reach the car and its
    // driver from him through this attachment.
    car->Attach(racer);
    // The level's fixed camera, as set-up files make it.
    FixedCamera_params* block = nullptr;
    Camera* fixed = levelcam::LevelCamera(CAMMODE_FIXED, VectorPos(0.0f, -2.0f, -8.0f), 0.0f, &block);
    world.objectlist.AddTail(fixed);

    player->mat = TransMatrix(VectorPos(0.0f, 0.0f, -1.0f));
    auto* c = Controller<RaceMissionController>([&](RaceMissionController& r) { r.rcTarget = racer; });
    SendSpecial(c, SMSG_MODE_START, c);
    // Held: engine idling, out of gear, revving on the grid.
    EXPECT_FLOAT_EQ(car->fEngine, 0.0001f);
    EXPECT_EQ(car->gear, 0);
    EXPECT_EQ(driver->i16DriveSubMode, 1);
    // 120 frames on: first gear, the launch.
    Ticks(119);
    // Stopping one tick short and then taking that tick pins the exact frame: the first step comes
    // at 120 and the second 60 later, at 180. The engine stays at idle through the first step and
    // goes to full only with the second.
    EXPECT_EQ(car->gear, 0);
    Ticks(1);
    EXPECT_EQ(car->gear, 1);
    EXPECT_EQ(driver->i16DriveSubMode, 2);
    EXPECT_FLOAT_EQ(car->fEngine, 0.0001f);
    // 60 more: full engine, second gear, racing.
    Ticks(59);
    EXPECT_EQ(driver->i16DriveSubMode, 2);
    Ticks(1);
    EXPECT_FLOAT_EQ(car->fEngine, 1.0f);
    EXPECT_EQ(car->gear, 2);
    EXPECT_FALSE(car->bPeelOut);
    EXPECT_EQ(driver->i16DriveSubMode, 0);

    // The player's win shows him from the level's fixed camera, cut to at
    // once; the rival's shows the rival.
    EXPECT_NE(GetCurrentCam(), fixed);
    SendSpecial(c, SMSG_MODE_FINISHED, c);
    EXPECT_EQ(GetCurrentCam(), fixed);
    EXPECT_EQ(fixed->target, static_cast<Object*>(player));
    // A second race with the same rival, ended by SMSG_MODE_END, turns the same camera to him.
    // Both races report to the one sink after their 300 frames, so one win and one loss are heard.
    auto* lost = Controller<RaceMissionController>([&](RaceMissionController& r) { r.rcTarget = racer; });
    SendSpecial(lost, SMSG_MODE_END, lost);
    EXPECT_EQ(fixed->target, racer);
    Ticks(300);
    EXPECT_EQ(Heard(SMSG_GC_SUBGAME_WON), 1);
    EXPECT_EQ(Heard(SMSG_GC_SUBGAME_LOST), 1);
    // A street race's rivals set off for the finish at once: none is held.
    auto* street = Controller<StreetRaceMissionController>([&](StreetRaceMissionController& r) { r.rcTarget = racer; });
    // The engine and the driver's submode are as the first race's launch left them. A hold would
    // set them back to 0.0001 and 1, so unchanged values show that this start holds nobody.
    SendSpecial(street, SMSG_MODE_START, street);
    EXPECT_FLOAT_EQ(car->fEngine, 1.0f);
    EXPECT_EQ(driver->i16DriveSubMode, 0);

    // None of these objects is in `made`, so the test takes them apart itself. The camera has to
    // stop being the current one and leave the frame calls and the object list before it is
    // deleted; the driver is unlinked from the car and the racer detached before they go.
    SetCurrentCam(&g_DefaultCamera);
    world.StopFrameCall(fixed);
    world.objectlist.Remove(fixed);
    fixed->Delete();
    car->rcoDriver = nullptr;
    driver->Delete();
    racer->Detach();
    racer->Delete();
    car->Delete();
}

// The arguments are the new position, the one before it, the line, its direction and the reach as
// a square. A point on the plane counts as past it: -1 to 0 is forward, 0 to -0.5 is backward. Six
// units to the side is 36 squared, which a reach of 36 turns down and one of 144, or 12 units,
// accepts.
TEST(RaceLines, ACrossingIsForwardOrBackwardOnlyNearTheLine)
{
    const VectorPos line(0.0f, 0.0f, 0.0f);
    const VectorDir dir(0.0f, 0.0f, 1.0f);
    EXPECT_EQ(LineCrossing(VectorPos(0, 0, 0), VectorPos(0, 0, -1), line, dir, 36.0f), 1);
    EXPECT_EQ(LineCrossing(VectorPos(0, 0, -0.5f), VectorPos(0, 0, 0), line, dir, 36.0f), -1);
    EXPECT_EQ(LineCrossing(VectorPos(0, 0, 1), VectorPos(0, 0, 0.5f), line, dir, 36.0f), 0);
    EXPECT_EQ(LineCrossing(VectorPos(6, 0, 0.1f), VectorPos(6, 0, -0.1f), line, dir, 36.0f), 0);
    EXPECT_EQ(LineCrossing(VectorPos(6, 0, 0.1f), VectorPos(6, 0, -0.1f), line, dir, 144.0f), 1);
}

// ---------------------------------------------------------------------------
// The small controllers

TEST_F(SideGames, AnInfiltrationUnderTheSuperPowerSurvivesABust)
{
    InfiltrateMissionParams imp{"the warehouse"};
    auto* c = Controller<InfiltrateMissionController>();
    // Set after the controller is in the world but before its start, whose text names the place.
    c->pimp = &imp;
    EXPECT_EQ(c->mode, InfiltrateMissionController::INF_SETUP);
    SendSpecial(c, SMSG_MODE_START, c);
    EXPECT_EQ(TakeText(), "Infiltrate the warehouse.");
    gc->bSuperDace = true;
    // With the super power on, neither the bust nor the death ends the mission. Once it is off,
    // the same bust loses on the spot, with no tick in between, and a finish sent after that must
    // not be reported as a win.
    SendSpecial(c, SMSG_EV_TARGET_BUSTED, player);
    SendSpecial(c, SMSG_EV_CHARACTER_DIED, player);
    EXPECT_EQ(Heard(SMSG_GC_SUBGAME_LOST), 0);
    gc->bSuperDace = false;
    SendSpecial(c, SMSG_EV_TARGET_BUSTED, player);
    EXPECT_EQ(Heard(SMSG_GC_SUBGAME_LOST), 1);
    EXPECT_EQ(c->mode, InfiltrateMissionController::INF_LOST);
    SendSpecial(c, SMSG_MODE_FINISHED, c);
    EXPECT_EQ(Heard(SMSG_GC_SUBGAME_WON), 0);
    gc->bSuperDace = false;
}

// The wander controller's relays reach every pedestrian.
std::vector<int> g_pedGot;
// Notes the code of each special message in the order of arrival.
intptr_t PedMh(Object*, OBJMESSAGE msg, void* data)
{
    if (msg == OM_SPECIAL)
        g_pedGot.push_back(static_cast<SpecialMessage*>(data)->submsg);
    return 0;
}

TEST_F(SideGames, FreeRoamingRelaysThePlayersAlarmsToThePedestrians)
{
    g_pedGot.clear();
    Object ped(PedMh);
    world.pedlist.AddTail(&ped);
    auto* c = Controller<WanderMissionController>();
    for (int code : {SMSG_EV_PLAYER_WARNING, SMSG_EV_PLAYER_SHOTS_A, SMSG_EV_PLAYER_SHOTS_B, SMSG_EV_PLAYER_COMBAT})
        SendSpecial(c, code, player);
    // The literal numbers fix the values the pedestrians receive as well as their order.
    EXPECT_EQ(g_pedGot, (std::vector<int>{56, 57, 58, 102}));
    // The pedestrian is a local of this test, so the world's list must let go of it before it goes
    // out of scope.
    world.pedlist.Remove(&ped);
    SendSpecial(c, SMSG_EV_CHARACTER_DIED, player);
    EXPECT_EQ(Heard(SMSG_GC_SUBGAME_LOST), 1);
}

// With no set-up there are no car places, so the start makes no vehicle. Two finishes give a
// single alternative win, and the vehicle type of -1 says that no car was taken.
TEST_F(SideGames, TheImpoundLotWithoutItsSetUpMakesNoCarAndReportsTheAlternativeWin)
{
    gc->rcoIntExtSetup = nullptr;
    gc->stats.curCarUpgrade = 0;
    auto* c = Controller<ImpoundLotMissionController>();
    SendSpecial(c, SMSG_MODE_START, c);
    int cars = 0;
    for (ObjectLink* l = world.objectlist.Head(); !l->IsEOList(); l = l->Next())
        cars += l->data->type == OBJT_VEHICLE ? 1 : 0;
    EXPECT_EQ(cars, 0);
    SendSpecial(c, SMSG_MODE_FINISHED, c);
    SendSpecial(c, SMSG_MODE_FINISHED, c);
    EXPECT_EQ(Heard(SMSG_GC_SUBGAME_WON_ALT), 1);
    EXPECT_EQ(gc->i8VehTypeId, -1);
}

}  // namespace

// ---------------------------------------------------------------------------
// A whole range session on the sample disc's firing range, with scripted
// hits: every pop-up and moving target is shot five times as soon as it is
// up; the no-shoot figure is left alone.

namespace {

TEST_F(SideGames, TheDiscsFiringRangeRunsItsWavesToTheResultScreen)
{
    std::vector<u8> bytes;
    std::string error;
    ASSERT_TRUE(tools::WriteSetup(tools::FiringRangeSetup(), bytes, error)) << error;
    explodetest::SlotFile file(196, bytes);
    Placeholder(-50, VectorPos(0.0f, 0.0f, 0.0f));
    ASSERT_NE(gc->LoadIntExtSetup(-50, file.mf(), true), nullptr);
    int targets = 0, innocents = 0;
    for (ObjectLink* l = world.objectlist.Head(); !l->IsEOList(); l = l->Next()) {
        // An object's kind is told by its message handler, which also makes the static casts
        // further down valid.
        targets += l->data->messagehandler == &TargetMoving::staticmh ? 1 : 0;
        innocents += l->data->messagehandler == &TargetInnocent::staticmh ? 1 : 0;
    }
    EXPECT_EQ(targets, 14);
    EXPECT_EQ(innocents, 1);
    // The scene before the game, whose start names no game: no target comes
    // up until the range starts (one up early would go uncounted and its
    // wave would never end).
    for (ObjectLink* l = world.objectlist.Head(); !l->IsEOList(); l = l->Next())
        if (l->data->messagehandler == &TargetMoving::staticmh || l->data->messagehandler == &TargetInnocent::staticmh)
            SendSpecial(l->data, SMSG_MODE_START, nullptr);
    Ticks(100);
    for (ObjectLink* l = world.objectlist.Head(); !l->IsEOList(); l = l->Next())
        if (l->data->messagehandler == &TargetMoving::staticmh) {
            // The list holds a wrapper rather than a bare pointer, so it is turned into an Object*
            // before the cast to the target's class.
            EXPECT_EQ(static_cast<TargetMoving*>(static_cast<Object*>(l->data))->state, 0);
            EXPECT_TRUE(l->data->flags & OBJF_HIDDEN);
        }

    gc->iChallengeValue = 4;   // "LASER BEAM"
    // The game controller makes this mission itself, so the result arrives in its iMissionRet and
    // not at the sink.
    gc->SetFRangeMissionMode(-1);
    auto* c = static_cast<FRangeMissionController*>(gc->pMission);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->messagehandler, &FRangeMissionController::staticmh);
    EXPECT_EQ(c->stats.numTargets, 14);
    int frames = 0;
    // Each target that is up gets one hit per frame until the mission has a result. The limit of
    // 5000 frames keeps a wave that never ends from hanging the test; the checks below would then
    // fail.
    while (gc->iMissionRet == 0 && frames < 5000) {
        for (ObjectLink* l = world.objectlist.Head(); !l->IsEOList(); l = l->Next()) {
            Object* o = l->data;
            if (o->IsDead() || o->messagehandler != &TargetMoving::staticmh || !(o->flags & 0x20))
                continue;
            auto* t = static_cast<TargetMoving*>(o);
            // Only states 1 and 2 are shot at: 0 is a target still waiting and 3 one that is
            // leaving.
            if (t->state != 1 && t->state != 2)
                continue;
            VectorPos at = t->GetWorldPos();
            VectorDir n(0.0f, 0.0f, -1.0f);
            SpecialMessage hit(SMSG_BULLET_HIT, nullptr, &at, &n, nullptr, 0);
            t->SendMessage(OM_SPECIAL, &hit);
        }
        world.Update();
        frames++;
    }
    EXPECT_EQ(c->stats.wave, 7);
    EXPECT_EQ(c->stats.numTargetsHit, 14);
    // Fourteen targets at five hits each make 70, so no hit was lost and none counted twice.
    EXPECT_EQ(c->stats.numHits, 70);
    EXPECT_EQ(c->stats.numFriendlies, 0);
    EXPECT_EQ(c->stats.bEarned, 1) << "fourteen kills meet the session's goal of ten";
    EXPECT_STREQ(c->stats.name, "LASER BEAM EARNED!");
    EXPECT_EQ(gc->iMissionRet, 1) << "the game controller heard the win";
    EXPECT_EQ(GetPauseScreenMode(), UI_ShootingRoundScreen);
    printf("firing range: %s hits %d kills %d goal %d earned %d after %d frames\n", c->stats.name,
           c->stats.numHits, c->stats.numTargetsHit, cFrangeSession[4].numGoal, c->stats.bEarned, frames);
    // The record the result screen was handed, and the lines it shows.
    const sShootingRoundStats& shown = UI.ShootingRoundStats;
    EXPECT_STREQ(shown.name, "LASER BEAM EARNED!");
    EXPECT_EQ(shown.numHits, 70);
    EXPECT_EQ(shown.numTargetsHit, 14);
    EXPECT_EQ(shown.bEarned, 1);
    // The screen builds its texts item by item: each id handled with UI_Init fills the string
    // checked below from the record.
    UIItem item{};
    for (UIID id : {UI_ShootRoundTitle, UI_ShootRoundTargetHits, UI_ShootRoundHits}) {
        item.ID = id;
        UI.ShootingRoundCode(nullptr, &item, UI_Init, nullptr);
    }
    EXPECT_STREQ(ShootingRoundName, "LASER BEAM EARNED!");
    EXPECT_STREQ(ShootingRoundStatsTargetHit, "TARGETS SHOT:      14");
    EXPECT_STREQ(ShootingRoundStatsHits, "HITS:              70");
    printf("firing range screen: \"%s\" \"%s\" \"%s\"\n", ShootingRoundName, ShootingRoundStatsTargetHit,
           ShootingRoundStatsHits);
}

}  // namespace

namespace {


TEST_F(SideGames, TheImpoundLotOffersOneCarPerUpgradeAtTheSetUpsCarPlaces)
{
    explodetest::CarSlot car0(0, 0);
    // A set-up made by hand: a root with two nodes that have no geometry and only mark the car
    // places, 0x8001 at x = 4 and 0x8002 at x = -4, both at z = 6.
    tools::P2BFile f;
    f.models = {explodetest::BareModel(1.0f)};
    const int root = f.AddNode(-1, tools::MakeNode(0));
    f.AddNode(root, tools::MakeNode(MDL_NOGEOM, VectorPos(4, 0, 6), VectorXYZ(0, 0, 0), 0x8001));
    f.AddNode(root, tools::MakeNode(MDL_NOGEOM, VectorPos(-4, 0, 6), VectorXYZ(0, 0, 0), 0x8002));
    explodetest::SlotFile setupFile(197, f);
    Object* setup = new Object;
    setupFile.mf()->GetHierarchyTo(setup, 0, 0);
    setup->mat = TransMatrix(10.0f, 0.0f, 0.0f);
    gc->rcoIntExtSetup = setup;
    gc->stats.curCarUpgrade = 0;
    auto* c = Controller<ImpoundLotMissionController>();
    SendSpecial(c, SMSG_MODE_START, c);
    std::vector<Object*> cars;
    for (ObjectLink* l = world.objectlist.Head(); !l->IsEOList(); l = l->Next())
        if (!l->data->IsDead() && l->data->type == OBJT_VEHICLE)
            cars.push_back(l->data.p);
    ASSERT_EQ(cars.size(), 1u);
    // The set-up stands at x = 10 and the first place is 4 further on, so the car belongs at 14.
    // With the upgrade at 0 only one car is offered, and the second place stays empty.
    EXPECT_NEAR(cars[0]->mat.w[0], 14.0f, 1e-4f);
    EXPECT_NEAR(cars[0]->mat.w[2], 6.0f, 1e-4f);
    // Starting a car takes it.
    SendSpecial(c, SMSG_EV_ENGINE_SFX, player);
    // The win is reported as soon as the engine event arrives, without a tick.
    EXPECT_EQ(Heard(SMSG_GC_SUBGAME_WON_ALT), 1);
    explodetest::DropCarDrivers();
    // The game controller lets go of the set-up before it is deleted.
    gc->rcoIntExtSetup = nullptr;
    setup->Delete();
}

}  // namespace
