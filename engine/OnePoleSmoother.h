#pragma once

#include <cmath>

// Exponential approach to a target value. The time constant is expressed in blocks of 512
// samples so that the same constant sounds alike whether a smoother is stepped once per
// sample or once per block; each owner says which.
class OnePoleSmoother
{
public:
    static constexpr float kSnapDistance = 0.0001f;

    void prepare (double newSampleRate, float timeSeconds, float startValue) noexcept
    {
        sampleRate = newSampleRate;
        coefficient = coefficientFor (sampleRate, timeSeconds);
        current = target = startValue;
    }

    void setTarget (float newTarget) noexcept { target = newTarget; }
    void setCoefficient (float newCoefficient) noexcept { coefficient = newCoefficient; }
    void setCurrentAndTarget (float value) noexcept { current = target = value; }

    float step() noexcept
    {
        current += coefficient * (target - current);

        if (std::abs (target - current) < kSnapDistance)
            current = target;

        return current;
    }

    float getCurrent() const noexcept { return current; }

    // At its target: every further step leaves it there.
    bool isSettled() const noexcept { return current == target; }
    float getTarget() const noexcept { return target; }
    double getSampleRate() const noexcept { return sampleRate; }

    static float coefficientFor (double sampleRate, float timeSeconds) noexcept
    {
        return 1.0f - (float) std::exp (-1.0 / ((sampleRate / 512.0) * (double) timeSeconds));
    }

    // For a smoother stepped once per sample whose time constant is timeSeconds itself.
    static float perSampleCoefficientFor (double sampleRate, float timeSeconds) noexcept
    {
        return 1.0f - (float) std::exp (-1.0 / (sampleRate * (double) timeSeconds));
    }

private:
    float current = 0.0f;
    float target = 0.0f;
    float coefficient = 1.0f;
    double sampleRate = 44100.0;
};
