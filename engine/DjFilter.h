#pragma once

#include "engine/FastFunctions.h"
#include "engine/Flush.h"
#include "engine/Saturation.h"
#include "engine/StereoFilter.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The master's sweepable low-pass/high-pass pair with its soft saturation, for two channels. At
// position 0.5 both filters stand wide open and their equal mix passes the signal; below it the
// low-pass sweeps down to 20 Hz, above it the high-pass sweeps up to 20 kHz. The saturation
// always runs, also at rest. Audio thread only, apart from prepare.
class DjFilter
{
public:
    static constexpr int kUpdateInterval = 8; // samples between coefficient updates
    static constexpr float kMinimumQ = 0.707f;
    static constexpr float kMaximumQ = 10.0f;

    void prepare (double sampleRate) noexcept
    {
        // Below Nyquist at every rate: the sweep reaches 20 kHz, above Nyquist under 40 kHz.
        highestCutoff = std::min (20000.0f, 0.45f * (float) sampleRate);
        lowPass.prepare (sampleRate, StereoFilter::Type::lowPass);
        highPass.prepare (sampleRate, StereoFilter::Type::highPass);
        position = resonance = std::numeric_limits<float>::quiet_NaN();
        inputGain = drive = 1.0f;
    }

    // Every kUpdateInterval samples: the smoothed position and resonance (0..1). The filters are
    // worked out again only for a value that moved.
    void setPositionAndResonance (float newPosition, float newResonance) noexcept
    {
        if (newResonance != resonance)
        {
            resonance = newResonance;
            q = kMinimumQ * std::pow (kMaximumQ / kMinimumQ, resonance);
            inputGain = 1.0f / std::pow (q, 0.35f);
            drive = 1.0f + 0.4f * resonance;
            position = std::numeric_limits<float>::quiet_NaN();
        }

        if (newPosition == position)
            return;

        position = newPosition;
        lowPass.setCutoffAndResonance (cutoffFor (2.0f * position), q);
        highPass.setCutoffAndResonance (cutoffFor (2.0f * (position - 0.5f)), q);
    }

    // One sample of one channel; f is this sample's smoothed position, which mixes the two.
    float process (int channel, float x, float f) noexcept
    {
        x *= inputGain;
        const auto low = lowPass.processSample (channel, x);
        const auto high = highPass.processSample (channel, x);
        const auto y = padeTanh ((1.0f - f) * low + f * high) * drive;

        if (! std::isfinite (y))
        {
            lowPass.reset();
            highPass.reset();
        }

        return flushed (y);
    }

private:
    // 20 x 1000^sweep Hz for a sweep limited to 0..1.
    float cutoffFor (float sweep) const noexcept
    {
        constexpr double kLnCutoffSpan = 6.907755278982137; // ln 1000
        const auto limited = std::clamp (sweep, 0.0f, 1.0f);
        return std::min (highestCutoff, 20.0f * (float) fastExp ((double) limited * kLnCutoffSpan));
    }

    StereoFilter lowPass, highPass;
    float highestCutoff = 20000.0f;
    float position = 0.5f, resonance = 0.0f; // what the filters were worked out for
    float q = kMinimumQ;
    float inputGain = 1.0f, drive = 1.0f;
};
