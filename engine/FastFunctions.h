#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// exp and tan for the filter coefficients, which are worked out again every few samples while a
// filter is swept: several times cheaper than the library's, inline and without branches, and
// within about 1e-15 of the exact value over the ranges used, so that a coefficient rounded to
// float is almost always the very float the library's function gives, and never more than one
// step from it.

// e to the power x, for |x| up to about 700.
inline double fastExp (double x) noexcept
{
    constexpr double kLog2e = 1.4426950408889634;
    // ln 2 in two parts, the first with its low bits zero, so that k ln 2 is subtracted exactly.
    constexpr double kLn2High = 0.693145751953125;
    constexpr double kLn2Low = 1.4286068203094173e-06;

    const auto k = std::floor (x * kLog2e + 0.5);
    const auto r = (x - k * kLn2High) - k * kLn2Low; // |r| <= ln 2 / 2

    // Taylor series to r^12, its even and odd terms summed side by side: the first term left out
    // is below 1e-16 of the result.
    const auto r2 = r * r;
    const auto even = ((((((1.0 / 479001600.0) * r2 + 1.0 / 3628800.0) * r2 + 1.0 / 40320.0) * r2 + 1.0 / 720.0) * r2
                        + 1.0 / 24.0) * r2 + 0.5) * r2 + 1.0;
    const auto odd = (((((1.0 / 39916800.0) * r2 + 1.0 / 362880.0) * r2 + 1.0 / 5040.0) * r2 + 1.0 / 120.0) * r2
                      + 1.0 / 6.0) * r2 + 1.0;

    const auto bits = (std::uint64_t) ((std::int64_t) k + 1023) << 52;
    double scale;
    std::memcpy (&scale, &bits, sizeof (scale));
    return (even + r * odd) * scale;
}

// tan x for x from 0 to 1.5 (just short of pi / 2), as sin x / cos x from their Taylor series.
inline double fastTan (double x) noexcept
{
    // sin to x^19 and cos to x^20: the first terms left out are below 3e-15 of either.
    const auto x2 = x * x;
    const auto sine = ((((((((-1.0 / 121645100408832000.0 * x2 + 1.0 / 355687428096000.0) * x2 - 1.0 / 1307674368000.0) * x2
                            + 1.0 / 6227020800.0) * x2 - 1.0 / 39916800.0) * x2 + 1.0 / 362880.0) * x2 - 1.0 / 5040.0) * x2
                        + 1.0 / 120.0) * x2 - 1.0 / 6.0) * x2 + 1.0;
    const auto cosine = (((((((((1.0 / 2432902008176640000.0 * x2 - 1.0 / 6402373705728000.0) * x2 + 1.0 / 20922789888000.0) * x2
                               - 1.0 / 87178291200.0) * x2 + 1.0 / 479001600.0) * x2 - 1.0 / 3628800.0) * x2 + 1.0 / 40320.0) * x2
                           - 1.0 / 720.0) * x2 + 1.0 / 24.0) * x2 - 0.5) * x2 + 1.0;
    return x * sine / cosine;
}
