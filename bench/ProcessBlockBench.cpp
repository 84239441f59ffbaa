#include "processor/TovalinderAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

// Real-time factor of processBlock (time spent processing divided by the duration of the audio
// processed; below 1 keeps up with real time) and the worst single block, for scenarios given by
// sample rate and block size. Scenarios come from QUILLMERE_BENCH_SCENARIOS
// ("48000/512,96000/32" by default).
namespace
{
struct Scenario
{
    double sampleRate;
    int blockSize;
};

std::vector<Scenario> scenariosFromEnvironment()
{
    const auto* text = std::getenv ("QUILLMERE_BENCH_SCENARIOS");
    const auto spec = juce::String (text != nullptr ? text : "48000/512,96000/32");
    std::vector<Scenario> scenarios;

    for (const auto& item : juce::StringArray::fromTokens (spec, ",", {}))
    {
        const auto rate = item.upToFirstOccurrenceOf ("/", false, false).getDoubleValue();
        const auto block = item.fromFirstOccurrenceOf ("/", false, false).getIntValue();

        if (rate > 0.0 && block > 0)
            scenarios.push_back ({ rate, block });
    }

    return scenarios;
}

void processBlockRealTimeFactor (benchmark::State& state, Scenario scenario)
{
    TovalinderAudioProcessor processor;
    processor.enableAllBuses();
    processor.prepareToPlay (scenario.sampleRate, scenario.blockSize);

    juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), scenario.blockSize);
    juce::MidiBuffer midi;
    juce::Random random (1);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < scenario.blockSize; ++i)
            buffer.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);

    using Clock = std::chrono::steady_clock;
    double processingSeconds = 0.0;
    double worstBlockSeconds = 0.0;

    for (auto _ : state)
    {
        const auto start = Clock::now();
        processor.processBlock (buffer, midi);
        benchmark::ClobberMemory();
        const auto blockSeconds = std::chrono::duration<double> (Clock::now() - start).count();

        processingSeconds += blockSeconds;
        worstBlockSeconds = std::max (worstBlockSeconds, blockSeconds);
    }

    const auto audioSeconds = (double) state.iterations() * scenario.blockSize / scenario.sampleRate;
    state.counters["real_time_factor"] = processingSeconds / audioSeconds;
    state.counters["worst_block_us"] = worstBlockSeconds * 1.0e6;
    state.counters["block_budget_us"] = scenario.blockSize / scenario.sampleRate * 1.0e6;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    for (const auto& scenario : scenariosFromEnvironment())
    {
        const auto name = "processBlock/all_buses/" + std::to_string ((int) scenario.sampleRate) + "Hz/" + std::to_string (scenario.blockSize);
        benchmark::RegisterBenchmark (name.c_str(), processBlockRealTimeFactor, scenario);
    }

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
