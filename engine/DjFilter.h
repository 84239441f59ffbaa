#pragma once

#include "engine/FastFunctions.h"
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
        s1 = {};
        s2 = {};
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

        for (size_t lane = 0; lane < kLanes; ++lane)
        {
            const auto& c = lane < 2 ? low : high;
            g[lane] = c.g;
            h[lane] = c.h;
            gPlusR2[lane] = c.gPlusR2;
        }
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
            const auto filtered = filterLanes (Lanes { left, right, left, right }, state1, state2);

            left = padeTanh ((1.0f - f) * filtered[0] + f * filtered[2]) * drive;
            right = padeTanh ((1.0f - f) * filtered[1] + f * filtered[3]) * drive;

            if (! (std::isfinite (left) && std::isfinite (right)))
                state1 = state2 = Lanes {};

            take (i, flushed (left), flushed (right));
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
    // side by side, one state-variable filter each, the framework's arithmetic in its order (as
    // StereoFilter), so that the compiler runs them in one vector.
    static constexpr size_t kLanes = 4;
    using Lanes = std::array<float, kLanes>;

    Lanes filterLanes (const Lanes& x, Lanes& state1, Lanes& state2) const noexcept
    {
        Lanes out;

        for (size_t lane = 0; lane < kLanes; ++lane)
        {
            const auto high = h[lane] * (x[lane] - state1[lane] * gPlusR2[lane] - state2[lane]);
            const auto band = high * g[lane] + state1[lane];
            state1[lane] = high * g[lane] + band;
            const auto low = band * g[lane] + state2[lane];
            state2[lane] = band * g[lane] + low;
            out[lane] = lane < 2 ? low : high;
        }

        return out;
    }

    double rate = 44100.0;
    Lanes g {}, h {}, gPlusR2 {}, s1 {}, s2 {};
    float highestCutoff = 20000.0f;
    float position = 0.5f, resonance = 0.0f; // what the filters were worked out for
    float q = kMinimumQ;
    float inputGain = 1.0f, drive = 1.0f;
};
