#pragma once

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
        for (int i = 0; i < numSamples; ++i)
        {
            sum += std::abs (samples[i]);

            if (++summed == kSamplesPerPoint)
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
    std::array<std::atomic<float>, kPoints> points {};
    std::atomic<int> nextPoint { 0 };
    float sum = 0.0f;
    int summed = 0;
};
