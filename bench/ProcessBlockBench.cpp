#include "bench/BenchScenarios.h"
#include "processor/TovalinderAudioProcessor.h"

namespace
{
// A stereo loop of full-scale noise: every block reads fresh, unpredictable audio.
juce::AudioBuffer<float> noiseLoop (double samples, juce::Random& random)
{
    juce::AudioBuffer<float> loop (2, (int) samples);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < loop.getNumSamples(); ++i)
            loop.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);

    return loop;
}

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

    juce::Random random (3);
    const auto loop = noiseLoop (20.0 * scenario.sampleRate, random);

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
// The heaviest configuration there is: eight tracks with stutter at full rate and an LFO on its
// size, Fold distortion, a resonant filter swept by an LFO, Flux and Aura at full, every send on;
// the master delay, shimmer reverb, DJ filter, flutter, tube, texture, ducking and the spectral
// morph (half the tracks on each bus) all running.
void worstCaseEverythingOn (benchmark::State& state, Scenario scenario)
{
    TovalinderAudioProcessor processor;
    processor.enableAllBuses();
    processor.prepareToPlay (scenario.sampleRate, scenario.blockSize);
    processor.activeTrackCount = kNumTracks;
    processor.setReverbType (3);

    const auto setRaw = [&processor] (const juce::String& id, float raw)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (raw));
    };

    juce::Random random (5);
    const auto loop = noiseLoop (20.0 * scenario.sampleRate, random);

    for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>> {
             { "REVERB", 1.0f }, { "MASTER_FILT", 0.7f }, { "MASTER_RES", 0.7f }, { "MASTER_TUBE", 1.0f },
             { "DELAY_MIX", 0.5f }, { "DELAY_FDBK", 0.8f }, { "DELAY_TYPE", 3.0f }, { "MASTER_FLUTTER", 1.0f },
             { "TEXTURE_TYPE", 7.0f }, { "TEXTURE_AMOUNT", 0.5f }, { "SC_DEPTH", 1.0f }, { "SC_THRESH", 0.5f },
             { "MORPH_ENABLE", 1.0f }, { "MORPH_BALANCE", 0.5f }, { "MORPH_BLUR", 0.5f } })
        setRaw (id, value);

    for (int track = 0; track < kNumTracks; ++track)
    {
        const auto n = juce::String (track + 1);
        processor.tracks[(size_t) track].installBuffer (loop);

        for (const auto& [prefix, value] : std::initializer_list<std::pair<const char*, float>> {
                 { "STUTTER_", 1.0f }, { "STUTTER_RATE_", 1.0f }, { "STUTTER_SIZE_", 0.5f }, { "STUTTER_SPREAD_", 1.0f },
                 { "DIST_TYPE_", 2.0f }, { "DIST_AMOUNT_", 0.8f }, { "RES_", 0.9f }, { "FLUX_", 1.0f }, { "AURA_", 1.0f },
                 { "SEND_", 1.0f }, { "DELAY_SEND_", 1.0f }, { "SC_FEED_", track == 0 ? 1.0f : 0.0f },
                 { "MORPH_ASSIGN_", (float) (track % 3) } })
            setRaw (prefix + n, value);

        setRaw ("LFO" + n + "_RATE", 3.0f);
        processor.setModulationLink ("STUTTER_SIZE_" + n, track, 0.3f);
        processor.setModulationLink ("FILT_" + n, (track + 1) % kNumTracks, 0.4f);
    }

    juce::AudioBuffer<float> buffer (std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), scenario.blockSize);
    juce::MidiBuffer midi;
    RealTimeMeter meter (scenario);

    for (auto _ : state)
    {
        for (int channel = 0; channel < 4; ++channel)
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
    {
        benchmark::RegisterBenchmark (("processBlock/eight_modulated_looping_tracks/" + scenario.name()).c_str(), eightModulatedLoopingTracks, scenario);
        benchmark::RegisterBenchmark (("processBlock/worst_case_everything_on/" + scenario.name()).c_str(), worstCaseEverythingOn, scenario);
    }
}
