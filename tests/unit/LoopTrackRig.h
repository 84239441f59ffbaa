#pragma once

#include "engine/LoopTrack.h"

#include <array>
#include <functional>
#include <vector>

// Drives one LoopTrack block by block, as the processor does, and keeps everything it played.
struct LoopTrackRig
{
    explicit LoopTrackRig (double rate = 48000.0, int blockSize = 512)
        : sampleRate (rate), block (blockSize), input (2, blockSize), output (2, blockSize)
    {
        track.recFadeSeconds = 0.0f;
        track.prepare (sampleRate, std::max (blockSize, 8192), 0);
    }

    // Runs numSamples through the track in blocks (the last one shorter), feeding source(n) on
    // both channels for the running sample number n; returns what the track played on channel 0.
    std::vector<float> run (int numSamples, const std::function<float (juce::int64)>& source = {})
    {
        std::vector<float> played;
        played.reserve ((size_t) numSamples);

        for (int done = 0; done < numSamples;)
        {
            const auto n = std::min (block, numSamples - done);
            runBlock (n, source);

            for (int i = 0; i < n; ++i)
                played.push_back (output.getSample (0, i));

            done += n;
        }

        return played;
    }

    void runBlock (int n, const std::function<float (juce::int64)>& source = {})
    {
        if (n > input.getNumSamples())
        {
            input.setSize (2, n);
            output.setSize (2, n);
        }

        for (int i = 0; i < n; ++i)
        {
            const auto value = source ? source (samplesRun + i) : 0.0f;
            input.setSample (0, i, value);
            input.setSample (1, i, value);
        }

        track.process (input, output, n, context);
        samplesRun += n;

        if (context.hostPlaying)
            context.hostPositionBeats += n / sampleRate * track.bpm / 60.0;
    }

    // Presses record between two blocks, as the processor does.
    void press() { track.pressRecord (context.recordThreshold); }

    // Records exactly numSamples of source from an empty track, then presses record again.
    void recordTake (int numSamples, const std::function<float (juce::int64)>& source)
    {
        press();
        run (numSamples, source);
        press();
    }

    float loopSample (int channel, int index) const
    {
        return track.getActiveBuffer()->buffer.getSample (channel, index);
    }

    double sampleRate;
    int block;
    LoopTrack track;
    TrackBlockContext context;
    juce::AudioBuffer<float> input, output;
    juce::int64 samplesRun = 0;
};

// What a playing track's voice chain makes of a plain read at rest (no distortion, filter open,
// no resonance): the 20 kHz low-pass and the output DC blocker. Feed it every raw read from the
// first sample the track played, in order; it keeps the same state the track's chain keeps.
struct ReferenceVoiceChain
{
    explicit ReferenceVoiceChain (double sampleRate)
    {
        chain.prepare (sampleRate, 8192);
        chain.beginBlock (0.5f, 0.0f, TrackVoiceChain::off, 0.0f);
    }

    // The first sample sets the filter pair, as a block's first does; the chain takes no new
    // coefficients after it.
    float operator() (float raw)
    {
        const auto i = samples++ == 0 ? 0 : 1;
        std::array<float, 2> left { raw, raw }, right { raw, raw };
        chain.process (left.data(), right.data(), i, i + 1, {}, TrackVoiceChain::DcBlocking::on);
        return left[(size_t) i];
    }

    TrackVoiceChain chain;
    int samples = 0;
};

inline float sineAt (juce::int64 n, double frequency, double rate, float amplitude = 0.5f)
{
    return amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (double) n / rate);
}
