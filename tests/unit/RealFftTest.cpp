#include "engine/RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
constexpr double kTwoPi = juce::MathConstants<double>::twoPi;

struct Signal
{
    const char* name;
    std::function<float (int n, int size)> at;
};

// Every bin carries something in some row: single samples, a constant, tones on and between
// bins, the highest frequency there is, and noise.
const std::vector<Signal> kSignals {
    { "impulse at 0", [] (int n, int) { return n == 0 ? 1.0f : 0.0f; } },
    { "impulse at 3", [] (int n, int) { return n == 3 ? -0.7f : 0.0f; } },
    { "constant", [] (int, int) { return 0.25f; } },
    { "tone on bin 1", [] (int n, int size) { return (float) std::cos (kTwoPi * n / size + 0.3); } },
    { "tone between bins", [] (int n, int size) { return (float) std::sin (kTwoPi * 2.37 * n / size); } },
    { "alternating", [] (int n, int) { return n % 2 == 0 ? 0.5f : -0.5f; } },
    { "noise", [] (int n, int) { return (float) (std::sin (n * 12.9898 + 78.233) * 43758.5453 - std::floor (std::sin (n * 12.9898 + 78.233) * 43758.5453)) * 2.0f - 1.0f; } },
};

// Order 3 runs the fused first two stages of the half-size transform and nothing after them;
// order 13 has three more stages than the effects' frames, over which the rounding gathers.
const std::vector<int> kOrders { 2, 3, 4, 7, 10, 13 };

std::vector<float> samplesOf (const Signal& signal, int size)
{
    std::vector<float> frame ((size_t) (2 * size), 0.0f);

    for (int n = 0; n < size; ++n)
        frame[(size_t) n] = signal.at (n, size);

    return frame;
}

float largestMagnitude (const std::vector<float>& values, int count)
{
    auto largest = 0.0f;

    for (int i = 0; i < count; ++i)
        largest = std::max (largest, std::abs (values[(size_t) i]));

    return largest;
}
} // namespace

// The bins 0..N/2 agree with the framework's transform within 2e-6 of the largest bin (both
// round; the framework's float transform is itself off the exact bins by about 1e-6 of it).
TEST (RealFft, ForwardGivesTheFrameworksBins)
{
    for (const auto order : kOrders)
    {
        for (const auto& signal : kSignals)
        {
            const auto size = 1 << order;
            auto ours = samplesOf (signal, size);
            auto theirs = ours;

            RealFft fft (order);
            fft.forward (ours.data());
            juce::dsp::FFT (order).performRealOnlyForwardTransform (theirs.data(), true);

            const auto tolerance = 2.0e-6f * std::max (1.0f, largestMagnitude (theirs, size + 2));

            for (int i = 0; i < size + 2; ++i)
                ASSERT_NEAR (ours[(size_t) i], theirs[(size_t) i], tolerance)
                    << signal.name << ", order " << order << ", " << (i % 2 == 0 ? "real" : "imaginary") << " part of bin " << i / 2;
        }
    }
}

// Spectra with every bin set, the imaginary parts of DC and Nyquist too (which the framework's
// inverse leaves out of the real samples): the same samples as the framework's inverse, within
// 1e-6 of the largest.
TEST (RealFft, InverseGivesTheFrameworksSamples)
{
    for (const auto order : kOrders)
    {
        for (const auto& signal : kSignals)
        {
            const auto size = 1 << order;
            auto spectrum = samplesOf (signal, size);
            juce::dsp::FFT (order).performRealOnlyForwardTransform (spectrum.data(), true);

            // Bins that no real frame of this order gives: the inverse must still agree.
            spectrum[1] = 0.375f;
            spectrum[(size_t) size + 1] = -0.5f;
            spectrum[2] += 0.125f;
            spectrum[3] -= 0.25f;

            auto ours = spectrum;
            auto theirs = spectrum;
            RealFft (order).inverse (ours.data());
            juce::dsp::FFT (order).performRealOnlyInverseTransform (theirs.data());

            const auto tolerance = 1.0e-6f * std::max (1.0f, largestMagnitude (theirs, size));

            for (int n = 0; n < size; ++n)
                ASSERT_NEAR (ours[(size_t) n], theirs[(size_t) n], tolerance) << signal.name << ", order " << order << ", sample " << n;
        }
    }
}
