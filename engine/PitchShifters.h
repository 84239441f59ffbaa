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

    // The ring, its write position and the window phase as values of their own, taken for a run of
    // samples and kept afterwards: in them the compiler can hold the position and the phase in
    // registers, where it would otherwise reload them after every write to the ring.
    struct Cursor
    {
        float* ring;
        int length;
        RingPosition writePosition;
        float phase; // window phase of the first tap, 0..1

        void write (float x) noexcept { ring[writePosition.index()] = x; }

        float readBehind (float delaySamples) const noexcept
        {
            return readLineBehind (ring, length, writePosition, delaySamples);
        }

        // The second tap runs half a window behind the first.
        float secondTapPhase() const noexcept
        {
            const auto second = phase + 0.5f;
            return second >= 1.0f ? second - 1.0f : second;
        }

        // The phase moved on by increment.
        float advancedPhase (float increment) const noexcept
        {
            const auto next = phase + increment;
            return next >= 1.0f ? next - 1.0f : next;
        }

        // The phase moves on by increment and the write position by one sample.
        void advance (float increment) noexcept
        {
            phase = advancedPhase (increment);
            writePosition.advance (length);
        }
    };

    Cursor takeCursor() noexcept { return { ring.getWritePointer (0), ring.getNumSamples(), writePosition, phase }; }

    // Whether the other line's ring, write position and window phase are where this one's are.
    bool inStepWith (const PitchShiftLine& other) const noexcept
    {
        return ring.getNumSamples() == other.ring.getNumSamples() && writePosition.index() == other.writePosition.index()
            && writePosition.cameRound() == other.writePosition.cameRound() && phase == other.phase;
    }

    void keepCursor (const Cursor& cursor) noexcept
    {
        writePosition = cursor.writePosition;
        phase = cursor.phase;
    }

private:
    juce::AudioBuffer<float> ring;
    RingPosition writePosition;
    float phase = 0.0f; // window phase of the first tap, 0..1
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

    // process of each of count samples, from input to output.
    void process (const float* input, float* output, int count) noexcept;

    // process of each of count samples on two shifters, such as the two channels of one effect:
    // the very samples each gives alone. Shifters in step (prepared at one rate, cleared and run
    // together) share their window phase and write position, so that the gains and the read
    // positions are worked out once for both.
    static void processPair (TrianglePitchShifter& left, TrianglePitchShifter& right, const float* leftInput,
                             const float* rightInput, float* leftOutput, float* rightOutput, int count) noexcept;

private:
    static constexpr float kOutputGain = 0.7f;

    float step (Cursor& cursor, float x) const noexcept;

    float windowLength = (float) (44100.0 / kWindowsPerSecond); // samples
    float phaseIncrement = (float) (kWindowsPerSecond / 44100.0);
};
