#pragma once

#include <cmath>

// Below this magnitude a value in a recursive state is taken as silence, so that a dying tail
// never turns denormal.
constexpr float kFlushBelow = 1.0e-9f;

// A value fit to keep in a state: tiny values flushed to 0, and a non-finite one written as
// silence so that it cannot settle there.
inline float flushed (float value) noexcept
{
    return std::isfinite (value) && std::abs (value) >= kFlushBelow ? value : 0.0f;
}

// A value from outside (a parameter, an input sample) with anything not finite replaced by
// fallback, so that it is heard or felt once rather than kept in a line or a smoother.
inline float finiteOr (float value, float fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}
