#include "engine/Lfo.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

// The first and last points of the default table are both 0, so the table divides one sine
// cycle over 63 intervals rather than 64.
constexpr double kDefaultTableIntervals = 63.0;

// 2^exponent, for exponents a double holds as a normal number.
double powerOfTwo (int exponent) noexcept
{
    const auto bits = (std::uint64_t) (exponent + 1023) << 52;
    double value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}
} // namespace

void Lfo::prepareToPlay (double newSampleRate) noexcept
{
    if (std::isfinite (newSampleRate) && newSampleRate > 0.0)
        sampleRate = newSampleRate;

    if (tableFilled.load (relaxed))
        return;

    for (int k = 0; k < kTablePoints; ++k)
        table[(size_t) k].store ((float) std::sin (juce::MathConstants<double>::twoPi * k / kDefaultTableIntervals), relaxed);

    tableFilled.store (true, relaxed);
}

void Lfo::setBlockParameters (float newRateHz, bool newSync, int newDivision, int newShape,
                              bool newDrawMode, double hostBpm) noexcept
{
    rateHz = newRateHz;
    sync = newSync;
    division = newDivision;
    shape = newShape;
    drawMode = newDrawMode;
    bpm = (std::isfinite (hostBpm) && hostBpm > kMinimumTempo) ? hostBpm : kDefaultTempo;
}

void Lfo::lockToHostPosition (double ppq) noexcept
{
    if (! sync || ! std::isfinite (ppq))
        return;

    const auto cycle = cycleBeats (division);
    auto remainder = std::fmod (ppq, cycle);

    if (remainder < 0.0)
        remainder += cycle;

    // A remainder a hair below zero comes back as exactly one cycle.
    const auto lockedPhase = (float) (remainder / cycle);
    phase.store (lockedPhase < 1.0f ? lockedPhase : 0.0f, relaxed);
}

double Lfo::cycleBeats (int divisionIndex) noexcept
{
    const auto index = juce::jlimit (0, kMaxDivision, divisionIndex);
    return 4.0 / (double) std::exp2 ((float) (index - 2));
}

float Lfo::currentRate() const noexcept
{
    if (sync && bpm > kMinimumTempo && std::isfinite (bpm))
        return (float) (bpm / (60.0 * cycleBeats (division)));

    return rateHz;
}

void Lfo::advance (int numSamples) noexcept
{
    const auto rate = currentRate();

    // Written so that a NaN rate freezes too.
    if (! (rate > kFrozenRate))
        return;

    const auto increment = rate / (float) sampleRate * (float) numSamples;

    if (! (increment > 0.0f) || ! std::isfinite (increment))
        return;

    auto p = phase.load (relaxed) + increment;

    if (p >= 1.0f)
        p -= std::trunc (p);

    phase.store (p, relaxed);
    value.store (drawMode ? tableOutput (p) : shapeOutput (p), relaxed);
}

void Lfo::render (float* output, int numSamples) noexcept
{
    // advance (1) for every sample, with what stays the same over the block worked out once: the
    // phases first, one after the other, then the shape of each, which the compiler vectorises.
    const auto rate = currentRate();
    const auto increment = rate / (float) sampleRate;

    if (! (rate > kFrozenRate) || ! (increment > 0.0f) || ! std::isfinite (increment) || numSamples <= 0)
    {
        std::fill (output, output + numSamples, value.load (relaxed));
        return;
    }

    auto p = phase.load (relaxed);

    for (int i = 0; i < numSamples; ++i)
    {
        p += increment;

        if (p >= 1.0f)
            p -= std::trunc (p);

        output[i] = p;
    }

    phase.store (p, relaxed);
    shapePhases (output, numSamples);
    value.store (output[numSamples - 1], relaxed);
}

void Lfo::holdPhase (float p) noexcept
{
    phase.store (p, relaxed);
    value.store (drawMode ? tableOutput (p) : shapeOutput (p), relaxed);
}

void Lfo::shapePhases (float* phases, int numSamples) noexcept
{
    const auto each = [phases, numSamples] (auto&& shapeOf)
    {
        for (int i = 0; i < numSamples; ++i)
            phases[i] = shapeOf (phases[i]);
    };

    if (drawMode)
        return each ([this] (float p) { return tableOutput (p); });

    switch (shape)
    {
        case sine: return each ([] (float p) { return sineOutput (p); });
        case tri: return each ([] (float p) { return 2.0f * std::abs (2.0f * (p - 0.5f)) - 1.0f; });
        case saw:
        case rampUp: return each ([] (float p) { return 2.0f * p - 1.0f; });
        case rampDown: return each ([] (float p) { return 1.0f - 2.0f * p; });
        default: return each ([this] (float p) { return shapeOutput (p); });
    }
}

float Lfo::sineOutput (float p) noexcept
{
    // The approximation holds on -pi..pi only, hence the half-cycle shift and the sign. It runs
    // in double because its coefficients do not fit a float exactly; rounded back to float it
    // stays within -1..1.
    return -(float) juce::dsp::FastMathApproximations::sin (juce::MathConstants<double>::twoPi * (double) (p - 0.5f));
}

float Lfo::shapeOutput (float p) noexcept
{
    switch (shape)
    {
        case sine:
            return sineOutput (p);
        case tri:
            return 2.0f * std::abs (2.0f * (p - 0.5f)) - 1.0f;
        case saw:
        case rampUp:
            return 2.0f * p - 1.0f;
        case square:
            return p < 0.5f ? 1.0f : -1.0f;
        case randomSteps:
        {
            const auto step = (int) (p * (float) kRandomStepsPerCycle);

            if (step != lastRandomStep)
            {
                heldRandom = 2.0f * random.nextFloat() - 1.0f;
                lastRandomStep = step;
            }

            return heldRandom;
        }
        case rampDown:
            return 1.0f - 2.0f * p;
        default:
            return 0.0f;
    }
}

float Lfo::tableOutput (float p) const noexcept
{
    const auto x = (float) kTablePoints * p;
    const auto index = juce::jlimit (0, kTablePoints - 1, (int) x);
    const auto fraction = x - (float) index;

    // The last point leads back to the first, so a drawn shape loops without a seam.
    return (1.0f - fraction) * tablePoint (index) + fraction * tablePoint ((index + 1) % kTablePoints);
}

float Lfo::tablePoint (int index) const noexcept
{
    // The editor writes points without a lock and may leave anything in them.
    const auto point = table[(size_t) index].load (relaxed);
    return std::isfinite (point) ? juce::jlimit (-1.0f, 1.0f, point) : 0.0f;
}

void Lfo::setTable (const Table& points) noexcept
{
    for (size_t k = 0; k < points.size(); ++k)
        table[k].store (points[k], relaxed);

    tableFilled.store (true, relaxed);
}

Lfo::Table Lfo::getTable() const noexcept
{
    Table points {};

    for (size_t k = 0; k < points.size(); ++k)
        points[k] = table[k].load (relaxed);

    return points;
}

void LfoBank::prepareToPlay (double sampleRate) noexcept
{
    for (auto& lfo : lfos)
        lfo.prepareToPlay (sampleRate);
}

void LfoBank::renderBlock (juce::AudioBuffer<float>& lfoBuffer, int numSamples, unsigned perSampleLfos) noexcept
{
    jassert (lfoBuffer.getNumChannels() >= kNumLfos && lfoBuffer.getNumSamples() >= numSamples);

    for (int k = 0; k < kNumLfos; ++k)
    {
        auto& lfo = lfos[(size_t) k];

        // Random steps draw at every step they cross, so they take every sample to keep their
        // sequence.
        if ((perSampleLfos & (1u << k)) != 0 || (lfo.shape == Lfo::randomSteps && ! lfo.drawMode))
        {
            lfo.render (lfoBuffer.getWritePointer (k), numSamples);
            continue;
        }

        const auto rate = lfo.currentRate();
        const auto increment = rate / (float) lfo.sampleRate;

        // A frozen LFO keeps its phase and value, as in a render.
        if (rate > Lfo::kFrozenRate && increment > 0.0f && std::isfinite (increment) && numSamples > 0)
            lfo.holdPhase (Lfo::phaseAfter (lfo.phase.load (relaxed), increment, numSamples));
    }
}

float Lfo::phaseAfter (float phase, float increment, int numSamples) noexcept
{
    auto p = phase;
    auto remaining = numSamples;

    while (remaining > 0)
    {
        if (const auto jump = jumpWithinBinade (p, increment, remaining); jump.steps > 0)
        {
            p = jump.phase;
            remaining -= jump.steps;
            continue;
        }

        p += increment;

        if (p >= 1.0f)
            p -= std::trunc (p);

        --remaining;
    }

    return p;
}

// Every float of the binade [2^e, 2^(e+1)) that holds p is a multiple of one ulp, 2^(e-23). A
// sum q + increment of such a q that stays below the binade's top therefore rounds to q plus
// the increment rounded to a multiple of that ulp: the same step for every q, unless the
// increment lies exactly halfway between two multiples, where the tie goes to whichever sum is
// even and so depends on q. Steps of that size are taken at once for as long as the next sum
// stays below the top (q + step <= top - ulp keeps the unrounded sum within half an ulp more);
// the phase never reaches 1 inside a binade, so that no wrap is skipped. Worked in double, where
// every value here is exact.
Lfo::Jump Lfo::jumpWithinBinade (float p, float increment, int remaining) noexcept
{
    // Below these the ulp or the increment would not be a normal float.
    if (! (p >= 0x1p-100f && p < 1.0f && increment >= std::numeric_limits<float>::min()))
        return {};

    std::uint32_t bits;
    std::memcpy (&bits, &p, sizeof (bits));
    const auto exponent = (int) (bits >> 23) - 127;
    const auto ulp = powerOfTwo (exponent - 23);
    const auto top = powerOfTwo (exponent + 1);

    const auto units = (double) increment / ulp;
    const auto whole = std::floor (units);
    const auto fraction = units - whole;

    if (fraction == 0.5)
        return {};

    const auto step = (fraction < 0.5 ? whole : whole + 1.0) * ulp;

    // Every sum rounds back to p.
    if (step == 0.0)
        return { p, remaining };

    const auto room = top - ulp - step - (double) p;

    if (room < 0.0)
        return {};

    const auto steps = (int) std::min ((double) remaining, std::floor (room / step) + 1.0);
    return { (float) ((double) p + steps * step), steps };
}
