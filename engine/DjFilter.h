#pragma once

#include "engine/FastFunctions.h"
#include "engine/FloatLanes.h"
#include "engine/Flush.h"
#include "engine/Saturation.h"
#include "engine/StereoFilter.h"

#include <algorithm>
#include <array>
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
        rate = sampleRate;
        reset();
        position = resonance = std::numeric_limits<float>::quiet_NaN();
        inputGain = drive = 1.0f;
    }

    void reset() noexcept
    {
        s1 = FloatLanes {};
        s2 = FloatLanes {};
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
        const auto low = StereoFilter::Coefficients::make (rate, cutoffFor (2.0f * position), q);
        const auto high = StereoFilter::Coefficients::make (rate, cutoffFor (2.0f * (position - 0.5f)), q);
        g = FloatLanes { low.g, low.g, high.g, high.g };
        h = FloatLanes { low.h, low.h, high.h, high.h };
        gPlusR2 = FloatLanes { low.gPlusR2, low.gPlusR2, high.gPlusR2, high.gPlusR2 };
    }

    // numSamples samples of both channels. For each, input (i, left, right) fills in the pair to
    // filter and returns the sample's smoothed position f, which mixes the two filters (it may set
    // new coefficients first); take (i, left, right) receives the result. The filters' state stays
    // in registers over the block: what take writes might otherwise be where it lives.
    template <typename Input, typename Take>
    void processBlock (int numSamples, Input&& input, Take&& take) noexcept
    {
        auto state1 = s1;
        auto state2 = s2;

        for (int i = 0; i < numSamples; ++i)
        {
            float left = 0.0f, right = 0.0f;
            const auto f = input (i, left, right);
            left *= inputGain;
            right *= inputGain;
            const auto filtered = filterLanes (FloatLanes { left, right, left, right }, state1, state2);

            // Each channel's two filters weighted by the position and summed: lanes 0 and 1 hold
            // the left and right mix (and 2 and 3 the same sums, added the other way round).
            const auto weighted = FloatLanes { 1.0f - f, 1.0f - f, f, f } * filtered;
            const auto mixed = lanes::padeTanh (weighted + lanes::swapHalves (weighted)) * drive;
            const auto finite = lanes::isFinite (mixed);

            if (! (finite[0] && finite[1]))
                state1 = state2 = FloatLanes {};

            const auto out = lanes::flushed (mixed);
            take (i, out[0], out[1]);
        }

        s1 = state1;
        s2 = state2;
    }

private:
    // 20 x 1000^sweep Hz for a sweep limited to 0..1.
    float cutoffFor (float sweep) const noexcept
    {
        constexpr double kLnCutoffSpan = 6.907755278982137; // ln 1000
        const auto limited = std::clamp (sweep, 0.0f, 1.0f);
        return std::min (highestCutoff, 20.0f * (float) fastExp ((double) limited * kLnCutoffSpan));
    }

    // The low-pass of the left and right channels, then the high-pass of both: the four filters
    // side by side in one vector, one state-variable filter each, the framework's arithmetic in
    // its order (as StereoFilter).
    FloatLanes filterLanes (FloatLanes x, FloatLanes& state1, FloatLanes& state2) const noexcept
    {
        const auto high = h * (x - state1 * gPlusR2 - state2);
        const auto band = high * g + state1;
        state1 = high * g + band;
        const auto low = band * g + state2;
        state2 = band * g + low;
        return lanes::select (LaneMask { -1, -1, 0, 0 }, low, high);
    }

    double rate = 44100.0;
    FloatLanes g {}, h {}, gPlusR2 {}, s1 {}, s2 {};
    float highestCutoff = 20000.0f;
    float position = 0.5f, resonance = 0.0f; // what the filters were worked out for
    float q = kMinimumQ;
    float inputGain = 1.0f, drive = 1.0f;
};
