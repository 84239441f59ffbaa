#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

// Amplitude of the component at cyclesPerSample over count samples; exact when they hold a whole
// number of its cycles.
inline float amplitudeAt (const float* samples, size_t count, double cyclesPerSample)
{
    constexpr double twoPi = 6.283185307179586;
    std::complex<double> sum;

    for (size_t n = 0; n < count; ++n)
        sum += (double) samples[n] * std::polar (1.0, -twoPi * cyclesPerSample * (double) n);

    return (float) (2.0 * std::abs (sum) / (double) count);
}

// Amplitude of the component at hz of count samples of signal from `from`.
inline float amplitudeAt (const std::vector<float>& signal, size_t from, size_t count, double hz, double rate)
{
    return amplitudeAt (signal.data() + from, count, hz / rate);
}

// Amplitude of the component at hz of the whole signal.
inline float amplitudeAt (const std::vector<float>& signal, double hz, double rate)
{
    return amplitudeAt (signal.data(), signal.size(), hz / rate);
}
