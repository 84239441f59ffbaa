// Stutter and stretch grains: when they start, and their mix with the plain read.

#include "engine/LoopTrackBlock.h"

#include <cmath>

double LoopTrack::stepStutter (BlockState& block)
{
    const auto start = block.window.start;
    const auto length = block.window.length;
    // Most positions lie in the window already, where the wrap would give back the same distance.
    const auto wrapIntoWindow = [start, length] (double p)
    {
        const auto distance = p - start;
        return start + (distance >= 0.0 && distance < length ? distance : wrapPositive (distance, length));
    };
    const auto period = sampleRate / std::max (1.0f, stutterRate);
    const auto q = (double) stutterPositionSmoother.step();
    const auto loop = (double) loopLength.load();
    const auto anchor = stutterAnchor.load (std::memory_order_relaxed);

    stutterSpawnCounter += 1.0f;

    if (stutterSpawnCounter >= period)
    {
        // A counter past two periods was set to start a grain at once; it starts counting anew.
        stutterSpawnCounter = stutterSpawnCounter >= 2.0 * period ? 0.0f : stutterSpawnCounter - (float) period;
        const auto r = grainRandom.nextFloat();
        const auto position = wrapIntoWindow (stutterSpread * length * 0.5 * (2.0 * r - 1.0) + loop * q + anchor);
        const auto r2 = grainRandom.nextFloat();
        const auto angle = (1.0 + stutterSpread * (2.0 * r2 - 1.0)) * 0.7853981633974483;

        stutterVoices.start (position, block.signedIncrement (reversed),
                             1.0f / std::max (100.0f, stutterSize * (float) sampleRate),
                             (float) std::cos (angle), (float) std::sin (angle));
    }

    const auto cycle = std::max (100.0, period);
    stutterCyclePhase += std::abs (block.speed) / cycle;
    if (stutterCyclePhase >= 1.0)
        stutterCyclePhase -= 1.0;

    const auto base = wrapIntoWindow (loop * q + anchor);
    return wrapIntoWindow ((reversed ? 1.0 - stutterCyclePhase : stutterCyclePhase) * cycle + base);
}

void LoopTrack::stepStretch (const BlockState& block, double readPosition)
{
    const auto grain = (float) (kStretchGrainSeconds * sampleRate);
    stretchSpawnCounter += 1.0f;

    if (stretchSpawnCounter >= grain * 0.25f)
    {
        stretchSpawnCounter -= grain * 0.25f;
        stretchVoices.start (readPosition, block.signedIncrement (reversed), 1.0f / grain, 1.0f, 1.0f);
    }
}

// Each pool sums its grains and moves them on in one pass while its sum is heard, and only moves
// them on otherwise: grains keep running through a divider and a fading mix.
void LoopTrack::runGrains (BlockState& block)
{
    const auto pingPongWindow = playMode == pingPong;
    const auto shiftPartner = shiftsSeamPartner();

    block.stretchNeeded = ! block.dividerActive && ! ((std::abs (stretch - 1.0f) <= 0.001f && stretchMix <= 0.001f) || stutterMix >= 0.999f);
    block.stutterNeeded = ! block.dividerActive && stutterMix > 0.001f;

    block.stutterSums = {};
    block.stretchSums = {};

    if (block.stutterNeeded)
        block.stutterSums = stutterVoices.sumAndAdvance<true> (block.reader, shiftPartner, block.window, pingPongWindow, block.hasLoop);
    else
        stutterVoices.advance (block.window, pingPongWindow, block.hasLoop);

    if (block.stretchNeeded)
        block.stretchSums = stretchVoices.sumAndAdvance<false> (block.reader, shiftPartner, block.window, pingPongWindow, block.hasLoop);
    else
        stretchVoices.advance (block.window, pingPongWindow, block.hasLoop);
}

// The plain read of both channels, before the channels run through the chain.
void LoopTrack::readVoices (double readPosition, BlockState& block) const
{
    if (block.dividerActive)
    {
        block.plain = block.reader.readWithSeam (readPosition, shiftsSeamPartner());
        return;
    }

    const auto plainNeeded = stretchMix < 0.999f && stutterMix < 0.999f;
    block.plain = plainNeeded ? readPlain (readPosition, block, ! block.slicesActive) : LoopReader::Frame {};
}

float LoopTrack::mixVoices (int channel, const BlockState& block) const
{
    const auto plain = block.plain[(size_t) channel];

    if (block.dividerActive)
    {
        auto x = plain * block.stepGain;

        if (dividerSmooth > 0.001f)
            x *= block.dividerEdgeGain;

        return x * dividerFadeGain;
    }

    const auto stretched = block.stretchSums[(size_t) channel] * kStretchSumGain;
    const auto stuttered = block.stutterSums[(size_t) channel] * kStutterSumGain;

    auto x = ((1.0f - stretchMix) * plain + stretchMix * stretched) * block.stepGain;
    x = (1.0f - stutterMix) * x + stutterMix * stuttered;
    return x * dividerFadeGain;
}
