#include "processor/TovalinderAudioProcessor.h"
#include "tests/support/AllocationCounter.h"

#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace
{
// A prepared processor with its settings file in a temporary HOME, and a helper to run a tone
// through it.
struct MasterFixture
{
    explicit MasterFixture (double rate = 48000.0) : sampleRate (rate)
    {
        processor = std::make_unique<TovalinderAudioProcessor>();
        processor->enableAllBuses();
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

    double sampleRate;
    TemporaryHome home;
    std::unique_ptr<TovalinderAudioProcessor> processor;
    juce::AudioBuffer<float> buffer;
    juce::int64 done = 0;
};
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

// Track 1 keys the ducking with SC_FEED_1 (no external key). Its own output bus carries it
// untouched whatever the depth; the main output ducks what is ducked: nothing of track 1 routed
// Direct (it leaves through the unducked feed), but all of it routed through Bus A.
TEST (MasterChain, DuckingLeavesTheTrackOutputsAlone)
{
    struct Case
    {
        const char* routing;
        float morphAssign;
        bool mainDucks;
    };

    for (const auto& c : { Case { "Direct", 0.0f, false }, Case { "Bus A", 0.5f, true } })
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
