#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a render sounded like, window by window: for each channel and each window of
// kWindowSamples, the RMS, the peak, the RMS of the change from sample to sample (the level of
// the highs, where a filter's change shows that the plain RMS hides under the bass) and a hash
// of the exact sample values. Two renders of the
// same scenario are compared level by level within a tolerance, and sample by sample (through the
// hashes) on the channels whose path is exact.
class RenderFingerprint
{
public:
    static constexpr int kWindowSamples = 4096;

    struct Window
    {
        double rms = 0.0;
        double peak = 0.0;
        double changeRms = 0.0;
        std::uint64_t hash = 0;
    };

    // Levels agree when they differ by at most kRelativeTolerance of the larger one plus
    // kAbsoluteTolerance: 0.001 dB, and -120 dBFS near silence. Rounding changes of a
    // rearranged but equivalent computation stay far below; a 1 % change of a constant of a
    // filter, distortion, delay, reverb, flutter, texture, grain or the morph goes above.
    static constexpr double kRelativeTolerance = 1.0e-4;
    static constexpr double kAbsoluteTolerance = 1.0e-6;

    explicit RenderFingerprint (int numChannels = 0);

    // Appends the first numSamples of the buffer's first numChannels channels.
    void add (const juce::AudioBuffer<float>& buffer, int numSamples);

    int numChannels() const noexcept { return (int) windows.size(); }
    int numWindows() const noexcept { return windows.empty() ? 0 : (int) windows.front().size(); }
    const Window& window (int channel, int index) const { return windows[(size_t) channel][(size_t) index]; }

    // The text form kept in the fingerprint files; header lines start with '#'.
    std::string toText (const std::string& header) const;
    static std::optional<RenderFingerprint> fromText (const std::string& text);

    // One line for every window that differs from `expected` (the channel count and the window
    // count first), at most maxReported of them followed by a count of the rest. Levels are
    // compared within the tolerance on every channel, hashes on the channels in exactChannels.
    // channelName names a channel in the messages.
    std::vector<std::string> differencesFrom (const RenderFingerprint& expected, const std::vector<int>& exactChannels,
                                              double secondsPerWindow, std::string (*channelName) (int),
                                              size_t maxReported = 12) const;

private:
    struct Accumulator
    {
        double sumOfSquares = 0.0;
        double peak = 0.0;
        double sumOfSquaredChanges = 0.0;
        std::uint64_t hash = 0;
        int samples = 0;
    };

    void closeWindow (int channel);

    std::vector<std::vector<Window>> windows;   // [channel][window]
    std::vector<Accumulator> open;               // the window being filled, per channel
    std::vector<float> lastSample;               // per channel, across windows
};
