#include "engine/LoopWindow.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kMinimumWindowSamples = 100.0;
constexpr double kMinimumTempo = 10.0;
constexpr double kStepShortfallSamples = 1.0;

double gridBeatFraction (int grid)
{
    switch (grid)
    {
        case 2: return 0.5;
        case 3: return 0.25;
        case 4: return 0.125;
        case 5: return 0.0625;
        default: return 1.0;
    }
}
} // namespace

double wrapPositive (double x, double m)
{
    auto result = std::fmod (x, m);

    if (result < 0.0)
        result += m;

    return result >= m ? 0.0 : result;
}

LoopWindow computeLoopWindow (int loopLength, const LoopWindowSettings& settings, double bpm, double sampleRate)
{
    if (loopLength <= 0)
        return {};

    // Whole samples: the fractions are floats on a 0.01 grid, and a length of 1 stored as
    // 0.99999994 would otherwise make the loop drift by a fraction of a sample every pass.
    const auto total = (double) loopLength;
    auto start = roundHalfAway (total * (double) settings.startFraction);
    auto length = roundHalfAway (total * (double) settings.lengthFraction);
    const auto minimum = std::min (total, kMinimumWindowSamples);

    if (settings.grid >= 1 && bpm > kMinimumTempo)
    {
        const auto g = 60.0 / bpm * sampleRate * gridBeatFraction (settings.grid);

        // A loop closed to whole beats is cut to whole samples, so its last step may lack up to a
        // sample; that step still counts, and a window on it ends at the loop's end.
        const auto steps = std::floor ((total + kStepShortfallSamples) / g);

        // Without a whole step in the loop the grid cannot apply.
        if (g > 1.0 && steps >= 1.0)
        {
            // A window is at least one step long and lies inside the loop: a start rounded into the
            // last step, or past the end, moves down to the last step that fits.
            const auto startSteps = std::min (roundHalfAway (start / g), steps - 1.0);
            const auto lengthSteps = std::min (std::max (roundHalfAway (length / g), 1.0), steps - startSteps);
            start = startSteps * g;
            length = std::min (lengthSteps * g, total - start);

            const auto offset = roundHalfAway ((double) settings.offsetFraction * length / g) * g;
            return { start, length, offset };
        }
    }

    if (start > total - minimum)
        start = std::max (total - minimum, 0.0);

    length = std::max (minimum, length);

    if (start + length > total)
        length = total - start;

    return { start, length, (double) settings.offsetFraction * length };
}
