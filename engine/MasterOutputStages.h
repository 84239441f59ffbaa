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

    // The two output blockers side by side: lane 0 the left, lane 1 the right.
    FloatLanes blockerPole {}, blockerInput {}, blockerOutput {};
    MasterLimiter limiter;
    bool saturate = false;
    float drive = 1.0f, level = 1.0f;
    bool clean = true; // every sample so far came out finite

    // tube: the smoothed MASTER_TUBE of the block, 0..1.
    static MasterOutputStages make (const DcBlocker& left, const DcBlocker& right, const MasterLimiter& limiter, float tube) noexcept
    {
        MasterOutputStages stages;
        const auto l = left.getState(), r = right.getState();
        stages.blockerPole = FloatLanes { l.pole, r.pole, 0.0f, 0.0f };
        stages.blockerInput = FloatLanes { l.previousInput, r.previousInput, 0.0f, 0.0f };
        stages.blockerOutput = FloatLanes { l.previousOutput, r.previousOutput, 0.0f, 0.0f };
        stages.limiter = limiter;
        stages.saturate = tube > kTubeThreshold;
        stages.drive = 2.5f * tube + 1.0f;
        stages.level = 0.4f * tube + 1.0f;
        return stages;
    }

    // The blockers' memory back to the owner's.
    void takeBlockersBack (DcBlocker& left, DcBlocker& right) const noexcept
    {
        left.setState ({ blockerPole[0], blockerInput[0], blockerOutput[0] });
        right.setState ({ blockerPole[1], blockerInput[1], blockerOutput[1] });
    }

    // One sample of channel 0 or 1.
    float process (int channel, float sample) noexcept
    {
        auto x = saturate ? padeTanh (sample * drive) / level : sample;

        DcBlocker blocker;
        blocker.setState ({ blockerPole[channel], blockerInput[channel], blockerOutput[channel] });
        x = blocker.processSample (x);
        const auto state = blocker.getState();
        blockerInput[channel] = state.previousInput;
        blockerOutput[channel] = state.previousOutput;

        x = limiter.processSample (channel, x);
        const auto finite = std::isfinite (x);
        clean = clean && finite;
        return finite ? x : 0.0f;
    }

    // One sample of both channels, left in lane 0 and right in lane 1.
    FloatLanes processPair (float left, float right) noexcept
    {
        auto x = FloatLanes { left, right, 0.0f, 0.0f };

        if (saturate)
            x = lanes::padeTanh (x * drive) / level;

        // The blockers, as DcBlocker::processSample.
        auto y = x - blockerInput + blockerPole * blockerOutput;
        y = lanes::select (lanes::abs (y) < lanes::splat (kFlushBelow), lanes::splat (0.0f), y);
        blockerInput = x;
        blockerOutput = y;

        y = limiter.processPair (y);
        const auto finite = lanes::isFinite (y);
        clean = clean && finite[0] && finite[1];
        return lanes::select (finite, y, lanes::splat (0.0f));
    }
};
