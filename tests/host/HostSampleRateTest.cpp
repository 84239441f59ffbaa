#include "tests/host/PluginHost.h"
#include "tests/support/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
constexpr double kTwoPi = 6.283185307179586;
constexpr double kToneHz = 1000.0;
constexpr float kToneLevel = 0.4f;
constexpr float kCentreGain = 0.70710678f; // a track at its default pan, on each side

// Blocks of 10 ms, so that a take of 100 blocks is exactly one second at any rate.
int blockFor (double rate) { return (int) (rate / 100.0); }


// Where the tone comes back after a stretch of silence: once per pass of the loop.
std::vector<size_t> toneOnsets (const std::vector<float>& signal)
{
    constexpr size_t kSilence = 4000;
    constexpr float kQuiet = 0.01f;
    std::vector<size_t> onsets;
    size_t quietFor = 0;

    for (size_t i = 0; i < signal.size(); ++i)
    {
        const auto quiet = std::abs (signal[i]) < kQuiet;

        if (! quiet && quietFor >= kSilence)
            onsets.push_back (i);

        quietFor = quiet ? quietFor + 1 : 0;
    }

    return onsets;
}

// Runs `seconds` of input through the host in 10 ms blocks and returns the left side of
// "Track 1 Out".
std::vector<float> runTrack1 (PluginHost& host, double rate, double seconds, const std::function<float (int)>& input)
{
    const auto block = blockFor (rate);
    const auto channel = host.plugin().getChannelIndexInProcessBlockBuffer (false, 1, 0);
    auto buffer = host.makeBuffer (block);
    std::vector<float> out;

    for (int done = 0; done < (int) (seconds * rate); done += block)
    {
        buffer.clear();

        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < block; ++i)
                buffer.setSample (side, i, input (done + i));

        host.process (buffer);
        out.insert (out.end(), buffer.getReadPointer (channel), buffer.getReadPointer (channel) + block);
    }

    return out;
}
} // namespace

// A one-second take recorded at 44.1 kHz (half a second of a 1 kHz tone, half a second of
// silence), the host then moving to 48 kHz and back: at every rate the loop comes round once a
// second and the tone stays at 1 kHz.
TEST (HostSampleRate, ALoopKeepsItsPitchAndLengthWhenTheHostChangesRate)
{
    constexpr double kFirstRate = 44100.0;
    juce::String error;
    auto host = PluginHost::load (PluginHost::builtBundle(), kFirstRate, 512, error);
    ASSERT_NE (host, nullptr) << error;
    host->plugin().enableAllBuses();
    host->prepare (kFirstRate, 512);

    const auto take = [] (int n)
    {
        return n < (int) (kFirstRate / 2) ? kToneLevel * (float) std::sin (kTwoPi * kToneHz * n / kFirstRate) : 0.0f;
    };

    host->setParameter ("TRIG_1", 1.0f);
    runTrack1 (*host, kFirstRate, 1.0, take);
    host->setParameter ("TRIG_1", 0.0f);
    runTrack1 (*host, kFirstRate, 0.01, [] (int) { return 0.0f; }); // closes the loop

    for (const auto rate : { kFirstRate, 48000.0, kFirstRate })
    {
        host->prepare (rate, 512);
        const auto played = runTrack1 (*host, rate, 3.5, [] (int) { return 0.0f; });
        const auto onsets = toneOnsets (played);
        ASSERT_GE (onsets.size(), 2u) << rate << " Hz";

        for (size_t k = 1; k < onsets.size(); ++k)
            EXPECT_NEAR ((double) (onsets[k] - onsets[k - 1]), rate, 2.0) << rate << " Hz: one pass a second";

        // 0.4 s of the tone, from 50 ms after it comes back: 400 periods at 1 kHz.
        const auto from = onsets[0] + (size_t) (0.05 * rate);
        const auto count = (size_t) (0.4 * rate);
        EXPECT_NEAR (amplitudeAt (played, from, count, kToneHz, rate), kCentreGain * kToneLevel, 0.01f) << rate << " Hz";
    }
}
