#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/CircularLine.h"

// The input history that a pitch-shift line re-reads through two crossfaded taps, with the
// window phase of the first tap. The ring is sized in prepare from the longest tap delay at that
// rate, so that no tap reaches round the ring into newer samples at any rate.
class PitchShiftLine
{
public:
    // Silences the history and puts the write position back at 0, without touching the ring; the
    // window phase runs on.
    void clearHistory() noexcept { writePosition.empty(); }

protected:
    // Message thread: sizes the ring for the longest delay, silent and committed, and clears the
    // history and the phase.
    void prepareRing (double longestDelaySamples);

    void write (float x) noexcept { ring.setSample (0, writePosition.index(), x); }

    float readBehind (float delaySamples) const noexcept
    {
        return readLineBehind (ring.getReadPointer (0), ring.getNumSamples(), writePosition, delaySamples);
    }

    void advanceWriteIndex() noexcept { writePosition.advance (ring.getNumSamples()); }

    // The second tap runs half a window behind the first.
    float secondTapPhase() const noexcept
    {
        const auto second = phase + 0.5f;
        return second >= 1.0f ? second - 1.0f : second;
    }

    void advancePhase (float increment) noexcept
    {
        phase += increment;

        if (phase >= 1.0f)
            phase -= 1.0f;
    }

    float phase = 0.0f; // window phase of the first tap, 0..1

private:
    juce::AudioBuffer<float> ring;
    RingPosition writePosition;
};

// One octave up: each tap's delay shrinks from a full window to 0 by one sample per sample, so
// it reads at twice the input speed; sine windows crossfade the two taps.
class SinePitchShifter : public PitchShiftLine
{
public:
    static constexpr double kWindowSeconds = 0.136;

    void prepare (double sampleRate);
    float process (float x) noexcept;

private:
    float windowLength = (float) (kWindowSeconds * 44100.0); // samples
};

// Held grains: each tap's delay grows by one sample per sample, so its read position stands
// still and it holds the value found at the start of its window; triangle windows half a window
// apart crossfade between the held values.
class TrianglePitchShifter : public PitchShiftLine
{
public:
    static constexpr double kWindowsPerSecond = 5.0;

    void prepare (double sampleRate);
    float process (float x) noexcept;

private:
    float windowLength = (float) (44100.0 / kWindowsPerSecond); // samples
    float phaseIncrement = (float) (kWindowsPerSecond / 44100.0);
};
