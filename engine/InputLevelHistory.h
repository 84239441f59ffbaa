#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <atomic>

// The input level over the last seconds, for the editor's input monitor: one point for every 512
// samples of what the tracks could record, the mean magnitude doubled, in a ring of 1,722 points
// (20 s at 44.1 kHz). Written by the audio thread; the editor reads single points without a lock.
class InputLevelHistory
{
public:
    static constexpr int kPoints = 1722;
    static constexpr int kSamplesPerPoint = 512;

    // Audio thread. The sum of a point carries over from one block to the next.
    void add (const float* samples, int numSamples) noexcept
    {
        while (numSamples > 0)
        {
            const auto count = std::min (numSamples, kSamplesPerPoint - summed);
            sum += sumOfMagnitudes (samples, count);
            samples += count;
            numSamples -= count;
            summed += count;

            if (summed == kSamplesPerPoint)
            {
                const auto index = nextPoint.load (std::memory_order_relaxed);
                points[(size_t) index].store (sum / (float) kSamplesPerPoint * 2.0f, std::memory_order_relaxed);
                nextPoint.store ((index + 1) % kPoints, std::memory_order_release);
                sum = 0.0f;
                summed = 0;
            }
        }
    }

    // Any thread: point 0 .. kPoints - 1 of the ring, and the one the next point goes to (the
    // oldest).
    float getPoint (int index) const noexcept { return points[(size_t) index].load (std::memory_order_relaxed); }
    int getNextPoint() const noexcept { return nextPoint.load (std::memory_order_acquire); }

private:
    // In eight running sums side by side, which the compiler keeps in one vector: a level for the
    // eye needs no particular order of rounding.
    static float sumOfMagnitudes (const float* samples, int count) noexcept
    {
        constexpr int kLanes = 8;
        std::array<float, kLanes> lanes {};
        auto i = 0;

        for (; i + kLanes <= count; i += kLanes)
            for (int k = 0; k < kLanes; ++k)
                lanes[(size_t) k] += std::abs (samples[i + k]);

        auto total = 0.0f;

        for (const auto lane : lanes)
            total += lane;

        for (; i < count; ++i)
            total += std::abs (samples[i]);

        return total;
    }

    std::array<std::atomic<float>, kPoints> points {};
    std::atomic<int> nextPoint { 0 };
    float sum = 0.0f;
    int summed = 0;
};
