#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "ZevEngine2/EntTypes.h"

namespace {

// Kinds' handlers, told apart by their replies.
template <int Reply>
intptr_t Kind(Object*, OBJMESSAGE, void*)
{
    return Reply;
}

// Registered by this file's static initialiser, as every kind is.
Name nameFirst("EntTypesTestKind", Kind<11>);
Name nameSecond("EntTypesTestKind", Kind<22>);
Name nameOther("EntTypesTestOther", Kind<33>);

TEST(Name, StaticRegistrationsAreFoundBeforeTestsRun)
{
    EXPECT_EQ(Name::Find("EntTypesTestOther"), &Kind<33>);
}

TEST(Name, FindReturnsTheEntryRegisteredLast)
{
    EXPECT_EQ(Name::Find("EntTypesTestKind"), &Kind<22>);

    // A later registration, as a module initialised later would make, shadows both.
    Name later("EntTypesTestKind", Kind<44>);
    EXPECT_EQ(Name::Find("EntTypesTestKind"), &Kind<44>);
    EXPECT_EQ(Name::first, &later);
    Name::first = later.link;   // withdraw the stack entry before it goes out of scope
    EXPECT_EQ(Name::Find("EntTypesTestKind"), &Kind<22>);
}

TEST(Name, UnknownOrMissingNameGivesZero)
{
    EXPECT_EQ(Name::Find("NoSuchKind"), nullptr);
    EXPECT_EQ(Name::Find(""), nullptr);
    EXPECT_EQ(Name::Find(nullptr), nullptr);
    // Comparison is of whole strings, not prefixes.
    EXPECT_EQ(Name::Find("EntTypesTest"), nullptr);
    EXPECT_EQ(Name::Find("EntTypesTestKindX"), nullptr);
}

// The game's registry holds its 44 kinds and nothing else (this program's own
// test kinds, named EntTypesTest... and ObjectTest..., aside): a name outside
// the list is unknown, so no script can make such an object by name.
TEST(Name, TheGameRegistersItsKindsAndNoOthers)
{
    std::istringstream list(
        "InteriorDamageable EnemyGenShooter EnemyGenFighter EnemyGenRunner EnemyGenGuard EnemyGenMutant "
        "EnemyGenMannequin InteriorChar FightMissionController ShootoutMissionController DojoTrainingModeController "
        "FRangeMissionController GunCourseMissionController DragonMissionController DemonMissionController "
        "TailMissionController EscapeMissionController LearJetChaseMissionController RaceMissionController "
        "StreetRaceMissionController DriveToMissionController PursuitMissionController InfiltrateMissionController "
        "Helicopter Race247MissionController Mannequin Mutant ShooterEnemy Dace FighterEnemy Casing BulletHole "
        "BloodSplat GunPickup LaserSight RunnerEnemy Bystander ActorObject Demon BoardDummy WoodDummy Dragon "
        "CarDriver Bullet");
    std::set<std::string> kinds{std::istream_iterator<std::string>(list), {}}, registered;
    for (const Name* e = Name::first; e != nullptr; e = e->link)
        if (std::string(e->name).rfind("EntTypesTest", 0) != 0 && std::string(e->name).rfind("ObjectTest", 0) != 0)
            registered.insert(e->name);
    EXPECT_EQ(kinds.size(), 44u);
    EXPECT_EQ(registered, kinds);
}

class CountingLoader : public LoadingCallback
{
public:
    int calls = 0;
    int operator()(void*) override
    {
        calls++;
        return 0;
    }
};

TEST(LoadingCallback, RegistersAndUnregistersInTheSharedList)
{
    CountingLoader a, b;
    a.AddCallback();
    b.AddCallback();
    EXPECT_EQ(LoadingCallback::cbs.First(), &b);   // newest first
    EXPECT_EQ(LoadingCallback::cbs.DoCallbacks(nullptr), 0);
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 1);

    EXPECT_TRUE(a.RemoveCallback());
    EXPECT_FALSE(a.RemoveCallback());
    EXPECT_TRUE(b.RemoveCallback());
    EXPECT_EQ(LoadingCallback::cbs.First(), nullptr);
}

}  // namespace
