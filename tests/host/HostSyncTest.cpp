#include "tests/host/PluginHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace
{
constexpr int kBlockSize = 512;
constexpr int kTracks = 3;

float linearNormalised (float value, float minimum, float maximum) { return (value - minimum) / (maximum - minimum); }

// The bundle at a rate, its host playing from beat 0 at a tempo, with SYNC on in the given mode,
// the dry input off and no fades at the loops' edges; the blocks it runs are kept, track by track,
// from the first track's output bus on.
struct SyncedSession
{
    SyncedSession (double rate, double bpm, int syncMode) : sampleRate (rate)
    {
        juce::String error;
        host = PluginHost::load (PluginHost::builtBundle(), rate, kBlockSize, error);

        if (host == nullptr)
        {
            ADD_FAILURE() << error;
            return;
        }

        host->plugin().enableAllBuses();
        host->prepare (rate, kBlockSize);
        host->playHead.setTempo (bpm);
        host->playHead.setPlaying (true);
        host->setParameter ("SYNC", 1.0f);
        host->setParameter ("SYNC_MODE", linearNormalised ((float) syncMode, 1.0f, 7.0f));
        host->setParameter ("DRY_VOL", 0.0f);
        host->setParameter ("REC_FADE", 0.0f);
        block = host->makeBuffer (kBlockSize);
    }

    void press (int track)
    {
        const auto id = "TRIG_" + juce::String (track);
        host->setParameter (id, host->parameter (id)->getValue() > 0.5f ? 0.0f : 1.0f);
    }

    // Runs the host on to sample `end` in blocks of up to kBlockSize, feeding input(n).
    void runTo (juce::int64 end, const std::function<float (juce::int64)>& input)
    {
        while (clock < end)
        {
            const auto n = (int) std::min<juce::int64> (kBlockSize, end - clock);
            juce::AudioBuffer<float> part (block.getArrayOfWritePointers(), block.getNumChannels(), 0, n);
            part.clear();

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < n; ++i)
                    part.setSample (channel, i, input (clock + i));

            host->process (part);

            for (int track = 0; track < kTracks; ++track)
            {
                const auto channel = host->plugin().getChannelIndexInProcessBlockBuffer (false, track + 1, 0);
                const auto* data = part.getReadPointer (channel);
                played[(size_t) track].insert (played[(size_t) track].end(), data, data + n);
            }

            clock += n;
        }
    }

    double sampleRate;
    std::unique_ptr<PluginHost> host;
    juce::AudioBuffer<float> block;
    juce::int64 clock = 0;
    std::array<std::vector<float>, kTracks> played;
};

// Where the loudest sample of a signal lies within `range` samples of a position, to a fraction
// of a sample (the vertex of the parabola through it and its neighbours).
double peakNear (const std::vector<float>& signal, double position, int range)
{
    const auto centre = (juce::int64) std::llround (position);
    auto best = centre - range;

    for (auto i = centre - range; i <= centre + range; ++i)
        if (std::abs (signal[(size_t) i]) > std::abs (signal[(size_t) best]))
            best = i;

    const auto before = std::abs (signal[(size_t) best - 1]), at = std::abs (signal[(size_t) best]), after = std::abs (signal[(size_t) best + 1]);
    const auto curvature = before - 2.0f * at + after;
    return (double) best + (curvature != 0.0f ? 0.5 * (double) (before - after) / (double) curvature : 0.0);
}
} // namespace

// A click on every bar line of a host at 97.3 BPM, whose bar is not a whole number of samples, and
// three tracks that record it from the first bar line, with the presses that close them falling
// on bar lines: after one, two and four bars. Each loop is cut to whole samples, a fraction of a
// sample short of its bars; yet every pass puts its clicks on the host's bar lines, pass after
// pass, and the three tracks together.
TEST (HostSync, LoopsClosedToWholeBarsKeepTheirClicksOnTheHostsBarLines)
{
    constexpr double kBpm = 97.3;
    constexpr int kBars = 120;
    constexpr int kClosingBars[kTracks] = { 1, 2, 4 };

    for (const auto rate : { 44100.0, 48000.0 })
    {
        SyncedSession session (rate, kBpm, 7); // locked, and closed by the presses alone
        ASSERT_NE (session.host, nullptr);

        const auto bar = 240.0 / kBpm * rate;
        const auto barLine = [bar] (int k) { return (juce::int64) std::llround (k * bar); };
        const auto clicks = [&] (juce::int64 n) { return n == barLine ((int) std::llround ((double) n / bar)) ? 0.8f : 0.0f; };

        session.runTo (barLine (1), clicks);

        for (int track = 1; track <= kTracks; ++track)
            session.press (track);

        for (int track = 0; track < kTracks; ++track)
        {
            session.runTo (barLine (1 + kClosingBars[track]), clicks);
            session.press (track + 1);
        }

        // From here on only the loops play the clicks.
        session.runTo (barLine (kBars) + kBlockSize, [] (juce::int64) { return 0.0f; });

        auto worstFromBarLine = 0.0, worstApart = 0.0;

        for (int k = 8; k < kBars; ++k)
        {
            std::array<double, kTracks> heard {};

            for (int track = 0; track < kTracks; ++track)
            {
                heard[(size_t) track] = peakNear (session.played[(size_t) track], k * bar, 1000) - k * bar;
                worstFromBarLine = std::max (worstFromBarLine, std::abs (heard[(size_t) track]));
            }

            worstApart = std::max (worstApart, *std::max_element (heard.begin(), heard.end()) - *std::min_element (heard.begin(), heard.end()));
        }

        EXPECT_LT (worstFromBarLine, 2.0) << rate << " Hz: samples between a click and its bar line, at worst";
        EXPECT_LT (worstApart, 2.0) << rate << " Hz: samples between the tracks' clicks on one bar line, at worst";
    }
}

// A synced loop of a 220 Hz tone at 0.3: the host stops, and the track fades out within the block
// it stops in, going on from its last sample; no sample steps further from the one before than
// the tone itself does, but for the fall of the gain over the block.
TEST (HostSync, AHostStopFadesATrackOutWithoutAStep)
{
    constexpr double kRate = 44100.0;
    constexpr double kBpm = 120.0;
    const auto bar = (juce::int64) (240.0 / kBpm * kRate);
    const auto tone = [] (juce::int64 n) { return 0.3f * (float) std::sin (6.283185307179586 * 220.0 * (double) n / kRate); };

    for (const auto stopBlock : { 1201, 1202, 1203, 1204 })
    {
        SyncedSession session (kRate, kBpm, 4); // closes by itself after a bar
        ASSERT_NE (session.host, nullptr);

        session.press (1);
        session.runTo ((juce::int64) stopBlock * kBlockSize, tone);

        const auto& played = session.played[0];
        const auto stopAt = played.size();
        const auto stepAt = [&played] (size_t n) { return std::abs (played[n] - played[n - 1]); };
        auto ownStep = 0.0f, level = 0.0f;

        for (auto n = stopAt - 4 * bar / 3; n < stopAt; ++n)
        {
            ownStep = std::max (ownStep, stepAt (n));
            level = std::max (level, std::abs (played[n]));
        }

        session.host->playHead.setPlaying (false);
        session.runTo (session.clock + 2 * kBlockSize, tone);

        auto stopStep = 0.0f;
        for (auto n = stopAt - kBlockSize; n < stopAt + 2 * kBlockSize; ++n)
            stopStep = std::max (stopStep, stepAt (n));

        EXPECT_LE (stopStep, ownStep + level / kBlockSize) << "stop after block " << stopBlock;
        EXPECT_TRUE (std::all_of (played.begin() + (std::ptrdiff_t) (stopAt + kBlockSize), played.end(), [] (float x) { return x == 0.0f; }))
            << "stop after block " << stopBlock << ": silent from the block after the stop";
    }
}
