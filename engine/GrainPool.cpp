#include "engine/GrainPool.h"

#include <juce_dsp/juce_dsp.h>

namespace
{
// The window as the grains have always been weighed: the cosine from its rational approximation,
// within 4e-5 of the true one. The true cosine would move the sound of many overlapping grains
// through distortion and feedback by more than rounding.
std::array<float, kGrainWindowSegments + 1> makeGrainWindowTable()
{
    constexpr auto pi = juce::MathConstants<float>::pi;
    std::array<float, kGrainWindowSegments + 1> table {};

    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto phase = (float) i / (float) kGrainWindowSegments;
        // cos (2 pi phase) = -cos (2 pi phase - pi), with the argument in -pi..pi where the
        // approximation holds.
        table[i] = (1.0f + juce::dsp::FastMathApproximations::cos (2.0f * pi * phase - pi)) * 0.5f;
    }

    return table;
}
} // namespace

const std::array<float, kGrainWindowSegments + 1> grainWindowTable = makeGrainWindowTable();
