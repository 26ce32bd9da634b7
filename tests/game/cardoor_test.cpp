// Car doors: hinged parts that swing once their body section is damaged,
// may jam shut, and fall off as debris when the section is gone.
#include <gtest/gtest.h>

#include "ZevEngine2/Utilities.h"
#include "game/QuadTree.h"
#include "game/Vehicle.h"
#include "game/explosn.h"

namespace {

// Each test gets a cleared world at speed 1 and one new car, which the fixture owns and deletes at
// the end. Tests make their own doors through Door and set the car's fields directly.
class CarDoors : public ::testing::Test
{
protected:
    void SetUp() override
    {
        world.Clear();
        world.playbackSpeed = 1.0f;
        // A fixed seed makes the random draws for jamming and tumbling repeat from run to run.
        srand(99);
        car = new Vehicle;
    }
    void TearDown() override
    {
        world.Clear();
        car->Delete();
    }

    // Part `id` at offset `at` under `under` (the car when null), made a door.
    CarDoor* Door(int id, Object* under = nullptr, VectorPos at = VectorPos(0.8f, 0.0f, 0.5f))
    {
        // The id and the parent are in place before CarDoor_Create runs, since the new door is
        // tied to both: id 16 on the car gives section 1 and sets bit 0x01 in the car's doors, id
        // 40 gives section 0 and bit 0x10.
        Object* part = new Object;
        part->id = s16(id);
        part->mat = TransMatrix(at);
        (under != nullptr ? under : car)->Attach(part);
        return static_cast<CarDoor*>(CarDoor_Create(part));
    }

    static int Links(const Object* o)
    {
        // Counts links, not mere presence, so a door entered in the world's list twice gives 2 and
        // fails a check for 1.
        int n = 0;
        for (ObjectLink* l = world.objectlist.Head(); !l->IsEOList(); l = l->Next())
            n += l->data == o ? 1 : 0;
        return n;
    }

    Vehicle* car = nullptr;
};

}  // namespace

TEST_F(CarDoors, ASectionWithNoStrengthLeftDropsItsDoorAtTheNextFrameStuckOrNot)
{
    // The first pass has a free door (mode 0), the second a jammed one (mode 1); both must come
    // off in a single update.
    for (int stuck = 0; stuck < 2; stuck++) {
        CarDoor* door = Door(16);
        ASSERT_NE(door, nullptr);
        EXPECT_EQ(door->parent, car);
        EXPECT_EQ(car->child, door);
        EXPECT_EQ(car->doors, 0x01);
        EXPECT_EQ(door->section, 1);
        door->mode = s8(stuck);
        car->vel = Vector(0.1f, 0.0f, 0.0f, 0.0f);
        car->rgpartstrength[1] = 0.0f;
        const int seed = randseed;
        world.Update();
        // It tumbles off with its hinge speed about y and two random draws
        // (0.06 r) about x and z: no more.
        const int after = randseed;
        // Reseeding with the value saved before the update replays its draws, x first and then z.
        // The seed ends equal to `after` only if the update drew exactly twice.
        srand(unsigned(seed));
        const float rx = randf(), rz = randf();
        EXPECT_EQ(randseed, after);
        EXPECT_EQ(door->angvel[0], 0.06f * rx);
        EXPECT_FLOAT_EQ(door->angvel[1], 0.20944f);
        EXPECT_EQ(door->angvel[2], 0.06f * rz);
        EXPECT_EQ(door->parent, nullptr) << stuck;
        EXPECT_EQ(car->child, nullptr);
        EXPECT_EQ(car->doors, 0);
        EXPECT_EQ(door->messagehandler, Debris_mh);
        EXPECT_EQ(door->type, OBJT_DEBRIS);
        EXPECT_EQ(door->vel[0], 0.1f);
        EXPECT_EQ(door->mat.w[0], 0.8f);   // where it hung on the car
        EXPECT_EQ(Links(door), 1);
        // Restored so that the next pass hangs its door on a sound section.
        car->rgpartstrength[1] = 100.0f;
    }
}

TEST_F(CarDoors, ADoorJamsOnlyWhileOtherPartsAreFreeAndNeverFromId41On)
{
    CarDoor* door = Door(16);
    auto slam = [&](CarDoor* d) {
        d->curAng = 0.05f;
        d->angSpd = 0.1f;
        d->MightGetStuck();
    };
    // Its own bit alone: a chance of 0.
    for (int i = 0; i < 1000; i++)
        slam(door);
    EXPECT_EQ(door->mode, 0);
    // Five other parts free: one chance in four each time.
    car->doors = 0x3F;
    // At one chance in four, 200 misses in a row have odds of about 1 in 10^25.
    int tries = 0;
    while (door->mode == 0 && tries < 200) {
        slam(door);
        tries++;
    }
    EXPECT_EQ(door->mode, 1);
    // Jamming clears the door's own bit: 0x3F without 0x01 is 0x3E.
    EXPECT_EQ(car->doors, 0x3E);
    // Too open or too slow: no jam.
    CarDoor* other = Door(18);
    car->doors = 0x3F;
    // Each pair of settings breaks one condition alone: first too open at a good speed, then
    // nearly shut but too slow.
    for (int i = 0; i < 200; i++) {
        other->curAng = 0.2f;
        other->angSpd = 0.1f;
        other->MightGetStuck();
        other->curAng = 0.05f;
        other->angSpd = 0.01f;
        other->MightGetStuck();
    }
    EXPECT_EQ(other->mode, 0);
    for (int id = 41; id <= 45; id++) {
        CarDoor* d = Door(id);
        // Set after Door, so each id faces the same full mask that let door 16 jam.
        car->doors = 0x3F;
        for (int i = 0; i < 200; i++)
            slam(d);
        EXPECT_EQ(d->mode, 0) << id;
    }
}

TEST_F(CarDoors, TheHoodOpensBackwardOnTypeTwoCarsAndForwardOnOthers)
{
    // The type is set before Door because the stops are checked straight after creation, with no
    // update between. The two hoods mirror each other: range, speed and gravity all change sign.
    car->i16VehType = 2;
    CarDoor* hood = Door(40);
    EXPECT_EQ(hood->minAng, -1.0472f);
    EXPECT_EQ(hood->maxAng, 0.0f);
    EXPECT_EQ(hood->angSpd, -0.20944f);
    EXPECT_EQ(hood->grav, 0.002f);
    EXPECT_EQ(hood->axis, DOOR_AXIS_X);
    EXPECT_EQ(car->doors, 0x10);
    car->i16VehType = 1;
    CarDoor* hood2 = Door(40);
    EXPECT_EQ(hood2->minAng, 0.0f);
    EXPECT_EQ(hood2->maxAng, 1.0472f);
    EXPECT_EQ(hood2->angSpd, 0.20944f);
    EXPECT_EQ(hood2->grav, -0.002f);
    EXPECT_EQ(hood2->section, 0);
}

TEST_F(CarDoors, ADamagedCarShakesItsPartsWithinTheirStops)
{
    // The flap hangs from this plain part, not from the car itself.
    Object* rear = new Object;
    rear->id = 26;   // section 2
    car->Attach(rear);
    CarDoor* flap = Door(43, rear);
    CarDoor* left = Door(16);
    EXPECT_EQ(flap->section, 2);
    // Healthy sections hold them shut.
    for (int i = 0; i < 20; i++) {
        car->vel = Vector(0.0f, (i & 1) ? 0.2f : -0.2f, (i & 1) ? 0.3f : -0.3f, 0.0f);
        world.Update();
    }
    EXPECT_EQ(flap->curAng, 0.0f);
    EXPECT_EQ(left->curAng, 0.0f);
    car->rgpartstrength[1] = car->rgpartstrength[2] = 10.0f;   // level 0.4
    float flapMax = 0.0f, leftMin = 10.0f, leftMax = -10.0f;
    for (int i = 0; i < 300; i++) {
        // The three motions flip every 4, 8 and 16 updates, so their combinations repeat only
        // every 32.
        car->vel = Vector(0.0f, (i & 4) ? 0.2f : -0.2f, (i & 8) ? 0.3f : -0.3f, 0.0f);
        car->angvel = Vector(0.0f, (i & 16) ? 0.05f : -0.05f, 0.0f, 0.0f);
        world.Update();
        flapMax = std::max(flapMax, std::fabs(flap->curAng));
        leftMin = std::min(leftMin, left->curAng);
        leftMax = std::max(leftMax, left->curAng);
        ASSERT_LE(std::fabs(flap->curAng), 0.174533f);
    }
    // The lower bounds on the maxima prove that both parts really swung; the stops alone would
    // also hold for parts that barely moved.
    EXPECT_GT(flapMax, 0.1f);
    EXPECT_GE(leftMin, 0.0872665f);
    EXPECT_LE(leftMax, 1.0472f);
    EXPECT_GT(leftMax, 0.3f);
}
