#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <malloc.h>
#include <time.h>

// A sample rate and block size to measure at. QUILLMERE_BENCH_SCENARIOS chooses them
// ("48000/512,96000/32" by default).
struct Scenario
{
    double sampleRate;
    int blockSize;

    std::string name() const { return std::to_string ((int) sampleRate) + "Hz/" + std::to_string (blockSize); }
};

std::vector<Scenario> scenariosFromEnvironment();

// The CPU time this thread has used, in seconds. A block's cost is measured in it rather than on
// the wall clock: on a shared machine the scheduler's stalls would count as the plug-in's time.
inline double threadCpuSeconds() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
}

// The benchmark process's resident memory (VmRSS) in MB, after the allocator gave back the free
// pages it kept: read while a scenario's objects are alive, what the scenario holds beside the
// few MB of the program itself. Outside the timed loop, it slows no timing.
inline double residentMegabytes()
{
    malloc_trim (0);
    std::ifstream status ("/proc/self/status");

    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::stod (line.substr (6)) * 1024.0 / 1.0e6; // the line says kB

    return 0.0;
}

inline void reportResidentMemory (benchmark::State& state) { state.counters["resident_MB"] = residentMegabytes(); }

// Times each block of a benchmark loop in thread CPU time and reports the speed-up over real
// time (the duration of the audio processed divided by the CPU time spent on it; above 1 keeps up
// with real time) and the worst single block against the block's budget.
class RealTimeMeter
{
public:
    explicit RealTimeMeter (Scenario s) : scenario (s) {}

    template <typename Process>
    void timeBlock (Process&& process)
    {
        const auto start = threadCpuSeconds();
        process();
        benchmark::ClobberMemory();
        const auto seconds = threadCpuSeconds() - start;
        processingSeconds += seconds;
        worstBlockSeconds = std::max (worstBlockSeconds, seconds);
    }

    // Call while the scenario's objects are alive: its resident memory is reported too.
    void report (benchmark::State& state) const
    {
        const auto audioSeconds = (double) state.iterations() * scenario.blockSize / scenario.sampleRate;
        state.counters["speed_up"] = audioSeconds / processingSeconds;
        state.counters["worst_block_us"] = worstBlockSeconds * 1.0e6;
        state.counters["block_budget_us"] = scenario.blockSize / scenario.sampleRate * 1.0e6;
        reportResidentMemory (state);
    }

private:
    Scenario scenario;
    double processingSeconds = 0.0;
    double worstBlockSeconds = 0.0;
};

void registerProcessBlockBenchmarks (const std::vector<Scenario>& scenarios);
void registerLoopTrackBenchmarks (const std::vector<Scenario>& scenarios);
void registerOverdubStartBenchmarks (const std::vector<Scenario>& scenarios);
void registerMixExportBenchmarks();
void registerEditorBenchmarks();
