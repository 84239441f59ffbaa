#pragma once

#include <juce_dsp/juce_dsp.h>

#include "engine/LoopWindow.h"

#include <array>
#include <cmath>

// One windowed grain reading the loop.
struct GrainVoice
{
    bool active = false;
    double position = 0.0;  // samples
    double increment = 1.0; // samples per output sample, negative when reversed
    float phase = 0.0f;     // 0..1 through the grain's window
    float phaseIncrement = 0.0f;
    float gainLeft = 1.0f;
    float gainRight = 1.0f;
};

// A fixed pool of grains with a rotating start index. A grain asked for while every voice sounds
// is dropped rather than cutting one short.
// Raised-cosine window (1 - cos 2 pi phase) / 2 over phase 0..1, from a polynomial: a grain
// pool evaluates it for every sounding grain at every sample.
inline float grainWindow (float phase) noexcept
{
    // cos (2 pi phase) = -cos (2 pi phase - pi), with the argument in -pi..pi where the
    // approximation holds.
    const auto x = 2.0f * 3.14159265f * phase - 3.14159265f;
    return (1.0f + juce::dsp::FastMathApproximations::cos (x)) * 0.5f;
}

template <int size>
class GrainPool
{
public:
    static constexpr int kVoices = size;

    // Starts a grain on the first free voice from the rotating index; false when none is free.
    bool start (double position, double increment, float phaseIncrement, float gainLeft, float gainRight) noexcept
    {
        for (int k = 0; k < size; ++k)
        {
            const auto index = (nextVoice + k) % size;
            auto& voice = voices[(size_t) index];

            if (! voice.active)
            {
                voice = { true, position, increment, 0.0f, phaseIncrement, gainLeft, gainRight };
                nextVoice = (index + 1) % size;
                ++sounding;
                return true;
            }
        }

        return false;
    }

    // Sums over the sounding grains, both channels at once, of read (position) x the grain window
    // x 0.5 x the voice's gain for the channel (withPan) or 1. read returns both channels.
    template <typename Read>
    std::array<float, 2> sum (bool withPan, Read&& read) const noexcept
    {
        std::array<float, 2> total {};

        if (sounding == 0)
            return total;

        for (const auto& voice : voices)
        {
            if (! voice.active)
                continue;

            const auto window = grainWindow (voice.phase);
            const auto values = read (voice.position);
            total[0] += values[0] * window * (withPan ? voice.gainLeft : 1.0f);
            total[1] += values[1] * window * (withPan ? voice.gainRight : 1.0f);
        }

        return total;
    }

    // Moves every sounding grain on by one sample: reflecting at the window's edges in PingPong,
    // wrapping into it otherwise. A grain ends when its window is through or the loop is gone.
    void advance (const LoopWindow& window, bool pingPong, bool hasLoop) noexcept
    {
        // A pool at rest, stutter off or stretch at 1, costs one test per sample.
        if (sounding == 0)
            return;

        const auto start = window.start;
        const auto last = window.start + window.length - 1.0;

        for (auto& voice : voices)
        {
            if (! voice.active)
                continue;

            if (! hasLoop)
            {
                stop (voice);
                continue;
            }

            voice.position += voice.increment;

            if (pingPong)
            {
                if (voice.increment <= 0.0 && voice.position < start)
                {
                    voice.position = start + (start - voice.position);
                    voice.increment = -voice.increment;
                }
                else if (voice.increment > 0.0 && voice.position > last)
                {
                    voice.position = last - (voice.position - last);
                    voice.increment = -voice.increment;
                }
            }
            else if (voice.position < start || voice.position >= start + window.length)
            {
                voice.position = start + wrapPositive (voice.position - start, window.length);
            }

            voice.phase += voice.phaseIncrement;

            if (voice.phase >= 1.0f)
                stop (voice);
        }
    }

    void silence() noexcept
    {
        for (auto& voice : voices)
            voice.active = false;

        sounding = 0;
    }

    bool anyActive() const noexcept { return sounding > 0; }

    std::array<GrainVoice, (size_t) size> voices {};
    int nextVoice = 0;

private:
    void stop (GrainVoice& voice) noexcept
    {
        voice.active = false;
        --sounding;
    }

    int sounding = 0; // voices active
};
