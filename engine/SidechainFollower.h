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
};
