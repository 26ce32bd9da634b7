// The firing range and the gun course: hits, kills, innocents and exact
// shots counted in waves, and the session's result shown on the shooting
// round screen.
#include "game/GameFEnt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ZevEngine2/EntTypes.h"
#include "ZevEngine2/Utilities.h"
#include "game/BadGuy.h"
#include "game/GameAudio.h"
#include "game/GameFlow.h"
#include "game/LevelEntity.h"
#include "game/Player.h"
#include "game/QuadTree.h"

namespace {

// Keeps score in two shooting modes from the events that reach their message handlers. A special
// message goes first to the shared mode protocol; one it does not take may change the counts and
// is then forwarded to the game event object. The range checks its remaining targets every frame
// and finishes at zero, with its result on a paused screen. The course guards its ending with a
// mode, so that only the first ending counts, and reports a win after a delay.
constexpr int kUpgrades = 3;
enum { COURSE_RUNNING = 0, COURSE_OVER = 1 };
enum { TIMER_WON = 10 };

AnimTime Frames(u32 n) { return AnimTime(n << 8); }
void* TimerData(int d) { return reinterpret_cast<void*>(intptr_t(d)); }

Name nameRange("FRangeMissionController", &FRangeMissionController::staticmh);
Name nameCourse("GunCourseMissionController",
                &GunCourseMissionController::staticmh);

bool IsPlayer(const Object* o) { return o != nullptr && o->id == -1; }

void ClearCounts(sShootingRoundStats& s)
{
    // The number of targets is left out on purpose: it tells how many are still to be done, and
    // clearing it would end the range session at once.
    s.numBullseyes = s.wave = s.numTargetsHit = s.numBulletsShot = s.numHits = s.numFriendlies = 0;
}

// The upgrade the course awards next; the last when all are won.
const char* UpgradeName()
{
    const u32 u = g_pgcTest != nullptr ? g_pgcTest->stats.curGunUpgrade : 0;
    // The count reaches 3 once all upgrades are won, one past the last name, so it is held at 2.
    return rszGunBonusUpgradeNames[std::min(u, u32(kUpgrades - 1))];
}

}  // namespace

// Rows are picked by the challenge value, so their order is fixed by the challenge numbers: 0 is
// TWO-HANDED FIRING and 4 is LASER BEAM.
const sFrangeSession cFrangeSession[NUM_FRANGE_SESSIONS] = {
    {4, 10, "TWO-HANDED FIRING"}, {1, 10, "PRECISION AIM"}, {-1, 10, "FAST RELOAD"},
    {-1, 10, "FAST AIM SPEED"},   {16, 10, "LASER BEAM"},   {64, 10, "FLASH LIGHT"},
    {-1, 10, "SCOPE"},            {-1, 10, "HOLLOW POINT AMMO"}, {-1, 10, "TOP ACCURACY"},
};

// Indexed by the number of upgrades already won. The length has to agree with kUpgrades.
const char* const rszGunBonusUpgradeNames[3] = {".4 REVOLVERS", ".45 PISTOLS", ".5 PISTOLS"};

// ---------------------------------------------------------------------------
// The firing range

intptr_t FRangeMissionController::staticmh(Object* o, OBJMESSAGE msg, void* data)
{
    if (msg == OM_CREATE)
        return NewEntityReply<FRangeMissionController>();
    return static_cast<FRangeMissionController*>(o)->mh(msg, data);
}

const sFrangeSession& FRangeMissionController::Session() const
{
    const int c = g_pgcTest != nullptr ? g_pgcTest->iChallengeValue : 0;
    // A challenge value below zero reads the first row and one too large reads the last, so the
    // index stays inside the table.
    return cFrangeSession[std::clamp(c, 0, NUM_FRANGE_SESSIONS - 1)];
}

void FRangeMissionController::StartMission()
{
    char text[96];
    snprintf(text, sizeof text, "EARN %s", Session().cChallengeName);
    AddScreenText(text, STP_CENTER);
    world.StopTimer(this);
    DaceVO.Play(DaceVO_GunsStart, 150);
    ClearCounts(stats);
    // From here on the frame code treats a negative target count as a room without targets.
    bRunning = true;
}

void FRangeMissionController::FinishMission()
{
    bRunning = false;
    DaceVO.Play(DaceVO_GunsFinish, 0);
    const int score = stats.numTargetsHit - (stats.numFriendlies + stats.numBullseyes);
    const sFrangeSession& s = Session();
    // The penalties can make the score negative, so the comparison is done on signed numbers.
    const bool earned = score >= int(s.numGoal);
    // Both formats take the same single argument, the challenge name.
    snprintf(stats.name, sizeof stats.name, earned ? "%s EARNED!" : "%s UNEARNED...", s.cChallengeName);
    stats.bEarned = earned ? 1 : 0;
    SetShootingRoundStats(&stats);
    SetPauseScreenMode(UI_ShootingRoundScreen);
    // The frame code does not finish a session while the world is in this state.
    world.mode = WORLD_MODE_PAUSED;
    SendSpecial(gameeventobj, earned ? SMSG_GC_SUBGAME_WON : SMSG_GC_SUBGAME_LOST);
}

void FRangeMissionController::AbortMission()
{
    bRunning = false;
    SendSpecial(gameeventobj, SMSG_GC_SUBGAME_LOST);
}

int FRangeMissionController::mh(OBJMESSAGE msg, void* data)
{
    switch (msg) {
    case OM_INIT:
        waveObjects = 0;
        // A negative count means there are no targets and is kept apart from 0, which means that
        // all of them are done.
        stats.numTargets = -1;
        flags |= OBJF_FRAMECALL;
        return 0;
    case OM_FRAME:
        // The session ends when its last target is done; a room whose set-up
        // holds none (no target counted itself in at the start) could never
        // end it.
        if (bRunning && stats.numTargets < 0) {
            printf("FiringRange: %s holds no targets; the game is lost\n", SetupName());
            // Aborting clears bRunning, so the loss is sent once and not on each frame.
            AbortMission();
        }
        if (stats.numTargets == 0 && world.mode != WORLD_MODE_PAUSED) {
            FinishMission();
            // Without this the count would stay at 0 and the session would finish again once the
            // pause is over. bRunning is false by now, so the test for an empty room stays quiet
            // too.
            stats.numTargets = -1;
        }
        return 0;
    case OM_SPECIAL:
        break;
    case OM_DIE:
        delete this;
        return -1;
    default:
        return 0;
    }
    const SpecialMessage& m = *static_cast<SpecialMessage*>(data);
    // A message that the protocol answers is neither counted nor forwarded.
    if (AnswerModeProtocol(this, m))
        return 0;
    switch (m.submsg) {
    case SMSG_EV_PLAYER_FIRED:
        stats.numBulletsShot++;
        break;
    case SMSG_EV_TARGET_DOWN:
        stats.numHits++;
        // Every downed target is a hit, but only one whose first parameter is 1 also counts as a
        // target hit.
        if (int(m.param[0]) == 1)
            stats.numTargetsHit++;
        break;
    case SMSG_EV_BULLSEYE:
        stats.numBullseyes++;
        break;
    case SMSG_EV_INNOCENT_HIT:
        stats.numFriendlies++;
        break;
    case SMSG_EV_TARGET_DONE:
        stats.numTargets--;
        // A wave is complete when its last object is done: with 3 in the wave, the third message
        // raises the wave number.
        if (--waveObjects == 0)
            stats.wave++;
        break;
    case SMSG_EV_KNOCKED_DOWN:
        if (IsPlayer(m.obj))
            bgm.Event(SoundEvent_DaceShotDead);
        break;
    default:
        break;
    }
    ForwardGameEvent(gameeventobj, m);
    return 0;
}

// ---------------------------------------------------------------------------
// The gun course

intptr_t GunCourseMissionController::staticmh(Object* o, OBJMESSAGE msg, void* data)
{
    if (msg == OM_CREATE)
        return NewEntityReply<GunCourseMissionController>();
    return static_cast<GunCourseMissionController*>(o)->mh(msg, data);
}

void GunCourseMissionController::StartMission()
{
    // The course is won at its way out, a trigger of the room's set-up that
    // ends the task (the set-up's reader marks it): in a room without one
    // nothing could end the course.  Without a room's set-up loaded at all
    // there is nothing to judge it by.
    if (g_pgcTest != nullptr && !(g_pgcTest->iFlags & GCF_PLACEMENT) && std::strcmp(SetupName(), "its set-up") != 0) {
        printf("GunCourse: %s has no way out to end the course at; the game is lost\n", SetupName());
        // The loss is reported and the function left before the start text and voice are played.
        AbortMission();
        return;
    }
    char text[96];
    snprintf(text, sizeof text, "EARN %s UPGRADE!", UpgradeName());
    AddScreenText(text, STP_CENTER);
    world.StopTimer(this);
    DaceVO.Play(DaceVO_GunsStart, 150);
    stats.numBullseyes = stats.wave = stats.numHits = stats.numFriendlies = 0;
}

void GunCourseMissionController::AbortMission()
{
    // A course that is already over ignores a second ending, so an abort after a win sends no
    // loss, and a finish after an abort awards nothing.
    if (mode != COURSE_RUNNING)
        return;
    mode = COURSE_OVER;
    SendSpecial(gameeventobj, SMSG_GC_SUBGAME_LOST);
}

void GunCourseMissionController::FinishMission()
{
    if (mode != COURSE_RUNNING)
        return;
    mode = COURSE_OVER;
    DaceVO.Play(DaceVO_GunsFinish, 0);
    char text[96];
    // The name has to be read before the count goes up, because it is looked up by that count: at
    // 0 the text says .4 REVOLVERS, and only then does the count become 1.
    snprintf(text, sizeof text, "WON %s UPGRADE!", UpgradeName());
    AddScreenText(text, STP_CENTER);
    // The count stops at 3, so winning the course again adds nothing.
    if (g_pgcTest != nullptr && g_pgcTest->stats.curGunUpgrade < u32(kUpgrades))
        g_pgcTest->stats.curGunUpgrade++;
    // The win is sent when this timer fires, 120 frames later, while a loss is sent at once.
    world.SetTimer(this, Frames(120), TimerData(TIMER_WON));
    // With the frame flag cleared, the music is no longer driven from this controller's frame
    // message.
    flags &= ~OBJF_FRAMECALL;
    if (dace != nullptr)
        dace->bCanReload = true;
}

int GunCourseMissionController::mh(OBJMESSAGE msg, void* data)
{
    switch (msg) {
    case OM_INIT:
        flags |= OBJF_FRAMECALL;
        music.Start();
        return 0;
    case OM_FRAME:
        music.Frame();
        return 0;
    case OM_TIMER:
        if (int(reinterpret_cast<intptr_t>(data)) == TIMER_WON)
            SendSpecial(gameeventobj, SMSG_GC_SUBGAME_WON);
        return 0;
    case OM_SPECIAL:
        break;
    case OM_DIE:
        // A win report may still be waiting, and it must not come due after the delete.
        world.StopTimer(this);
        delete this;
        return -1;
    default:
        return 0;
    }
    const SpecialMessage& m = *static_cast<SpecialMessage*>(data);
    if (AnswerModeProtocol(this, m))
        return 0;
    switch (m.submsg) {
    case SMSG_EV_TARGET_DOWN:
        stats.numHits++;
        break;
    case SMSG_EV_BULLSEYE:
        stats.numBullseyes++;
        break;
    case SMSG_EV_INNOCENT_HIT:
        stats.numFriendlies++;
        break;
    case SMSG_EV_TARGET_DONE:
        if (dace != nullptr) {
            // Each finished target refills both guns to their full magazine size.
            dace->leftgunarm.weapon.bulletsLeft = dace->leftgunarm.weapon.magSize;
            dace->rightgunarm.weapon.bulletsLeft = dace->rightgunarm.weapon.magSize;
        }
        // The hit counts cover one wave only and start afresh here, while the range adds its
        // counts up over the whole session.
        stats.numHits = stats.numFriendlies = stats.numBullseyes = 0;
        stats.wave++;
        break;
    case SMSG_EV_KNOCKED_DOWN:
        if (IsPlayer(m.obj))
            bgm.Event(SoundEvent_DaceShotDead);
        break;
    case SMSG_EV_CHARACTER_DIED:
        // Once the course is decided, the player's death no longer changes the result and is only
        // forwarded.
        if (IsPlayer(m.obj) && mode == COURSE_RUNNING)
            AbortMission();
        break;
    case SMSG_EV_PLAYER_GUN_JUMP:
    case SMSG_EV_PLAYER_GUN_MODE:
        // The music hears of these gun changes first, and the message still goes on to the game
        // event object.
        music.Event(m.submsg);
        break;
    default:
        break;
    }
    ForwardGameEvent(gameeventobj, m);
    return 0;
}
