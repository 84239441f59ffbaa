#pragma once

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
