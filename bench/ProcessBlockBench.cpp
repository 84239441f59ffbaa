#include "bench/BenchScenarios.h"
#include "processor/TovalinderAudioProcessor.h"

#include <algorithm>
#include <cstdlib>

// The speed of the whole plug-in: processBlock in the situations a live set puts it in, each at
// the sample rates and block sizes where it has a speed to reach.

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

void setRaw (TovalinderAudioProcessor& processor, const juce::String& id, float raw)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (raw));
}

void installLoopsOnEveryTrack (TovalinderAudioProcessor& processor, double sampleRate, juce::Random& random)
{
    const auto loop = noiseLoop (20.0 * sampleRate, random);

    for (auto& track : processor.tracks)
        track.installBuffer (loop);
}

// Every track empty, every effect at rest: the plug-in sitting in a set, waiting.
void noTrackInUse (TovalinderAudioProcessor&, double, juce::Random&) {}

// Eight tracks playing 20-second loops with every parameter at its default.
void eightTracksAtRest (TovalinderAudioProcessor& processor, double sampleRate, juce::Random& random)
{
    installLoopsOnEveryTrack (processor, sampleRate, random);
}

// Eight tracks playing 20-second loops off the exact speed, each with an LFO on pitch, filter,
// pan, stretch and window start.
void eightModulatedTracks (TovalinderAudioProcessor& processor, double sampleRate, juce::Random& random)
{
    installLoopsOnEveryTrack (processor, sampleRate, random);

    for (int track = 0; track < kNumTracks; ++track)
    {
        const auto n = juce::String (track + 1);
        setRaw (processor, "PITCH_QUANT_" + n, 0.0f);
        processor.apvts.getParameter ("PITCH_" + n)->setValueNotifyingHost (0.52f);
        processor.apvts.getParameter ("LFO" + n + "_RATE")->setValueNotifyingHost (0.6f);

        for (const auto* prefix : { "PITCH_", "FILT_", "PAN_", "LOOP_START_", "STRETCH_" })
            processor.setModulationLink (prefix + n, track, 0.1f);
    }
}

// The heaviest configuration there is: eight tracks with stutter at full rate and an LFO on its
// size, Fold distortion, a resonant filter swept by an LFO, Flux and Aura at full, every send on;
// the master delay, shimmer reverb, DJ filter, flutter, tube, texture, ducking and the spectral
// morph (two thirds of the tracks on its buses) all running.
void worstCase (TovalinderAudioProcessor& processor, double sampleRate, juce::Random& random)
{
    installLoopsOnEveryTrack (processor, sampleRate, random);
    processor.setReverbType (3);

    using Settings = std::initializer_list<std::pair<const char*, float>>;

    for (const auto& [id, value] : Settings { { "REVERB", 1.0f }, { "MASTER_FILT", 0.7f }, { "MASTER_RES", 0.7f },
                                              { "MASTER_TUBE", 1.0f }, { "DELAY_MIX", 0.5f }, { "DELAY_FDBK", 0.8f },
                                              { "DELAY_TYPE", 3.0f }, { "MASTER_FLUTTER", 1.0f }, { "TEXTURE_TYPE", 7.0f },
                                              { "TEXTURE_AMOUNT", 0.5f }, { "SC_DEPTH", 1.0f }, { "SC_THRESH", 0.5f },
                                              { "MORPH_ENABLE", 1.0f }, { "MORPH_BALANCE", 0.5f }, { "MORPH_BLUR", 0.5f } })
        setRaw (processor, id, value);

    for (int track = 0; track < kNumTracks; ++track)
    {
        const auto n = juce::String (track + 1);

        for (const auto& [prefix, value] : Settings { { "STUTTER_", 1.0f }, { "STUTTER_RATE_", 1.0f }, { "STUTTER_SIZE_", 0.5f },
                                                      { "STUTTER_SPREAD_", 1.0f }, { "DIST_TYPE_", 2.0f }, { "DIST_AMOUNT_", 0.8f },
                                                      { "RES_", 0.9f }, { "FLUX_", 1.0f }, { "AURA_", 1.0f }, { "SEND_", 1.0f },
                                                      { "DELAY_SEND_", 1.0f }, { "SC_FEED_", track == 0 ? 1.0f : 0.0f },
                                                      { "MORPH_ASSIGN_", (float) (track % 3) } })
            setRaw (processor, prefix + n, value);

        setRaw (processor, "LFO" + n + "_RATE", 3.0f);
        processor.setModulationLink ("STUTTER_SIZE_" + n, track, 0.3f);
        processor.setModulationLink ("FILT_" + n, (track + 1) % kNumTracks, 0.4f);
    }
}

using SetUp = void (*) (TovalinderAudioProcessor&, double sampleRate, juce::Random&);

// One row of the speed table: a situation, where it is measured, and the speed-up over real time
// it must reach there so that a live set can run several Quillmeres.
struct SpeedCase
{
    const char* name;
    SetUp setUp;
    Scenario scenario;
    double targetSpeedUp;
};

const SpeedCase speedTable[] = {
    { "eight_tracks_at_rest", eightTracksAtRest, { 48000.0, 512 }, 100.0 },
    { "eight_tracks_lfos_moving_pitch_stretch_filter_pan", eightModulatedTracks, { 48000.0, 512 }, 40.0 },
    { "eight_tracks_lfos_moving_pitch_stretch_filter_pan", eightModulatedTracks, { 96000.0, 32 }, 20.0 },
    { "worst_case", worstCase, { 48000.0, 512 }, 10.0 },
    { "worst_case", worstCase, { 96000.0, 32 }, 4.0 },
    { "no_track_in_use", noTrackInUse, { 48000.0, 512 }, 1000.0 },
};

// Seconds of audio processed before the timing starts, so that loops are taken over, smoothers
// have arrived and tails have built up.
constexpr double kWarmUpSeconds = 1.0;

void fillInput (juce::AudioBuffer<float>& buffer, int channels, int numSamples, juce::Random& random)
{
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, random.nextFloat() * 0.2f - 0.1f);
}

// Every output bus on, eight tracks shown, noise at -20 dBFS on the main and sidechain inputs.
void processBlocks (benchmark::State& state, SetUp setUp, Scenario scenario, double targetSpeedUp)
{
    TovalinderAudioProcessor processor;
    processor.enableAllBuses();
    processor.prepareToPlay (scenario.sampleRate, scenario.blockSize);
    processor.activeTrackCount = kNumTracks;

    juce::Random random (5);
    setUp (processor, scenario.sampleRate, random);

    const auto inputChannels = processor.getTotalNumInputChannels();
    juce::AudioBuffer<float> buffer (std::max (inputChannels, processor.getTotalNumOutputChannels()), scenario.blockSize);
    juce::MidiBuffer midi;

    for (auto block = (int) (kWarmUpSeconds * scenario.sampleRate / scenario.blockSize); block > 0; --block)
    {
        fillInput (buffer, inputChannels, scenario.blockSize, random);
        processor.processBlock (buffer, midi);
    }

    RealTimeMeter meter (scenario);

    for (auto _ : state)
    {
        fillInput (buffer, inputChannels, scenario.blockSize, random);
        meter.timeBlock ([&] { processor.processBlock (buffer, midi); });
    }

    meter.report (state);

    if (targetSpeedUp > 0.0)
        state.counters["target_speed_up"] = targetSpeedUp;
}

double highest (const std::vector<double>& values)
{
    return *std::max_element (values.begin(), values.end());
}
} // namespace

// The table's own sample rates and block sizes, or those of QUILLMERE_BENCH_SCENARIOS when it is
// set (without targets then). With repetitions, the "max" row holds the best speed-up of the runs
// and the worst block of them all.
void registerProcessBlockBenchmarks (const std::vector<Scenario>& scenarios)
{
    const auto chosenInEnvironment = std::getenv ("QUILLMERE_BENCH_SCENARIOS") != nullptr;

    const auto add = [] (const SpeedCase& c, Scenario scenario, double target)
    {
        benchmark::RegisterBenchmark (("processBlock/" + std::string (c.name) + "/" + scenario.name()).c_str(),
                                      processBlocks, c.setUp, scenario, target)
            ->ComputeStatistics ("max", highest);
    };

    for (size_t row = 0; row < std::size (speedTable); ++row)
    {
        const auto& c = speedTable[row];

        if (! chosenInEnvironment)
            add (c, c.scenario, c.targetSpeedUp);
        else if (row == 0 || std::string (speedTable[row - 1].name) != c.name)
            for (const auto& scenario : scenarios)
                add (c, scenario, 0.0);
    }
}
