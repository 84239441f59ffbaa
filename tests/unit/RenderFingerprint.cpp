/*
 * Reduces rendered audio to per-channel, per-window summaries and compares two of them. add feeds
 * each sample into its channel's open accumulator, and closeWindow turns that accumulator into a
 * Window once kWindowSamples samples have arrived. Samples in a partly filled window never reach
 * windows. toText and fromText write and read the stored text form, and differencesFrom checks a
 * render against an expected fingerprint. lastSample carries over across calls and windows, so the
 * first change in a window is measured from the sample before it.
 */
#include "tests/unit/RenderFingerprint.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace
{
// The 64-bit FNV-1a offset basis and prime.
constexpr std::uint64_t kHashOffset = 14695981039346656037ull;
constexpr std::uint64_t kHashPrime = 1099511628211ull;

// FNV-1a over the sample's bits. Adding 0 turns -0 into +0, which sounds the same.
std::uint64_t hashSample (std::uint64_t hash, float sample)
{
    const auto value = sample + 0.0f;
    std::uint32_t bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));

    // The bytes are taken from the integer by shifting, lowest first, so the hash does not depend
    // on the machine's byte order.
    for (int byte = 0; byte < 4; ++byte)
    {
        hash ^= (bits >> (8 * byte)) & 0xffu;
        hash *= kHashPrime;
    }

    return hash;
}

bool levelsAgree (double expected, double actual)
{
    // For example, expected 1.0 and actual 1.0001 differ by 1e-4, which is within 1e-4 * 1.0001 +
    // 1e-6, so they agree; near silence, 0 and 5e-7 agree through the absolute term alone.
    return std::abs (expected - actual) <= RenderFingerprint::kRelativeTolerance * std::max (std::abs (expected), std::abs (actual))
                                               + RenderFingerprint::kAbsoluteTolerance;
}

std::string formatted (const char* format, ...) __attribute__ ((format (printf, 1, 2)));

std::string formatted (const char* format, ...)
{
    // vsnprintf cuts longer text to 255 characters and always terminates it.
    char text[256];
    va_list arguments;
    va_start (arguments, format);
    std::vsnprintf (text, sizeof (text), format, arguments);
    va_end (arguments);
    return text;
}
} // namespace

RenderFingerprint::RenderFingerprint (int numChannels)
    : windows ((size_t) numChannels), open ((size_t) numChannels), lastSample ((size_t) numChannels, 0.0f)
{
    // Each window's hash starts from the offset basis, so it covers only that window's samples;
    // closeWindow resets it the same way.
    for (auto& accumulator : open)
        accumulator.hash = kHashOffset;
}

void RenderFingerprint::add (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    // Only the buffer's first numChannels() channels are read; any further channels are ignored.
    jassert (buffer.getNumChannels() >= numChannels());

    for (int channel = 0; channel < numChannels(); ++channel)
    {
        const auto* data = buffer.getReadPointer (channel);
        auto& accumulator = open[(size_t) channel];

        for (int i = 0; i < numSamples; ++i)
        {
            accumulator.sumOfSquares += (double) data[i] * (double) data[i];
            accumulator.peak = std::max (accumulator.peak, (double) std::abs (data[i]));
            // The very first change is measured from the 0.0 that the constructor puts in
            // lastSample.
            const auto change = (double) data[i] - (double) lastSample[(size_t) channel];
            accumulator.sumOfSquaredChanges += change * change;
            lastSample[(size_t) channel] = data[i];
            accumulator.hash = hashSample (accumulator.hash, data[i]);

            // If add is given 5000 samples into an empty window, one window closes at sample 4096
            // and 904 samples stay open.
            if (++accumulator.samples == kWindowSamples)
                closeWindow (channel);
        }
    }
}

void RenderFingerprint::closeWindow (int channel)
{
    auto& accumulator = open[(size_t) channel];
    // Dividing by kWindowSamples is exact here because this runs only when the window is full.
    windows[(size_t) channel].push_back ({ std::sqrt (accumulator.sumOfSquares / kWindowSamples), accumulator.peak,
                                           std::sqrt (accumulator.sumOfSquaredChanges / kWindowSamples), accumulator.hash });
    accumulator = {};
    accumulator.hash = kHashOffset;
}

std::string RenderFingerprint::toText (const std::string& header) const
{
    std::ostringstream text;
    // The header is written verbatim, so its lines must start with '#' or be empty for fromText to
    // skip them.
    text << header << "# window channel rms peak change_rms hash\n";
    text << "channels " << numChannels() << "\nwindows " << numWindows() << "\n";

    for (int index = 0; index < numWindows(); ++index)
        for (int channel = 0; channel < numChannels(); ++channel)
        {
            const auto& w = window (channel, index);
            // Rows are window-major, and the hash is written as 16 zero-padded hex digits.
            text << formatted ("%d %d %.9e %.9e %.9e %016" PRIx64 "\n", index, channel, w.rms, w.peak, w.changeRms, w.hash);
        }

    return text.str();
}

std::optional<RenderFingerprint> RenderFingerprint::fromText (const std::string& text)
{
    std::istringstream lines (text);
    std::string line;
    int channels = -1, windowCount = -1;

    // The channels and windows lines may come in either order. Any other line that is not a
    // comment makes the whole text rejected.
    while ((channels < 0 || windowCount < 0) && std::getline (lines, line))
    {
        if (line.empty() || line[0] == '#')
            continue;

        if (std::sscanf (line.c_str(), "channels %d", &channels) != 1 && std::sscanf (line.c_str(), "windows %d", &windowCount) != 1)
            return std::nullopt;
    }

    // A fingerprint with zero windows is accepted, but one with zero channels is not.
    if (channels <= 0 || windowCount < 0)
        return std::nullopt;

    RenderFingerprint fingerprint (channels);

    for (auto& column : fingerprint.windows)
        column.resize ((size_t) windowCount);

    // Each row carries its own window index and channel, so rows may appear in any order.
    for (int row = 0; row < channels * windowCount; ++row)
    {
        if (! std::getline (lines, line))
            return std::nullopt;

        int index = 0, channel = 0;
        Window w;

        if (std::sscanf (line.c_str(), "%d %d %le %le %le %" SCNx64, &index, &channel, &w.rms, &w.peak, &w.changeRms, &w.hash) != 6
            || ! juce::isPositiveAndBelow (index, windowCount) || ! juce::isPositiveAndBelow (channel, channels))
            return std::nullopt;

        fingerprint.windows[(size_t) channel][(size_t) index] = w;
    }

    return fingerprint;
}

std::vector<std::string> RenderFingerprint::differencesFrom (const RenderFingerprint& expected, const std::vector<int>& exactChannels,
                                                             double secondsPerWindow, std::string (*channelName) (int),
                                                             size_t maxReported) const
{
    // When the shapes differ, this one message is returned and no windows are compared.
    if (numChannels() != expected.numChannels() || numWindows() != expected.numWindows())
        return { formatted ("rendered %d channels x %d windows, the fingerprint has %d x %d",
                            numChannels(), numWindows(), expected.numChannels(), expected.numWindows()) };

    std::vector<std::string> differences;
    size_t unreported = 0;

    // Messages past maxReported are only counted, and their count is appended as the last line.
    const auto report = [&] (std::string message)
    {
        if (differences.size() < maxReported)
            differences.push_back (std::move (message));
        else
            ++unreported;
    };

    for (int index = 0; index < numWindows(); ++index)
    {
        for (int channel = 0; channel < numChannels(); ++channel)
        {
            const auto& want = expected.window (channel, index);
            const auto& got = window (channel, index);
            // With 4096-sample windows at 48000 Hz, window 3 is labelled 0.256 s.
            const auto where = formatted ("%s, window %d (%.3f s)", channelName (channel).c_str(), index, index * secondsPerWindow);

            if (! levelsAgree (want.rms, got.rms))
                report (formatted ("%s: RMS %.9g, expected %.9g", where.c_str(), got.rms, want.rms));

            if (! levelsAgree (want.peak, got.peak))
                report (formatted ("%s: peak %.9g, expected %.9g", where.c_str(), got.peak, want.peak));

            if (! levelsAgree (want.changeRms, got.changeRms))
                report (formatted ("%s: RMS of the change %.9g, expected %.9g", where.c_str(), got.changeRms, want.changeRms));

            // Hashes are compared only on the listed channels; every other channel is checked on
            // levels alone.
            if (std::find (exactChannels.begin(), exactChannels.end(), channel) != exactChannels.end() && want.hash != got.hash)
                report (formatted ("%s: samples differ (an exact path)", where.c_str()));
        }
    }

    if (unreported > 0)
        differences.push_back (formatted ("... and %zu more", unreported));

    return differences;
}
