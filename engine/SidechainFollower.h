#pragma once

#include <algorithm>
#include <cmath>

// The ducking's follower of the sidechain key, one sample at a time: a peak follower with an
// attack and a release coefficient per sample, whose level below 1e-9 is taken as silence, and
// the largest key magnitude it has met. A key sample that is not finite counts as silence. Its
// owner copies it into a block's loop, where it stays in registers, and takes it back after.
// Audio thread only.
struct SidechainFollower
{
    static constexpr float kSilentEnvelope = 1.0e-9f;

    float envelope = 0.0f;
    float attack = 0.01f, release = 0.01f;
    float peak = 0.0f;

    float step (float key) noexcept
    {
        const auto x = std::isfinite (key) ? std::abs (key) : 0.0f;
        peak = std::max (peak, x);
        envelope += (x - envelope) * (x > envelope ? attack : release);

        if (envelope < kSilentEnvelope)
            envelope = 0.0f;

        return envelope;
    }

    // step over a block's key, with work (i) run for each sample i in the same loop, where the
    // follower's recursion leaves the processor time for it. The loop steps without the flush to
    // silence, which keeps a comparison off the recursion; that gives step's envelopes to the
    // bit for as long as none lands between 0 and kSilentEnvelope, and a block where one does
    // is followed again with step once the loop is over.
    template <typename Work>
    void followBeside (const float* key, int numSamples, Work&& work) noexcept
    {
        const auto start = *this;
        auto follower = *this;
        auto lowest = 1.0f; // the smallest envelope other than 0 (an envelope is never negative)

        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = std::isfinite (key[i]) ? std::abs (key[i]) : 0.0f;
            follower.peak = std::max (follower.peak, x);
            follower.envelope += (x - follower.envelope) * (x > follower.envelope ? follower.attack : follower.release);
            lowest = std::min (lowest, follower.envelope > 0.0f ? follower.envelope : 1.0f);
            work (i);
        }

        if (! (lowest >= kSilentEnvelope))
        {
            follower = start;

            for (int i = 0; i < numSamples; ++i)
                follower.step (key[i]);
        }

        *this = follower;
    }
};
