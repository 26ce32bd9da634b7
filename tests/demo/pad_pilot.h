// The pad pilot: plays the demo's winning branch by looking at the game as it
// runs, field by field, instead of pressing buttons at fixed fields.  Cross on
// each continue prompt; L1 into the car; the drive steered along the city's
// roads from wherever the car is to the drive's marker, slowing before the
// corners and stopping at the marker; in the bar fight the player walks up
// to the nearest thug, guards against his blows, strikes at the height his
// stance leaves open and, once he is open, blow on blow until he is dazed
// and can be finished.  Given a plan (loop_script.h), it plays runs one after
// another, each as the plan says: to its end, won or lost, or left with
// SELECT at a stage, with Cross on the prompts and the closing screens.
// Run in the game's own process with its input
// recorded (PadRecorder), it writes a pad script that replays the same play
// in any later run of the same game: a script that follows the game as the
// city, its traffic and the figures change, where a hand-timed one would
// steer blind.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ee/demo_hook.h"
#include "host/host.h"
#include "tests/demo/loop_script.h"

class Enemy;
class Object;
class Vehicle;

namespace demo_test {

// The stick's byte for a push of v (-1 to 1).
uint8_t StickByte(float v);
// The car the player sits in, or null.
Vehicle* PlayersCar();
// The left stick pushed along the world's flat direction (x, z), as the
// player reads the stick: in the camera's frame (away from it with way -1).
void PushStick(float x, float z, float way, console::host::PadInput& pad);

class PadPilot final : public console::host::InputSource {
public:
    // Where the run is (from the launcher's run hook).
    void Tell(const console::demo::RunEvent& e);
    // A new row of the script: what the pilot kept of the last row's game
    // (the route, a fight's progress, a free drive's start) is forgotten.
    void NewRow();
    void Poll(uint32_t vblank, console::host::PadInput pads[2]) override;
    // Cuts each scene short with Cross a second after it starts.
    void CutScenes() { cut_scenes_ = true; }
    // Leaves the player standing idle in a fist fight.
    void StandInFights() { stand_in_fights_ = true; }
    // What each run does, from the first; runs past the plan's end are won.
    void Follow(std::vector<Loop> plan) { plan_ = std::move(plan); }
    // At each of these fields, prints how many rows of the screen the
    // player and the nearest foe cover in the picture last drawn:
    // "Pilot: field F: the player P rows tall, his foe Q rows tall".
    void Measure(std::vector<uint32_t> fields) { measure_ = std::move(fields); }
    // For a story row's game of any episode: in a drive to a marker the
    // car is driven there, in a fist fight the player fights (until
    // kFightFields pass with no foe hurt, falling or coming, then stands and
    // takes his beating), in a task that ends at a door he walks to it (in
    // an infiltration up to the guards while no door shows), in an escape
    // he drives away from the car after him, in a chase on foot he catches
    // the runner (pilot_footchase.cpp), in a free drive he leaves the
    // run, in the impound lot he takes a car, in a car race he drives the
    // course (pilot_race.cpp), in a gun fight, on the range and against the
    // demons or the dragon he shoots (pilot_shootout.cpp), in the dojo he
    // trains on the dummies (pilot_dojo.cpp), and the dojo's
    // and the ranges' round screens are closed; true
    // when the game is one of those (the pad then holds the presses).
    bool PlayGame(uint32_t vblank, console::host::PadInput& pad);
    // The chases in cars (pilot_chase.cpp): in a tail the car follows the
    // target's way at the distance the game asks; in a pursuit it runs the
    // target's car down and keeps close behind it, shooting from the window
    // until the car is wrecked or stuck, then stops beside it; in the jet
    // chase it drives at the jet and shoots it down; true when the game is
    // one of those.
    bool PlayChase(console::host::PadInput& pad);
    static constexpr uint32_t kFightFields = 3000;
    // A side game's round or result screen, the world paused under it:
    // Cross closes it.  True while one shows.
    bool CloseRoundScreen(console::host::PadInput& pad);

private:
    // Where a run is, as the plan names its stages.
    enum class Stage { kOther, kPrompt, kDrive, kBarScene, kFight, kSpaScene, kShootOut, kClosing };
    Stage Where() const;
    Loop ThisRun() const;
    // The plan's presses for this field: true when it holds the pad.
    bool FollowPlan(console::host::PadInput& pad);
    void Drive(console::host::PadInput& pad);
    void Fight(console::host::PadInput& pad);
    // The blow a foe's stance does not guard against.
    static uint16_t StrikeButton(const Enemy& foe);
    // Fields between blows thrown at a foe on his guard.
    static constexpr uint32_t kGuardedStrikeFields = 24;
    void Flee(console::host::PadInput& pad);
    bool FleeOverOpenGround(console::host::PadInput& pad, Vehicle* car, const Object& chaser);
    // On foot to `goal` in a room: straight at it, or round the furniture
    // that stands in the way (pilot_walk.cpp).
    void WalkRoundTo(const Object* goal, console::host::PadInput& pad);
    std::vector<std::array<float, 2>> walk_;   // the way round, from the goal back
    uint32_t walk_from_ = 0;                   // when it was planned
    // The escape from the gunship (pilot_gunship.cpp): the car turned to
    // face it and the guns fired from the window until it is downed, then
    // away as in any escape; false when the pursuer is no gunship.
    bool FleeGunship(console::host::PadInput& pad);
    // A chase on foot (pilot_chase.cpp): the player sprints after the
    // runner, tackles him and arrests him; false for a chase in cars.
    bool CatchRunner(console::host::PadInput& pad);
    // The speeds the motorbike is driven at on the straight and in turns,
    // and the share of its steering lock the pilot uses.
    static void BikePace(float& cruise, float& corner, float& lock);
    // A car race (pilot_race.cpp): into the car, then the course driven
    // at a race's pace (RacePace) and through its line; true while the
    // game is a race.
    bool Race(console::host::PadInput& pad);
    static void RacePace(float& cruise, float& corner);
    // On foot at a race's start: up to the side of the nearest car with
    // nobody in it, and in.
    void BoardCar(console::host::PadInput& pad);
    // The course of a lap race as points (x, z) along it, from its line
    // round and on; empty for a street race, driven by the roads to its
    // finish line (the HUD's target), or when the game is no race.
    static std::vector<std::array<float, 2>> RaceCourse();
    void WalkToCar(console::host::PadInput& pad);
    // A task that ends at a doorway (the level's mode trigger that ends
    // the task): the player walks to it.
    void WalkToExit(console::host::PadInput& pad);
    // The impound lot: the player walks to the nearest car and gets in.
    void TakeACar(console::host::PadInput& pad);
    // A button pressed every other few fields, so that each press is new.
    void Pulse(console::host::PadInput& pad, uint16_t bit);
    // A free drive, which no game mode ends: after a few seconds at the
    // wheel the player leaves the run with SELECT, then skips the closing
    // screens.
    void LeaveFreeDrive(console::host::PadInput& pad);
    // An infiltration with no door in sight: the player walks up to the
    // nearest guard, or into the set while none is out.
    void WalkToGuard(console::host::PadInput& pad);
    // A gun fight, the range, the demons or the dragon
    // (pilot_shootout.cpp): the player fires at what his guns lock on to,
    // walking at the nearest gunman while nothing is in sight.
    void ShootOut(console::host::PadInput& pad);
    // The dojo (pilot_dojo.cpp): the player lands the session's attack on
    // the dummies.
    void Train(console::host::PadInput& pad);

    uint32_t field_ = 0;
    int record_ = -1;
    int plan_field_ = -1000;   // when the route was last planned
    bool cut_scenes_ = false;
    bool stand_in_fights_ = false;
    float steer_ = 0;
    int still_ = 0;
    int reverse_until_ = 0;
    float reverse_steer_ = 0;
    int stucks_ = 0;
    float cruise_speed_ = 0.45f;
    float turn_speed_ = 0.2f;
    bool racing_ = false;           // driving a race's course
    bool fleeing_ = false;          // driving away in an escape, for:
    float flee_x_ = 0, flee_z_ = 0;
    bool flee_open_ = false;        // ...out over the open ground beyond the
    float exit_x_ = 0, exit_z_ = 0; // roads, leaving them here
    uint32_t shot_from_ = 0;     // the field the fire button last went down
    float gunship_strength_ = -1.0f;   // the gunship's strength when last seen falling,
    uint32_t gunship_hit_at_ = 0;      // that field,
    uint32_t retargets_ = 0;           // and the right stick's pushes for another target
    uint32_t strike_from_ = 0;   // when the last blow's button went down
    uint32_t finish_from_ = 0;   // when a finishing window was first seen open
    uint16_t strike_button_ = 0;   // the button of the last blow
    uint32_t fight_from_ = 0;    // the field a foe was last hurt, fell or came
    int fight_foes_ = -1;        // the foes in the fight then
    float fight_strength_ = 0;   // their strength left at the last field
    uint32_t free_from_ = 0;     // the field the free drive began
    const Object* car_tried_ = nullptr;   // the car he walks to or reaches for,
    int car_refusals_ = 0;                // the tries at it refused so far
    bool refused_before_ = false;         // a refusal showing at the last field
    std::vector<const Object*> passed_cars_;  // cars given up after refusals, till he drives
    const Object* sighted_ = nullptr;   // the gun target the sights last covered
    bool backing_ = false;       // backing off from a dojo's dummy for a run-up
    const Object* dojo_dummy_ = nullptr;   // the dummy run at, since:
    uint32_t dojo_from_ = 0;
    int dojo_round_ = -2;                  // the dojo's round, whose dummies
    std::vector<const Object*> dojo_left_;   // out of reach are these

    std::vector<Loop> plan_;
    std::vector<uint32_t> measure_;
    int run_ = 0;                 // the run under way, 1 for the first
    Stage stage_ = Stage::kOther;
    uint32_t stage_from_ = 0;     // the field the stage began
    int screen_ = -1;             // the closing screen showing
    uint32_t screen_from_ = 0;
    bool left_ = false;           // this run was left with SELECT
    uint16_t hold_ = 0;           // buttons held until hold_until_
    uint32_t hold_until_ = 0;
};

}  // namespace demo_test
