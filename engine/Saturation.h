#pragma once

// Rational approximation of tanh, shared by every stage that saturates. Not clamped: it stays
// close to tanh up to |x| of about 4 and then grows slowly past 1.
inline float padeTanh (float x) noexcept
{
    const auto x2 = x * x;
    const auto x4 = x2 * x2;
    const auto x6 = x4 * x2;
    return x * (x6 + 378.0f * x4 + 17325.0f * x2 + 135135.0f) / (28.0f * x6 + 3150.0f * x4 + 62370.0f * x2 + 135135.0f);
}
