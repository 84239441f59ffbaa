#pragma once

// First-order DC blocker: y[n] = x[n] - x[n-1] + R y[n-1], with the pole R placed at 35 Hz.
class DcBlocker
{
public:
    static constexpr double kCornerHz = 35.0;

    void prepare (double sampleRate) noexcept
    {
        pole = 1.0f - (float) (2.0 * 3.14159265358979323846 * kCornerHz / sampleRate);
        reset();
    }

    void reset() noexcept { previousInput = previousOutput = 0.0f; }

    float processSample (float input) noexcept
    {
        const auto output = input - previousInput + pole * previousOutput;
        previousInput = input;
        previousOutput = output;
        return output;
    }

private:
    float pole = 0.995f;
    float previousInput = 0.0f;
    float previousOutput = 0.0f;
};
