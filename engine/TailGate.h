#pragma once

#include <cstdint>
#include <cstring>

// Whether a stage that rings on after its input (a reverb, a delay) may rest: once its input is
// silent and what it gives out has stayed below -140 dB for as long as it can hold a sound, every
// further block of silent input would come out as silence, so the stage is not run. A block with
// sound in it wakes the stage at once, from where it rested. Audio thread only.
class TailGate
{
public:
    static constexpr float kSilentLevel = 1.0e-7f;

    // holdSamples: the longest a sound can stay inside the stage without reaching its output.
    void prepare (int holdSamples, bool startResting) noexcept
    {
        hold = holdSamples;
        resting = startResting;
        quietSamples = 0;
    }

    // Before a block: whether the stage must run it.
    bool mustRun (bool inputSilent) noexcept
    {
        if (! inputSilent)
            wake();

        return ! resting;
    }

    // After the stage ran a block: the largest magnitude it gave out (or holds at its taps).
    void ran (float peak, int numSamples) noexcept
    {
        quietSamples = peak < kSilentLevel ? quietSamples + numSamples : 0;
        resting = quietSamples >= hold;
    }

    // A change that the stage must run to carry out (a setting it moves to over time).
    void wake() noexcept
    {
        resting = false;
        quietSamples = 0;
    }

    bool isResting() const noexcept { return resting; }

private:
    int hold = 0;
    int quietSamples = 0;
    bool resting = false;
};

// True when every sample is 0 (of either sign); cheap enough to ask of every block.
inline bool isSilent (const float* data, int numSamples) noexcept
{
    std::uint32_t bits = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        std::uint32_t sample;
        std::memcpy (&sample, data + i, sizeof (sample));
        bits |= sample & 0x7fffffffu;
    }

    return bits == 0;
}
