#pragma once

#include "engine/DcBlocker.h"
#include "engine/MasterLimiter.h"
#include "engine/Saturation.h"

#include <array>
#include <cmath>

// The master's last stages for one sample of channel 0 or 1: the tube, the output DC blocker and
// the limiter, and what is still not finite after them becomes silence. Made for one block from
// copies of the owner's blockers and limiter, which the compiler can keep in registers while the
// block runs; the owner takes them back afterwards. Audio thread only.
struct MasterOutputStages
{
    static constexpr float kTubeThreshold = 0.001f;

    std::array<DcBlocker, 2> blockers;
    MasterLimiter limiter;
    bool saturate = false;
    float drive = 1.0f, level = 1.0f;
    bool clean = true; // every sample so far came out finite

    // tube: the smoothed MASTER_TUBE of the block, 0..1.
    static MasterOutputStages make (const DcBlocker& left, const DcBlocker& right, const MasterLimiter& limiter, float tube) noexcept
    {
        MasterOutputStages stages { { left, right }, limiter };
        stages.saturate = tube > kTubeThreshold;
        stages.drive = 2.5f * tube + 1.0f;
        stages.level = 0.4f * tube + 1.0f;
        return stages;
    }

    float process (int channel, float sample) noexcept
    {
        auto x = saturate ? padeTanh (sample * drive) / level : sample;
        x = blockers[(size_t) channel].processSample (x);
        x = limiter.processSample (channel, x);
        const auto finite = std::isfinite (x);
        clean = clean && finite;
        return finite ? x : 0.0f;
    }
};
