#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>

// How well text in one colour stands out from a fill in another: the ratio of their relative
// luminances (sRGB channels made linear), each plus 0.05; 1 for equal colours, 21 for black on
// white.
inline double contrastRatio (juce::Colour a, juce::Colour b)
{
    const auto linear = [] (juce::uint8 channel)
    {
        const auto c = channel / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4);
    };
    const auto luminance = [&] (juce::Colour c)
    {
        return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
    };

    const auto la = luminance (a), lb = luminance (b);
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}

// Below this, text on a fill is hard to tell from the fill.
inline constexpr double kLegibleContrast = 1.5;
