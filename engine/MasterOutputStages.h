#pragma once

#include "engine/DcBlocker.h"
#include "engine/FloatLanes.h"
#include "engine/MasterLimiter.h"
#include "engine/Saturation.h"

#include <array>
#include <cmath>

// The master's last stages: the tube, the output DC blocker and the limiter, and what is still
// not finite after them becomes silence. Made for one block from copies of the owner's blockers
// and limiter, which the compiler can keep in registers while the block runs; the owner takes
// them back afterwards. A stereo master runs both channels side by side in one vector
// (processPair), a mono one channel 0 alone (process); either gives the same samples. Audio
// thread only.
struct MasterOutputStages
{
    static constexpr float kTubeThreshold = 0.001f;

    DcBlockerPair blockers;
    MasterLimiter limiter;
    bool saturate = false;
    float drive = 1.0f, level = 1.0f;
    // All ones in a lane while every sample of its channel so far came out finite; lanes 2 and 3
    // stay all ones. Kept as a vector, so that the per-sample check costs one instruction.
    LaneMask finiteSoFar { -1, -1, -1, -1 };

    // tube: the smoothed MASTER_TUBE of the block, 0..1.
    static MasterOutputStages make (const DcBlocker& left, const DcBlocker& right, const MasterLimiter& limiter, float tube) noexcept
    {
        MasterOutputStages stages;
        stages.blockers = DcBlockerPair::of (left, right);
        stages.limiter = limiter;
        stages.saturate = tube > kTubeThreshold;
        stages.drive = 2.5f * tube + 1.0f;
        stages.level = 0.4f * tube + 1.0f;
        return stages;
    }

    // The blockers' memory back to the owner's.
    void takeBlockersBack (DcBlocker& left, DcBlocker& right) const noexcept
    {
        blockers.writeBack (left, right);
    }

    // One sample of channel 0 or 1.
    float process (int channel, float sample) noexcept
    {
        auto x = saturate ? padeTanh (sample * drive) / level : sample;
        x = blockers.processSample (channel, x);
        x = limiter.processSample (channel, x);
        const auto finite = std::isfinite (x);

        if (! finite)
            finiteSoFar[channel] = 0;

        return finite ? x : 0.0f;
    }

    // One sample of both channels, left in lane 0 and right in lane 1.
    FloatLanes processPair (float left, float right) noexcept
    {
        auto x = FloatLanes { left, right, 0.0f, 0.0f };

        if (saturate)
            x = lanes::padeTanh (x * drive) / level;

        const auto y = limiter.processPair (blockers.processPair (x));
        const auto finite = lanes::isFinite (y);
        finiteSoFar &= finite | LaneMask { 0, 0, -1, -1 };
        return lanes::select (finite, y, lanes::splat (0.0f));
    }

    // Every sample so far came out finite.
    bool isClean() const noexcept
    {
        return (finiteSoFar[0] & finiteSoFar[1]) != 0;
    }
};
