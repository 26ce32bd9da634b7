// The player's animation groups and hand-held props (see playerfiles.h).
#include "tools/lib/playerfiles.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ZevEngine2/PS2/Model.h"
#include "game/DaceCarAnims.h"
#include "game/DaceCombatAnims.h"
#include "game/DaceDefaultAnims.h"
#include "game/DaceGunsAnims.h"
#include "game/DaceStealthAnims.h"
#include "game/NPCDefaultAnims.h"
#include "tools/lib/humanoid.h"
#include "tools/lib/npcfiles.h"
#include "tools/lib/p2b_sample.h"

namespace tools {

namespace {

// Events of the player's animation handlers.
enum : u16
{
    // These numbers go into the clips' event lists as pairs of frame and event, so changing one
    // here changes what the built files ask of the handlers. The strike events, kEventStrikeOn and
    // kEventStrikeOff, are not part of this list.
    kEvShotLeft = 45,
    kEvShotRight = 46,
    kEvDrawLeft = 130,
    kEvDrawRight = 131,
    kEvHolsterLeft = 132,
    kEvHolsterRight = 133,
    kEvBadgeShow = 136,
    kEvBadgeHide = 137,
    kEvShakeVerticalMinor = 140,
    kEvShakeVerticalMajor = 141,
    kEvShakeHorizontalMinor = 142,
    kEvShakeHorizontalMajor = 143,
    kEvTakePickup = 144,
    // Paired clips share this event: the player's throws and the victim's clips both carry it at
    // frame 32, so a move of one needs the same move of the other.
    kEvSeparate = 150,
    kEvHurt10 = 151,
    kEvHurt4 = 152,
    kEvHurt6 = 153,
    kEvGruntPunch = 170,
    kEvGruntKick = 171,
    kEvGruntHigh = 172,
    kEvGruntFinish = 173,
    kEvDeath = 174,
    kEvGruntJump = 175,
    // No event list below names this one. Each of the six catalogues gets it through its
    // constructor instead.
    kEvAttackMark = 183,
    kEvSirenShow = 190,
    kEvSirenOn = 191,
    kEvSirenOff = 192,
    kEvSirenHide = 193,
    // The two numbers of each pair tell apart how the bike is mounted or left: getting on by the
    // kickstand sends kEvStandUp and from the back kEvStandUp2, getting off to the left sends
    // kEvStandDown and to the right kEvStandDown2.
    kEvStandUp = 194,
    kEvStandUp2 = 195,
    kEvStandDown = 196,
    kEvStandDown2 = 197,
};

// Speeds of root motion, units a frame.
constexpr float kWalk = 0.02f, kRun = 0.06f, kSprint = 0.1f, kTackle = 0.12f;

// The two differ only in the last flag, which is true for the left side. The middle value is the
// size of the motion, as in the clips that pass 0.5 or 2.0 there.
const MotionParams kLeft{0.0f, 1.0f, true};
const MotionParams kRight{0.0f, 1.0f, false};
// The parameters are taken by value, so Seated(kLeft) yields a changed copy that keeps side and
// size while the shared kLeft stays as it is.
MotionParams Seated(MotionParams m)
{
    m.seated = true;
    return m;
}
// The counterpart of Seated for the bike's saddle. No clip below sets both flags.
MotionParams Astride(MotionParams m)
{
    m.astride = true;
    return m;
}

// Group 0, the characters other than the player. Only three clips are listed here; the rest are
// added by the helper that the enemies' files provide.
std::vector<ClipRow> NPCDefault()
{
    Catalogue c(kEvAttackMark, NPCDefaultAnims_Count);
    c.Once(Ani_NPC_Car_PullOutDriver_L, kMotionGesture, 45, {}, kLeft)
        .Once(Ani_NPC_Arrest_LyingDown_L, kMotionGesture, 30, {}, kLeft)
        .Once(Ani_NPC_Arrest_LyingDown_R, kMotionGesture, 30, {}, kRight);
    // The helper writes into the same catalogue, so it has to run before Finish hands over the
    // rows.
    AddEnemyDefaultClips(c);
    return c.Finish();
}

// Group 5, the player on foot without a weapon in hand. Long actions are split into clips played
// one after another, such as take-off, airborne and landing, with the airborne part a loop because
// the length of a jump is not known beforehand.
std::vector<ClipRow> DaceDefault()
{
    // The count must be that of the same enumeration as the clip numbers below, and PlayerGroups
    // passes the same one on as the table size.
    Catalogue c(kEvAttackMark, DaceDefaultAnims_Count);
    // A gait's travel is its speed times its length: the walk covers 0.02 * 32 = 0.64 units, the
    // run 0.06 * 20 = 1.2 and the sprint 0.1 * 16 = 1.6. Walk and run cycles leave the flag after
    // the length at its default, while single moves such as take-offs and slides pass false. The
    // badge events must balance across clips: Arrest_Start shows it at frame 5 and leaves it out,
    // and only Arrest_Release hides it, at frame 15. Likewise Warn_Gun_Assume draws at frame 4,
    // before its shots at 12 and 14, and Warn_Gun_Revert holsters.
    c.Loop(Ani_Dace_Normal_Idle, kMotionIdle, 60)
        .Once(Ani_Dace_Normal_Idle_LookAround, kMotionIdle, 90, {}, {0.0f, 2.0f, false})
        .Once(Ani_Dace_Normal_Idle_Footwork, kMotionGesture, 60)
        .Once(Ani_Dace_Normal_Idle_CheckTime, kMotionGesture, 60, {}, kLeft)
        .Once(Ani_Dace_Normal_Idle_AssumeCombat, kMotionGesture, 20)
        .Once(Ani_Dace_Normal_Idle_GrabKnob, kMotionGesture, 30)
        .Once(Ani_Dace_Normal_Idle_CommandeerFail, kMotionGesture, 40)
        .Once(Ani_Dace_Normal_GetUp, kMotionHit, 30)
        .Gait(Ani_Dace_Normal_Walk, kMotionWalk, kWalk, 32)
        .Gait(Ani_Dace_Normal_Run, kMotionRun, kRun, 20)
        .Gait(Ani_Dace_Normal_Sprint, kMotionRun, kSprint, 16)
        .Once(Ani_Dace_Normal_Chase_Trip, kMotionFall, 40, {{30, kEvShakeVerticalMinor}})
        // The dive of a tackle strikes with the shoulders (the torso's box)
        // from the push off until it lands.
        .Gait(Ani_Dace_Normal_Chase_Tackle, kMotionRun, kTackle, 12, false,
              {{2, kEvGruntJump}, {3, kEventStrikeOn}, {11, kEventStrikeOff}})
        .StrikeWith(kBoneTorso)
        .Clip(Ani_Dace_Normal_Chase_Tackle_InAir, kMotionIdle, 10, true, {}, {{1, kEventStrikeOn}, {9, kEventStrikeOff}})
        .StrikeWith(kBoneTorso)
        .Once(Ani_Dace_Normal_Chase_Tackle_Land, kMotionFall, 30, {{2, kEvShakeVerticalMinor}})
        .Blow(Ani_Dace_Normal_Chase_Shove_L, 20, true)
        .Blow(Ani_Dace_Normal_Chase_Shove_R, 20, false)
        .Once(Ani_Dace_Normal_Chase_Recoil, kMotionHit, 20)
        .Gait(Ani_Dace_Normal_Jump_Takeoff_Standing, kMotionRun, 0.01f, 8, false, {{1, kEvGruntJump}})
        .Gait(Ani_Dace_Normal_Jump_Takeoff_Running, kMotionRun, kRun, 8, false, {{1, kEvGruntJump}})
        .Gait(Ani_Dace_Normal_Jump_Takeoff_Sprinting, kMotionRun, kSprint, 8, false, {{1, kEvGruntJump}})
        .Loop(Ani_Dace_Normal_Jump_Airborne_Standing, kMotionIdle, 20)
        .Loop(Ani_Dace_Normal_Jump_Airborne_Running, kMotionIdle, 20)
        .Loop(Ani_Dace_Normal_Jump_Airborne_Sprinting, kMotionIdle, 20)
        .Loop(Ani_Dace_Normal_Falling, kMotionIdle, 20, {0.0f, 0.5f, false})
        .Once(Ani_Dace_Normal_Jump_Land_Standing, kMotionHit, 10)
        .Once(Ani_Dace_Normal_Jump_Land_Walking, kMotionHit, 10)
        .Once(Ani_Dace_Normal_Jump_Land_Running, kMotionHit, 10)
        .Once(Ani_Dace_Normal_Jump_Land_Sprinting, kMotionHit, 10)
        .Once(Ani_Dace_Normal_Jump_Land_Falling, kMotionHit, 15, {{2, kEvShakeVerticalMinor}})
        .Once(Ani_Dace_Normal_Jump_Land_Falling_High, kMotionHit, 25, {{2, kEvShakeVerticalMajor}}, {0.0f, 1.5f, false})
        .Gait(Ani_Dace_Normal_Sprint_JumpCar_L, kMotionRun, kSprint, 12, false)
        .Gait(Ani_Dace_Normal_Sprint_JumpCar_R, kMotionRun, kSprint, 12, false)
        .Once(Ani_Dace_Normal_Sprint_JumpCar_Land_L, kMotionHit, 10)
        .Once(Ani_Dace_Normal_Sprint_JumpCar_Land_R, kMotionHit, 10)
        .Gait(Ani_Dace_Normal_Sprint_JumpCar_Slide_L, kMotionRun, 0.05f, 20, false)
        .Gait(Ani_Dace_Normal_Sprint_JumpCar_Slide_R, kMotionRun, 0.05f, 20, false)
        .Gait(Ani_Dace_Normal_Sprint_JumpCar_Slide_Back_L, kMotionRun, -0.03f, 20, false)
        .Gait(Ani_Dace_Normal_Sprint_JumpCar_Slide_Back_R, kMotionRun, -0.03f, 20, false)
        .Once(Ani_Dace_Normal_Warn_Physical, kMotionGesture, 50, {{5, kEvBadgeShow}, {45, kEvBadgeHide}}, kLeft)
        .Once(Ani_Dace_Normal_Warn_Physical_Overlay, kMotionGesture, 50, {{5, kEvBadgeShow}, {45, kEvBadgeHide}}, kLeft)
        .Once(Ani_Dace_Normal_Warn_Gun_Assume, kMotionGunPose, 20,
              {{4, kEvDrawLeft}, {4, kEvDrawRight}, {12, kEvShotLeft}, {14, kEvShotRight}})
        .Loop(Ani_Dace_Normal_Warn_Gun_Idle, kMotionGunPose, 30)
        .Once(Ani_Dace_Normal_Warn_Gun_Revert, kMotionGunPose, 20, {{14, kEvHolsterLeft}, {14, kEvHolsterRight}})
        .Gait(Ani_Dace_Normal_Warn_Gun_Run, kMotionRun, kRun, 20)
        .Once(Ani_Dace_Normal_Arrest, kMotionGesture, 40, {{5, kEvBadgeShow}, {35, kEvBadgeHide}}, kLeft)
        .Once(Ani_Dace_Normal_Arrest_Fail, kMotionGesture, 30)
        .Once(Ani_Dace_Normal_Arrest_Start, kMotionGesture, 20, {{5, kEvBadgeShow}}, kLeft)
        .Once(Ani_Dace_Normal_Arrest_PadDown, kMotionGesture, 40)
        .Once(Ani_Dace_Normal_Arrest_Release, kMotionGesture, 20, {{10, kEvSeparate}, {15, kEvBadgeHide}})
        .Gait(Ani_Dace_Normal_Arrest_LyingDown_WalkOver_L, kMotionWalk, kWalk, 30, false)
        .Gait(Ani_Dace_Normal_Arrest_LyingDown_WalkOver_R, kMotionWalk, kWalk, 30, false)
        .Once(Ani_Dace_Normal_Arrest_LyingDown_L, kMotionGesture, 40, {{35, kEvSeparate}}, kLeft)
        .Once(Ani_Dace_Normal_Arrest_LyingDown_R, kMotionGesture, 40, {{35, kEvSeparate}}, kRight);
    return c.Finish();
}

// Group 6, fighting hand to hand. The single clips are listed in chains, and families that share
// length and events are added by loops over arrays of clip numbers; all of them fill the one
// catalogue, which Finish then returns as rows.
std::vector<ClipRow> DaceCombat()
{
    Catalogue c(kEvAttackMark, DaceCombatAnims_Count);
    // This takes no clip, so it is a setting of the whole catalogue and is made before the first
    // blow is added.
    c.StrikeWithHands();
    // The flag after a blow's length picks the side, true being the left. Successive attacks
    // change sides, P1 right then P2 left, K1 left then K2 right, so a chain of them alternates.
    // The grunt comes early, at frame 3 of the 18-frame punches and frame 4 of the 24-frame
    // attacks; the knife attacks have none. The high attacks are made larger by the factor 1.3.
    // Steps in and out cover 0.015 * 24 = 0.36 units, the same distance as the steps aside.
    c.Loop(Ani_Dace_Combat_Idle, kMotionIdle, 60, {0.0f, 0.6f, false})
        .Loop(Ani_Dace_Combat_Idle_Settle, kMotionIdle, 40)
        .Once(Ani_Dace_Combat_Idle_Settle_Taunt, kMotionGesture, 40)
        .Once(Ani_Dace_Combat_Idle_Assume, kMotionGesture, 20)
        .Once(Ani_Dace_Combat_Idle_Kata, kMotionGesture, 80)
        .Once(Ani_Dace_Combat_Finish_Assume, kMotionGesture, 20)
        .Once(Ani_Dace_Combat_Idle_Stretch, kMotionIdle, 60, {}, {0.0f, 2.0f, false})
        .Once(Ani_Dace_Combat_Idle_FakeAttack, kMotionGesture, 20)
        .Once(Ani_Dace_Combat_Idle_NoGuns, kMotionGesture, 40)
        .Once(Ani_Dace_Combat_Idle_Pickup, kMotionGesture, 30, {{15, kEvTakePickup}})
        .Gait(Ani_Dace_Combat_Move_Fwd, kMotionWalk, 0.015f, 24)
        .Gait(Ani_Dace_Combat_Move_Back, kMotionWalk, -0.015f, 24)
        // The steps aside carry him sideways round his foe, as the steps
        // forward and back carry him in and out.
        .SideStep(Ani_Dace_Combat_Move_L, -0.015f, 24)
        .SideStep(Ani_Dace_Combat_Move_R, 0.015f, 24)
        .Gait(Ani_Dace_Combat_Walk_Fwd, kMotionWalk, kWalk, 32)
        .Gait(Ani_Dace_Combat_Run_Fwd, kMotionRun, kRun, 20)
        .Blow(Ani_Dace_Combat_Attack_Back_H, 24, true, {{4, kEvGruntHigh}})
        .Kick(Ani_Dace_Combat_Attack_Back_K, 24, true, {{4, kEvGruntKick}})
        .Blow(Ani_Dace_Combat_Attack_Back_P, 24, false, {{4, kEvGruntPunch}})
        .Blow(Ani_Dace_Combat_Attack_Punch_P1, 18, false, {{3, kEvGruntPunch}})
        .Blow(Ani_Dace_Combat_Attack_Punch_P2, 18, true, {{3, kEvGruntPunch}})
        .Kick(Ani_Dace_Combat_Attack_Kick_K1, 24, true, {{4, kEvGruntKick}})
        .Kick(Ani_Dace_Combat_Attack_Kick_K2, 24, false, {{4, kEvGruntKick}})
        .Blow(Ani_Dace_Combat_Attack_High_H1, 24, true, {{4, kEvGruntHigh}}, 1.3f)
        .Blow(Ani_Dace_Combat_Attack_High_H2, 24, false, {{4, kEvGruntHigh}}, 1.3f)
        .Blow(Ani_Dace_Combat_Attack_Knife_P1, 18, false)
        .Blow(Ani_Dace_Combat_Attack_Knife_P2, 18, true)
        .Blow(Ani_Dace_Combat_Attack_Knife_Throw, 30, false)
        .Blow(Ani_Dace_Combat_Attack_Running_P, 24, false, {{4, kEvGruntPunch}})
        .Kick(Ani_Dace_Combat_Attack_Running_K, 24, true, {{4, kEvGruntKick}})
        .Blow(Ani_Dace_Combat_Attack_Running_H, 24, true, {{4, kEvGruntHigh}})
        .Blow(Ani_Dace_Combat_Attack_LyingDown_P, 24, false, {{4, kEvGruntPunch}})
        .Kick(Ani_Dace_Combat_Attack_LyingDown_K, 24, true, {{4, kEvGruntKick}})
        .Blow(Ani_Dace_Combat_Attack_LyingDown_H, 24, true, {{4, kEvGruntHigh}})
        .Once(Ani_Dace_Combat_Attack_LyingDown_P_GetUp, kMotionHit, 20)
        .Once(Ani_Dace_Combat_Attack_LyingDown_K_GetUp, kMotionHit, 20)
        .Once(Ani_Dace_Combat_Attack_LyingDown_H_GetUp, kMotionHit, 20);
    // The finishing moves are divided by limb, because a blow and a kick are added by different
    // calls.
    const int fistFinishes[] = {Ani_Dace_Combat_Finish_DoubleFist, Ani_Dace_Combat_Finish_Punch,
                                Ani_Dace_Combat_Finish_SpinUppercut};
    // The side comes from the clip number's lowest bit: an odd number such as 41 gives true, the
    // left, and an even one such as 42 gives the right. Renumbering the enumeration therefore
    // swaps sides in the built clips.
    for (int f : fistFinishes)
        c.Blow(f, 40, (f & 1) != 0, {{6, kEvGruntFinish}}, 1.5f);
    // The drop kick is left out of this array because it carries a second event; it is added by
    // itself below.
    const int kickFinishes[] = {Ani_Dace_Combat_Finish_JumpKick, Ani_Dace_Combat_Finish_Kick,
                                Ani_Dace_Combat_Finish_LowLegSweep, Ani_Dace_Combat_Finish_SpinJumpKick,
                                Ani_Dace_Combat_Finish_WindmillKick};
    // The side follows the parity of the clip number here too.
    for (int f : kickFinishes)
        c.Kick(f, 40, (f & 1) != 0, {{6, kEvGruntFinish}}, 1.5f);
    // Unlike the other finishes this one has a fixed side, and it shakes the view at frame 20,
    // halfway through its 40 frames.
    c.Kick(Ani_Dace_Combat_Finish_DropKick, 40, true, {{6, kEvGruntFinish}, {20, kEvShakeHorizontalMajor}}, 1.5f);
    // Grapples: the anticipation and the starts take hold, the throws hurt
    // and let the pair separate near their end.
    const int starts[] = {Ani_Dace_Combat_Grapple_Anticipate,      Ani_Dace_Combat_Grapple_ArmBreak_Start,
                          Ani_Dace_Combat_Grapple_ArmTwist_Start,  Ani_Dace_Combat_Grapple_FiremanToss_Start,
                          Ani_Dace_Combat_Grapple_HipThrow_Start,  Ani_Dace_Combat_Grapple_KneeBash_Start,
                          Ani_Dace_Combat_Grapple_LegThrow_Start,  Ani_Dace_Combat_Grapple_Trip_Start};
    // The starts carry no events, so nobody is hurt or let go until the throw that follows.
    for (int s : starts)
        c.Once(s, kMotionGesture, 15);
    // Each throw here has a matching victim clip further down. A throw added to this array needs
    // one there too, with events that fit its timing.
    const int throws[] = {Ani_Dace_Combat_Grapple_ArmBreak, Ani_Dace_Combat_Grapple_ArmTwist,
                          Ani_Dace_Combat_Grapple_FiremanToss, Ani_Dace_Combat_Grapple_HipThrow,
                          Ani_Dace_Combat_Grapple_KneeBash, Ani_Dace_Combat_Grapple_LegThrow,
                          Ani_Dace_Combat_Grapple_Trip};
    // Throw and victim clip are both 40 frames long and both separate at frame 32, which leaves 8
    // frames for each character to finish alone. The three numbers have to change together in both
    // places.
    for (int t : throws)
        c.Blow(t, 40, true, {{8, kEvGruntHigh}, {32, kEvSeparate}});
    // The blocks are half-size motions so that the guard stays closed. Hits from behind carry a
    // hurt event at frame 4, a stronger one for the high hit than for the low; the frontal recoils
    // carry none. A knockdown is played in parts: a fall of 20 frames, a loop for as long as the
    // body is in the air, a landing that shakes at its first frame, and then one of the ways to
    // get up.
    c.Once(Ani_Dace_Combat_Grapple_Broken, kMotionHit, 25, {{5, kEvHurt10}})
        .Once(Ani_Dace_Combat_Grapple_Miss, kMotionGesture, 20)
        .Once(Ani_Dace_Combat_Block_High, kMotionHit, 15, {}, {0.0f, 0.5f, false})
        .Once(Ani_Dace_Combat_Block_High_2, kMotionHit, 15, {}, {0.0f, 0.5f, false})
        .Once(Ani_Dace_Combat_Block_Low, kMotionHit, 15, {}, {0.0f, 0.5f, false})
        .Once(Ani_Dace_Combat_Recoil_High, kMotionHit, 20)
        .Once(Ani_Dace_Combat_Recoil_Low, kMotionHit, 20)
        .Once(Ani_Dace_Combat_Recoil_Back_High, kMotionHit, 20, {{4, kEvHurt6}})
        .Once(Ani_Dace_Combat_Recoil_Back_Low, kMotionHit, 20, {{4, kEvHurt4}})
        .Once(Ani_Dace_Combat_Knockdown, kMotionFall, 20)
        .Loop(Ani_Dace_Combat_Knockdown_InAir, kMotionIdle, 10)
        .Once(Ani_Dace_Combat_Knockdown_Land, kMotionHit, 20, {{1, kEvShakeHorizontalMinor}})
        .Once(Ani_Dace_Combat_Knockdown_GetUp, kMotionHit, 30)
        .Once(Ani_Dace_Combat_Knockdown_GetUp_Fresh, kMotionHit, 25)
        .Once(Ani_Dace_Combat_Knockdown_GetUp_Tired, kMotionHit, 40);
    // What the grabbed character plays against the player's moves; against
    // his throws it is hurt as the throw strikes and free to part from him
    // when his throw lets go.
    for (int v = Ani_Dace_Combat_Victim_Grappled; v <= Ani_Dace_Combat_Victim_Trip; v++) {
        // A fresh list for every clip, so that no event of the previous victim carries over into
        // the next.
        std::vector<ClipEvent> ev;
        // The loop around this runs over the enumeration from Victim_Grappled to Victim_Trip, both
        // included, so the victims' numbers must stay contiguous. A victim not named in the switch
        // gets its clip without events.
        switch (v) {
        case Ani_Dace_Combat_Victim_ArmBreak:
        case Ani_Dace_Combat_Victim_FiremanToss: ev = {{14, kEvHurt10}}; break;
        case Ani_Dace_Combat_Victim_ArmTwist:
        case Ani_Dace_Combat_Victim_HipThrow:
        case Ani_Dace_Combat_Victim_LegThrow: ev = {{14, kEvHurt6}}; break;
        // The knee strikes twice, so this is the one victim clip with two hurt events, at frames
        // 10 and 18, each of the smallest kind.
        case Ani_Dace_Combat_Victim_KneeBash: ev = {{10, kEvHurt4}, {18, kEvHurt4}}; break;
        case Ani_Dace_Combat_Victim_Trip: ev = {{14, kEvHurt4}}; break;
        default: break;
        }
        // Only a clip that hurts also lets go. The release is appended last and so keeps the list
        // in frame order: Victim_KneeBash ends up with frames 10, 18 and 32, Victim_Trip with 14
        // and 32.
        if (!ev.empty())
            ev.push_back({32, kEvSeparate});
        // Being held or expecting the hold leaves the victim on its feet, so those two use the hit
        // motion; the others end in a fall.
        c.Once(v, v == Ani_Dace_Combat_Victim_Grappled || v == Ani_Dace_Combat_Victim_Anticipate ? kMotionHit : kMotionFall,
               40, ev);
    }
    return c.Finish();
}

// Group 7, the player with guns drawn: in the open, behind full and half walls, jumping and
// diving, and with a hostage. Travel again is speed times length, so a forward jump's take-off
// covers 0.08 * 8 = 0.64 units and a forward dive 0.1 * 12 = 1.2. The three Killed clips, in the
// open and at either wall, all send kEvDeath at frame 5 of 40 and should stay alike.
std::vector<ClipRow> DaceGuns()
{
    Catalogue c(kEvAttackMark, DaceGunsAnims_Count);
    // As in the combat group, set once before the punch and the kick are added.
    c.StrikeWithHands();
    // Both guns are drawn on one frame, 6, and put away on one frame, 10. The firing loops contain
    // no shot events. Walking back uses the forward speed negated, and steps aside are negative to
    // the left and positive to the right, at the same speeds as walking and running, so that the
    // pace does not change with direction. While holding a grappled character the player moves at
    // 0.015, and the sideways clips there are plain loops that are given no speed.
    c.Loop(Ani_Dace_Guns_Idle, kMotionGunPose, 30)
        .Loop(Ani_Dace_Guns_Idle_2, kMotionGunPose, 40)
        .Once(Ani_Dace_Guns_Idle_PutAway, kMotionGunPose, 20, {{10, kEvHolsterLeft}, {10, kEvHolsterRight}})
        .Once(Ani_Dace_Guns_Idle_DrawGuns, kMotionGunPose, 20, {{6, kEvDrawLeft}, {6, kEvDrawRight}})
        .Loop(Ani_Dace_Guns_Idle_Fire, kMotionGunPose, 10)
        .Once(Ani_Dace_Guns_Idle_Begin_Fire, kMotionGunPose, 6)
        .Once(Ani_Dace_Guns_Idle_Restart_Fire, kMotionGunPose, 6)
        .Once(Ani_Dace_Guns_Idle_Reload, kMotionGesture, 40)
        .Once(Ani_Dace_Guns_Idle_BlowSmoke, kMotionGesture, 40)
        .Once(Ani_Dace_Guns_Idle_Pickup, kMotionGesture, 30, {{15, kEvTakePickup}})
        .Once(Ani_Dace_Guns_Idle_Recoil, kMotionHit, 12)
        .Loop(Ani_Dace_Guns_Precision_Aim, kMotionGunPose, 20)
        .Once(Ani_Dace_Guns_Killed, kMotionFall, 40, {{5, kEvDeath}})
        .Gait(Ani_Dace_Guns_Walk, kMotionWalk, kWalk, 32)
        .Gait(Ani_Dace_Guns_Run_Interior, kMotionRun, kRun, 20)
        .Blow(Ani_Dace_Guns_Punch, 20, false, {{3, kEvGruntPunch}})
        .Kick(Ani_Dace_Guns_Kick, 24, true, {{4, kEvGruntKick}})
        .Once(Ani_Dace_Guns_Grapple_Fail, kMotionGesture, 20)
        .Once(Ani_Dace_Guns_Grapple_Start, kMotionGesture, 15)
        .Once(Ani_Dace_Guns_Grapple_Finish, kMotionGesture, 15)
        .Loop(Ani_Dace_Guns_Grapple_Idle, kMotionGunPose, 30)
        .Loop(Ani_Dace_Guns_Grapple_Idle_Fire, kMotionGunPose, 10)
        .Gait(Ani_Dace_Guns_Grapple_Walk_Back, kMotionWalk, -0.015f, 32)
        .Gait(Ani_Dace_Guns_Grapple_Walk_Fwd, kMotionWalk, 0.015f, 32)
        .Loop(Ani_Dace_Guns_Grapple_Walk_Side_L, kMotionWalk, 32)
        .Loop(Ani_Dace_Guns_Grapple_Walk_Side_R, kMotionWalk, 32)
        .Once(Ani_Dace_Guns_Grapple_Release, kMotionGesture, 20, {{10, kEvSeparate}})
        .Gait(Ani_Dace_Guns_Walk_Fwd, kMotionWalk, kWalk, 32)
        .Gait(Ani_Dace_Guns_Walk_Back, kMotionWalk, -kWalk, 32)
        .SideStep(Ani_Dace_Guns_Walk_Side_L, -kWalk, 32)
        .SideStep(Ani_Dace_Guns_Walk_Side_R, kWalk, 32)
        .Gait(Ani_Dace_Guns_Run_Fwd, kMotionRun, kRun, 20)
        .Gait(Ani_Dace_Guns_Run_Back, kMotionRun, -kRun, 20)
        .SideStep(Ani_Dace_Guns_Run_Side_L, -kRun, 20)
        .SideStep(Ani_Dace_Guns_Run_Side_R, kRun, 20);
    // Cover along walls, full (FWall) and half height (HWall).
    c.Loop(Ani_Dace_Guns_FWall_Idle_L, kMotionIdle, 40)
        .Loop(Ani_Dace_Guns_FWall_Idle_R, kMotionIdle, 40)
        .Once(Ani_Dace_Guns_FWall_Idle_Peek_L, kMotionGesture, 20, {}, kLeft)
        .Once(Ani_Dace_Guns_FWall_Idle_Peek_R, kMotionGesture, 20, {}, kRight)
        .Loop(Ani_Dace_Guns_FWall_Walk_L, kMotionWalk, 32)
        .Loop(Ani_Dace_Guns_FWall_Walk_R, kMotionWalk, 32)
        .Loop(Ani_Dace_Guns_FWall_FireAhead, kMotionGunPose, 10)
        .Loop(Ani_Dace_Guns_FWall_FireBack_L, kMotionGunPose, 10, kLeft)
        .Loop(Ani_Dace_Guns_FWall_FireBack_R, kMotionGunPose, 10)
        .Once(Ani_Dace_Guns_FWall_Begin_FireBack_L, kMotionGunPose, 8, {}, kLeft)
        .Once(Ani_Dace_Guns_FWall_Begin_FireBack_R, kMotionGunPose, 8)
        .Once(Ani_Dace_Guns_FWall_FireBack_Return_L, kMotionGunPose, 8, {}, kLeft)
        .Once(Ani_Dace_Guns_FWall_FireBack_Return_R, kMotionGunPose, 8)
        .Once(Ani_Dace_Guns_FWall_FireBack_Recoil_L, kMotionHit, 10)
        .Once(Ani_Dace_Guns_FWall_FireBack_Recoil_R, kMotionHit, 10)
        .Once(Ani_Dace_Guns_FWall_Recoil, kMotionHit, 10)
        .Once(Ani_Dace_Guns_FWall_Reload, kMotionGesture, 40)
        .Once(Ani_Dace_Guns_FWall_Killed, kMotionFall, 40, {{5, kEvDeath}})
        .Loop(Ani_Dace_Guns_HWall_Idle, kMotionIdle, 40)
        .Loop(Ani_Dace_Guns_HWall_Walk_L, kMotionWalk, 32)
        .Loop(Ani_Dace_Guns_HWall_Walk_R, kMotionWalk, 32)
        .Once(Ani_Dace_Guns_HWall_FireAhead_Assume, kMotionGunPose, 10)
        .Once(Ani_Dace_Guns_HWall_FireAhead_Revert, kMotionGunPose, 10)
        .Once(Ani_Dace_Guns_HWall_Begin_FireBack_L, kMotionGunPose, 8, {}, kLeft)
        .Once(Ani_Dace_Guns_HWall_Begin_FireBack_R, kMotionGunPose, 8)
        .Loop(Ani_Dace_Guns_HWall_FireBack_L, kMotionGunPose, 10, kLeft)
        .Loop(Ani_Dace_Guns_HWall_FireBack_R, kMotionGunPose, 10)
        .Once(Ani_Dace_Guns_HWall_FireBack_Return_L, kMotionGunPose, 8, {}, kLeft)
        .Once(Ani_Dace_Guns_HWall_FireBack_Return_R, kMotionGunPose, 8)
        .Once(Ani_Dace_Guns_HWall_FireBack_Recoil_L, kMotionHit, 10)
        .Once(Ani_Dace_Guns_HWall_FireBack_Recoil_R, kMotionHit, 10)
        .Once(Ani_Dace_Guns_HWall_Recoil, kMotionHit, 10)
        .Once(Ani_Dace_Guns_HWall_Reload, kMotionGesture, 40)
        .Once(Ani_Dace_Guns_HWall_Killed, kMotionFall, 40, {{5, kEvDeath}});
    // Jumps and dives: the take-off carries the body, the air holds, the
    // landing settles.
    c.Gait(Ani_Dace_Guns_Jump_Fwd, kMotionRun, 0.08f, 8, false, {{1, kEvGruntJump}})
        .Gait(Ani_Dace_Guns_Jump_Back, kMotionRun, -0.08f, 8, false, {{1, kEvGruntJump}})
        .Once(Ani_Dace_Guns_Jump_Side_L, kMotionRun, 8, {{1, kEvGruntJump}})
        .Once(Ani_Dace_Guns_Jump_Side_R, kMotionRun, 8, {{1, kEvGruntJump}})
        .Loop(Ani_Dace_Guns_Jump_Fwd_InAir, kMotionIdle, 10)
        .Loop(Ani_Dace_Guns_Jump_Back_InAir, kMotionIdle, 10)
        .Loop(Ani_Dace_Guns_Jump_Side_L_InAir, kMotionIdle, 10)
        .Loop(Ani_Dace_Guns_Jump_Side_R_InAir, kMotionIdle, 10)
        .Once(Ani_Dace_Guns_Jump_Fwd_Land, kMotionHit, 10)
        .Once(Ani_Dace_Guns_Jump_Back_Land, kMotionHit, 10)
        .Once(Ani_Dace_Guns_Jump_Side_L_Land, kMotionHit, 10)
        .Once(Ani_Dace_Guns_Jump_Side_R_Land, kMotionHit, 10)
        .Gait(Ani_Dace_Guns_Jump_Fwd_Spin, kMotionRun, 0.08f, 20, false, {{1, kEvGruntJump}})
        .Gait(Ani_Dace_Guns_Dive_Fwd, kMotionRun, kSprint, 12, false, {{1, kEvGruntJump}})
        .Gait(Ani_Dace_Guns_Dive_Back, kMotionRun, -kSprint, 12, false, {{1, kEvGruntJump}})
        .Gait(Ani_Dace_Guns_Dive_Side_L, kMotionRun, 0.05f, 12, false, {{1, kEvGruntJump}})
        .Gait(Ani_Dace_Guns_Dive_Side_R, kMotionRun, 0.05f, 12, false, {{1, kEvGruntJump}});
    // A character held as a shield.
    c.Once(Ani_Dace_Guns_Hostage_Miss, kMotionHit, 20)
        .Once(Ani_Dace_Guns_Hostage_Reach, kMotionGesture, 15)
        .Once(Ani_Dace_Guns_Hostage_Grab, kMotionHit, 20)
        .Loop(Ani_Dace_Guns_Hostage_Idle, kMotionIdle, 40)
        .Loop(Ani_Dace_Guns_Hostage_Fire, kMotionIdle, 10)
        .Once(Ani_Dace_Guns_Hostage_Release, kMotionHit, 20)
        .Gait(Ani_Dace_Guns_Hostage_Walk_Back, kMotionWalk, -0.015f, 32)
        .Gait(Ani_Dace_Guns_Hostage_Walk_Fwd, kMotionWalk, 0.015f, 32)
        .Loop(Ani_Dace_Guns_Hostage_Walk_L, kMotionWalk, 32)
        .Loop(Ani_Dace_Guns_Hostage_Walk_R, kMotionWalk, 32);
    return c.Finish();
}

// Group 8, everything done on a bike or in a car. Getting into a car is a sequence: the door is
// opened standing, Enter moves the body into the seat, and Close is played sitting, which is why
// only the closing clips are wrapped in Seated.
std::vector<ClipRow> DaceCar()
{
    // The siren's two clips mirror each other: the first shows it in the hand at frame 5 and
    // places it at 30, the second takes it off at 5 and hides it at 45. Dropping one event of the
    // four would leave the prop in the wrong state after the clip.
    Catalogue c(kEvAttackMark, DaceCarAnims_Count);
    // The idles and the jump sit astride, whereas getting on and off are motions of their own that
    // pass from standing to riding or back. Their stand events come at frame 30 of 40, when the
    // rider is nearly done. Pushing the bike back covers 0.01 * 32 = 0.32 units backwards.
    c.Once(Ani_Dace_Bike_CarJacked_L, kMotionFall, 40)
        .Once(Ani_Dace_Bike_CarJacked_R, kMotionFall, 40)
        .Once(Ani_Dace_Bike_GetOff_L, kMotionCarGetOut, 40, {{30, kEvStandDown}}, kLeft)
        .Once(Ani_Dace_Bike_GetOff_R, kMotionCarGetOut, 40, {{30, kEvStandDown2}}, kRight)
        .Loop(Ani_Dace_Bike_Idle, kMotionIdle, 40, Astride({}))
        .Loop(Ani_Dace_Bike_Idle_Stopped, kMotionIdle, 40, Astride({}))
        .Loop(Ani_Dace_Bike_Jump_InAir, kMotionIdle, 10, Astride({}))
        .Once(Ani_Dace_Bike_Upright_GetOn_Back, kMotionCarGetIn, 40, {{30, kEvStandUp2}}, kLeft)
        .Once(Ani_Dace_Bike_Upright_GetOn_Kickstand, kMotionCarGetIn, 40, {{30, kEvStandUp}}, kLeft)
        .Once(Ani_Dace_Bike_Upright_GetOn_L, kMotionCarGetIn, 40, {}, kLeft)
        .Once(Ani_Dace_Bike_Upright_GetOn_R, kMotionCarGetIn, 40, {}, kRight)
        .Gait(Ani_Dace_Bike_Walk_Back, kMotionWalk, -0.01f, 32);
    // Every number from Crash_Back to Fall_R is taken, both ends included, so a clip put between
    // them in the enumeration becomes a 40-frame fall here without further change.
    for (int k = Ani_Dace_Bike_Crash_Back; k <= Ani_Dace_Bike_Fall_R; k++)
        c.Once(k, kMotionFall, 40);
    // This clip is added singly because the range above does not name it as one of its ends.
    c.Once(Ani_Dace_Bike_Knocked_Off, kMotionFall, 40);
    // The riding poses and the aiming poses the car-gun arms blend over them.
    const int poses[] = {Ani_Dace_Bike_Lean_Back, Ani_Dace_Bike_Lean_Fwd, Ani_Dace_Bike_Tuck, Ani_Dace_Bike_Turn_L,
                         Ani_Dace_Bike_Turn_R, Ani_Dace_Bike_Wheelie};
    // The poses are loops with a faint sway of size 0.3, so the rider holds still but does not
    // freeze.
    for (int p : poses)
        c.Loop(p, kMotionIdle, 20, Astride({0.0f, 0.3f, false}));
    // Each row holds the left hand's clip and then the right hand's; the inner loop below uses the
    // column as the hand's index, so the order within a row matters.
    const int fire[][2] = {{Ani_Dace_Bike_Idle_Fire_L, Ani_Dace_Bike_Idle_Fire_R},
                           {Ani_Dace_Bike_Lean_Back_Fire_L, Ani_Dace_Bike_Lean_Back_Fire_R},
                           {Ani_Dace_Bike_Lean_Fwd_Fire_L, Ani_Dace_Bike_Lean_Fwd_Fire_R},
                           {Ani_Dace_Bike_Tuck_Fire_L, Ani_Dace_Bike_Tuck_Fire_R},
                           {Ani_Dace_Bike_Turn_L_Fire_L, Ani_Dace_Bike_Turn_L_Fire_R},
                           {Ani_Dace_Bike_Turn_R_Fire_L, Ani_Dace_Bike_Turn_R_Fire_R},
                           {Ani_Dace_Bike_Wheelie_Fire_L, Ani_Dace_Bike_Wheelie_Fire_R},
                           {Ani_Dace_Car_Guns_Fire_L, Ani_Dace_Car_Guns_Fire_R}};
    // Each sweeps the hand's reach from the seat (the player's car-gun arms
    // pick the frame by where the target lies in it): the bike's and the
    // car's, left hand then right.
    for (const auto& f : fire) {
        // The car's row is recognised by its left-hand clip, and every other row counts as the
        // bike's. A new row for a car would therefore need this test extended.
        const bool bike = f[0] != Ani_Dace_Car_Guns_Fire_L;
        // The first index is the hand, the second the start and the end of its sweep. The two
        // hands' ranges overlap in the middle: in the car the left reaches up to 0.436332 and the
        // right starts at 0.0872665, so a target between these lies within reach of both. As the
        // frame is picked from the target's place in the range, these ends have to agree with the
        // ones the player's arms use.
        const float reach[2][2] = {{bike ? -3.12274f : -2.35619f, bike ? 0.529184f : 0.436332f},
                                   {bike ? -0.33615f : 0.0872665f, bike ? 3.0264f : 3.05433f}};
        for (int hand = 0; hand < 2; hand++) {
            // A copy, so the sweep set below belongs to this clip only and the shared constants
            // keep their values.
            MotionParams aim = hand == 0 ? kLeft : kRight;
            aim.aimFrom = reach[hand][0];
            aim.aimTo = reach[hand][1];
            // The car's aim is made sitting. The bike's is not marked so, because it is blended
            // over the riding poses, which are astride already.
            aim.seated = !bike;
            c.Once(f[hand], kMotionGunAim, 10, {}, aim);
        }
    }
    // The clips played in the seat sit (the car's seat carries the hips).
    c.Loop(Ani_Dace_Car_Idle, kMotionIdle, 60, Seated({0.0f, 0.3f, false}))
        .Once(Ani_Dace_Car_Idle_Turn_L, kMotionIdle, 30, {}, Seated({0.0f, 0.5f, false}))
        .Once(Ani_Dace_Car_Idle_Turn_R, kMotionIdle, 30, {}, Seated({0.0f, 0.5f, false}))
        .Once(Ani_Dace_Car_Idle_Reverse, kMotionIdle, 30, {}, Seated({0.0f, 0.5f, false}))
        .Once(Ani_Dace_Car_Idle_Brake, kMotionHit, 20, {}, Seated({0.0f, 0.5f, false}))
        .Once(Ani_Dace_Car_Idle_Crash, kMotionHit, 20, {}, Seated({}))
        .Once(Ani_Dace_Car_CrawlOut, kMotionCarGetOut, 45, {}, kLeft)
        .Once(Ani_Dace_Car_CrawlOut_GetUp, kMotionHit, 30)
        .Once(Ani_Dace_Car_Open_L, kMotionGesture, 30, {}, kLeft)
        .Once(Ani_Dace_Car_Open_R, kMotionGesture, 30, {}, kRight)
        .Once(Ani_Dace_Car_Enter_L, kMotionSeatIn, 45, {}, kLeft)
        .Once(Ani_Dace_Car_Enter_R, kMotionSeatIn, 45, {}, kRight)
        .Once(Ani_Dace_Car_Exit_L, kMotionSeatOut, 45, {}, kLeft)
        .Once(Ani_Dace_Car_Exit_R, kMotionSeatOut, 45, {}, kRight)
        .Once(Ani_Dace_Car_Close_L, kMotionGesture, 20, {}, Seated(kLeft))
        .Once(Ani_Dace_Car_Close_R, kMotionGesture, 20, {}, Seated(kRight))
        .Once(Ani_Dace_Car_SeatSwitch_L, kMotionSeated, 30, {}, kLeft)
        .Once(Ani_Dace_Car_SeatSwitch_R, kMotionSeated, 30, {}, kRight)
        // The hand-held siren goes on the roof and comes back in.
        .Once(Ani_Dace_Car_Idle_Siren_On, kMotionGesture, 50, {{5, kEvSirenShow}, {30, kEvSirenOn}}, Seated(kRight))
        .Once(Ani_Dace_Car_Idle_Siren_Off, kMotionGesture, 50, {{5, kEvSirenOff}, {45, kEvSirenHide}}, Seated(kRight))
        .Once(Ani_Dace_Car_Guns_Warn, kMotionGunPose, 20, {{8, kEvShotLeft}}, Seated({}));
    return c.Finish();
}

// Group 9, sneaking and disarming. It is slower than the normal gaits: a walk cycle covers 0.015 *
// 32 = 0.48 units against 0.64, a run 0.05 * 20 = 1.0 against 1.2.
std::vector<ClipRow> DaceStealth()
{
    Catalogue c(kEvAttackMark, DaceStealthAnims_Count);
    // The three Reach clips let the pair separate at frame 25 of 30, and the drop at 15 of 20, so
    // the hold lasts almost to the end of each. Only the right gun is used here: Fire_Assume draws
    // it at frame 3 and Fire_Revert puts it away at frame 10, so the two have to be kept as a
    // pair. The walks along walls are loops and are given no speed of their own.
    c.Once(Ani_Dace_Stealth_Disarm_Default, kMotionGesture, 20)
        .Loop(Ani_Dace_Stealth_Disarm_Default_Idle, kMotionGunPose, 30)
        .Gait(Ani_Dace_Stealth_Disarm_Default_Back, kMotionWalk, -0.01f, 32)
        .Once(Ani_Dace_Stealth_Disarm_Default_Drop, kMotionGesture, 20, {{15, kEvSeparate}})
        .Blow(Ani_Dace_Stealth_Disarm_Default_Reach, 30, false, {{25, kEvSeparate}})
        .Blow(Ani_Dace_Stealth_Disarm_Kick, 20, true, {{3, kEvGruntKick}})
        .Blow(Ani_Dace_Stealth_Disarm_Kick_Reach, 30, true, {{25, kEvSeparate}})
        .Blow(Ani_Dace_Stealth_Disarm_Punch, 20, false, {{3, kEvGruntPunch}})
        .Blow(Ani_Dace_Stealth_Disarm_Punch_Reach, 30, false, {{25, kEvSeparate}})
        .Loop(Ani_Dace_Stealth_FWall_Idle_L, kMotionIdle, 40)
        .Loop(Ani_Dace_Stealth_FWall_Idle_R, kMotionIdle, 40)
        .Loop(Ani_Dace_Stealth_FWall_Walk_L, kMotionWalk, 32)
        .Loop(Ani_Dace_Stealth_FWall_Walk_R, kMotionWalk, 32)
        .Loop(Ani_Dace_Stealth_HWall_Idle_L, kMotionIdle, 40)
        .Loop(Ani_Dace_Stealth_HWall_Idle_R, kMotionIdle, 40)
        .Loop(Ani_Dace_Stealth_HWall_Walk_L, kMotionWalk, 32)
        .Loop(Ani_Dace_Stealth_HWall_Walk_R, kMotionWalk, 32)
        .Loop(Ani_Dace_Stealth_Idle, kMotionIdle, 60)
        .Loop(Ani_Dace_Stealth_Idle_Crouch, kMotionIdle, 60, {0.0f, 0.5f, false})
        .Once(Ani_Dace_Stealth_Idle_LookAround, kMotionIdle, 90, {}, {0.0f, 2.0f, false})
        .Gait(Ani_Dace_Stealth_Jump, kMotionRun, kRun, 8, false, {{1, kEvGruntJump}})
        .Loop(Ani_Dace_Stealth_Jump_InAir, kMotionIdle, 10)
        .Once(Ani_Dace_Stealth_Jump_Land, kMotionHit, 10)
        .Gait(Ani_Dace_Stealth_Run, kMotionRun, 0.05f, 20)
        .Once(Ani_Dace_Stealth_Spotted, kMotionHit, 20)
        .Gait(Ani_Dace_Stealth_Walk, kMotionWalk, 0.015f, 32)
        .Once(Ani_Dace_Stealth_Fire_Assume, kMotionGunPose, 15, {{3, kEvDrawRight}})
        .Loop(Ani_Dace_Stealth_Fire_Idle, kMotionGunPose, 30)
        .Loop(Ani_Dace_Stealth_Fire_PrecisionAim, kMotionGunPose, 20)
        .Once(Ani_Dace_Stealth_Fire_Revert, kMotionGunPose, 15, {{10, kEvHolsterRight}});
    return c.Finish();
}

}  // namespace

// Built on the first call and kept until the program ends, so the reference stays valid for
// callers.
const std::vector<PlayerGroup>& PlayerGroups()
{
    // Each entry's number must have a case in PlayerGroupCatalogue, and its count must be the one
    // that group's catalogue is constructed with. The numbers are not consecutive: 0 is followed
    // by 5.
    static const std::vector<PlayerGroup> groups = {
        {0, "NPCDEF", NPCDefaultAnims_Count},    {5, "DACEDEF", DaceDefaultAnims_Count},
        {6, "DACECOMB", DaceCombatAnims_Count},  {7, "DACEGUNS", DaceGunsAnims_Count},
        {8, "DACECAR", DaceCarAnims_Count},      {9, "DACESTL", DaceStealthAnims_Count},
    };
    return groups;
}

// The rows are built anew at every call. A number without a case gives an empty list and no error,
// so a caller has to take its numbers from PlayerGroups.
std::vector<ClipRow> PlayerGroupCatalogue(int group)
{
    switch (group) {
    case 0: return NPCDefault();
    case 5: return DaceDefault();
    case 6: return DaceCombat();
    case 7: return DaceGuns();
    case 8: return DaceCar();
    case 9: return DaceStealth();
    default: return {};
    }
}

// The player is the first of the sample humanoids, so reordering that list changes the body his
// clips are built for. The list must not be empty, since front() of an empty one is undefined. The
// look is returned by value and does not depend on the list's lifetime.
HumanoidLook PlayerLook() { return SampleHumanoids().front().look; }

// Ties a table entry to its clips: the group number selects the catalogue, and the table size and
// the player's look go with it to the builder.
bool BuildPlayerGroup(const PlayerGroup& g, AnimGroupFiles& out, std::string& error)
{
    if (!BuildAnimGroup(PlayerGroupCatalogue(g.group), g.tableSize, PlayerLook(), out, error)) {
        // The builder's own message is kept and the file's name put before it, for example
        // "DACECAR.ANI: ", since one run builds several groups.
        error = std::string(g.base) + ".ANI: " + error;
        return false;
    }
    return true;
}

P2BFile BadgeFile()
{
    // A gold shield on a dark wallet, held flat in the palm.
    P2BFile f;
    // The nodes below refer to these models by index, 0 for the wallet and 1 for the shield, so
    // their order matters.
    f.models = {BoxModel(0.04f, 0.005f, 0.055f, TEXID_NONE, false, Colour(40, 30, 25, 128)),
                BoxModel(0.022f, 0.003f, 0.028f, TEXID_NONE, false, Colour(220, 180, 60, 128))};
    // The wallet is the root, with no parent (-1), and its index is kept for the shield.
    const int wallet = f.AddNode(-1, MakeNode(0));
    // As a child of the wallet the shield follows it, and its offset is measured from the wallet,
    // not from the hand.
    f.AddNode(wallet, MakeNode(1, VectorPos(0.0f, -0.007f, 0.01f)));
    return f;
}

}  // namespace tools
