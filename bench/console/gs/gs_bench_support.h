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

// The rates of a workload's runs.  Google Benchmark calls a benchmark with
// growing iteration counts until one run lasts long enough, and repeats it
// with that count: the runs with the most iterations are the measured ones.
class Runs {
public:
    void Add(benchmark::IterationCount iterations, double rate) { runs_.emplace_back(iterations, rate); }
    bool Empty() const { return runs_.empty(); }

    // The median of the measured runs (Empty() false).
    double Median() const
    {
        benchmark::IterationCount most = 0;
        for (const auto& [iterations, rate] : runs_)
            most = std::max(most, iterations);
        std::vector<double> rates;
        for (const auto& [iterations, rate] : runs_)
            if (iterations == most)
                rates.push_back(rate);
        std::sort(rates.begin(), rates.end());
        const size_t n = rates.size();
        return n % 2 ? rates[n / 2] : (rates[n / 2 - 1] + rates[n / 2]) / 2;
    }

private:
    std::vector<std::pair<benchmark::IterationCount, double>> runs_;
};

// Million pixels a second per workload: [0] on the calling thread, [1] with
// the default draw threads; with repetitions, the median of the runs.
class Summary {
public:
    static Summary& Get()
    {
        static Summary s;
        return s;
    }

    void Record(const std::string& workload, bool threaded, benchmark::IterationCount iterations, double mpix)
    {
        rows_[workload].mpix[threaded].Add(iterations, mpix);
        order_.emplace(workload, order_.size());
    }

    // The workload's median at [threaded], or a negative number when it did
    // not run.
    double Median(const std::string& workload, bool threaded) const
    {
        const auto row = rows_.find(workload);
        if (row == rows_.end() || row->second.mpix[threaded].Empty())
            return -1;
        return row->second.mpix[threaded].Median();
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
        Runs mpix[2];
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
        Summary::Get().Record(workload, threaded, state.iterations(), state.iterations() * pixels / seconds / 1e6);
}

}  // namespace gsbench
