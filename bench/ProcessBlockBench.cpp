#include "bench/BenchScenarios.h"
#include "processor/TovalinderAudioProcessor.h"

namespace
{
void processBlockWithAllBuses (benchmark::State& state, Scenario scenario)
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

    RealTimeMeter meter (scenario);

    for (auto _ : state)
        meter.timeBlock ([&] { processor.processBlock (buffer, midi); });

    meter.report (state);
}
} // namespace

void registerProcessBlockBenchmarks (const std::vector<Scenario>& scenarios)
{
    for (const auto& scenario : scenarios)
        benchmark::RegisterBenchmark (("processBlock/all_buses/" + scenario.name()).c_str(), processBlockWithAllBuses, scenario);
}
