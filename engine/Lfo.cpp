#include "engine/Lfo.h"

#include "engine/FloatLanes.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

// The first and last points of the default table are both 0, so the table divides one sine
// cycle over 63 intervals rather than 64.
constexpr double kDefaultTableIntervals = 63.0;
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

    std::array<Lfo*, kNumLfos> held {};
    auto numHeld = 0;

    for (int k = 0; k < kNumLfos; ++k)
    {
        auto& lfo = lfos[(size_t) k];

        // Random steps draw at every step they cross, so they take every sample to keep their
        // sequence.
        if ((perSampleLfos & (1u << k)) != 0 || (lfo.shape == Lfo::randomSteps && ! lfo.drawMode))
            lfo.render (lfoBuffer.getWritePointer (k), numSamples);
        else
            held[(size_t) numHeld++] = &lfo;
    }

    advancePhases (held.data(), numHeld, numSamples);

    for (int k = 0; k < numHeld; ++k)
    {
        auto* output = lfoBuffer.getWritePointer ((int) (held[(size_t) k] - lfos.data()));
        std::fill (output, output + numSamples, held[(size_t) k]->value.load (relaxed));
    }
}

// The phases move on sample by sample exactly as in a render, all eight side by side in two
// vectors, so that they do not wait for one another; only the value at the end of the block is
// worked out. An LFO that does not move here keeps an increment of 0, which leaves its lane as it
// is.
void LfoBank::advancePhases (Lfo* const* held, int numHeld, int numSamples) noexcept
{
    static_assert (kNumLfos == 8, "two vectors of four lanes");
    std::array<FloatLanes, 2> phases {}, increments {};
    std::array<Lfo*, kNumLfos> moving {};
    auto numMoving = 0;

    for (int k = 0; k < numHeld; ++k)
    {
        const auto rate = held[k]->currentRate();
        const auto increment = rate / (float) held[k]->sampleRate;

        // A frozen LFO keeps its phase and value, as in a render.
        if (! (rate > Lfo::kFrozenRate) || ! (increment > 0.0f) || ! std::isfinite (increment) || numSamples <= 0)
            continue;

        phases[(size_t) numMoving / 4][numMoving % 4] = held[k]->phase.load (relaxed);
        increments[(size_t) numMoving / 4][numMoving % 4] = increment;
        moving[(size_t) numMoving++] = held[k];
    }

    const auto one = lanes::splat (1.0f);

    for (int i = 0; i < numSamples; ++i)
    {
        phases[0] += increments[0];
        phases[1] += increments[1];
        const auto wrapped = (phases[0] >= one) | (phases[1] >= one);

        // Rarely: a phase has come round.
        if ((wrapped[0] | wrapped[1] | wrapped[2] | wrapped[3]) != 0)
            for (auto& vector : phases)
                for (int lane = 0; lane < 4; ++lane)
                    if (vector[lane] >= 1.0f)
                        vector[lane] -= std::trunc (vector[lane]);
    }

    for (int k = 0; k < numMoving; ++k)
        moving[(size_t) k]->holdPhase (phases[(size_t) k / 4][k % 4]);
}
