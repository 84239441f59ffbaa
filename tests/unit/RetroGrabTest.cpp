#include "engine/RetroHistory.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/PageFaultCounter.h"
#include "tests/unit/ProcessorWithPlayHead.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
// The host feeds a counter: sample n of the session is n / 2^20 on the left and its negative on
// the right, exact in a float, so that a grab one sample early or late, or with its channels
// swapped, shows in every sample.
float counterSample (juce::int64 n, int channel)
{
    if (n < 0)
        return 0.0f;

    const auto value = (float) n / 1048576.0f;
    return channel == 0 ? value : -value;
}

// A processor with a play head at the given tempo and bar, fed the counter block by block.
struct GrabSession
{
    // firstRate: a rate the host prepared at before it changed to sampleRate (0: none).
    GrabSession (double sampleRate, double bpm = 120.0, int beatsPerBar = 4, int blockSize = 512, double firstRate = 0.0)
        : rate (sampleRate), block (blockSize)
    {
        processor = std::make_unique<TovalinderAudioProcessor>();
        processor->enableAllBuses();
        playHead.info.setBpm (bpm);
        playHead.setBeatsPerBar (beatsPerBar);
        processor->setPlayHead (&playHead);

        if (firstRate > 0.0)
            processor->prepareToPlay (firstRate, block);

        processor->prepareToPlay (rate, block);
        buffer.setSize (std::max (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels()), block);
        set ("REC_FADE", 0.0f);
    }

    void set (const juce::String& id, float value)
    {
        auto* parameter = processor->apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    void feed (int numBlocks)
    {
        for (int b = 0; b < numBlocks; ++b)
        {
            buffer.clear();

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (channel, i, input (clock + i, channel));

            processor->processBlock (buffer, midi);
            listenToTrackOne();
            clock += block;
            playHead.advance (block, rate);
        }
    }

    // Notes the first sample of the session at which "Track 1 Out" sounds.
    void listenToTrackOne()
    {
        const auto bus = processor->getBusBuffer (buffer, false, 1);

        for (int i = 0; i < block && firstHeard < 0; ++i)
            if (std::abs (bus.getSample (0, i)) > 1.0e-4f)
                firstHeard = clock + i;
    }

    // Asks for a grab and runs the block that takes it; returns the session's clock after that
    // block, where the grabbed history ends.
    juce::int64 grab (float bars)
    {
        processor->requestRetroGrab (bars);
        feed (1);
        return clock;
    }

    // A grab is asked for and not taken yet, or a track still copies one.
    bool grabsRun() const
    {
        if (processor->retroGrabBars.load() > 0.0f)
            return true;

        for (const auto& track : processor->tracks)
            if (track.isTakingHistory())
                return true;

        return false;
    }

    // Blocks until every grab asked for is taken and copied; false if one never ends.
    bool finishGrabs()
    {
        for (int b = 0; b < 10000; ++b)
        {
            if (! grabsRun())
                return true;
            feed (1);
        }
        return false;
    }

    LoopTrack& track (int index) { return processor->tracks[(size_t) index]; }

    std::vector<float> loopOf (int index, int channel)
    {
        const auto& audio = track (index).getActiveBuffer()->buffer;
        const auto* data = audio.getReadPointer (channel);
        return { data, data + track (index).getLoopLength() };
    }

    TemporaryHome home;
    ManualPlayHead playHead;
    std::unique_ptr<TovalinderAudioProcessor> processor;
    double rate;
    int block;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    juce::int64 clock = 0;
    std::function<float (juce::int64, int)> input = counterSample;
    juce::int64 firstHeard = -1;
};

// The loop a grab in one block makes, as the processor's documentation of it reads: the last
// count samples of the input, the first and last fade samples faded.
std::vector<float> grabbedInOneBlock (juce::int64 historyEnd, int count, int fade, int channel)
{
    std::vector<float> loop ((size_t) count);

    for (int j = 0; j < count; ++j)
        loop[(size_t) j] = counterSample (historyEnd - count + j, channel);

    for (int j = 0; j < fade; ++j)
    {
        loop[(size_t) j] *= (float) j / (float) fade;
        loop[(size_t) (count - 1 - j)] *= (float) j / (float) fade;
    }

    return loop;
}

// A layer added in one block: the last count samples of the input, faded, added so that they end
// just before the play position, wrapping around the loop as often as they are longer.
std::vector<float> layeredInOneBlock (std::vector<float> loop, int playPosition, juce::int64 historyEnd, int count, int fade, int channel)
{
    const auto length = (juce::int64) loop.size();
    auto destination = (((juce::int64) playPosition - count) % length + length) % length;

    for (int j = 0; j < count; ++j)
    {
        auto gain = 1.0f;
        if (fade >= 1 && j < fade)
            gain = (float) j / (float) fade;
        else if (fade >= 1 && j >= count - fade)
            gain = (float) (count - 1 - j) / (float) fade;

        loop[(size_t) destination] += gain * counterSample (historyEnd - count + j, channel);
        destination = (destination + 1) % length;
    }

    return loop;
}

// The first index at which two loops differ, or -1.
int firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return 0;

    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return (int) i;

    return -1;
}

juce::AudioBuffer<float> rampLoop (int length)
{
    juce::AudioBuffer<float> loop (2, length);

    for (int i = 0; i < length; ++i)
    {
        loop.setSample (0, i, 0.25f + (float) i / 4194304.0f);
        loop.setSample (1, i, -0.125f - (float) i / 8388608.0f);
    }

    return loop;
}
} // namespace

// A bar is four beats at the host's tempo, whatever its time signature: one bar at 120 bpm is
// 88,200 samples at 44.1 kHz. The loop holds exactly the input of those bars, up to the last
// sample of the block in which the grab was asked for; before the input began, silence.
TEST (RetroGrab, TheLoopIsTheLastBarsOfTheInput)
{
    struct Case
    {
        double rate, bpm;
        int beatsPerBar;
        float bars;
        int fedBlocks;
        int expectedLength;
    };

    const Case cases[] = {
        { 44100.0, 120.0, 4, 1.0f, 200, 88200 },
        { 44100.0, 120.0, 4, 4.0f, 700, 352800 },
        { 44100.0, 120.0, 4, 2.0f, 400, 176400 },
        { 44100.0, 120.0, 4, 0.5f, 100, 44100 },
        { 44100.0, 120.0, 4, 0.25f, 100, 22050 },
        { 48000.0, 120.0, 4, 1.0f, 200, 96000 },
        { 44100.0, 90.0, 3, 1.0f, 250, 117600 },
        { 48000.0, 137.0, 3, 2.0f, 400, 168175 },
        { 44100.0, 120.0, 4, 1.0f, 20, 88200 }, // the history holds 10,240 samples so far
    };

    for (const auto& c : cases)
    {
        GrabSession session (c.rate, c.bpm, c.beatsPerBar);
        session.feed (c.fedBlocks);
        const auto end = session.grab (c.bars);
        ASSERT_TRUE (session.finishGrabs());

        const auto name = juce::String (c.bars) + " bars at " + juce::String (c.bpm) + " bpm, " + juce::String (c.rate) + " Hz";
        ASSERT_EQ (session.track (0).getLoopLength(), c.expectedLength) << name;
        EXPECT_EQ (session.track (0).getState(), LoopTrack::playing) << name;

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ (firstDifference (session.loopOf (0, channel), grabbedInOneBlock (end, c.expectedLength, 0, channel)), -1)
                << name << ", channel " << channel;
    }
}

// Four bars at 31 bpm last longer than the 30 s (and 100 samples) the history holds: the grab reads
// the history more than once over, so that its oldest part repeats the newest, as a copy in one
// block would, although the input goes on over the blocks the copy takes.
TEST (RetroGrab, AGrabLongerThanTheHistoryRepeatsIt)
{
    constexpr int ringSize = 100 + 30 * 44100;
    GrabSession session (44100.0, 31.0);
    session.feed (ringSize / 512 + 100);
    const auto end = session.grab (4.0f);
    ASSERT_TRUE (session.finishGrabs());

    const auto count = (int) (240.0 / 31.0 * 44100.0 * 4.0);
    ASSERT_GT (count, ringSize);
    ASSERT_EQ (session.track (0).getLoopLength(), count);

    for (int channel = 0; channel < 2; ++channel)
    {
        std::vector<float> expected ((size_t) count);

        for (int j = 0; j < count; ++j)
        {
            auto n = end - count + j;
            while (n < end - ringSize)
                n += ringSize;
            expected[(size_t) j] = counterSample (n, channel);
        }

        EXPECT_EQ (firstDifference (session.loopOf (0, channel), expected), -1) << channel;
    }
}

// With a record fade the loop's edges fade as a grab copied in one block fades them, and the
// track plays the loop, not before it is whole.
TEST (RetroGrab, EdgesFadeAndTheLoopIsSilentUntilItIsWhole)
{
    GrabSession session (44100.0);
    session.set ("REC_FADE", 0.005f); // 220 samples
    session.feed (800);
    const auto end = session.grab (4.0f);

    EXPECT_TRUE (session.track (0).isTakingHistory()) << "four bars take more than one block";
    EXPECT_EQ (session.track (0).getLoopLength(), 0) << "the track plays no loop until the copy is done";

    ASSERT_TRUE (session.finishGrabs());

    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ (firstDifference (session.loopOf (0, channel), grabbedInOneBlock (end, 352800, 220, channel)), -1) << channel;
}

// A grab into a track that plays no loop (empty, or recording its first take) is silent while it is
// copied, and then plays as if it had started in the grab's block: the first sample of its window,
// the only one that is not silent, is heard one window after that block began, and the head stands
// where that start has brought it when the copy is done, forwards and backwards, with and without
// a window.
TEST (RetroGrab, AGrabbedLoopPlaysAsIfItStartedInTheGrabsBlock)
{
    struct Case
    {
        double rate;
        float bars;
        float loopStart;
        bool reversed;
        bool recording = false;
    };

    const Case cases[] = {
        { 48000.0, 4.0f, 0.0f, false },  { 48000.0, 4.0f, 0.0f, true },  { 48000.0, 4.0f, 0.25f, false },
        { 48000.0, 4.0f, 0.25f, true },  { 96000.0, 4.0f, 0.0f, false }, { 96000.0, 4.0f, 0.25f, true },
        { 48000.0, 12.0f, 0.25f, false }, { 96000.0, 12.0f, 0.0f, true },  { 48000.0, 4.0f, 0.25f, false, true },
    };

    for (const auto& c : cases)
    {
        const auto name = juce::String (c.bars) + " bars at " + juce::String (c.rate) + " Hz from " + juce::String (c.loopStart)
                        + (c.reversed ? ", reversed" : "") + (c.recording ? ", recording" : "");
        GrabSession session (c.rate);
        session.set ("LOOP_START_1", c.loopStart);
        session.set ("REV_1", c.reversed ? 1.0f : 0.0f);

        const auto count = (juce::int64) (2.0 * c.rate * c.bars); // a bar lasts 2 s at 120 bpm
        const auto windowStart = (juce::int64) ((double) count * c.loopStart);
        const auto windowLength = count - windowStart;
        const auto grabBlocks = (int) (count / session.block) + 4;
        const auto grabStart = (juce::int64) grabBlocks * session.block;
        const auto marker = grabStart + session.block - count + windowStart;
        session.input = [marker] (juce::int64 n, int) { return n == marker ? 0.5f : 0.0f; };

        session.set ("TRIG_1", c.recording ? 1.0f : 0.0f);
        session.feed (grabBlocks);
        ASSERT_EQ (session.track (0).getState(), c.recording ? LoopTrack::recording : LoopTrack::empty) << name;
        session.grab (c.bars);
        ASSERT_TRUE (session.track (0).isTakingHistory()) << name << ": the copy takes more than one block";
        ASSERT_TRUE (session.finishGrabs()) << name;

        const auto elapsed = (session.clock - grabStart) % windowLength;
        const auto expectedHead = windowStart + (c.reversed ? (windowLength - elapsed) % windowLength : elapsed);
        EXPECT_EQ (session.track (0).getPlayPosition(), (double) expectedHead) << name;

        while (session.firstHeard < 0 && session.clock < grabStart + windowLength + 4 * session.block)
            session.feed (1);

        EXPECT_EQ (session.firstHeard, grabStart + windowLength) << name;
    }
}

// The grab goes to the selected track (track 1 when the selection is out of range), which becomes
// visible when it was beyond the tracks in use, and fades it with this block's record fade.
TEST (RetroGrab, TheSelectedTrackTakesItAndIsShown)
{
    struct Case
    {
        int selected;
        int target;
        int activeAfter;
    };

    for (const auto& c : { Case { 2, 2, 4 }, Case { 5, 5, 6 }, Case { 7, 7, 8 }, Case { 9, 0, 4 } })
    {
        GrabSession session (44100.0);
        session.set ("REC_FADE", 0.005f); // 220 samples
        session.processor->selectedTrack = c.selected;
        session.feed (50);
        const auto end = session.grab (0.25f);
        ASSERT_TRUE (session.finishGrabs());

        for (int index = 0; index < kNumTracks; ++index)
            EXPECT_EQ (session.track (index).getLoopLength(), index == c.target ? 22050 : 0) << "selected " << c.selected << ", track " << index;

        EXPECT_EQ (firstDifference (session.loopOf (c.target, 0), grabbedInOneBlock (end, 22050, 220, 0)), -1) << "selected " << c.selected;

        EXPECT_EQ (session.processor->activeTrackCount.load(), c.activeAfter) << "selected " << c.selected;
    }
}

// On a playing track the grab is layered into the loop, ending at the play position, exactly as
// one block would add it: into a longer loop, one as long, a shorter one it wraps around three
// times, a loop of one sample, and a reversed one; one undo takes the layer out again.
TEST (RetroGrab, APlayingLoopTakesTheGrabAsALayerThatUndoRemoves)
{
    struct Case
    {
        int loopLength;
        bool reversed;
        float recordFade;
        int fade;
    };

    const Case cases[] = {
        { 120000, false, 0.005f, 220 }, { 88200, false, 0.0f, 0 }, { 30000, false, 0.005f, 220 },
        { 1, false, 0.005f, 220 },      { 100000, true, 0.005f, 220 }, { 30000, true, 0.0f, 0 },
    };

    for (const auto& c : cases)
    {
        GrabSession session (44100.0);
        const auto name = "a loop of " + juce::String (c.loopLength) + (c.reversed ? " played backwards" : "");
        session.set ("REC_FADE", c.recordFade);
        session.set ("REV_1", c.reversed ? 1.0f : 0.0f);
        session.track (0).installBuffer (rampLoop (c.loopLength));
        session.feed (300);

        const auto before = std::vector<std::vector<float>> { session.loopOf (0, 0), session.loopOf (0, 1) };
        const auto position = (int) session.track (0).getPlayPosition();
        const auto end = session.grab (1.0f);
        ASSERT_TRUE (session.finishGrabs()) << name;

        EXPECT_EQ (session.track (0).getLoopLength(), c.loopLength) << name;
        EXPECT_EQ (session.track (0).getState(), LoopTrack::playing) << name;

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ (firstDifference (session.loopOf (0, channel),
                                        layeredInOneBlock (before[(size_t) channel], position, end, 88200, c.fade, channel)),
                       -1)
                << name << ", channel " << channel;

        session.track (0).undoRequested = true;
        session.feed (2);

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ (firstDifference (session.loopOf (0, channel), before[(size_t) channel]), -1) << name << " after undo, channel " << channel;
    }
}

// A track can play without a loop (here an empty file loaded into it). A grab into it makes the
// loop as on an empty track, and never spins on the empty loop.
TEST (RetroGrab, APlayingTrackWithoutALoopGetsTheGrabAsItsLoop)
{
    GrabSession session (44100.0);
    session.track (0).installBuffer (juce::AudioBuffer<float> (2, 0));
    session.feed (300);
    ASSERT_EQ (session.track (0).getState(), LoopTrack::playing);
    ASSERT_EQ (session.track (0).getLoopLength(), 0);

    const auto end = session.grab (1.0f);
    ASSERT_TRUE (session.finishGrabs());

    ASSERT_EQ (session.track (0).getLoopLength(), 88200);
    EXPECT_EQ (firstDifference (session.loopOf (0, 0), grabbedInOneBlock (end, 88200, 0, 0)), -1);
}

// A grab asked for while the one before is still copying waits for it and for the history to be
// whole again, then takes the bars before its own block.
TEST (RetroGrab, AGrabRightAfterAnotherTakesItsOwnBars)
{
    GrabSession session (44100.0);
    session.feed (800);
    session.grab (4.0f);
    ASSERT_TRUE (session.track (0).isTakingHistory());

    session.processor->selectedTrack = 1;
    session.processor->requestRetroGrab (2.0f);
    juce::int64 end = -1;

    for (int b = 0; b < 1000 && end < 0; ++b)
    {
        session.feed (1);
        if (session.track (1).getState() == LoopTrack::playing)
            end = session.clock;
    }

    ASSERT_GE (end, 0) << "the second grab was taken";
    ASSERT_TRUE (session.finishGrabs());
    ASSERT_EQ (session.track (1).getLoopLength(), 176400);

    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ (firstDifference (session.loopOf (1, channel), grabbedInOneBlock (end, 176400, 0, channel)), -1) << channel;
}

// The blocks that take a grab and copy it, into an empty track and into a playing one, allocate
// nothing and touch no memory that was not committed when the plug-in was prepared, also after
// the host changed its rate.
TEST (RetroGrab, GrabBlocksNeitherAllocateNorFault)
{
    struct Case
    {
        double firstRate; // the host's rate before it changed, or 0
        double rate;
        int block;
    };

    for (const auto& c : { Case { 0.0, 48000.0, 512 }, Case { 0.0, 48000.0, 64 }, Case { 44100.0, 96000.0, 256 } })
    {
        const auto blockSize = c.block;
        const auto bar = (int) (2.0 * c.rate);
        GrabSession session (c.rate, 120.0, 4, blockSize, c.firstRate);
        session.set ("REC_FADE", 0.01f);
        session.track (1).installBuffer (rampLoop (200000));
        session.processor->activeTrackCount = 2;
        session.feed ((int) c.rate * 3 / blockSize);

        const auto grabInto = [&] (int index, float bars)
        {
            session.processor->selectedTrack = index;
            session.grab (bars);
            return session.finishGrabs();
        };

        // Every kind of block once, then the same grabs counted; a later attempt grabs longer.
        ASSERT_TRUE (grabInto (0, 1.0f));
        ASSERT_TRUE (grabInto (1, 1.0f));
        session.track (0).clearRequested = true;
        session.feed (4);

        std::size_t heapCalls = 0;
        auto bars = 0.0f;
        const auto faults = fewestPageFaults (3, [&] (int attempt)
        {
            bars = 2.0f + (float) attempt;
            session.track (0).clearRequested = true;
            session.feed (2);
            long attemptFaults = 0;

            for (int index = 0; index < 2; ++index)
            {
                session.processor->selectedTrack = index;
                session.processor->requestRetroGrab (bars);

                for (int b = 0; b < 4000 && session.grabsRun(); ++b)
                {
                    ScopedPageFaultCount count;
                    heapCalls += heapCallsDuring ([&] { session.feed (1); });
                    attemptFaults += count.faults();
                }
            }

            return attemptFaults;
        });

        EXPECT_EQ (faults, 0) << c.rate << " Hz, blocks of " << blockSize;
        EXPECT_EQ (heapCalls, 0u) << c.rate << " Hz, blocks of " << blockSize;
        EXPECT_EQ (session.track (0).getLoopLength(), (int) bars * bar) << c.rate << " Hz, blocks of " << blockSize;
    }
}

// After a freeze the live ring goes on with the new input and takes the history back, newest
// first, until it holds what one ring that was never frozen would hold.
TEST (RetroHistory, TheLiveRingIsWholeAgainAfterAFreeze)
{
    constexpr int size = 100000;
    RetroHistory history, unfrozen;
    history.prepare (size);
    unfrozen.prepare (size);

    juce::AudioBuffer<float> block (2, 64);
    juce::int64 clock = 0;

    const auto write = [&] (int numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
            for (int channel = 0; channel < 2; ++channel)
                block.setSample (channel, i, counterSample (clock + i, channel));

        history.write (block, numSamples);
        unfrozen.write (block, numSamples);
        clock += numSamples;
    };

    const auto liveRing = [] (RetroHistory& h)
    {
        // Freezing shows the ring that was live.
        h.freeze();
        return std::vector<float> (h.frozen().getReadPointer (0), h.frozen().getReadPointer (0) + h.size());
    };

    for (int b = 0; b < 2000; ++b)
        write (b % 2 == 0 ? 64 : 37);

    ASSERT_TRUE (history.canFreeze());
    history.freeze();
    EXPECT_FALSE (history.canFreeze()) << "nothing of the history is back yet";

    auto blocks = 0;
    for (; ! history.canFreeze() && blocks < 100; ++blocks)
        write (64);

    EXPECT_GT (blocks, 1) << "the history comes back over several blocks";
    EXPECT_LE (blocks, size / (64 * RetroHistory::kRestoreSpeed) + 1);

    for (int i = 0; i < 5; ++i)
        write (50);

    EXPECT_EQ (firstDifference (liveRing (history), liveRing (unfrozen)), -1);
}

// The level history takes one point of 512 samples of the recorded input's left channel, its mean
// magnitude doubled, across blocks of any size.
TEST (InputLevelHistory, OnePointPer512SamplesAcrossBlocks)
{
    GrabSession session (44100.0, 120.0, 4, 300);
    session.feed (10); // 3,000 samples: five points, and 440 samples towards the sixth

    const auto& levels = session.processor->getInputLevelHistory();
    EXPECT_EQ (levels.getNextPoint(), 5);

    for (int point = 0; point < 5; ++point)
    {
        auto sum = 0.0;
        for (int i = 0; i < 512; ++i)
            sum += std::abs (counterSample (point * 512 + i, 0));

        EXPECT_NEAR (levels.getPoint (point), sum / 512.0 * 2.0, 1.0e-6) << point;
    }

    EXPECT_EQ (levels.getPoint (5), 0.0f);
    EXPECT_NEAR (session.processor->getInputHistorySeconds(), 19.99, 0.01);
}
