#include "processor/TovalinderAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

// Real-time factor of processBlock: seconds of audio processed per second of wall time, for a
// scenario given by sample rate and block size. Scenarios come from QUILLMERE_BENCH_SCENARIOS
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

    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);
        benchmark::ClobberMemory();
    }

    const auto audioSeconds = (double) state.iterations() * scenario.blockSize / scenario.sampleRate;
    state.counters["real_time_factor"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["audio_seconds_per_second"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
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
