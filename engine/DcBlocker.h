#pragma once

#include "engine/FloatLanes.h"
#include "engine/Flush.h"

#include <cmath>

// First-order DC blocker, y[n] = x[n] - x[n-1] + R y[n-1], with its pole placed for a 35 Hz
// corner by prepare(). Outputs below 1e-9 in magnitude are flushed to 0, so that a decaying tail
// never reaches the denormal range.
class DcBlocker
{
public:
    static constexpr double kCornerHz = 35.0;

    void prepare (double sampleRate) noexcept
    {
        setPole (1.0f - (float) (2.0 * 3.14159265358979323846 * kCornerHz / sampleRate));
    }

    void setPole (float newPole) noexcept
    {
        pole = newPole;
        reset();
    }

    void reset() noexcept { previousInput = previousOutput = 0.0f; }

    float processSample (float input) noexcept
    {
        auto output = input - previousInput + pole * previousOutput;

        if (std::abs (output) < kFlushBelow)
            output = 0.0f;

        previousInput = input;
        previousOutput = output;
        return output;
    }

    // The pole and the memory, so that an owner can run several blockers side by side.
    struct State
    {
        float pole, previousInput, previousOutput;
    };

    State getState() const noexcept { return { pole, previousInput, previousOutput }; }

    void setState (const State& state) noexcept
    {
        pole = state.pole;
        previousInput = state.previousInput;
        previousOutput = state.previousOutput;
    }

private:
    float pole = 0.995f;
    float previousInput = 0.0f;
    float previousOutput = 0.0f;
};

// Two DcBlockers side by side, lane 0 the left and lane 1 the right, each giving the samples of
// DcBlocker::processSample. Made for one block from copies of the owner's blockers, so that the
// compiler can keep their memory in registers while the block runs; the owner takes it back
// afterwards.
struct DcBlockerPair
{
    FloatLanes pole {}, previousInput {}, previousOutput {};

    static DcBlockerPair of (const DcBlocker& left, const DcBlocker& right) noexcept
    {
        const auto l = left.getState(), r = right.getState();
        return { FloatLanes { l.pole, r.pole, 0.0f, 0.0f }, FloatLanes { l.previousInput, r.previousInput, 0.0f, 0.0f },
                 FloatLanes { l.previousOutput, r.previousOutput, 0.0f, 0.0f } };
    }

    void writeBack (DcBlocker& left, DcBlocker& right) const noexcept
    {
        left.setState ({ pole[0], previousInput[0], previousOutput[0] });
        right.setState ({ pole[1], previousInput[1], previousOutput[1] });
    }

    FloatLanes processPair (FloatLanes input) noexcept
    {
        auto output = input - previousInput + pole * previousOutput;
        output = lanes::select (lanes::abs (output) < lanes::splat (kFlushBelow), lanes::splat (0.0f), output);
        previousInput = input;
        previousOutput = output;
        return output;
    }

    // One channel alone, lane 0 or 1.
    float processSample (int lane, float input) noexcept
    {
        DcBlocker blocker;
        blocker.setState ({ pole[lane], previousInput[lane], previousOutput[lane] });
        const auto output = blocker.processSample (input);
        previousInput[lane] = input;
        previousOutput[lane] = output;
        return output;
    }

    // The lanes where keep is false start afresh, as after DcBlocker::reset.
    void resetUnless (LaneMask keep) noexcept
    {
        previousInput = lanes::select (keep, previousInput, lanes::splat (0.0f));
        previousOutput = lanes::select (keep, previousOutput, lanes::splat (0.0f));
    }
};
