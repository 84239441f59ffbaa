#include "processor/TovalinderAudioProcessor.h"
#include "tests/support/AllocationCounter.h"

#include "tests/support/TemporaryHome.h"
#include "tests/support/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// A prepared processor with its settings file in a temporary HOME, and a helper to run a tone
// through it.
struct MasterFixture
{
    explicit MasterFixture (double rate = 48000.0, const juce::AudioChannelSet& sidechain = juce::AudioChannelSet::stereo())
        : sampleRate (rate)
    {
        processor = std::make_unique<TovalinderAudioProcessor>();
        processor->enableAllBuses();

        auto layout = processor->getBusesLayout();
        layout.inputBuses.getReference (1) = sidechain;
        EXPECT_TRUE (processor->setBusesLayout (layout));

        processor->prepareToPlay (sampleRate, 512);
        buffer.setSize (std::max (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels()), 512);
    }

    ~MasterFixture()
    {
        processor.reset();
    }

    void set (const juce::String& id, float raw)
    {
        auto* parameter = processor->apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (raw));
    }

    // RMS of the main output's last half over `blocks` blocks of a tone on the main input, with
    // `sidechain` as a constant level on the sidechain channels.
    float run (float frequency, int blocks, float level = 0.1f, float sidechain = 0.0f)
    {
        juce::MidiBuffer midi;
        auto sum = 0.0;
        auto count = 0;

        for (int block = 0; block < blocks; ++block)
        {
            buffer.clear();

            for (int i = 0; i < 512; ++i)
            {
                const auto n = (double) (done + i);
                const auto value = level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * n / sampleRate);
                buffer.setSample (0, i, value);
                buffer.setSample (1, i, value);
                buffer.setSample (2, i, sidechain * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 100.0 * n / sampleRate));
                buffer.setSample (3, i, buffer.getSample (2, i));
            }

            processor->processBlock (buffer, midi);
            done += 512;

            if (block >= blocks / 2)
            {
                for (int i = 0; i < 512; ++i)
                    sum += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
                count += 512;
            }
        }

        return (float) std::sqrt (sum / std::max (1, count));
    }

    // Gives track 1 a loop, heard from the next block on.
    void loopOnTrackOne (const juce::AudioBuffer<float>& loop) { processor->tracks[0].installBuffer (loop); }

    // The main output's left channel over `blocks` blocks of silent input.
    std::vector<float> listen (int blocks)
    {
        juce::MidiBuffer midi;
        std::vector<float> heard;
        heard.reserve ((size_t) blocks * 512);

        for (int block = 0; block < blocks; ++block)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            done += 512;

            const auto* left = buffer.getReadPointer (0);
            heard.insert (heard.end(), left, left + 512);
        }

        return heard;
    }

    int blocksFor (double seconds) const { return (int) std::ceil (seconds * sampleRate / 512.0); }

    double sampleRate;
    TemporaryHome home;
    std::unique_ptr<TovalinderAudioProcessor> processor;
    juce::AudioBuffer<float> buffer;
    juce::int64 done = 0;
};

constexpr double kTwoPi = 6.283185307179586;

// A loop of loopSamples that holds a Hann-shaped burst of a tone (1 kHz unless said otherwise) at
// its start (peak level `level`, burstSamples long) and silence after it.
juce::AudioBuffer<float> burstLoop (int loopSamples, int burstSamples, float level, double rate = 48000.0, double frequency = 1000.0)
{
    juce::AudioBuffer<float> loop (2, loopSamples);
    loop.clear();

    for (int n = 0; n < burstSamples; ++n)
    {
        const auto envelope = 0.5 - 0.5 * std::cos (kTwoPi * n / burstSamples);
        const auto value = level * (float) (envelope * std::sin (kTwoPi * frequency * n / rate));
        loop.setSample (0, n, value);
        loop.setSample (1, n, value);
    }

    return loop;
}

// A loop of a steady tone that joins without a step: loopSamples must hold whole periods.
juce::AudioBuffer<float> toneLoop (int loopSamples, double hz, float level, double rate = 48000.0)
{
    juce::AudioBuffer<float> loop (2, loopSamples);

    for (int n = 0; n < loopSamples; ++n)
        for (int channel = 0; channel < 2; ++channel)
            loop.setSample (channel, n, level * (float) std::sin (kTwoPi * hz * n / rate));

    return loop;
}

// Index of the loudest sample in [from, to).
size_t loudestIn (const std::vector<float>& signal, size_t from, size_t to)
{
    auto loudest = from;
    for (auto i = from; i < to; ++i)
        if (std::abs (signal[i]) > std::abs (signal[loudest]))
            loudest = i;
    return loudest;
}

float rmsOf (const std::vector<float>& signal, size_t from, size_t count)
{
    auto sum = 0.0;
    for (auto i = from; i < from + count; ++i)
        sum += (double) signal[i] * signal[i];
    return (float) std::sqrt (sum / (double) count);
}

// Largest |signal[later + i] - gain * signal[earlier + i]| over count samples.
float largestDifference (const std::vector<float>& signal, size_t later, size_t earlier, size_t count, float gain)
{
    auto worst = 0.0f;
    for (size_t i = 0; i < count; ++i)
        worst = std::max (worst, std::abs (signal[later + i] - gain * signal[earlier + i]));
    return worst;
}

float amplitudeAt (const std::vector<float>& signal, size_t from, size_t count, double hz)
{
    return ::amplitudeAt (signal, from, count, hz, 48000.0);
}
} // namespace

TEST (MasterChain, DjFilterSweepsFromLowPassToHighPass)
{
    struct Case
    {
        float filter, frequency;
        bool passes;
    };

    for (const auto& c : { Case { 0.5f, 100.0f, true }, Case { 0.5f, 8000.0f, true }, Case { 0.1f, 8000.0f, false },
                           Case { 0.1f, 60.0f, true }, Case { 0.9f, 200.0f, false }, Case { 0.9f, 12000.0f, true } })
    {
        MasterFixture f;
        f.set ("MASTER_FILT", c.filter);
        f.processor->snapSmoothersPending = true;
        const auto rms = f.run (c.frequency, 60);

        if (c.passes)
            EXPECT_GT (rms, 0.08f) << "filter " << c.filter << ", " << c.frequency << " Hz";
        else
            EXPECT_LT (rms, 0.02f) << "filter " << c.filter << ", " << c.frequency << " Hz";
    }
}

TEST (MasterChain, TheFilterAtItsTopStaysBelowNyquistAtLowRates)
{
    for (const auto rate : { 22050.0, 32000.0 })
    {
        MasterFixture f (rate);
        f.set ("MASTER_FILT", 1.0f);
        f.set ("MASTER_RES", 1.0f);
        f.processor->snapSmoothersPending = true;
        EXPECT_TRUE (std::isfinite (f.run (5000.0f, 80))) << rate;

        // A cut-off above Nyquist would have left the filter in lasting silence.
        f.set ("MASTER_FILT", 0.5f);
        f.set ("MASTER_RES", 0.0f);
        f.processor->snapSmoothersPending = true;
        EXPECT_GT (f.run (1000.0f, 40), 0.08f) << "still sounding at " << rate << " Hz";
    }
}

namespace
{
// Level of a quiet tone through the DJ filter at rest position for resonance r, up to a constant:
// the input gain 1 / Q^0.35, the saturation and the drive 1 + 0.4 r.
double djLevel (double r, double peak)
{
    const auto q = 0.707 * std::pow (10.0 / 0.707, r);
    return std::tanh (peak / std::pow (q, 0.35)) * (1.0 + 0.4 * r);
}

// The resonance at which djLevel stands at `ratio` of its level at resonance 0 (it falls as r
// rises).
double resonanceForLevelRatio (double ratio, double peak)
{
    auto low = 0.0, high = 1.0;

    for (int step = 0; step < 40; ++step)
    {
        const auto middle = 0.5 * (low + high);

        if (djLevel (middle, peak) / djLevel (0.0, peak) > ratio)
            low = middle;
        else
            high = middle;
    }

    return 0.5 * (low + high);
}
} // namespace

// MASTER_RES jumps from 0 to 1: the resonance the DJ filter uses follows with a time constant of
// 50 ms, read back from the level of a 1 kHz tone, cycle by cycle.
TEST (MasterChain, DjFilterSmoothsAStepOverFiftyMilliseconds)
{
    constexpr double rate = 48000.0;
    constexpr int cycle = 48; // samples of one period of 1 kHz
    constexpr float peak = 0.1f;
    constexpr int stepBlock = 40;
    MasterFixture f (rate);

    std::vector<float> out;
    juce::MidiBuffer midi;

    for (int block = 0; block < stepBlock + 30; ++block)
    {
        if (block == stepBlock)
            f.set ("MASTER_RES", 1.0f);

        f.buffer.clear();
        for (int i = 0; i < 512; ++i)
            for (int channel = 0; channel < 2; ++channel)
                f.buffer.setSample (channel, i, peak * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (block * 512 + i) / cycle));

        f.processor->processBlock (f.buffer, midi);
        out.insert (out.end(), f.buffer.getReadPointer (0), f.buffer.getReadPointer (0) + 512);
    }

    // The step reaches the output behind the flutter line's 5 ms.
    constexpr auto stepAt = (size_t) (stepBlock * 512 + 240);
    const auto cycleLevel = [&out] (size_t from)
    {
        auto level = 0.0f;
        for (auto i = from; i < from + cycle; ++i)
            level = std::max (level, std::abs (out[i]));
        return (double) level;
    };

    const auto rest = cycleLevel (stepAt - cycle);

    for (const auto seconds : { 0.001, 0.025, 0.05, 0.1, 0.15 })
    {
        const auto from = stepAt + (size_t) (seconds * rate) - cycle / 2;
        const auto resonance = resonanceForLevelRatio (cycleLevel (from) / rest, peak);
        EXPECT_NEAR (resonance, 1.0 - std::exp (-seconds / 0.05), 0.03) << seconds << " s after the step";
    }
}

TEST (MasterChain, SidechainDucksTheMixAndReleases)
{
    MasterFixture f;
    const auto open = f.run (1000.0f, 40);

    f.set ("SC_THRESH", 0.5f); // -30 dB
    f.set ("SC_DEPTH", 1.0f);
    f.set ("SC_RELEASE", 0.05f);
    const auto ducked = f.run (1000.0f, 40, 0.1f, 0.5f);

    EXPECT_LT (ducked, open * 0.1f) << "the key is 24 dB over the threshold: the mix loses 48 dB, then limited";
    EXPECT_GT (f.processor->sidechainLevel.load(), 0.4f);

    const auto released = f.run (1000.0f, 40);
    EXPECT_NEAR (released, open, open * 0.05f) << "after 50 ms of release the mix is back";
}

// The key is the sidechain input as the host lays it out, with what tracks feed it added: a mono
// sidechain keys the ducking alone, the channels where a stereo one would be key nothing once it
// is off. A track that fed the key and fell silent lets the mix come back whatever the layout:
// its feed is not heard again in the next blocks.
TEST (MasterChain, TheKeyIsTheSidechainInputAsLaidOutAndWhatTracksFeed)
{
    const auto stereo = juce::AudioChannelSet::stereo();

    struct Case
    {
        const char* name;
        juce::AudioChannelSet sidechain;
        bool inputKeys;
    };

    const Case cases[] = {
        { "stereo sidechain", stereo, true },
        { "mono sidechain", juce::AudioChannelSet::mono(), true },
        { "sidechain off", juce::AudioChannelSet::disabled(), false },
    };

    for (const auto& c : cases)
    {
        MasterFixture f (48000.0, c.sidechain);
        f.set ("SC_THRESH", 0.5f); // -30 dB
        f.set ("SC_DEPTH", 1.0f);
        f.set ("SC_RELEASE", 0.05f);
        const auto open = f.run (1000.0f, 40);

        const auto keyed = f.run (1000.0f, 40, 0.1f, 0.5f);

        if (c.inputKeys)
            EXPECT_LT (keyed, open * 0.1f) << c.name << ": the input keys the ducking";
        else
            EXPECT_NEAR (keyed, open, open * 0.01f) << c.name << ": no input keys the ducking";

        f.run (1000.0f, 40);

        // A tenth of a second of track 1 at 0.5 into the key, then three seconds of its silence.
        // The tone is 1.5 kHz, whole periods to a block: a key that kept its blocks would add
        // them up rather than cancel them.
        f.set ("SC_FEED_1", 1.0f);
        f.loopOnTrackOne (burstLoop (3 * 48000, 4800, 0.5f, 48000.0, 1500.0));
        f.run (1000.0f, 8);
        EXPECT_GT (f.processor->sidechainLevel.load(), 0.1f) << c.name << ": the track feeds the key";

        EXPECT_NEAR (f.run (1000.0f, 40), open, open * 0.05f) << c.name << ": the key falls with the track";
    }
}

// The follower listens at depth 0 too: a depth turned up as a loud key stops meets the key's
// release, not a follower that starts from silence.
TEST (MasterChain, DuckingTurnedUpMeetsTheKeyHeardAtDepthZero)
{
    MasterFixture f;
    const auto open = f.run (1000.0f, 40);

    f.set ("SC_THRESH", 0.5f); // -30 dB
    f.set ("SC_DEPTH", 0.0f);
    f.set ("SC_RELEASE", 0.05f);
    const auto undepthed = f.run (1000.0f, 40, 0.1f, 0.5f);
    EXPECT_NEAR (undepthed, open, open * 0.01f) << "at depth 0 the key ducks nothing";

    // The second block is measured, past what the master's flutter delay still holds of the
    // undepthed mix.
    f.set ("SC_DEPTH", 1.0f);
    const auto afterKey = f.run (1000.0f, 2);
    EXPECT_LT (afterKey, open * 0.1f) << "20 ms into a 50 ms release the key is still 18 dB over the threshold";
}

// At depth 0 the key is followed beside the master's last stages, which read the flutter line in
// two runs where it wraps round its end. A key whose only sound is each block's last sample
// reaches the sidechain meter in every block, wherever the line wraps.
TEST (MasterChain, AtDepthZeroTheKeyIsFollowedToTheLastSampleOfEveryBlock)
{
    MasterFixture f;
    f.set ("SC_DEPTH", 0.0f);
    juce::MidiBuffer midi;

    for (int block = 0; block < 80; ++block)
    {
        f.buffer.clear();
        f.buffer.setSample (2, 511, 0.5f);
        f.buffer.setSample (3, 511, 0.5f);
        f.processor->processBlock (f.buffer, midi);
        ASSERT_EQ (f.processor->sidechainLevel.load(), 0.5f) << "block " << block;
    }
}

// Track 1 keys the ducking with SC_FEED_1 (no external key). Its own output bus carries it
// untouched whatever the depth; the main output ducks what is ducked: nothing of track 1 routed
// Direct (it leaves through the unducked feed), but all of it routed through Bus A or Bus B.
TEST (MasterChain, DuckingLeavesTheTrackOutputsAlone)
{
    struct Case
    {
        const char* routing;
        float morphAssign;
        bool mainDucks;
    };

    for (const auto& c : { Case { "Direct", 0.0f, false }, Case { "Bus A", 0.5f, true }, Case { "Bus B", 1.0f, true } })
    {
        struct Levels
        {
            float main, trackOut;
        };

        const auto levelsAtDepth = [&c] (float depth)
        {
            MasterFixture f;
            f.set ("SC_FEED_1", 1.0f);
            f.set ("SC_THRESH", 0.5f); // -30 dB
            f.set ("SC_DEPTH", depth);
            f.processor->apvts.getParameter ("MORPH_ASSIGN_1")->setValueNotifyingHost (c.morphAssign);

            juce::AudioBuffer<float> loop (2, 24000);
            for (int n = 0; n < loop.getNumSamples(); ++n)
                for (int channel = 0; channel < 2; ++channel)
                    loop.setSample (channel, n, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 500.0 * n / 48000.0));
            f.processor->tracks[0].installBuffer (loop);

            juce::MidiBuffer midi;
            auto main = 0.0, trackOut = 0.0;

            for (int block = 0; block < 60; ++block)
            {
                f.buffer.clear();
                f.processor->processBlock (f.buffer, midi);

                if (block >= 30)
                {
                    main += std::pow (f.buffer.getRMSLevel (0, 0, 512), 2.0f);
                    trackOut += std::pow (f.buffer.getRMSLevel (2, 0, 512), 2.0f);
                }
            }

            return Levels { (float) std::sqrt (main / 30.0), (float) std::sqrt (trackOut / 30.0) };
        };

        const auto open = levelsAtDepth (0.0f);
        const auto ducked = levelsAtDepth (1.0f);

        ASSERT_GT (open.trackOut, 0.05f) << c.routing;
        EXPECT_NEAR (ducked.trackOut, open.trackOut, 1.0e-6f) << c.routing << ": Track 1 Out untouched";

        if (c.mainDucks)
            EXPECT_LT (ducked.main, 0.1f * open.main) << c.routing << ": the main output ducks";
        else
            EXPECT_NEAR (ducked.main, open.main, 0.01f * open.main) << c.routing << ": the track keeps its level";
    }
}

TEST (MasterChain, ReverbTypeIsTakenOverAtTheNextBlockAndEveryTypeStaysFinite)
{
    MasterFixture f;
    f.loopOnTrackOne (toneLoop (48000, 500.0, 0.5f));
    f.set ("REVERB", 1.0f);
    f.set ("SEND_1", 1.0f);

    for (int type = 0; type < 4; ++type)
    {
        f.processor->setReverbType (type);
        EXPECT_EQ (f.processor->getReverbType(), type);
        EXPECT_TRUE (std::isfinite (f.run (440.0f, 20, 0.5f))) << "type " << type;
    }
}

TEST (MasterChain, EverythingOnStaysFiniteAtEveryRateAndNeverTouchesTheHeap)
{
    for (const auto rate : { 22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        MasterFixture f (rate);
        f.loopOnTrackOne (toneLoop ((int) rate, 500.0, 0.9f, rate));

        for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>> {
                 { "REVERB", 1.0f }, { "MASTER_FILT", 0.8f }, { "MASTER_RES", 0.8f }, { "MASTER_TUBE", 1.0f },
                 { "DELAY_MIX", 1.0f }, { "DELAY_FDBK", 1.0f }, { "DELAY_TYPE", 3.0f }, { "MASTER_FLUTTER", 1.0f },
                 { "TEXTURE_TYPE", 5.0f }, { "TEXTURE_AMOUNT", 1.0f }, { "SC_DEPTH", 1.0f }, { "SC_THRESH", 0.3f },
                 { "MORPH_ENABLE", 1.0f }, { "MORPH_BALANCE", 0.5f }, { "SEND_1", 1.0f }, { "DELAY_SEND_1", 1.0f } })
            f.set (id, value);

        f.processor->setReverbType (3);
        f.run (300.0f, 4, 0.9f, 0.5f);

        std::size_t heapCalls = 0;
        juce::MidiBuffer midi;

        for (int block = 0; block < 40; ++block)
        {
            for (int i = 0; i < 512; ++i)
                for (int channel = 0; channel < f.buffer.getNumChannels(); ++channel)
                    f.buffer.setSample (channel, i, 0.9f * std::sin (0.05f * (float) (block * 512 + i)));

            heapCalls += heapCallsDuring ([&] { f.processor->processBlock (f.buffer, midi); });
        }

        EXPECT_EQ (heapCalls, 0u) << rate << " Hz";

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (f.buffer.getSample (channel, i))) << rate << " Hz";

        EXPECT_LE (f.buffer.getMagnitude (0, 0, 512), 1.0f) << "limited at " << rate << " Hz";
    }
}

TEST (MasterChain, NonFiniteInputLeavesNoTraceInTheChain)
{
    MasterFixture f;
    f.set ("REVERB", 1.0f);
    f.set ("DELAY_MIX", 0.5f);
    f.set ("SEND_1", 1.0f);

    juce::MidiBuffer midi;
    f.buffer.clear();
    f.buffer.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    f.buffer.setSample (1, 20, std::numeric_limits<float>::infinity());
    f.buffer.setSample (2, 30, std::numeric_limits<float>::quiet_NaN());
    f.processor->processBlock (f.buffer, midi);

    const auto rms = f.run (1000.0f, 20);
    EXPECT_TRUE (std::isfinite (rms));
    EXPECT_GT (rms, 0.05f) << "the chain still sounds";
}

// Track 1 plays a burst once a second into the delay send; the delay returns it, alone, at
// DELAY_MIX 1. At these levels the delay's saturation and the master chain are linear to well
// within the tolerance, so the main output carries each echo as the burst times its gain.
TEST (MasterChain, DelaySendEchoesTheTrackAtTheDelayTimeAndLevel)
{
    struct Case
    {
        float time, feedback;
        float firstEcho, secondEcho; // gains against the burst heard dry
    };

    constexpr int burstSamples = 2400;
    constexpr float delaySend = 0.5f;

    for (const auto& c : { Case { 0.2f, 0.0f, delaySend, 0.0f }, Case { 0.1f, 0.5f, delaySend, 0.5f * delaySend } })
    {
        MasterFixture f;
        f.loopOnTrackOne (burstLoop (48000, burstSamples, 0.1f));
        f.set ("DELAY_SEND_1", delaySend);
        f.set ("DELAY_MIX", 1.0f);
        f.set ("DELAY_FDBK", c.feedback);
        f.set ("DELAY_TIME", c.time);

        // The delay time glides from its start with a 0.2 s time constant: 4 s bring it home.
        f.listen (f.blocksFor (4.0));
        const auto heard = f.listen (f.blocksFor (3.0));

        // 1.5 s + 100 samples at DELAY_TIME 1.
        const auto delay = (size_t) std::lround (1.5 * 48000.0 * c.time + 100.0);
        const auto burstPeak = loudestIn (heard, 48000, 96000);
        const auto burst = burstPeak - burstSamples / 2;
        const auto level = std::abs (heard[burstPeak]);
        const auto name = "DELAY_TIME " + std::to_string (c.time) + ", DELAY_FDBK " + std::to_string (c.feedback);

        ASSERT_GT (level, 0.05f) << name << ": the burst is heard dry";

        // An echo one sample early or late is off by about 0.065 of the burst's level, one with
        // its gain 2 % off by 0.01.
        EXPECT_LT (largestDifference (heard, burst + delay, burst, burstSamples, c.firstEcho), 0.01f * level) << name << ": first echo";
        EXPECT_LT (largestDifference (heard, burst + 2 * delay, burst, burstSamples, c.secondEcho), 0.01f * level) << name << ": second echo";
    }
}

// Track 1 plays a burst every 4 s into the delay send, without feedback: between the bursts the
// delay rests and nothing writes into its send. Each burst, the one after the silent stretch as
// well, comes back once, at the send's level, and nothing else does.
TEST (MasterChain, ASendAfterTheDelayRestedIsEchoedOnce)
{
    constexpr int burstSamples = 2400;
    constexpr float delaySend = 0.5f;

    MasterFixture f;
    f.loopOnTrackOne (burstLoop (4 * 48000, burstSamples, 0.1f));
    f.set ("DELAY_SEND_1", delaySend);
    f.set ("DELAY_MIX", 1.0f);
    f.set ("DELAY_FDBK", 0.0f);
    f.set ("DELAY_TIME", 0.1f);

    // The delay time glides from its start with a 0.2 s time constant: 6 s bring it home, and
    // leave the bursts 2 s into each half of what is heard.
    f.listen (f.blocksFor (6.0));
    const auto heard = f.listen (f.blocksFor (8.0));
    const auto delay = (size_t) std::lround (1.5 * 48000.0 * 0.1 + 100.0);

    for (const size_t start : { (size_t) 0, (size_t) 4 * 48000 })
    {
        const auto burst = loudestIn (heard, start + 48000, start + 3 * 48000) - burstSamples / 2;
        const auto level = std::abs (heard[burst + burstSamples / 2]);
        ASSERT_GT (level, 0.05f) << "the burst at " << start << " is heard dry";

        EXPECT_LT (largestDifference (heard, burst + delay, burst, burstSamples, delaySend), 0.01f * level) << "the echo of the burst at " << start;
        EXPECT_LT (rmsOf (heard, burst + delay + burstSamples, 48000), 1.0e-6f) << "nothing after the echo of the burst at " << start;
    }
}

// Track 1 plays a burst every 3 s into the reverb send. The reverb's return is all that is heard
// after the burst: it rings on for longer the larger the room, scales with REVERB, and is gone at
// REVERB 0.
TEST (MasterChain, ReverbSendRingsOnAfterTheTrackAndLongerInLargerRooms)
{
    struct Heard
    {
        float early, late; // RMS over 0.2..0.5 s and over 1.0..1.3 s after the burst
    };

    const auto tail = [] (int type, float reverb)
    {
        MasterFixture f;
        f.processor->setReverbType (type);
        f.loopOnTrackOne (burstLoop (3 * 48000, 2400, 0.1f));
        f.set ("SEND_1", 1.0f);
        f.set ("REVERB", reverb);
        f.listen (f.blocksFor (3.0));

        // The burst's first loud sample: the reverb's early reflections can be louder than the
        // burst itself, but come later.
        const auto heard = f.listen (f.blocksFor (3.0));
        const auto onset = (size_t) std::distance (heard.begin(), std::find_if (heard.begin(), heard.end(), [] (float x) { return std::abs (x) > 0.02f; }));
        const auto end = onset + 2400;
        return Heard { rmsOf (heard, end + 9600, 14400), rmsOf (heard, end + 48000, 14400) };
    };

    const auto room = tail (0, 1.0f), hall = tail (1, 1.0f), cathedral = tail (2, 1.0f);

    for (const auto& [name, heard] : { std::pair { "ROOM", room }, std::pair { "HALL", hall }, std::pair { "CATH", cathedral } })
    {
        EXPECT_GT (heard.early, 1.0e-3f) << name << " rings on after the burst";
        EXPECT_LT (heard.late, heard.early) << name << " dies away";
    }

    EXPECT_LT (room.late / room.early, hall.late / hall.early) << "a hall rings longer than a room";
    EXPECT_LT (hall.late / hall.early, cathedral.late / cathedral.early) << "a cathedral rings longer than a hall";

    const auto halfHall = tail (1, 0.5f);
    EXPECT_NEAR (halfHall.early / hall.early, 0.5f, 0.02f) << "REVERB scales the return";

    EXPECT_LT (tail (1, 0.0f).early, 1.0e-5f) << "no return at REVERB 0";
}

// The reverb rests through a second in which nothing is sent; a track that then starts to play
// into the send wakes it, and its return rings on after the burst. Without the send there is none.
TEST (MasterChain, AReverbAtRestWakesForATrackThatStartsToSend)
{
    const auto ringAfterBurst = [] (float send)
    {
        MasterFixture f;
        f.set ("REVERB", 1.0f);
        f.set ("SEND_1", send);
        f.listen (f.blocksFor (1.0));

        f.loopOnTrackOne (burstLoop (3 * 48000, 2400, 0.1f));
        const auto heard = f.listen (f.blocksFor (1.0));
        const auto onset = (size_t) std::distance (heard.begin(), std::find_if (heard.begin(), heard.end(), [] (float x) { return std::abs (x) > 0.02f; }));
        return rmsOf (heard, onset + 2400 + 9600, 14400);
    };

    EXPECT_GT (ringAfterBurst (1.0f), 1.0e-3f) << "the send woke the reverb";
    EXPECT_LT (ringAfterBurst (0.0f), 1.0e-5f) << "nothing sent, nothing returned";
}

// A 500 Hz tone into the reverb send: "SHIM" feeds its return an octave up back into the reverb,
// so the output carries 1 kHz, which no other room makes of the tone (the chain's saturation is
// symmetric and adds odd harmonics only).
TEST (MasterChain, ShimmerAddsTheOctaveAboveTheSend)
{
    const auto spectrum = [] (int type)
    {
        MasterFixture f;
        f.processor->setReverbType (type);
        f.loopOnTrackOne (toneLoop (48000, 500.0, 0.1f));
        f.set ("SEND_1", 1.0f);
        f.set ("REVERB", 1.0f);
        f.listen (f.blocksFor (3.0));

        const auto heard = f.listen (f.blocksFor (1.0));
        return std::pair { amplitudeAt (heard, 0, 48000, 500.0), amplitudeAt (heard, 0, 48000, 1000.0) };
    };

    const auto [hallTone, hallOctave] = spectrum (1);
    const auto [shimmerTone, shimmerOctave] = spectrum (3);

    ASSERT_GT (hallTone, 0.05f);
    ASSERT_GT (shimmerTone, 0.05f);
    EXPECT_LT (hallOctave, 2.0e-3f * hallTone) << "HALL";
    EXPECT_GT (shimmerOctave, 0.02f * shimmerTone) << "SHIM";
}

// Leaving "SHIM" clears what the shimmer holds: choosing it again after the reverb has died away
// brings nothing of the old shimmer back.
TEST (MasterChain, LeavingShimmerClearsItsLines)
{
    MasterFixture f;
    f.processor->setReverbType (3);
    f.loopOnTrackOne (toneLoop (48000, 500.0, 0.1f));
    f.set ("SEND_1", 1.0f);
    f.set ("REVERB", 1.0f);

    const auto shimmering = f.listen (f.blocksFor (3.0));
    ASSERT_GT (amplitudeAt (shimmering, shimmering.size() - 48000, 48000, 1000.0), 1.0e-3f) << "the shimmer sounds";

    // The track falls silent, sends included, and the short room dies away.
    f.set ("MUTE_1", 1.0f);
    f.processor->setReverbType (0);
    const auto dying = f.listen (f.blocksFor (4.0));
    ASSERT_LT (rmsOf (dying, dying.size() - 24000, 24000), 1.0e-5f) << "silent before the shimmer comes back";

    f.processor->setReverbType (3);
    const auto back = f.listen (f.blocksFor (1.0));
    EXPECT_LT (rmsOf (back, 0, back.size()), 1.0e-5f);
}
