/*
 * Measures how fast eight LoopTrack objects play minute-long loops, with one benchmark registered
 * per scenario. Each benchmark fills one stereo loop with noise, installs it on every track, and
 * times each block of all eight tracks' process calls with a RealTimeMeter, which then reports
 * speed-up, worst block and resident memory.
 */
#include "bench/BenchScenarios.h"
#include "engine/LoopTrack.h"

#include <array>

namespace
{
constexpr int kTracks = 8;
constexpr double kLoopSeconds = 60.0;

// Eight tracks each playing a full minute of noise: every block reads fresh memory, as a session
// with long loops does.
void eightTracksPlayingMinuteLoops (benchmark::State& state, Scenario scenario)
{
    std::array<LoopTrack, kTracks> tracks;
    // At 48000 Hz the loop holds 60 × 48000 = 2,880,000 samples per channel.
    juce::AudioBuffer<float> loop (2, (int) (kLoopSeconds * scenario.sampleRate));
    // A fixed seed gives every run the same noise.
    juce::Random random (7);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < loop.getNumSamples(); ++i)
            loop.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);

    juce::AudioBuffer<float> input (2, scenario.blockSize), output (2, scenario.blockSize);
    input.clear();
    const TrackBlockContext context;

    for (int t = 0; t < kTracks; ++t)
    {
        tracks[(size_t) t].prepare (scenario.sampleRate, std::max (scenario.blockSize, 8192), t);
        // Track 7, for example, plays at 1.07.
        tracks[(size_t) t].speed = 1.0 + 0.01 * t; // off the exact-speed path, so reads interpolate
        tracks[(size_t) t].installBuffer (loop);
    }

    RealTimeMeter meter (scenario);

    for (auto _ : state)
        meter.timeBlock ([&]
        {
            for (auto& track : tracks)
                track.process (input, output, scenario.blockSize, context);
        });

    // Called while the tracks and the loop are still alive, so their memory is part of the
    // reported resident size.
    meter.report (state);
}
} // namespace

void registerLoopTrackBenchmarks (const std::vector<Scenario>& scenarios)
{
    for (const auto& scenario : scenarios)
        benchmark::RegisterBenchmark (("LoopTrack/eight_playing_60s_loops/" + scenario.name()).c_str(), eightTracksPlayingMinuteLoops, scenario);
}
