// Stutter and stretch grains: when they start, and their mix with the plain read.

#include "engine/LoopTrackBlock.h"

#include <algorithm>
#include <cmath>

// A stutter grain spread at random around loopAtPosition + anchor and panned at random, both as
// far as the spread asks.
void LoopTrack::startStutterGrain (const LoopWindow& playWindow, double loopAtPosition, double anchor, double increment,
                                   float phaseIncrement)
{
    const auto r = grainRandom.nextFloat();
    const auto position = wrapIntoWindow (playWindow, stutterSpread * playWindow.length * 0.5 * (2.0 * r - 1.0) + loopAtPosition + anchor);
    const auto r2 = grainRandom.nextFloat();
    const auto angle = (1.0 + stutterSpread * (2.0 * r2 - 1.0)) * 0.7853981633974483;

    stutterVoices.start (position, increment, phaseIncrement, (float) std::cos (angle), (float) std::sin (angle));
}

double LoopTrack::stepStutter (BlockState& block)
{
    const auto playWindow = block.window;
    const auto period = sampleRate / std::max (1.0f, stutterRate);
    const auto q = (double) stutterPositionSmoother.step();
    const auto loop = (double) loopLength.load();
    const auto anchor = stutterAnchor.load (std::memory_order_relaxed);

    stutterSpawnCounter += 1.0f;

    if (stutterSpawnCounter >= period)
    {
        // A counter past two periods was set to start a grain at once; it starts counting anew.
        stutterSpawnCounter = stutterSpawnCounter >= 2.0 * period ? 0.0f : stutterSpawnCounter - (float) period;
        startStutterGrain (playWindow, loop * q, anchor, block.signedIncrement (reversed),
                           1.0f / std::max (100.0f, stutterSize * (float) sampleRate));
    }

    const auto cycle = std::max (100.0, period);
    stutterCyclePhase += std::abs (block.speed) / cycle;
    if (stutterCyclePhase >= 1.0)
        stutterCyclePhase -= 1.0;

    const auto base = wrapIntoWindow (playWindow, loop * q + anchor);
    return wrapIntoWindow (playWindow, (reversed ? 1.0 - stutterCyclePhase : stutterCyclePhase) * cycle + base);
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
// them on otherwise: grains keep running through a divider and a fading mix. In a block rendered
// voice by voice the pools only count their windows here, and what the sums need is kept for the
// sample.
void LoopTrack::runGrains (int i, BlockState& block)
{
    const auto pingPongWindow = playMode == pingPong;
    const auto shiftPartner = shiftsSeamPartner();

    block.stretchNeeded = ! block.dividerActive && ! ((std::abs (stretch - 1.0f) <= 0.001f && stretchMix <= 0.001f) || stutterMix >= 0.999f);
    block.stutterNeeded = ! block.dividerActive && stutterMix > 0.001f;

    block.stutterSums = {};
    block.stretchSums = {};

    if (block.grainsByVoice)
    {
        grainBlock.stutterHeard[(size_t) i] = block.stutterNeeded;
        grainBlock.stretchHeard[(size_t) i] = block.stretchNeeded;
        grainBlock.shiftPartner[(size_t) i] = shiftPartner;
        stutterVoices.advancePhases();
        stretchVoices.advancePhases();
        return;
    }

    if (block.stutterNeeded)
        block.stutterSums = stutterVoices.sumAndAdvance<true> (block.reader, shiftPartner, block.window, pingPongWindow, block.hasLoop);
    else
        stutterVoices.advance (block.window, pingPongWindow, block.hasLoop);

    if (block.stretchNeeded)
        block.stretchSums = stretchVoices.sumAndAdvance<false> (block.reader, shiftPartner, block.window, pingPongWindow, block.hasLoop);
    else
        stretchVoices.advance (block.window, pingPongWindow, block.hasLoop);
}

// Grains read the loop voice by voice only while it stays as it is through the block: the track
// plays it without writing (no overdub nor its fade), and no closing is still making its samples.
// Sample by sample, 8 tracks' dozens of grains would each be a stream of loads far apart.
bool LoopTrack::rendersGrainsByVoice (const BlockState& block, int numSamples) const
{
    const auto grainsMaySound = stutterOn || std::abs (stretch - 1.0f) > 0.001f || stretchMix > 0.001f
                             || stutterVoices.anyActive() || stretchVoices.anyActive();
    return grainsByVoiceAllowed && grainsMaySound && state.load() == playing && overdubGain == 0.0f && ! closing.isPending() && block.hasLoop
        && numSamples <= (int) grainBlock.mixes.size();
}

// After every sample of the block has run its controls: each pool renders its voices through the
// block, and then each sample is mixed as the sample-by-sample way mixes it.
void LoopTrack::renderGrainsByVoice (const BlockState& block, juce::AudioBuffer<float>& output, int numSamples)
{
    const auto sums = (size_t) (2 * numSamples);
    std::fill_n (grainBlock.stutterSums.begin(), sums, 0.0f);
    std::fill_n (grainBlock.stretchSums.begin(), sums, 0.0f);

    GrainBlockReads reads;
    reads.reader = &block.reader;
    reads.window = &block.window;
    reads.pingPong = playMode == pingPong;
    reads.shiftPartner = grainBlock.shiftPartner.data();
    reads.numSamples = numSamples;

    reads.heard = grainBlock.stutterHeard.data();
    reads.sums = grainBlock.stutterSums.data();
    stutterVoices.renderByVoice<true> (reads);

    reads.heard = grainBlock.stretchHeard.data();
    reads.sums = grainBlock.stretchSums.data();
    stretchVoices.renderByVoice<false> (reads);

    auto* left = output.getWritePointer (0);
    auto* right = output.getWritePointer (1);
    const auto* mixes = grainBlock.mixes.data();
    const auto* stretchSums = grainBlock.stretchSums.data();
    const auto* stutterSums = grainBlock.stutterSums.data();
    const auto steadyFrom = std::min (grainBlock.mixesSteadyFrom, numSamples);
    const auto mixAt = [mixes, steadyFrom] (int i) -> const VoiceMix& { return mixes[std::min (i, steadyFrom)]; };
    auto i = 0;

    // Away from the divider, two samples at a time with their channels in the lanes as the sums
    // lie (left, right, left, right), each lane taking mixVoices's arithmetic in its order; the
    // samples whose mixes stand still take them as constants.
    if (! block.dividerActive)
    {
        const auto one = lanes::splat (1.0f);
        const auto pair = [] (float first, float second) { return FloatLanes { first, first, second, second }; };
        const auto plainOf = [] (const VoiceMix& a, const VoiceMix& b) { return FloatLanes { a.plain[0], a.plain[1], b.plain[0], b.plain[1] }; };

        const auto mixTwo = [&] (const VoiceMix& a, const VoiceMix& b)
        {
            const auto stretchMixes = pair (a.stretchMix, b.stretchMix);
            const auto stutterMixes = pair (a.stutterMix, b.stutterMix);
            const auto stretched = lanes::load (stretchSums + 2 * i) * kStretchSumGain;
            const auto stuttered = lanes::load (stutterSums + 2 * i) * kStutterSumGain;

            auto x = ((one - stretchMixes) * plainOf (a, b) + stretchMixes * stretched) * pair (a.stepGain, b.stepGain);
            x = (one - stutterMixes) * x + stutterMixes * stuttered;
            x = x * pair (a.dividerFadeGain, b.dividerFadeGain);

            left[i] = x[0];
            right[i] = x[1];
            left[i + 1] = x[2];
            right[i + 1] = x[3];
        };

        for (; i + 1 < numSamples && i < steadyFrom; i += 2)
            mixTwo (mixes[i], mixes[i + 1]);

        if (i + 1 < numSamples)
        {
            const auto steady = mixes[steadyFrom];

            for (; i + 1 < numSamples; i += 2)
                mixTwo (steady, steady);
        }
    }

    for (; i < numSamples; ++i)
    {
        left[i] = mixVoices (0, mixAt (i), stretchSums[2 * i], stutterSums[2 * i], block.dividerActive);
        right[i] = mixVoices (1, mixAt (i), stretchSums[2 * i + 1], stutterSums[2 * i + 1], block.dividerActive);
    }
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

LoopTrack::VoiceMix LoopTrack::voiceMix (const BlockState& block) const
{
    return { block.plain, block.stepGain, block.dividerEdgeGain, dividerFadeGain, stretchMix, stutterMix };
}

float LoopTrack::mixVoices (int channel, const VoiceMix& mix, float stretchSum, float stutterSum, bool dividerActive) const
{
    const auto plain = mix.plain[(size_t) channel];

    if (dividerActive)
    {
        auto x = plain * mix.stepGain;

        if (dividerSmooth > 0.001f)
            x *= mix.dividerEdgeGain;

        return x * mix.dividerFadeGain;
    }

    const auto stretched = stretchSum * kStretchSumGain;
    const auto stuttered = stutterSum * kStutterSumGain;

    auto x = ((1.0f - mix.stretchMix) * plain + mix.stretchMix * stretched) * mix.stepGain;
    x = (1.0f - mix.stutterMix) * x + mix.stutterMix * stuttered;
    return x * mix.dividerFadeGain;
}
