#pragma once

#include <algorithm>

// Fades the signal at an old read position out while the new position fades in, after the head
// jumps. One older fade that was still running when a new one started keeps running beside it.
struct JumpCrossfade
{
    static constexpr float kMinimumLengthSamples = 44.1f;

    double position = 0.0;
    float progress = 1.0f; // 1 = idle
    float step = 0.01f;
    double increment = 1.0;

    double olderPosition = 0.0;
    float olderProgress = 1.0f;
    float olderStep = 0.01f;
    double olderIncrement = 1.0;

    bool isRunning() const noexcept { return progress < 1.0f; }
    bool olderIsRunning() const noexcept { return olderProgress < 1.0f; }

    void start (double oldPosition, double newIncrement, double lengthSamples) noexcept
    {
        if (isRunning())
        {
            olderPosition = position;
            olderIncrement = increment;
            olderStep = step;
            olderProgress = progress;
        }

        progress = 0.0f;
        position = oldPosition;
        step = 1.0f / std::max (kMinimumLengthSamples, (float) lengthSamples);
        increment = newIncrement;
    }

    // Called at the end of every sample.
    void advance() noexcept
    {
        if (isRunning())
        {
            progress = std::min (1.0f, progress + step);
            position += increment;
        }

        if (olderIsRunning())
        {
            olderProgress = std::min (1.0f, olderProgress + olderStep);
            olderPosition += olderIncrement;
        }
    }

    void reset() noexcept { progress = olderProgress = 1.0f; }
};
