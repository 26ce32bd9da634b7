// What the GS fill-rate benchmarks share: register writes, the thread counts
// each workload runs at (the calling thread alone, and the default draw
// threads), real-time measurement with the queue drained inside the timed
// loop, and the summary table printed when the program ends.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "gs/drawthreads.h"
#include "gs/gs.h"
#include "gs/regs.h"

namespace gsbench {

inline void W(console::gs::GsReg reg, u64 value)
{
    console::gs::WriteRegister(static_cast<u32>(reg), value);
}

// The median of a non-empty set of runs.
inline double MedianOf(std::vector<double> runs)
{
    std::sort(runs.begin(), runs.end());
    const size_t n = runs.size();
    return n % 2 ? runs[n / 2] : (runs[n / 2 - 1] + runs[n / 2]) / 2;
}

// Million pixels a second per workload: [0] on the calling thread, [1] with
// the default draw threads; with repetitions, the median of the runs.
class Summary {
public:
    static Summary& Get()
    {
        static Summary s;
        return s;
    }

    void Record(const std::string& workload, bool threaded, double mpix)
    {
        rows_[workload].mpix[threaded].push_back(mpix);
        order_.emplace(workload, order_.size());
    }

    // The workload's median at [threaded], or a negative number when it did
    // not run.
    double Median(const std::string& workload, bool threaded) const
    {
        const auto row = rows_.find(workload);
        if (row == rows_.end() || row->second.mpix[threaded].empty())
            return -1;
        return MedianOf(row->second.mpix[threaded]);
    }

    ~Summary()
    {
        if (rows_.empty())
            return;
        std::vector<std::pair<size_t, std::string>> sorted;
        for (const auto& [name, at] : order_)
            sorted.emplace_back(at, name);
        std::sort(sorted.begin(), sorted.end());
        std::printf("\nGS fill rate, million pixels a second (1 thread: the calling thread; %d: default draw threads)\n",
                    console::gs::DefaultDrawThreads());
        std::printf("%-54s %12s %12s\n", "workload", "1 thread", "default");
        for (const auto& [at, name] : sorted) {
            char cell[2][32] = {"-", "-"};
            for (int threaded = 0; threaded < 2; ++threaded)
                if (const double m = Median(name, threaded); m >= 0)
                    std::snprintf(cell[threaded], sizeof cell[threaded], "%.0f", m);
            std::printf("%-54s %12s %12s\n", name.c_str(), cell[0], cell[1]);
        }
    }

private:
    struct Row {
        std::vector<double> mpix[2];
    };
    std::map<std::string, Row> rows_;
    std::map<std::string, size_t> order_;
};

// The benchmark's second argument: 0 for the calling thread alone, 1 for the
// default draw threads.
inline void UseThreads(const benchmark::State& state, int arg_index)
{
    console::gs::SetDrawThreads(state.range(arg_index) ? console::gs::DefaultDrawThreads() : 0);
}

// Runs `draw` (which draws `pixels` pixels) as the timed loop, the queue
// drained each time, and records the rate.  The send_ms counter is how long
// the calling thread took to issue the drawing, before the drain: with the
// draw threads, a figure near the whole time means the sender, not the
// workers, holds the rate back.
template <typename Draw>
void Measure(benchmark::State& state, const std::string& workload, bool threaded, double pixels, Draw draw)
{
    const auto start = std::chrono::steady_clock::now();
    double send_s = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        draw();
        send_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        console::gs::DrainDrawQueue();
        benchmark::ClobberMemory();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["send_ms"] = send_s * 1e3 / state.iterations();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pixels));
    state.SetLabel(workload + (threaded ? ", default threads" : ", 1 thread"));
    if (seconds > 0)
        Summary::Get().Record(workload, threaded, state.iterations() * pixels / seconds / 1e6);
}

}  // namespace gsbench
