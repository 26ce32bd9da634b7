// The cost of one IOP thread's turn: the EE hands the baton to a thread that
// takes a short delay and hands it back.  Beside it, the same round trip
// between two host threads over a mutex and condition variables (how a
// baton passes when each IOP thread has a host thread of its own).
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <iop/prelude.h>

#include "core/scheduler.h"
#include "iop/threadman.h"

namespace {

int g_turns = 0;

void Ticker(void*)
{
    for (;;) {
        ++g_turns;
        DelayThread(10);
    }
}

void BM_IopTurn(benchmark::State& state)
{
    console::ResetScheduler();
    iop_thread_t param{TH_C, 0, Ticker, 0x800, 40};
    StartThread(CreateThread(&param), nullptr);
    for (auto _ : state) {
        const int before = g_turns;
        if (!console::iop::WaitForIop("a turn", [before] { return g_turns > before; })) {
            state.SkipWithError("the thread took no turn");
            break;
        }
    }
    console::ResetScheduler();
}
BENCHMARK(BM_IopTurn)->UseRealTime();

void BM_HostThreadBaton(benchmark::State& state)
{
    std::mutex m;
    std::condition_variable main_cv, other_cv;
    bool other_holds = false, stop = false;
    int turns = 0;
    std::thread other([&] {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            other_cv.wait(lock, [&] { return other_holds; });
            if (stop)
                return;
            ++turns;
            other_holds = false;
            main_cv.notify_one();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> lock(m);
        other_holds = true;
        other_cv.notify_one();
        main_cv.wait(lock, [&] { return !other_holds; });
    }
    {
        std::lock_guard<std::mutex> lock(m);
        stop = other_holds = true;
        other_cv.notify_one();
    }
    other.join();
    benchmark::DoNotOptimize(turns);
}
BENCHMARK(BM_HostThreadBaton)->UseRealTime();

}  // namespace
