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
        groupFormIsValid = false;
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
        groupFormIsValid = false;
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
            const auto out = processPair (FloatLanes { left, right, left, right }, f, state1, state2);
            take (i, out[0], out[1]);
        }

        s1 = state1;
        s2 = state2;
    }

    // As processBlock, for a block in which the position f and the coefficients stand still:
    // input (i, left, right) fills in the pair and returns nothing. The filters run kGroupSize
    // samples at a time from the state at the group's start, so that the recursion from sample
    // to sample no longer holds the processor up; the samples agree with processBlock's to the
    // rounding of a float. A group in which something is not finite runs sample by sample, so
    // that the filters are cleared where processBlock clears them.
    template <typename Input, typename Take>
    void processSteadyBlock (int numSamples, float f, Input&& input, Take&& take) noexcept
    {
        if (! (groupFormIsValid && groupFormPosition == f))
            makeGroupForm (f);

        auto state1 = s1;
        auto state2 = s2;
        int i = 0;

        for (; i + kGroupSize <= numSamples; i += kGroupSize)
        {
            std::array<FloatLanes, kGroupSize> x;

            for (int k = 0; k < kGroupSize; ++k)
            {
                float left = 0.0f, right = 0.0f;
                input (i + k, left, right);
                x[(size_t) k] = FloatLanes { left, right, left, right };
            }

            // Lanes 0 and 1 the left and right of the group's first sample, lanes 2 and 3 the next's.
            const auto y = groupOutputs (x, state1, state2);
            const auto early = lanes::padeTanh (pairsOf (y[0], y[1])) * drive;
            const auto late = lanes::padeTanh (pairsOf (y[2], y[3])) * drive;

            if (! allFinite (early, late))
            {
                for (int k = 0; k < kGroupSize; ++k)
                {
                    const auto out = processPair (x[(size_t) k], f, state1, state2);
                    take (i + k, out[0], out[1]);
                }

                continue;
            }

            stepGroup (x, state1, state2);
            const auto first = lanes::flushed (early), second = lanes::flushed (late);
            take (i, first[0], first[1]);
            take (i + 1, first[2], first[3]);
            take (i + 2, second[0], second[1]);
            take (i + 3, second[2], second[3]);
        }

        for (; i < numSamples; ++i)
        {
            float left = 0.0f, right = 0.0f;
            input (i, left, right);
            const auto out = processPair (FloatLanes { left, right, left, right }, f, state1, state2);
            take (i, out[0], out[1]);
        }

        s1 = state1;
        s2 = state2;
    }

private:
    static constexpr int kGroupSize = 4;

    // The four filters over a group of kGroupSize samples, worked out from their coefficients,
    // the mix at one position and the input gain: each lane's filter is linear, so its outputs
    // over the group are sums of its state at the group's start and of the group's inputs (raw
    // left and right), and so is its state at the group's end. The state is carried forward as
    // its change over the group: at a low cut-off the filter hardly moves from sample to sample,
    // and the change keeps the precision that the state itself would lose.
    struct GroupForm
    {
        FloatLanes outputFromState[kGroupSize][2];
        FloatLanes outputFromInput[kGroupSize][kGroupSize]; // only input j <= output k counts
        FloatLanes changeFromState[2][2];
        FloatLanes changeFromInput[2][kGroupSize];
    };

    // One sample of both channels, as the pair { left, right, left, right } before the input gain:
    // the mixed and saturated left and right in lanes 0 and 1.
    FloatLanes processPair (FloatLanes x, float f, FloatLanes& state1, FloatLanes& state2) const noexcept
    {
        const auto filtered = filterLanes (x * inputGain, state1, state2);

        // Each channel's two filters weighted by the position and summed: lanes 0 and 1 hold
        // the left and right mix (and 2 and 3 the same sums, added the other way round).
        const auto weighted = FloatLanes { 1.0f - f, 1.0f - f, f, f } * filtered;
        const auto mixed = lanes::padeTanh (weighted + lanes::swapHalves (weighted)) * drive;
        const auto finite = lanes::isFinite (mixed);

        if (! (finite[0] && finite[1]))
            state1 = state2 = FloatLanes {};

        return lanes::flushed (mixed);
    }

    // Each filter's weighted output at every sample of the group, lanes as in filterLanes.
    std::array<FloatLanes, kGroupSize> groupOutputs (const std::array<FloatLanes, kGroupSize>& x, FloatLanes state1, FloatLanes state2) const noexcept
    {
        std::array<FloatLanes, kGroupSize> y;

        for (int k = 0; k < kGroupSize; ++k)
        {
            const auto* fromInput = groupForm.outputFromInput[k];
            auto sum = fromInput[0] * x[0];

            for (int j = 1; j <= k; ++j)
                sum += fromInput[j] * x[(size_t) j];

            y[(size_t) k] = sum + (groupForm.outputFromState[k][0] * state1 + groupForm.outputFromState[k][1] * state2);
        }

        return y;
    }

    // The state at the end of the group, from its start and the group's inputs.
    void stepGroup (const std::array<FloatLanes, kGroupSize>& x, FloatLanes& state1, FloatLanes& state2) const noexcept
    {
        std::array<FloatLanes, 2> fromInput;

        for (int row = 0; row < 2; ++row)
        {
            const auto* weights = groupForm.changeFromInput[row];
            fromInput[(size_t) row] = (weights[0] * x[0] + weights[1] * x[1]) + (weights[2] * x[2] + weights[3] * x[3]);
        }

        const auto change1 = groupForm.changeFromState[0][0] * state1 + groupForm.changeFromState[0][1] * state2 + fromInput[0];
        const auto change2 = groupForm.changeFromState[1][0] * state1 + groupForm.changeFromState[1][1] * state2 + fromInput[1];
        state1 += change1;
        state2 += change2;
    }

    // Two samples' filter outputs, each filter in its lane, as { left, right } of the first then
    // of the second, each channel's two filters summed.
    static FloatLanes pairsOf (FloatLanes first, FloatLanes second) noexcept
    {
        return __builtin_shufflevector (first, second, 0, 1, 4, 5) + __builtin_shufflevector (first, second, 2, 3, 6, 7);
    }

    static bool allFinite (FloatLanes a, FloatLanes b) noexcept
    {
        const auto finite = lanes::isFinite (a) & lanes::isFinite (b);
        return finite[0] && finite[1] && finite[2] && finite[3];
    }

    // The group form for the present coefficients and position f, worked out in double from
    // the coefficients as the filters use them. One step of a filter is
    //   output = c . state + d x,   state' = a state + b x,
    // with x the raw input, and the group composes kGroupSize of them.
    void makeGroupForm (float f) noexcept
    {
        for (int lane = 0; lane < 4; ++lane)
        {
            const auto lowPass = lane < 2;
            const double gl = g[lane], hl = h[lane], p = gPlusR2[lane], gain = inputGain;
            const double weight = lowPass ? 1.0f - f : f;

            const double a[2][2] = { { 1.0 - 2.0 * gl * hl * p, -2.0 * gl * hl },
                                     { 2.0 * gl * (1.0 - gl * hl * p), 1.0 - 2.0 * gl * gl * hl } };
            const double b[2] = { 2.0 * gl * hl * gain, 2.0 * gl * gl * hl * gain };
            const double c[2] = { weight * (lowPass ? gl * (1.0 - gl * hl * p) : -hl * p), weight * (lowPass ? 1.0 - gl * gl * hl : -hl) };
            const double d = weight * gain * (lowPass ? gl * gl * hl : hl);

            // power[k] = a^k; fed[k] = a^k b, what an input does k samples later.
            double power[kGroupSize + 1][2][2] = { { { 1.0, 0.0 }, { 0.0, 1.0 } } };
            double fed[kGroupSize][2];

            for (int k = 0; k < kGroupSize; ++k)
            {
                for (int row = 0; row < 2; ++row)
                {
                    for (int column = 0; column < 2; ++column)
                        power[k + 1][row][column] = a[row][0] * power[k][0][column] + a[row][1] * power[k][1][column];

                    fed[k][row] = power[k][row][0] * b[0] + power[k][row][1] * b[1];
                }
            }

            const auto dot = [] (const double (&row)[2], double first, double second) { return row[0] * first + row[1] * second; };

            for (int k = 0; k < kGroupSize; ++k)
            {
                for (int column = 0; column < 2; ++column)
                    groupForm.outputFromState[k][column][lane] = (float) dot (c, power[k][0][column], power[k][1][column]);

                for (int j = 0; j < kGroupSize; ++j)
                    groupForm.outputFromInput[k][j][lane] = j > k ? 0.0f : (float) (j == k ? d : dot (c, fed[k - 1 - j][0], fed[k - 1 - j][1]));
            }

            for (int row = 0; row < 2; ++row)
            {
                for (int column = 0; column < 2; ++column)
                    groupForm.changeFromState[row][column][lane] = (float) (power[kGroupSize][row][column] - (row == column ? 1.0 : 0.0));

                for (int j = 0; j < kGroupSize; ++j)
                    groupForm.changeFromInput[row][j][lane] = (float) fed[kGroupSize - 1 - j][row];
            }
        }

        groupFormPosition = f;
        groupFormIsValid = true;
    }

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
    GroupForm groupForm {};
    float groupFormPosition = 0.5f; // the mix groupForm was worked out for
    bool groupFormIsValid = false;
};
