/*
 * Runs small IOP threads and checks the order, status codes and virtual times the IOP kernel gives
 * them. Each test body plays the EE side: it creates and starts threads, then hands over the
 * machine through SafePoint or WaitDone and compares the log with the expected one. Test and
 * threads share only the globals below, which SetUp clears, so g_sema has to be set before a
 * thread using it gets its turn. Thread bodies add to g_done when they finish, and WaitDone
 * watches that count.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <iop/prelude.h>

#include <ee/kernel.h>

#include "core/diag.h"
#include "core/scheduler.h"
#include "ee/console_out.h"
#include "iop/threadman.h"
#include "console/sif/iop_test_util.h"

namespace {

using console::Cycles;
using console::MicrosecondsToCycles;

// What the test threads did, in order, with the time they did it.
std::vector<std::string> g_log;
// Runs parallel to g_log when filled through Note. Delayer and Spinner instead push one measured
// duration and log nothing, so their tests read g_times[0] alone.
std::vector<Cycles> g_times;
int g_sema = 0;
int g_done = 0;

// Pushes to both vectors together, which lets RunScenario pair entry i of one with entry i of the
// other.
void Note(const std::string& what)
{
    g_log.push_back(what);
    g_times.push_back(console::Now());
}

// A lower number is the more urgent priority: 10 runs before 20. The new thread stays dormant
// until StartThread.
int MakeThread(void (*entry)(void*), int priority)
{
    iop_thread_t param{TH_C, 0, entry, 0x800, static_cast<u32>(priority)};
    return CreateThread(&param);
}

int MakeSema(int initial, int max = 16)
{
    iop_sema_t param{0, 0, initial, max};
    return CreateSema(&param);
}

// Runs the machine until `n` test threads have finished.
bool WaitDone(int n)
{
    // Gives false when the count can no longer be reached, as when all threads wait for something
    // that never comes.
    return console::iop::WaitForIop("the test threads", [n] { return g_done >= n; });
}

class IopKernel : public iop_test::IopTest {
protected:
    // The globals outlive a test, so leftovers from the one before would spoil both the log and
    // the count WaitDone looks at.
    void SetUp() override
    {
        IopTest::SetUp();
        g_log.clear();
        g_times.clear();
        g_sema = 0;
        g_done = 0;
    }
};

void HighWaiter(void*)
{
    Note("high waits");
    WaitSema(g_sema);
    Note("high woke");
    ++g_done;
}

void LowSignaller(void*)
{
    Note("low signals");
    SignalSema(g_sema);
    Note("low after signal");
    ++g_done;
}

// StartThread from the test body only makes a thread ready, so the waiter at 10 runs first
// although it was started second. It blocks, the signaller at 20 runs, and its SignalSema hands
// over before returning, which puts "high woke" ahead of "low after signal".
TEST_F(IopKernel, LowerPrioritySignallingAHigherOneIsPreemptedAtTheCall)
{
    g_sema = MakeSema(0);
    StartThread(MakeThread(LowSignaller, 20), nullptr);
    StartThread(MakeThread(HighWaiter, 10), nullptr);
    ASSERT_TRUE(WaitDone(2));
    EXPECT_EQ(g_log, (std::vector<std::string>{"high waits", "low signals", "high woke", "low after signal"}));
}

void SignalInsideCriticalSection(void*)
{
    int state = 0;
    CpuSuspendIntr(&state);
    // This readies HighWaiter, but the switch is held back until CpuResumeIntr. The note that
    // follows is therefore logged before "high woke".
    SignalSema(g_sema);
    Note("low still inside");
    CpuResumeIntr(state);
    Note("low after resume");
    ++g_done;
}

TEST_F(IopKernel, ACriticalSectionDefersTheHandOverToItsEnd)
{
    g_sema = MakeSema(0);
    StartThread(MakeThread(HighWaiter, 10), nullptr);
    StartThread(MakeThread(SignalInsideCriticalSection, 20), nullptr);
    ASSERT_TRUE(WaitDone(2));
    EXPECT_EQ(g_log, (std::vector<std::string>{"high waits", "low still inside", "high woke", "low after resume"}));
    // Signalling inside a critical section is allowed. Only blocking there is reported, see
    // BlocksInCriticalSection.
    EXPECT_EQ(console::DiagErrorCount(), 0);
}

void Named(void* arg)
{
    Note(static_cast<const char*>(arg));
    ++g_done;
}

// The start order is a, b, low, c, high. Priority 20 goes first, the three at 30 keep their start
// order, and 40 comes last.
TEST_F(IopKernel, EqualPrioritiesRunInTheOrderTheyBecameReady)
{
    const char* names[] = {"a", "b", "c"};
    StartThread(MakeThread(Named, 30), const_cast<char*>(names[0]));
    StartThread(MakeThread(Named, 30), const_cast<char*>(names[1]));
    StartThread(MakeThread(Named, 40), const_cast<char*>("low"));
    StartThread(MakeThread(Named, 30), const_cast<char*>(names[2]));
    StartThread(MakeThread(Named, 20), const_cast<char*>("high"));
    ASSERT_TRUE(WaitDone(5));
    EXPECT_EQ(g_log, (std::vector<std::string>{"high", "a", "b", "c", "low"}));
}

// The result of WaitSema tells a signal (KE_OK) from a wait ended by deleting the semaphore.
void SemaWaiter(void* arg)
{
    int r = WaitSema(g_sema);
    Note(std::string(static_cast<const char*>(arg)) + (r == KE_OK ? " got it" : " released"));
    ++g_done;
}

TEST_F(IopKernel, SemaphoreWaitersAreServedFirstComeFirstServed)
{
    g_sema = MakeSema(0);
    StartThread(MakeThread(SemaWaiter, 30), const_cast<char*>("first"));
    StartThread(MakeThread(SemaWaiter, 20), const_cast<char*>("second"));
    StartThread(MakeThread(SemaWaiter, 25), const_cast<char*>("third"));
    console::SafePoint(0);  // all three now wait, in priority order: second, third, first
    EXPECT_EQ(SignalSema(g_sema), KE_OK);
    EXPECT_EQ(SignalSema(g_sema), KE_OK);
    console::SafePoint(0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"second got it", "third got it"}));
    // Two signals served two of the three waiters. Deleting the semaphore ends the last wait with
    // a code other than KE_OK, so that thread still finishes and WaitDone(3) can succeed.
    EXPECT_EQ(DeleteSema(g_sema), KE_OK);
    ASSERT_TRUE(WaitDone(3));
    EXPECT_EQ(g_log.back(), "first released");
}

// The count goes 1, 0, refused poll, 1, 2, refused signal, 1, 0. A signal past the maximum leaves
// the count at 2, which is why exactly two more takes succeed.
TEST_F(IopKernel, SemaphoreCountsUpToItsMaximum)
{
    int s = MakeSema(1, 2);
    EXPECT_EQ(PollSema(s), KE_OK);
    EXPECT_EQ(PollSema(s), KE_SEMA_ZERO);
    EXPECT_EQ(SignalSema(s), KE_OK);
    EXPECT_EQ(SignalSema(s), KE_OK);
    EXPECT_EQ(SignalSema(s), KE_SEMA_OVF);
    EXPECT_EQ(PollSema(s), KE_OK);
    EXPECT_EQ(WaitSema(s), KE_OK);  // available, so even the EE context may take it
    EXPECT_EQ(DeleteSema(s), KE_OK);
    EXPECT_EQ(SignalSema(s), KE_UNKNOWN_SEMID);
    // An initial count of 3 above the maximum of 2 is refused with a negative result instead of an
    // id.
    iop_sema_t bad{0, 0, 3, 2};
    EXPECT_LT(CreateSema(&bad), 0);
}

void Delayer(void*)
{
    Cycles before = console::Now();
    DelayThread(1000);
    g_times.push_back(console::Now() - before);
    ++g_done;
}

// Uses 768 KiB of its stack, page by page from the top down as a deep
// call chain would (a stack too small faults on the guard page below it).
void DeepStack(void*)
{
    // Volatile keeps the compiler from dropping the writes, which are what touches the stack
    // pages.
    volatile char buffer[768 * 1024];
    int sum = 0;
    // 768 KiB in steps of 4096 is 192 touches, each adding 1 to the sum. The index must be signed:
    // it goes from 4095 to -1, and that ends the loop.
    for (int at = sizeof buffer - 1; at >= 0; at -= 4096) {
        buffer[at] = 1;
        sum += buffer[at];
    }
    Note(sum == 192 ? "deep" : "wrong");
    ++g_done;
}

// A thread's stack is as large as it asks: 1 MiB, four times what the
// smallest get.
TEST_F(IopKernel, AThreadHasTheStackItAsksFor)
{
    // Filled in by hand because MakeThread always asks for 0x800 bytes.
    iop_thread_t param{TH_C, 0, DeepStack, 1024 * 1024, 20};
    StartThread(CreateThread(&param), nullptr);
    ASSERT_TRUE(WaitDone(1));
    EXPECT_EQ(g_log, std::vector<std::string>{"deep"});
}

TEST_F(IopKernel, DelayThreadWakesExactlyAfterItsMicroseconds)
{
    StartThread(MakeThread(Delayer, 30), nullptr);
    ASSERT_TRUE(WaitDone(1));
    ASSERT_EQ(g_times.size(), 1u);
    EXPECT_EQ(g_times[0], MicrosecondsToCycles(1000));
    EXPECT_EQ(g_times[0], 147'456u);  // 1 ms of the 147.456 MHz bus clock
}

void Sleeper(void*)
{
    Note("sleeps");
    SleepThread();
    Note("woke");
    SleepThread();  // a wake-up was counted meanwhile: returns at once
    Note("woke again");
    ++g_done;
}

TEST_F(IopKernel, WakeupsOfARunningThreadAreCounted)
{
    int t = MakeThread(Sleeper, 30);
    StartThread(t, nullptr);
    // Gives the thread its turn so that it reaches SleepThread; before that it would be ready, not
    // waiting.
    console::SafePoint(0);
    iop_thread_info_t info{};
    ASSERT_EQ(ReferThreadStatus(t, &info), KE_OK);
    EXPECT_EQ(info.status, THS_WAIT);
    EXPECT_EQ(info.waitType, TSW_SLEEP);
    EXPECT_EQ(WakeupThread(t), KE_OK);
    // The first wake-up ended the sleep, but the thread has had no turn since. This one is kept
    // for its second SleepThread, without which it would sleep on and WaitDone would fail.
    EXPECT_EQ(WakeupThread(t), KE_OK);  // not sleeping yet: counted
    ASSERT_TRUE(WaitDone(1));
    EXPECT_EQ(g_log, (std::vector<std::string>{"sleeps", "woke", "woke again"}));
}

int g_observed = 0;
iop_thread_info_t g_info{};

void Observer(void* arg)
{
    ReferThreadStatus(*static_cast<int*>(arg), &g_info);
    ReferThreadStatus(TH_SELF, &g_info + 0);
    g_observed = g_info.status;
    ++g_done;
}

// Follows one thread from dormant through ready and waiting back to dormant. Returning from the
// entry function does not delete it, so its id can still be queried at the end.
TEST_F(IopKernel, ReferThreadStatusReportsStateAndWait)
{
    g_sema = MakeSema(0);
    int waiter = MakeThread(SemaWaiter, 50);
    iop_thread_info_t info{};
    ASSERT_EQ(ReferThreadStatus(waiter, &info), KE_OK);
    EXPECT_EQ(info.status, THS_DORMANT);
    EXPECT_EQ(info.initPriority, 50);
    StartThread(waiter, const_cast<char*>("w"));
    ASSERT_EQ(ReferThreadStatus(waiter, &info), KE_OK);
    EXPECT_EQ(info.status, THS_READY);
    console::SafePoint(0);
    ASSERT_EQ(ReferThreadStatus(waiter, &info), KE_OK);
    EXPECT_EQ(info.status, THS_WAIT);
    EXPECT_EQ(info.waitType, TSW_SEMA);
    EXPECT_EQ(info.waitId, g_sema);

    // Less urgent than the waiter at 50, but it gets to run because the waiter is blocked on the
    // semaphore.
    int observer = MakeThread(Observer, 60);
    // The thread gets a pointer to this local, so the test must not return before it has run; the
    // WaitDone below sees to that.
    StartThread(observer, &observer);
    ASSERT_TRUE(WaitDone(1));
    EXPECT_EQ(g_observed, THS_RUN);  // a thread sees itself running

    SignalSema(g_sema);
    ASSERT_TRUE(WaitDone(2));
    ASSERT_EQ(ReferThreadStatus(waiter, &info), KE_OK);
    EXPECT_EQ(info.status, THS_DORMANT);
    EXPECT_EQ(ReferThreadStatus(9999, &info), KE_UNKNOWN_THID);
}

// Leaves through ExitThread without touching g_done, so its test gives it turns with SafePoint
// instead of WaitDone.
void Exiter(void*)
{
    Note("runs");
    ExitThread();
}

TEST_F(IopKernel, AnExitedThreadIsDormantAndCanStartAgain)
{
    int t = MakeThread(Exiter, 30);
    EXPECT_EQ(StartThread(t, nullptr), KE_OK);
    // The thread is ready but has not run yet, and only a dormant thread can be started.
    EXPECT_EQ(StartThread(t, nullptr), KE_NOT_DORMANT);
    console::SafePoint(0);
    EXPECT_EQ(StartThread(t, nullptr), KE_OK);
    console::SafePoint(0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"runs", "runs"}));
    EXPECT_EQ(DeleteThread(t), KE_OK);
    iop_thread_info_t info{};
    EXPECT_EQ(ReferThreadStatus(t, &info), KE_UNKNOWN_THID);
    iop_thread_t bad{TH_C, 0, Exiter, 0x800, 200};
    EXPECT_EQ(CreateThread(&bad), KE_ILLEGAL_PRIORITY);
}

// DelayThread blocks while interrupts are suspended, which the kernel reports. The death test at
// the end uses the same body.
void BlocksInCriticalSection(void*)
{
    int state = 0;
    CpuSuspendIntr(&state);
    DelayThread(10);
    CpuResumeIntr(state);
    ++g_done;
}

TEST_F(IopKernel, BlockingInsideACriticalSectionIsReported)
{
    // With the capture in place the report is only collected and the thread runs on to its end.
    // Without it, as in AStrictErrorOnAnIopThreadEndsTheRun, the same report ends the process.
    console::ScopedDiagCapture capture;
    StartThread(MakeThread(BlocksInCriticalSection, 30), nullptr);
    ASSERT_TRUE(WaitDone(1));
    EXPECT_TRUE(LogHas("blocks (delay) inside CpuSuspendIntr"));
}

// The inner call returns KE_CPUDI because interrupts are already off, and saves that state.
// Restoring it therefore keeps the section closed, and only the outer state opens it again.
TEST_F(IopKernel, CriticalSectionsNestByTheirSavedState)
{
    int outer = -1, inner = -1;
    EXPECT_EQ(CpuSuspendIntr(&outer), KE_OK);
    EXPECT_EQ(CpuSuspendIntr(&inner), KE_CPUDI);
    EXPECT_TRUE(console::iop::InCriticalSection());
    CpuResumeIntr(inner);
    EXPECT_TRUE(console::iop::InCriticalSection());
    CpuResumeIntr(outer);
    EXPECT_FALSE(console::iop::InCriticalSection());
}

void WaitsForever(void*)
{
    WaitSema(g_sema);
}

// No one signals the semaphore, so WaitDone has to give up and return false instead of hanging,
// and the report names the priority and the kind of wait.
TEST_F(IopKernel, AWaitNothingCanEndIsReportedWithEveryThreadsState)
{
    console::ScopedDiagCapture capture;
    g_sema = MakeSema(0);
    StartThread(MakeThread(WaitsForever, 42), nullptr);
    EXPECT_FALSE(WaitDone(1));
    EXPECT_TRUE(LogHas("deadlock"));
    EXPECT_TRUE(LogHas("prio 42 WAIT on semaphore"));
}

// Counts its own destruction. HoldsAnObject never gets a wake-up, so the destructor can only run
// if the sleeping thread's stack is unwound.
struct Unwound {
    ~Unwound() { ++g_done; }
};

void HoldsAnObject(void*)
{
    Unwound guard;
    SleepThread();
}

TEST_F(IopKernel, ARebootUnwindsEveryThread)
{
    int t = MakeThread(HoldsAnObject, 30);
    StartThread(t, nullptr);
    // The thread must have built its guard and gone to sleep before the reboot, or there would be
    // nothing to unwind.
    console::SafePoint(0);
    EXPECT_EQ(g_done, 0);
    console::iop::Reboot();
    EXPECT_EQ(g_done, 1);  // the thread's stack was unwound
    iop_thread_info_t info{};
    EXPECT_EQ(ReferThreadStatus(t, &info), KE_UNKNOWN_THID);
}

// A scenario mixing priorities, delays, semaphores and sleeping; every step
// is logged with its time.
void Producer(void*)
{
    for (int i = 0; i < 4; ++i) {
        // Delays of 150, 200, 250 and 300 microseconds.
        DelayThread(150 + 50 * i);
        // Logged before the signal, because the consumers at 30 preempt this thread at 40 inside
        // SignalSema and would otherwise be logged first.
        Note("produce " + std::to_string(i));
        SignalSema(g_sema);
        iop_spin(100);
    }
    ++g_done;
}

// Two consumers taking two each use up exactly the four signals of Producer, so all three threads
// finish.
void Consumer(void* arg)
{
    for (int i = 0; i < 2; ++i) {
        WaitSema(g_sema);
        iop_sys_clock_t clock;
        GetSystemTime(&clock);
        Note(std::string(static_cast<const char*>(arg)) + " consumes at " + std::to_string(clock.lo));
    }
    ++g_done;
}

std::vector<std::string> RunScenario()
{
    // Makes both runs start from the same clock. The trace holds absolute times, which would
    // differ otherwise.
    console::ResetScheduler();
    g_log.clear();
    g_times.clear();
    g_done = 0;
    g_sema = MakeSema(0);
    StartThread(MakeThread(Consumer, 30), const_cast<char*>("x"));
    StartThread(MakeThread(Producer, 40), nullptr);
    StartThread(MakeThread(Consumer, 30), const_cast<char*>("y"));
    EXPECT_TRUE(WaitDone(3));
    std::vector<std::string> trace;
    for (size_t i = 0; i < g_log.size(); ++i)
        trace.push_back(std::to_string(g_times[i]) + " " + g_log[i]);
    return trace;
}

TEST_F(IopKernel, TwoRunsGiveIdenticalTraces)
{
    std::vector<std::string> first = RunScenario();
    std::vector<std::string> second = RunScenario();
    // Four "produce" and four "consumes" entries. After its first take x queues again behind y, so
    // entry 3 belongs to y.
    ASSERT_EQ(first.size(), 8u);
    EXPECT_EQ(first, second);
    // The consumers alternate, served in the order they waited.
    EXPECT_NE(first[1].find("x consumes"), std::string::npos);
    EXPECT_NE(first[3].find("y consumes"), std::string::npos);
}

TEST_F(IopKernel, SystemClockCountsIopCycles)
{
    // 147,456 bus cycles are 1 ms at 147.456 MHz, and the IOP clock advances once for every four
    // of them.
    ee_spin(4 * 36'864);  // 1 ms of IOP time
    iop_sys_clock_t clock{};
    GetSystemTime(&clock);
    EXPECT_EQ(clock.lo, 36'864u);
    u32 sec = 0, usec = 0;
    // 55,296,000 cycles at 36.864 MHz are 1.5 s, split into 1 s and 500,000 us.
    iop_sys_clock_t one_and_a_half{36'864'000u + 18'432'000u, 0};
    SysClock2USec(&one_and_a_half, &sec, &usec);
    EXPECT_EQ(sec, 1u);
    EXPECT_EQ(usec, 500'000u);
    iop_sys_clock_t back{};
    USec2SysClock(21, &back);
    EXPECT_EQ(back.lo, 774u);  // 21 us x 36.864 cycles, rounded down
}

void Spinner(void*)
{
    Cycles before = console::Now();
    iop_spin(1000);
    g_times.push_back(console::Now() - before);
    ++g_done;
}

TEST_F(IopKernel, IopSpinCostsTwoIopCyclesPerIteration)
{
    StartThread(MakeThread(Spinner, 30), nullptr);
    ASSERT_TRUE(WaitDone(1));
    ASSERT_EQ(g_times.size(), 1u);
    EXPECT_EQ(g_times[0], 2'000u * console::kIopCycle);  // about 54 us
}

// The second line is spread over two calls, so the tag must go at the start of a line and not at
// the start of each printf.
void Printer(void*)
{
    printf("first line\nsecond ");
    printf("half\n");
    ++g_done;
}

TEST_F(IopKernel, IopPrintfTagsEveryLine)
{
    scePrintf("EE line\n");
    StartThread(MakeThread(Printer, 30), nullptr);
    ASSERT_TRUE(WaitDone(1));
    EXPECT_EQ(console::ConsoleText(), "EE line\nIOP: first line\nIOP: second half\n");
}

}  // namespace

namespace {

using IopKernelDeathTest = IopKernel;

// A thread made ready before a fork is the parent's: the child's first turn
// must forget it (knowing it is another process, even though the parent had
// already asked) rather than run it, and the child's own threads then run.
TEST_F(IopKernel, AForkedChildRunsItsOwnThreadsNotTheParentsReadyOnes)
{
    StartThread(MakeThread(Named, 20), const_cast<char*>("parent"));
    // Both processes hold "parent" as a ready thread that has not run, with an empty log.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(30);  // a baton handed to a thread that is not there never comes back
        console::SafePoint(0);  // the child's first turn
        g_log.clear();
        g_done = 0;
        StartThread(MakeThread(Named, 20), const_cast<char*>("child"));
        const bool ok = WaitDone(1) && g_log == std::vector<std::string>{"child"};
        // Leaves at once so that the child does not go on to run the remaining tests; its verdict
        // travels in the exit code.
        std::_Exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The parent's thread is still ready after the child is done, and runs only now.
    ASSERT_TRUE(WaitDone(1));
    EXPECT_EQ(g_log, std::vector<std::string>{"parent"});
}

// The block runs in a process of its own. Reaching its _Exit(0) means the error did not stop the
// run, and the test then fails because code 3 is expected.
TEST_F(IopKernelDeathTest, AStrictErrorOnAnIopThreadEndsTheRun)
{
    EXPECT_EXIT(
        {
            console::ResetScheduler();
            StartThread(MakeThread(BlocksInCriticalSection, 30), nullptr);
            console::SafePoint(0);
            std::_Exit(0);
        },
        testing::ExitedWithCode(3), "blocks \\(delay\\) inside CpuSuspendIntr");
}

}  // namespace
