// Sound must not change: fixed eight-track scenarios rendered through the processor and compared
// with fingerprints of an earlier render (per-window RMS and peak of every output channel, and the
// exact samples of the track outputs whose path is exact), kept in tests/unit/fingerprints.
//
// When a change of the sound is meant, write the fingerprints anew and commit them with it:
//
//     QUILLMERE_UPDATE_FINGERPRINTS=1 build/tests/tests/quillmere_unit_tests --gtest_filter='*RenderingRegression*'
//
// Every scenario is deterministic: the input is a function of the sample index, the blocks have
// one size, the loops are recorded by the processor itself, and the random sources that are not
// seeded by the engine (the LFOs' random steps, the slice randomiser) are seeded here.

#include "processor/TovalinderAudioProcessor.h"
#include "tests/support/TemporaryHome.h"
#include "tests/unit/RenderFingerprint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 256;
constexpr double kTwoPi = 6.283185307179586;

bool updatingFingerprints()
{
    const auto* value = std::getenv ("QUILLMERE_UPDATE_FINGERPRINTS");
    return value != nullptr && std::string (value) == "1";
}

juce::File fingerprintFile (const std::string& scenario)
{
    return juce::File (QUILLMERE_FINGERPRINT_DIR).getChildFile (scenario + ".txt");
}

std::string channelName (int channel)
{
    const auto side = channel % 2 == 0 ? " L" : " R";
    return (channel < 2 ? std::string ("Output") : "Track " + std::to_string (channel / 2) + " Out") + side;
}

// White noise from the sample index alone, -1..1.
double noiseAt (juce::int64 n)
{
    auto x = (juce::uint32) n * 2654435761u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    x *= 3266489917u;
    x ^= x >> 16;
    return (double) x / 2147483648.0 - 1.0;
}

// The musician's input: a chord of harmonics, a bell with a tremolo and a noise burst every
// quarter second, different on each side.
float inputSample (int channel, juce::int64 n)
{
    const auto t = (double) n / kSampleRate;
    const auto fundamental = channel == 0 ? 110.0 : 164.81;
    const auto tone = 0.18 * std::sin (kTwoPi * fundamental * t) + 0.08 * std::sin (kTwoPi * 2.0 * fundamental * t + 0.5)
                    + 0.05 * std::sin (kTwoPi * 3.0 * fundamental * t + 1.1);
    const auto bell = 0.1 * std::sin (kTwoPi * (channel == 0 ? 880.0 : 1320.0) * t) * (0.5 + 0.5 * std::sin (kTwoPi * 2.5 * t));
    const auto sinceBurst = (n + channel * 6000) % 12000;
    const auto burst = sinceBurst < 2400 ? 0.35 * noiseAt (2 * n + channel) * std::exp (-(double) sinceBurst / 500.0) : 0.0;
    return (float) (tone + bell + burst);
}

// A kick on the sidechain input twice a second.
float sidechainSample (juce::int64 n)
{
    const auto sinceKick = (double) (n % 24000) / kSampleRate;
    return (float) (0.8 * std::sin (kTwoPi * 55.0 * sinceKick) * std::exp (-sinceKick / 0.08));
}

// A processor with every bus on, eight tracks in use, and the render of every block it has
// processed.
class ScenarioRig
{
public:
    ScenarioRig()
    {
        processor.enableAllBuses();
        processor.prepareToPlay (kSampleRate, kBlockSize);
        processor.activeTrackCount = kNumTracks;
        buffer.setSize (std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), kBlockSize);
        fingerprint = RenderFingerprint (processor.getTotalNumOutputChannels());

        for (int lfo = 0; lfo < LfoBank::kNumLfos; ++lfo)
            processor.lfoBank[lfo].random.setSeed (lfo + 1);

        for (int track = 0; track < kNumTracks; ++track)
            processor.tracks[(size_t) track].setSliceRandomSeed (track + 1);
    }

    // A value in the parameter's own range.
    void set (const juce::String& id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    void set (const char* prefix, int trackNumber, float value) { set (trackParameterId (prefix, trackNumber), value); }

    void link (const juce::String& id, int lfoNumber, float depth) { processor.setModulationLink (id, lfoNumber - 1, depth); }

    LoopTrack& track (int trackNumber) { return processor.tracks[(size_t) trackNumber - 1]; }

    // The record button changes from one side to the other: one press.
    void pressRecord (int trackNumber)
    {
        const auto id = trackParameterId ("TRIG_", trackNumber);
        set (id, processor.apvts.getRawParameterValue (id)->load() > 0.5f ? 0.0f : 1.0f);
    }

    // Track n starts recording at block 1 + 3n and closes 0.34 + 0.11 n seconds later, so that
    // the eight loops differ in length and content; the last closes at 1.35 s.
    void recordLoops()
    {
        const auto startBlock = [] (int n) { return 1 + 3 * n; };
        const auto closeBlock = [&] (int n) { return startBlock (n) + (int) std::lround ((0.34 + 0.11 * n) * kSampleRate / kBlockSize); };

        for (int block = 0; block <= closeBlock (kNumTracks); ++block)
        {
            for (int n = 1; n <= kNumTracks; ++n)
                if (block == startBlock (n) || block == closeBlock (n))
                    pressRecord (n);

            renderBlock();
        }

        for (int n = 1; n <= kNumTracks; ++n)
            ASSERT_EQ (track (n).getState(), LoopTrack::playing) << "track " << n;
    }

    void play (double seconds)
    {
        for (auto block = std::lround (seconds * kSampleRate / kBlockSize); block > 0; --block)
            renderBlock();
    }

    // Plays on to the end of the fingerprint's last window.
    void playToWholeWindow()
    {
        while (renderedSamples % RenderFingerprint::kWindowSamples != 0)
            renderBlock();
    }

    TemporaryHome home;
    TovalinderAudioProcessor processor;
    RenderFingerprint fingerprint;

private:
    void renderBlock()
    {
        buffer.clear();

        for (int i = 0; i < kBlockSize; ++i)
        {
            const auto n = renderedSamples + i;
            buffer.setSample (0, i, inputSample (0, n));
            buffer.setSample (1, i, inputSample (1, n));
            buffer.setSample (2, i, sidechainSample (n));
            buffer.setSample (3, i, sidechainSample (n));
        }

        processor.processBlock (buffer, midi);
        fingerprint.add (buffer, kBlockSize);
        renderedSamples += kBlockSize;
    }

    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    juce::int64 renderedSamples = 0;
};

// Every play mode, windows, reverse, pitch with and without quantise, a grid, an overdub, a
// track's stop glide, pan and width.
void playModes (ScenarioRig& rig)
{
    rig.set ("PLAY_MODE_", 2, 1.0f);
    rig.set ("LOOP_START_", 2, 0.1f);
    rig.set ("LOOP_LENGTH_", 2, 0.6f);
    rig.set ("PLAY_MODE_", 3, 2.0f);
    rig.set ("PLAY_OFFSET_", 3, 0.4f);
    rig.set ("LOOP_LENGTH_", 3, 0.7f);
    rig.set ("PLAY_MODE_", 4, 3.0f);
    rig.set ("REV_", 4, 1.0f);
    rig.set ("REV_", 5, 1.0f);
    rig.set ("LOOP_START_", 5, 0.3f);
    rig.set ("LOOP_LENGTH_", 5, 0.5f);
    rig.set ("PLAY_OFFSET_", 5, 0.25f);
    rig.set ("PITCH_", 6, 1.5f);
    rig.set ("PITCH_QUANT_", 7, 0.0f);
    rig.set ("PITCH_", 7, 0.83f);
    rig.set ("LOOP_GRID_", 7, 3.0f);
    rig.set ("LOOP_LENGTH_", 7, 0.5f);
    rig.set ("VOL_", 8, 0.7f);
    rig.set ("PAN_", 8, -0.6f);
    rig.set ("WIDTH_", 8, 0.9f);
    rig.set ("STOP_TIME_", 8, 0.3f);
    rig.play (0.5);
    rig.pressRecord (2);
    rig.play (0.6);
    rig.pressRecord (2);
    rig.set ("STOP_", 8, 1.0f);
    rig.play (0.6);
    rig.set ("STOP_", 8, 0.0f);
    rig.play (0.8);
}

// Stutter and stretch grains, alone and together, one stutter size moved by an LFO, and a
// stutter turned on and off while playing.
void grains (ScenarioRig& rig)
{
    rig.set ("STUTTER_", 1, 1.0f);
    rig.set ("STUTTER_RATE_", 1, 0.7f);
    rig.set ("STUTTER_SIZE_", 1, 0.15f);
    rig.set ("STUTTER_SPREAD_", 1, 0.6f);
    rig.set ("STUTTER_POS_", 1, 0.3f);
    rig.set ("STUTTER_", 2, 1.0f);
    rig.set ("STUTTER_RATE_", 2, 0.3f);
    rig.set ("STUTTER_SIZE_", 2, 0.3f);
    rig.set ("LFO2_SHAPE", 1.0f);
    rig.set ("LFO2_RATE", 1.5f);
    rig.link ("STUTTER_SIZE_2", 2, 0.2f);
    rig.set ("STRETCH_", 3, 1.6f);
    rig.set ("STRETCH_", 4, 0.6f);
    rig.set ("PITCH_QUANT_", 4, 0.0f);
    rig.set ("PITCH_", 4, 1.25f);
    rig.set ("STRETCH_", 5, 2.5f);
    rig.set ("REV_", 5, 1.0f);
    rig.set ("STUTTER_", 6, 1.0f);
    rig.set ("STUTTER_SPREAD_", 6, 1.0f);
    rig.set ("STRETCH_", 6, 1.3f);
    rig.set ("PLAY_MODE_", 8, 1.0f);
    rig.set ("STRETCH_", 8, 0.8f);
    rig.play (0.8);
    rig.set ("STUTTER_RATE_", 7, 1.0f);
    rig.set ("STUTTER_SIZE_", 7, 0.05f);
    rig.set ("STUTTER_", 7, 1.0f);
    rig.play (0.8);
    rig.set ("STUTTER_", 7, 0.0f);
    rig.play (0.8);
}

// The divider at several settings and smoothings, with a stretch; slices with a shuffled
// pattern, random step rows, markers, muted and repeated steps; a divider over slices.
void dividerAndSlices (ScenarioRig& rig)
{
    rig.set ("DIVIDER_", 1, 2.0f);
    rig.set ("DIVIDER_SMOOTH_", 1, 0.5f);
    rig.set ("DIVIDER_", 2, 4.0f);
    rig.set ("DIVIDER_SMOOTH_", 2, 0.0f);
    rig.set ("DIVIDER_", 3, 6.0f);
    rig.set ("STRETCH_", 3, 1.4f);
    rig.set ("SLICE_DIV_", 4, 2.0f);
    rig.track (4).shufflePattern (2);
    rig.set ("SLICE_DECAY_", 4, 0.6f);
    rig.set ("SLICE_DIV_", 5, 3.0f);
    rig.track (5).randomizeAllRows();
    rig.set ("SLICE_SHIFT_", 5, 0.2f);
    rig.track (6).randomizeTransients();
    rig.set ("SLICE_DIV_", 6, 7.0f);
    rig.set ("SLICE_DIV_", 7, 4.0f);

    for (const auto& [step, slice] : std::initializer_list<std::pair<int, int>> { { 1, TrackSliceData::kMutedStep }, { 5, TrackSliceData::kMutedStep }, { 2, 7 }, { 3, 7 } })
        rig.track (7).setPatternStep (step, slice);

    rig.set ("DIVIDER_", 8, 3.0f);
    rig.set ("SLICE_DIV_", 8, 2.0f);
    rig.play (1.2);
    rig.set ("DIVIDER_", 1, 5.0f);
    rig.set ("SLICE_DIV_", 4, 3.0f);
    rig.play (1.2);
}

// Low-pass and high-pass with resonance (the high-pass into a full Aura, whose tone filter shows
// best on the highs), the three distortions, Flux and Aura; then a filter sweep across the
// low-pass/high-pass change and a change of distortion type while playing.
void trackEffects (ScenarioRig& rig)
{
    rig.set ("FILT_", 1, 0.2f);
    rig.set ("RES_", 1, 0.7f);
    rig.set ("FILT_", 2, 0.8f);
    rig.set ("RES_", 2, 0.4f);
    rig.set ("AURA_", 2, 1.0f);
    rig.set ("DIST_TYPE_", 3, 1.0f);
    rig.set ("DIST_AMOUNT_", 3, 0.7f);
    rig.set ("DIST_TYPE_", 4, 2.0f);
    rig.set ("DIST_AMOUNT_", 4, 0.6f);
    rig.set ("DIST_TYPE_", 5, 3.0f);
    rig.set ("DIST_AMOUNT_", 5, 0.85f);
    rig.set ("FLUX_", 6, 0.8f);
    rig.set ("AURA_", 7, 0.9f);
    rig.set ("FLUX_", 8, 0.5f);
    rig.set ("AURA_", 8, 0.5f);
    rig.set ("DIST_TYPE_", 8, 1.0f);
    rig.set ("DIST_AMOUNT_", 8, 0.4f);
    rig.set ("FILT_", 8, 0.3f);
    rig.set ("RES_", 8, 0.5f);
    rig.play (0.6);
    rig.set ("FILT_", 8, 0.7f);
    rig.play (0.6);
    rig.set ("DIST_TYPE_", 8, 2.0f);
    rig.set ("DIST_AMOUNT_", 3, 0.2f);
    rig.play (1.2);
}

// The four delay types one after the other, then the feedback tail.
void masterDelay (ScenarioRig& rig)
{
    for (int n = 1; n <= 4; ++n)
        rig.set ("DELAY_SEND_", n, 0.5f + 0.1f * (float) n);

    rig.set ("DELAY_MIX", 0.5f);
    rig.set ("DELAY_FDBK", 0.6f);
    rig.set ("DELAY_TIME", 0.3f);

    for (int type = 1; type <= 4; ++type)
    {
        rig.set ("DELAY_TYPE", (float) type);
        rig.play (0.7);
    }

    for (int n = 1; n <= 4; ++n)
        rig.set ("DELAY_SEND_", n, 0.0f);

    rig.play (0.6);
}

// The four reverb rooms, the last the shimmer, then the tail.
void masterReverb (ScenarioRig& rig)
{
    for (int n = 1; n <= kNumTracks; ++n)
        rig.set ("SEND_", n, 0.1f * (float) n);

    rig.set ("REVERB", 0.8f);

    for (int room = 0; room < 4; ++room)
    {
        rig.processor.setReverbType (room);
        rig.play (0.7);
    }

    for (int n = 1; n <= kNumTracks; ++n)
        rig.set ("SEND_", n, 0.0f);

    rig.play (0.6);
}

// The DJ filter low-pass then high-pass with resonance, flutter, tube and the limiter on a loud
// mix; the master pitch; the master stop.
void masterTone (ScenarioRig& rig)
{
    rig.set ("MASTER_FILT", 0.2f);
    rig.set ("MASTER_RES", 0.6f);
    rig.set ("MASTER_FLUTTER", 0.7f);
    rig.set ("MASTER_FLUTTER_RATE", 0.5f);
    rig.set ("MASTER_TUBE", 0.8f);
    rig.play (0.8);
    rig.set ("MASTER_FILT", 0.85f);
    rig.play (0.8);
    rig.set ("MASTER_PITCH_QUANT", 0.0f);
    rig.set ("MASTER_PITCH", 0.9f);
    rig.play (0.6);
    rig.set ("MASTER_STOP_TIME", 0.4f);
    rig.set ("MASTER_STOP", 1.0f);
    rig.play (0.6);
}

// The eight texture noises one after the other, under sidechain ducking keyed by the sidechain
// input and by track 1.
void textureAndDucking (ScenarioRig& rig)
{
    rig.set ("TEXTURE_AMOUNT", 0.6f);
    rig.set ("TEXTURE_PITCH", 1.3f);
    rig.set ("SC_DEPTH", 0.8f);
    rig.set ("SC_THRESH", 0.6f);
    rig.set ("SC_RELEASE", 0.3f);
    rig.set ("SC_FEED_", 1, 1.0f);

    for (int type = TextureState::vinylDust; type <= TextureState::mechanical; ++type)
    {
        rig.set ("TEXTURE_TYPE", (float) type);
        rig.play (0.3);
    }
}

// The spectral morph of two buses of tracks, with one track direct, and a change of balance and
// blur while it runs.
void spectralMorph (ScenarioRig& rig)
{
    rig.set ("MORPH_ENABLE", 1.0f);

    for (int n = 1; n <= 7; ++n)
        rig.set ("MORPH_ASSIGN_", n, n <= 4 ? 1.0f : 2.0f);

    rig.set ("MORPH_BALANCE", 0.3f);
    rig.set ("MORPH_BLUR", 0.5f);
    rig.set ("MORPH_CONTRAST", 1.8f);
    rig.play (1.2);
    rig.set ("MORPH_BALANCE", 0.8f);
    rig.set ("MORPH_BLUR", 0.1f);
    rig.play (1.2);
}

// Each track's own LFO, of every shape, moving its pitch, stretch, filter, pan and window start;
// LFO 1 moving the DJ filter too.
void lfoModulation (ScenarioRig& rig)
{
    for (int n = 1; n <= kNumTracks; ++n)
    {
        const auto lfo = "LFO" + juce::String (n);
        rig.set (lfo + "_RATE", 0.3f + 0.7f * (float) n);
        rig.set (lfo + "_SHAPE", (float) ((n - 1) % 7));
        rig.set ("PITCH_QUANT_", n, 0.0f);

        for (const auto* prefix : { "PITCH_", "FILT_", "PAN_", "LOOP_START_", "STRETCH_" })
            rig.link (trackParameterId (prefix, n), n, 0.15f);
    }

    rig.link ("MASTER_FILT", 1, 0.1f);
    rig.play (2.4);
}

// Everything at once: stutter at full rate with an LFO on its size, Fold, a resonant filter
// moved by an LFO, Flux and Aura at full and every send on each track; the delay, the shimmer,
// the DJ filter, flutter, tube, texture, ducking and the morph on the master.
void worstCase (ScenarioRig& rig)
{
    rig.processor.setReverbType (3);

    using Settings = std::initializer_list<std::pair<const char*, float>>;

    for (const auto& [id, value] : Settings { { "REVERB", 1.0f }, { "MASTER_FILT", 0.7f }, { "MASTER_RES", 0.7f },
                                              { "MASTER_TUBE", 1.0f }, { "DELAY_MIX", 0.5f }, { "DELAY_FDBK", 0.8f },
                                              { "DELAY_TYPE", 3.0f }, { "MASTER_FLUTTER", 1.0f }, { "TEXTURE_TYPE", 7.0f },
                                              { "TEXTURE_AMOUNT", 0.5f }, { "SC_DEPTH", 1.0f }, { "SC_THRESH", 0.5f },
                                              { "MORPH_ENABLE", 1.0f }, { "MORPH_BALANCE", 0.5f }, { "MORPH_BLUR", 0.5f } })
        rig.set (id, value);

    for (int n = 1; n <= kNumTracks; ++n)
    {
        for (const auto& [prefix, value] : Settings { { "STUTTER_", 1.0f }, { "STUTTER_RATE_", 1.0f }, { "STUTTER_SIZE_", 0.5f },
                                                      { "STUTTER_SPREAD_", 1.0f }, { "DIST_TYPE_", 2.0f }, { "DIST_AMOUNT_", 0.8f },
                                                      { "RES_", 0.9f }, { "FLUX_", 1.0f }, { "AURA_", 1.0f }, { "SEND_", 1.0f },
                                                      { "DELAY_SEND_", 1.0f }, { "SC_FEED_", n == 1 ? 1.0f : 0.0f },
                                                      { "MORPH_ASSIGN_", (float) (n % 3) } })
            rig.set (prefix, n, value);

        rig.set ("LFO" + juce::String (n) + "_RATE", 3.0f);
        rig.link (trackParameterId ("STUTTER_SIZE_", n), n, 0.3f);
        rig.link (trackParameterId ("FILT_", n), n % kNumTracks + 1, 0.4f);
    }

    rig.play (2.4);
}

struct Scenario
{
    const char* name;
    void (*play) (ScenarioRig&);
    // Tracks whose "Track n Out" must come out sample for sample: plain reads of the loop at
    // speed 1 through the chain at rest.
    std::vector<int> exactTracks;
};

const Scenario scenarios[] = {
    { "play_modes", playModes, { 1, 3, 4, 5 } },
    { "grains", grains, {} },
    { "divider_and_slices", dividerAndSlices, {} },
    { "track_effects", trackEffects, {} },
    { "master_delay", masterDelay, { 1, 2, 3, 4, 5, 6, 7, 8 } },
    { "master_reverb", masterReverb, { 1, 2, 3, 4, 5, 6, 7, 8 } },
    { "master_tone", masterTone, {} },
    { "texture_and_ducking", textureAndDucking, {} },
    { "spectral_morph", spectralMorph, { 1, 2, 3, 4, 5, 6, 7, 8 } },
    { "lfo_modulation", lfoModulation, {} },
    { "worst_case", worstCase, {} },
};

// Names the scenario in gtest's messages.
void PrintTo (const Scenario& scenario, std::ostream* stream)
{
    *stream << scenario.name;
}

std::vector<int> exactChannels (const Scenario& scenario)
{
    std::vector<int> channels;

    for (const auto n : scenario.exactTracks)
        channels.insert (channels.end(), { 2 * n, 2 * n + 1 });

    return channels;
}

RenderFingerprint render (const Scenario& scenario)
{
    ScenarioRig rig;
    rig.recordLoops();
    scenario.play (rig);
    rig.playToWholeWindow();
    return rig.fingerprint;
}

std::string header (const Scenario& scenario)
{
    return "# Quillmere render fingerprint of the scenario \"" + std::string (scenario.name) + "\": "
         + std::to_string ((int) kSampleRate) + " Hz, blocks of " + std::to_string (kBlockSize) + ", windows of "
         + std::to_string (RenderFingerprint::kWindowSamples) + " samples.\n"
         + "# Written by QUILLMERE_UPDATE_FINGERPRINTS=1 quillmere_unit_tests --gtest_filter='*RenderingRegression*'\n";
}

class RenderingRegression : public ::testing::TestWithParam<Scenario>
{
};
} // namespace

TEST_P (RenderingRegression, SoundsAsTheFingerprintSays)
{
    const auto& scenario = GetParam();
    const auto rendered = render (scenario);
    const auto file = fingerprintFile (scenario.name);

    if (updatingFingerprints())
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (rendered.toText (header (scenario)), false, false, "\n")) << file.getFullPathName();
        return;
    }

    ASSERT_TRUE (file.existsAsFile()) << "no fingerprint at " << file.getFullPathName()
                                      << ": write it with QUILLMERE_UPDATE_FINGERPRINTS=1";
    const auto expected = RenderFingerprint::fromText (file.loadFileAsString().toStdString());
    ASSERT_TRUE (expected.has_value()) << file.getFullPathName() << " is not a fingerprint";

    const auto differences = rendered.differencesFrom (*expected, exactChannels (scenario),
                                                       RenderFingerprint::kWindowSamples / kSampleRate, channelName);
    std::string report;

    for (const auto& line : differences)
        report += "\n  " + line;

    EXPECT_TRUE (differences.empty()) << scenario.name << " sounds different:" << report;
}

INSTANTIATE_TEST_SUITE_P (Scenarios, RenderingRegression, ::testing::ValuesIn (scenarios),
                          [] (const ::testing::TestParamInfo<Scenario>& row) { return std::string (row.param.name); });

// The fingerprints mean something only if a render repeats exactly: the LFOs' random steps,
// the slice randomiser and the grains draw random numbers here.
TEST (RenderingRegressionRig, TheSameScenarioRendersTheSameSamplesTwice)
{
    for (const auto* name : { "lfo_modulation", "divider_and_slices" })
    {
        const auto& scenario = *std::find_if (std::begin (scenarios), std::end (scenarios),
                                              [name] (const Scenario& s) { return std::string (s.name) == name; });
        const auto first = render (scenario);
        const auto second = render (scenario);
        std::vector<int> everyChannel ((size_t) first.numChannels());
        std::iota (everyChannel.begin(), everyChannel.end(), 0);

        EXPECT_TRUE (second.differencesFrom (first, everyChannel, 1.0, channelName).empty()) << name;
    }
}
