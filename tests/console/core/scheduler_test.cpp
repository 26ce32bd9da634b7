/*
 * Drives the console's emulated clock through its public calls and checks event order, hardware
 * passes, blocking waits, cycle costs and real-time pacing. A fixture test starts from
 * ResetScheduler, moves time with SafePoint, ee_spin or WaitUntil, then compares Now() with what
 * the callbacks left in locals they captured by reference. Options are shared by the whole
 * process, so each SetOption here is followed by ResetScheduler before the new value is relied on.
 * Tests that end the process run inside EXPECT_EXIT, so the exit happens in a child.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <ee/memmap.h>

#include "console/core/diag_support.h"
#include "core/config.h"
#include "core/diag.h"
#include "core/scheduler.h"

namespace {

using console::Cycles;
using console::kBusHz;

class Scheduler : public testing::Test {
protected:
    void SetUp() override { console::ResetScheduler(); }
    // Options outlive a test, so they are put back before the reset that reads them. The reset
    // also drops queued events, whose lambdas may refer to locals of the finished test.
    // watchdog-sec is not listed because it is set only inside EXPECT_EXIT, in the child process.
    void TearDown() override
    {
        console::SetOption("clock", "virtual");
        console::SetOption("ee-spin-cycles", "1");
        console::SetOption("deadlock-sec", "10");
        console::SetOption("reg-access-cycles", "20");
        console::ResetScheduler();
        console::ClearDiagLog();
    }

    static bool LogHas(const std::string& text) { return diagtest::LogHas(text); }
};

TEST_F(Scheduler, EqualTimesFireInInsertionOrder)
{
    std::string order;
    console::ScheduleAt(100, "a", [&] {
        order += 'a';
        // Scheduled for the same time while that time is firing: after the rest.
        console::ScheduleAt(100, "f", [&] { order += 'f'; });
    });
    console::ScheduleAt(50, "b", [&] { order += 'b'; });
    console::ScheduleAt(100, "c", [&] { order += 'c'; });
    console::ScheduleAt(100, "d", [&] { order += 'd'; });
    console::ScheduleAt(50, "e", [&] { order += 'e'; });
    // One step from 0 to 100 makes both times due. b and e (time 50) go first although a was
    // queued before them; then a, c and d in insertion order, and f last: "beacdf".
    console::SafePoint(100);
    EXPECT_EQ(order, "beacdf");
}

TEST_F(Scheduler, EventsFireOnlyWhenDueAndCancelledOnesNever)
{
    int fired = 0, cancelled = 0;
    console::ScheduleIn(100, "due", [&] { ++fired; });
    console::EventId id = console::ScheduleIn(100, "cancelled", [&] { ++cancelled; });
    EXPECT_TRUE(console::Cancel(id));
    // An id is spent once cancelled, so a second Cancel must report that it removed nothing.
    EXPECT_FALSE(console::Cancel(id));
    // 99 cycles leave the clock one short of the due time; the single cycle that follows reaches
    // 100 exactly, which already counts as due.
    console::SafePoint(99);
    EXPECT_EQ(fired, 0);
    console::SafePoint(1);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(console::Now(), 100u);
}

TEST_F(Scheduler, EeSpinAdvancesByItsIterationCount)
{
    ee_spin(1000);
    EXPECT_EQ(console::Now(), 1000u);
    ee_spin(0);
    EXPECT_EQ(console::Now(), 1000u);

    // The cost of an iteration is an option: 1000 iterations at 3 cycles give 3000. The reset also
    // puts the clock back to 0, otherwise the sum would start from the 1000 above.
    console::SetOption("ee-spin-cycles", "3");
    console::ResetScheduler();
    ee_spin(1000);
    EXPECT_EQ(console::Now(), 3000u);
}

TEST_F(Scheduler, SpinFiresEventsItPasses)
{
    Cycles seen = 0;
    console::ScheduleAt(500, "probe", [&] { seen = console::Now(); });
    ee_spin(1000);
    // The event fires in the spin's service, which sees the time already reached.
    EXPECT_EQ(seen, 1000u);
}

TEST_F(Scheduler, HardwareRunsInOrderUntilEveryUnitIsIdle)
{
    std::string trace;
    int gif_work = 0, vif_work = 2;
    // VIF1 (order 2) hands GIF work (order 1): the pass repeats until both idle.
    console::RegisterHardware("test-vif", 2, [&] {
        // Returning false means idle, true means work was done and another pass is needed.
        if (vif_work == 0)
            return false;
        --vif_work;
        ++gif_work;
        trace += 'v';
        return true;
    });
    console::RegisterHardware("test-gif", 1, [&] {
        if (gif_work == 0)
            return false;
        --gif_work;
        trace += 'g';
        return true;
    });
    // A safe point of zero cycles still services hardware. With the lower order polled first: pass
    // one gives v, pass two g then v, pass three g, and pass four finds both idle, hence "vgvg".
    console::SafePoint(0);
    // Both callbacks capture this test's locals by reference, so they must be unregistered before
    // it returns.
    console::UnregisterHardware("test-vif");
    console::UnregisterHardware("test-gif");
    EXPECT_EQ(trace, "vgvg");
    EXPECT_EQ(gif_work, 0);
}

TEST_F(Scheduler, WaitMovesTheClockToTheNextEvent)
{
    bool flag = false;
    console::ScheduleAt(1'000'000, "flag", [&] { flag = true; });
    // The wait must stop at the first event that makes the condition true; reaching this one would
    // leave the clock at 3,000,000.
    console::ScheduleAt(3'000'000, "later", [] {});
    EXPECT_TRUE(console::WaitUntil("the flag", [&] { return flag; }));
    EXPECT_EQ(console::Now(), 1'000'000u);
}

TEST_F(Scheduler, WaitWithNoFutureEventReportsADeadlockWithEveryState)
{
    console::RegisterStateReporter("test-channel", [] { return std::string("channel 1 busy at tag 0x1000"); });
    bool ok;
    {
        // Inside a capture a deadlock comes back as false; without one it ends the process with
        // code 3, as StrictDeadlockEndsTheRun checks. The logged text can still be searched after
        // the capture has closed.
        console::ScopedDiagCapture capture;
        ok = console::WaitUntil("the reply of call 6", [] { return false; });
    }
    console::UnregisterStateReporter("test-channel");
    EXPECT_FALSE(ok);
    EXPECT_TRUE(LogHas("deadlock"));
    EXPECT_TRUE(LogHas("the reply of call 6"));
    EXPECT_TRUE(LogHas("channel 1 busy at tag 0x1000"));
}

TEST_F(Scheduler, WaitWithOnlyClockTicksReportsADeadlockAfterTheLimit)
{
    console::SetOption("deadlock-sec", "2");
    console::ResetScheduler();
    constexpr Cycles kPeriod = kBusHz / 100;
    // The tick queues itself again, so the queue never runs dry and the deadlock must be found by
    // elapsed time instead. The lambda refers to its own std::function, which therefore has to
    // outlive the wait.
    std::function<void()> tick = [&] { console::ScheduleTickAt(console::Now() + kPeriod, "tick", tick); };
    console::ScheduleTickAt(kPeriod, "tick", tick);
    bool ok;
    {
        console::ScopedDiagCapture capture;
        ok = console::WaitUntil("a reply nobody sends", [] { return false; });
    }
    EXPECT_FALSE(ok);
    EXPECT_TRUE(LogHas("deadlock"));
    // The clock moves one tick at a time, so the limit of two emulated seconds may be overshot by
    // at most one period.
    EXPECT_GE(console::Now(), 2 * kBusHz);
    EXPECT_LE(console::Now(), 2 * kBusHz + kPeriod);
}

TEST_F(Scheduler, WaitEndedByATickIsNoDeadlock)
{
    int ticks = 0;
    std::function<void()> tick = [&] {
        ++ticks;
        console::ScheduleTickAt(console::Now() + kBusHz, "tick", tick);
    };
    // Ticks alone do not count towards progress, but one may still satisfy the condition. Three
    // ticks one second apart stay below the ten-second limit that TearDown restores.
    console::ScheduleTickAt(kBusHz, "tick", tick);
    EXPECT_TRUE(console::WaitUntil("three ticks", [&] { return ticks == 3; }));
    EXPECT_EQ(console::Now(), 3 * kBusHz);
}

TEST_F(Scheduler, BlockingOutsideTheMainContextIsRefused)
{
    bool ok;
    {
        console::ScopedDiagCapture capture;
        // The context lasts for this block only. The refusal must come from the context, not from
        // a deadlock, which is why the log is searched for its name.
        console::ScopedContext ctx(console::Context::kInterrupt);
        ok = console::WaitUntil("anything", [] { return false; });
    }
    EXPECT_FALSE(ok);
    EXPECT_TRUE(LogHas("interrupt context"));
}

TEST_F(Scheduler, SafePointOutsideTheMainContextOnlyAdvancesTheClock)
{
    bool fired = false;
    console::ScheduleAt(5, "probe", [&] { fired = true; });
    {
        console::ScopedContext ctx(console::Context::kIop);
        console::SafePoint(10);
        EXPECT_FALSE(fired);
        EXPECT_EQ(console::Now(), 10u);
    }
    // The event due at 5 was passed at 10 in the other context and stayed queued. The next safe
    // point in the main context fires it late, even with no cycles added.
    console::SafePoint(0);
    EXPECT_TRUE(fired);
}

TEST_F(Scheduler, ResetReturnsToTimeZeroWithAnEmptyQueue)
{
    bool fired = false;
    console::ScheduleAt(10, "stale", [&] { fired = true; });
    ee_spin(5);
    console::ResetScheduler();
    EXPECT_EQ(console::Now(), 0u);
    Cycles when;
    EXPECT_FALSE(console::NextEventTime(&when));
    // The clock restarts at 0, so this spin passes time 10 again and would fire the old event had
    // it survived the reset.
    ee_spin(20);
    EXPECT_FALSE(fired);
}

TEST_F(Scheduler, CostsComeFromTheOptions)
{
    EXPECT_EQ(console::GetCosts().register_access, 20u);
    EXPECT_EQ(console::GetCosts().poll_call, 150u);
    EXPECT_EQ(console::GetCosts().sif_latency_us, 20u);
    console::SetOption("reg-access-cycles", "33");
    console::ResetScheduler();
    EXPECT_EQ(console::GetCosts().register_access, 33u);

    // A cost below its range is refused as the options are read.
    char a0[] = "prog", a1[] = "--reg-access-cycles=-1";
    // Configure takes its arguments as main does: writable strings and a null entry after the
    // last, which argc does not count. It ends the process with code 2, so the bad value never
    // reaches this process's options.
    char* argv[] = {a0, a1, nullptr};
    int argc = 2;
    EXPECT_EXIT(console::Configure(argc, argv), testing::ExitedWithCode(2),
                "--reg-access-cycles must be a whole number 0\\.\\.1000000, not '-1'");
}

TEST(SchedulerTime, ConversionsFollowTheBusClock)
{
    EXPECT_EQ(console::MicrosecondsToCycles(1'000'000), kBusHz);
    EXPECT_EQ(console::MicrosecondsToCycles(1000), 147'456u);  // DelayThread(1000) is exact
    EXPECT_EQ(console::MicrosecondsToCycles(20), 2'949u);      // 2,949.12 rounded down
    // The second argument is a rate in millions per second: 10,000,000 at 10 take one second. 100
    // at 100 take 1 us, or 147.456 cycles, rounded down to 147.
    EXPECT_EQ(console::TransferCycles(10'000'000, 10), kBusHz);
    EXPECT_EQ(console::TransferCycles(100, 100), 147u);        // 1 us
    EXPECT_EQ(kBusHz / 48'000, console::kSpuSample);
    EXPECT_EQ(kBusHz / 50, console::kPalField);
}

// In real time the clock is paced by the host clock.  These check the pacing
// behaviour: never early (the clock must not run ahead of the host), and not
// grossly late; the upper bound leaves room for a busy machine running many
// tests at once.  They measure no performance.
TEST_F(Scheduler, RealTimeSpinsArePacedToTheHostClock)
{
    console::SetClockPolicy(console::ClockPolicy::kRealTime);
    const Cycles target = kBusHz / 10;  // 100 ms
    auto start = std::chrono::steady_clock::now();
    // The loop ends when the emulated clock reaches 100 ms, so the host time it took shows whether
    // the spins were held back.
    while (console::Now() < target)
        ee_spin(1000);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(ms, 80.0);
    EXPECT_LE(ms, 250.0);
}

// The sleep is noted (for the GS's draw threads, which spin less in a run
// held to real time); a virtual clock's jump to the event is no sleep.
TEST_F(Scheduler, RealTimeWaitSleepsUntilTheEvent)
{
    const int64_t before = console::LastRealTimeSleep();
    bool virtual_flag = false;
    console::ScheduleAt(kBusHz / 10, "flag", [&] { virtual_flag = true; });
    EXPECT_TRUE(console::WaitUntil("the flag", [&] { return virtual_flag; }));
    EXPECT_EQ(console::LastRealTimeSleep(), before);

    // Starts again from time 0, so that the second event also lies 100 ms ahead; the first wait
    // has already moved the clock there.
    console::ResetScheduler();
    console::SetClockPolicy(console::ClockPolicy::kRealTime);
    bool flag = false;
    console::ScheduleAt(kBusHz / 10, "flag", [&] { flag = true; });
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(console::WaitUntil("the flag", [&] { return flag; }));
    const auto end = std::chrono::steady_clock::now();
    double ms = std::chrono::duration<double, std::milli>(end - start).count();
    EXPECT_GE(ms, 80.0);
    EXPECT_LE(ms, 250.0);
    // The noted sleep is in nanoseconds of steady_clock, so it can be compared with start and end
    // and must lie between them.
    EXPECT_GE(console::LastRealTimeSleep(), std::chrono::nanoseconds(start.time_since_epoch()).count());
    EXPECT_LE(console::LastRealTimeSleep(), std::chrono::nanoseconds(end.time_since_epoch()).count());
}

TEST_F(Scheduler, RealTimeClockCatchesUpWithTheHost)
{
    console::SetClockPolicy(console::ClockPolicy::kRealTime);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    console::SafePoint(0);
    // The safe point adds no cycles itself, so the advance comes from the host clock: 147,456
    // cycles per millisecond times 30. There is no upper bound because sleep_for may oversleep.
    EXPECT_GE(console::Now(), kBusHz / 1000 * 30);
}

TEST_F(Scheduler, ClockOptionSelectsThePolicy)
{
    EXPECT_EQ(console::GetClockPolicy(), console::ClockPolicy::kVirtual);
    console::SetOption("clock", "realtime");
    console::ResetScheduler();
    EXPECT_EQ(console::GetClockPolicy(), console::ClockPolicy::kRealTime);
}

using SchedulerDeathTest = Scheduler;

TEST_F(SchedulerDeathTest, StrictDeadlockEndsTheRun)
{
    // No capture is open here, so the deadlock is fatal instead of returning false.
    EXPECT_EXIT(console::WaitUntil("a semaphore nobody signals", [] { return false; }), testing::ExitedWithCode(3),
                "deadlock.*a semaphore nobody signals");
}

TEST_F(SchedulerDeathTest, WatchdogAbortsALoopWithoutSafePoints)
{
    // The volatile counter keeps the compiler from removing the endless loop. After the first safe
    // point no other follows, so only the watchdog can end the child.
    EXPECT_EXIT(
        {
            console::SetOption("watchdog-sec", "1");
            console::ResetScheduler();
            console::SafePoint(0);
            volatile unsigned spins = 0;
            for (;;)
                spins = spins + 1;
        },
        testing::ExitedWithCode(3), "watchdog.*not reached a safe point");
}

TEST_F(SchedulerDeathTest, WatchdogLeavesALoopWithSafePointsAlone)
{
    // The loop runs 1.3 s, past the 1 s limit, so the child survives only because each ee_spin
    // counts as a safe point. _Exit gives code 0 without running exit handlers.
    EXPECT_EXIT(
        {
            console::SetOption("watchdog-sec", "1");
            console::ResetScheduler();
            auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1300);
            while (std::chrono::steady_clock::now() < end)
                ee_spin(1000);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
