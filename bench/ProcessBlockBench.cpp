#include "bench/BenchScenarios.h"
#include "processor/TovalinderAudioProcessor.h"

namespace
{
void setParameter (TovalinderAudioProcessor& processor, const juce::String& id, float normalised)
{
    processor.apvts.getParameter (id)->setValueNotifyingHost (normalised);
}

// Eight tracks playing 20-second loops off the exact speed, each with an LFO on pitch, filter,
// pan, stretch and window start, every output bus on.
void eightModulatedLoopingTracks (benchmark::State& state, Scenario scenario)
{
    TovalinderAudioProcessor processor;
    processor.enableAllBuses();
    processor.prepareToPlay (scenario.sampleRate, scenario.blockSize);
    processor.activeTrackCount = kNumTracks;

    juce::AudioBuffer<float> loop (2, (int) (20.0 * scenario.sampleRate));
    juce::Random random (3);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < loop.getNumSamples(); ++i)
            loop.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);

    for (int track = 0; track < kNumTracks; ++track)
    {
        const auto n = juce::String (track + 1);
        processor.tracks[(size_t) track].installBuffer (loop);
        setParameter (processor, "PITCH_QUANT_" + n, 0.0f);
        setParameter (processor, "PITCH_" + n, 0.52f);
        setParameter (processor, "LFO" + n + "_RATE", 0.6f);

        for (const auto* prefix : { "PITCH_", "FILT_", "PAN_", "LOOP_START_", "STRETCH_" })
            processor.setModulationLink (prefix + n, track, 0.1f);
    }

    juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), scenario.blockSize);
    juce::MidiBuffer midi;
    RealTimeMeter meter (scenario);

    for (auto _ : state)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < scenario.blockSize; ++i)
                buffer.setSample (channel, i, random.nextFloat() * 0.2f - 0.1f);

        meter.timeBlock ([&] { processor.processBlock (buffer, midi); });
    }

    meter.report (state);
}
} // namespace

void registerProcessBlockBenchmarks (const std::vector<Scenario>& scenarios)
{
    for (const auto& scenario : scenarios)
        benchmark::RegisterBenchmark (("processBlock/eight_modulated_looping_tracks/" + scenario.name()).c_str(), eightModulatedLoopingTracks, scenario);
}
