#include "engine/AmbienceProcessor.h"

#include "engine/CommittedBuffer.h"
#include "engine/FastSine.h"
#include "engine/Flush.h"

#include <algorithm>
#include <cmath>

namespace
{
// Amounts arrive from modulated parameters; anything outside 0..1 would move the Flux taps
// beyond their line, and a non-finite amount would stay in the ramps and the LFO angles.
float safeAmount (float amount) noexcept
{
    return std::isfinite (amount) ? juce::jlimit (0.0f, 1.0f, amount) : 0.0f;
}

// What a line is allowed to take from the Aura's blockers: at most kLineLimit either way, and a
// non-finite result written as silence, its blocker started afresh (a non-finite sample would
// otherwise stay in its memory and silence the line for good).
FloatLanes toLine (DcBlockerPair& blockers, FloatLanes x) noexcept
{
    constexpr float kLineLimit = 2.0f;

    auto blocked = blockers.processPair (x);
    blockers.resetUnless (lanes::isFinite (blocked));

    // juce::jlimit's comparisons, which let a NaN through to the finite test below.
    blocked = lanes::select (blocked < lanes::splat (-kLineLimit), lanes::splat (-kLineLimit),
                             lanes::select (lanes::splat (kLineLimit) < blocked, lanes::splat (kLineLimit), blocked));
    return lanes::select (lanes::isFinite (blocked), blocked, lanes::splat (0.0f));
}

void advanceAngle (float& angle, float increment) noexcept
{
    angle += increment;

    if (angle > juce::MathConstants<float>::twoPi)
        angle -= juce::MathConstants<float>::twoPi;
}
} // namespace

void DiffuserLine::setSize (int length, float newGain)
{
    samples.assign ((size_t) juce::jmax (0, length), 0.0f);
    gain = newGain;
    position.restart();
}

void DiffuserLine::process (float* block, int count) noexcept
{
    const auto length = (int) samples.size();

    if (length == 0)
        return;

    const auto step = [this] (FloatLanes x, FloatLanes delayed, float* line)
    {
        const auto stored = delayed * gain + x;
        lanes::store (line, lanes::select (lanes::abs (stored) < lanes::splat (kFlushBelow), lanes::splat (0.0f), stored));
        return delayed - x;
    };

    for (int done = 0; done < count;)
    {
        const auto start = position.index();
        const auto run = std::min (count - done, length - start);
        const auto cameRound = position.cameRound();
        auto* line = samples.data() + start;
        auto* part = block + done;
        int i = 0;

        for (; i + 4 <= run; i += 4)
        {
            const auto delayed = cameRound ? lanes::load (line + i) : lanes::splat (0.0f);
            lanes::store (part + i, step (lanes::load (part + i), delayed, line + i));
        }

        // The last samples of the run, short of a quartet, one at a time.
        for (; i < run; ++i)
        {
            float stored[4];
            const auto delayed = cameRound ? line[i] : 0.0f;
            part[i] = step (lanes::splat (part[i]), lanes::splat (delayed), stored)[0];
            line[i] = stored[0];
        }

        position.advanceBy (run, length);
        done += run;
    }
}

void AmbienceProcessor::prepare (double sampleRate, int seed)
{
    constexpr double kFluxLineSeconds = 0.2;
    constexpr double kFluxDelaySeconds = 0.01;
    constexpr double kFluxDepthSeconds = 0.003;
    constexpr double kAuraLineSeconds = 3.0;
    constexpr double kLeftTapSeconds = 0.15;
    constexpr double kRightTapSeconds = 0.23;
    constexpr double kFluxRampSeconds = 0.05;
    constexpr double kAuraRampSeconds = 0.1;

    jassert (sampleRate > 0.0);
    radiansPerHz = (float) (juce::MathConstants<double>::twoPi / sampleRate);

    setSizeCommitted (fluxBuffer, 2, (int) (kFluxLineSeconds * sampleRate));
    fluxPosition.restart();
    fluxDelay = (float) (kFluxDelaySeconds * sampleRate);
    fluxDepth = (float) (kFluxDepthSeconds * sampleRate);

    // Committed when the Aura is first turned up: most tracks never use theirs.
    auraMemory = std::make_unique<ReservedChannels> (2, (int) (kAuraLineSeconds * sampleRate));
    auraBuffer.setDataToReferTo (auraMemory->channelArray(), 2, auraMemory->getCapacity());
    auraPosition.restart();
    leftTapDelay = (float) (kLeftTapSeconds * sampleRate);
    rightTapDelay = (float) (kRightTapSeconds * sampleRate);

    grainLeft.prepare (sampleRate);
    grainRight.prepare (sampleRate);

    toneFilter.prepare (sampleRate, StereoFilter::Type::lowPass);

    dcLeft.prepare (sampleRate);
    dcRight.prepare (sampleRate);

    // Each line is a base length plus up to 10 ms drawn from the seed; the draws go in the order
    // left A, right A, left B, right B.
    constexpr float kDiffuserGain = 0.5f;
    constexpr float kSpreadMilliseconds = 10.0f;
    constexpr std::array<int, 4> kBaseMilliseconds { 62, 68, 108, 122 };
    constexpr std::array<size_t, 4> kDrawnLine { 0, 2, 1, 3 };

    const auto millisecond = (int) (0.001 * sampleRate);
    juce::Random random (seed);

    for (size_t draw = 0; draw < kDrawnLine.size(); ++draw)
    {
        const auto spread = (int) (kSpreadMilliseconds * random.nextFloat() * (float) millisecond);
        diffusers[kDrawnLine[draw]].setSize (kBaseMilliseconds[draw] * millisecond + spread, kDiffuserGain);
    }

    fluxSmoothed.reset ((int) std::floor (kFluxRampSeconds * sampleRate));
    auraSmoothed.reset ((int) std::floor (kAuraRampSeconds * sampleRate));
    fluxSmoothed.setCurrentAndTargetValue (0.0f);
    auraSmoothed.setCurrentAndTargetValue (0.0f);
}

void AmbienceProcessor::reset() noexcept
{
    fluxPosition.empty();
    auraPosition.empty();
    grainLeft.clearHistory();
    grainRight.clearHistory();

    for (auto& diffuser : diffusers)
        diffuser.clear();

    // The filter and the blockers remember the last feedback samples, which would otherwise
    // come back as an echo of the old signal after the restart.
    toneFilter.reset();
    dcLeft.reset();
    dcRight.reset();
}

void AmbienceProcessor::snapAmounts (float flux, float aura) noexcept
{
    fluxSmoothed.setCurrentAndTargetValue (safeAmount (flux));
    auraSmoothed.setCurrentAndTargetValue (auraOnceCommitted (safeAmount (aura)));
}

// The Aura stays silent, its ramp not started, until its line is committed (within milliseconds
// of being asked for); it then comes in as it would have.
void AmbienceProcessor::commitAuraLine()
{
    if (auraMemory != nullptr)
        auraMemory->commitNow (auraMemory->getCapacity());
}

float AmbienceProcessor::auraOnceCommitted (float amount) noexcept
{
    if (amount <= 0.0f || auraMemory == nullptr || auraMemory->committedSamples() >= auraMemory->getCapacity())
        return amount;

    auraMemory->setWanted (auraMemory->getCapacity());
    return 0.0f;
}

void AmbienceProcessor::process (juce::AudioBuffer<float>& buffer, float flux, float aura, int numSamples) noexcept
{
    if (buffer.getNumChannels() < 2)
        return;

    fluxSmoothed.setTargetValue (safeAmount (flux));
    auraSmoothed.setTargetValue (auraOnceCommitted (safeAmount (aura)));

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    const auto count = juce::jmin (numSamples, buffer.getNumSamples());

    if (isAtRest())
        return keepFluxLine (left, right, count);

    // Both start at 0 in every block until the first cutoff update, as the block's first
    // samples may not fall on one.
    AuraGains gains;

    for (int start = 0; start < count; start += kStretch)
    {
        const auto length = std::min (kStretch, count - start);
        Stretch fluxAmounts, auraAmounts;

        for (int i = 0; i < length; ++i)
        {
            fluxAmounts[(size_t) i] = fluxSmoothed.getNextValue();
            auraAmounts[(size_t) i] = auraSmoothed.getNextValue();
        }

        processFlux (left + start, right + start, fluxAmounts, length);
        processAura (left + start, right + start, auraAmounts, length, gains);
    }
}

bool AmbienceProcessor::isAtRest() const noexcept
{
    return ! fluxSmoothed.isSmoothing() && ! auraSmoothed.isSmoothing() && fluxSmoothed.getTargetValue() <= 0.0f
        && auraSmoothed.getTargetValue() <= 0.0f;
}

// At rest the signal passes as it is; the Flux line and its sweep still run, so that a Flux
// turned up later reads what was played just before. The sweep moves sample by sample as it does
// when heard; the line takes the block in stretches that end at its end.
void AmbienceProcessor::keepFluxLine (const float* left, const float* right, int count) noexcept
{
    const auto increment = kFluxRateFloorHz * radiansPerHz;

    for (int i = 0; i < count; ++i)
        advanceAngle (fluxPhase, increment);

    const auto length = fluxBuffer.getNumSamples();

    for (int done = 0; done < count && length > 0;)
    {
        const auto start = fluxPosition.index();
        const auto stretch = std::min (count - done, length - start);
        auto* lineLeft = fluxBuffer.getWritePointer (0) + start;
        auto* lineRight = fluxBuffer.getWritePointer (1) + start;

        for (int i = 0; i < stretch; ++i)
        {
            lineLeft[i] = finiteOr (left[done + i], 0.0f);
            lineRight[i] = finiteOr (right[done + i], 0.0f);
        }

        fluxPosition.advanceBy (stretch, length);
        done += stretch;
    }
}

// The sweep's angles come first, then their sines, four at a time, then the line.
void AmbienceProcessor::processFlux (float* left, float* right, const Stretch& amounts, int length) noexcept
{
    constexpr float kRateSpanHz = 2.0f;
    constexpr float kRightOffset = 2.0f; // radians between the two channels' sweeps

    Stretch sweepLeft {}, sweepRight {};
    auto phase = fluxPhase;

    for (int i = 0; i < length; ++i)
    {
        advanceAngle (phase, (kRateSpanHz * amounts[(size_t) i] + kFluxRateFloorHz) * radiansPerHz);
        sweepLeft[(size_t) i] = phase;
    }

    fluxPhase = phase;

    for (int i = 0; i < length; i += 4)
    {
        const auto angles = lanes::load (sweepLeft.data() + i);
        lanes::store (sweepRight.data() + i, lanes::sine (angles + kRightOffset));
        lanes::store (sweepLeft.data() + i, lanes::sine (angles));
    }

    const auto lineLength = fluxBuffer.getNumSamples();
    auto* lineLeft = fluxBuffer.getWritePointer (0);
    auto* lineRight = fluxBuffer.getWritePointer (1);
    const auto delay = fluxDelay;
    const auto depthAtFull = fluxDepth;
    auto position = fluxPosition;
    int i = 0;

    // A line that has come round goes four samples at a time, its four writes before its reads:
    // that changes no read as long as none reaches back a line's length, to the slots that the
    // quartet's later samples write.
    jassert (delay + depthAtFull + 1.0f < (float) (lineLength - 3));
    for (; position.cameRound() && i + 4 <= length; i += 4)
    {
        const auto amount = lanes::load (amounts.data() + i);
        const auto dryLeft = lanes::load (left + i);
        const auto dryRight = lanes::load (right + i);
        const auto writes = takeFourPositions (position, lineLength);
        const auto keptLeft = lanes::select (lanes::isFinite (dryLeft), dryLeft, lanes::splat (0.0f));
        const auto keptRight = lanes::select (lanes::isFinite (dryRight), dryRight, lanes::splat (0.0f));

        for (int k = 0; k < 4; ++k)
        {
            lineLeft[writes[k]] = keptLeft[k];
            lineRight[writes[k]] = keptRight[k];
        }

        const auto depth = depthAtFull * amount;
        const auto wetLeft = readLineBehind (lineLeft, linePointsBehind (lineLength, writes, delay + lanes::load (sweepLeft.data() + i) * depth));
        const auto wetRight = readLineBehind (lineRight, linePointsBehind (lineLength, writes, delay + lanes::load (sweepRight.data() + i) * depth));
        const auto heard = amount > lanes::splat (0.0f);
        lanes::store (left + i, lanes::select (heard, wetLeft * amount + (1.0f - amount) * dryLeft, dryLeft));
        lanes::store (right + i, lanes::select (heard, wetRight * amount + (1.0f - amount) * dryRight, dryRight));
    }

    for (; i < length; ++i)
    {
        const auto amount = amounts[(size_t) i];
        lineLeft[position.index()] = finiteOr (left[i], 0.0f);
        lineRight[position.index()] = finiteOr (right[i], 0.0f);

        if (amount > 0.0f)
        {
            const auto depth = depthAtFull * amount;
            const auto wetLeft = readLineBehind (lineLeft, lineLength, position, delay + sweepLeft[(size_t) i] * depth);
            const auto wetRight = readLineBehind (lineRight, lineLength, position, delay + sweepRight[(size_t) i] * depth);
            left[i] = wetLeft * amount + (1.0f - amount) * left[i];
            right[i] = wetRight * amount + (1.0f - amount) * right[i];
        }

        position.advance (lineLength);
    }

    fluxPosition = position;
}

// The LFO moves only in the samples where the Aura is heard, and the network runs over those
// alone, packed to the front of the stretch. Only the filter and the blockers carry a sample's
// result to the next; everything else runs in passes over the stretch, four samples at a time
// where it can, each pass giving the very samples the network gives sample by sample.
void AmbienceProcessor::processAura (float* left, float* right, const Stretch& amounts, int length, AuraGains& gains) noexcept
{
    constexpr int kCutoffInterval = 16; // samples between updates of the filter cutoff
    constexpr float kToneCutoffHz = 8000.0f;
    constexpr float kToneSweepHz = 6000.0f;
    constexpr float kFeedbackFloor = 0.4f;
    constexpr float kFeedbackSpan = 0.5f;
    constexpr float kWetGainSpan = 0.75f;
    constexpr float kLfoHz = 0.2f;
    constexpr float kWanderSamples = 20.0f; // tap movement at amount 1

    static_assert (kStretch % kCutoffInterval == 0, "every stretch starts on a cutoff update");

    std::array<int, (size_t) kStretch> heard;
    Stretch sweep {};
    const auto increment = kLfoHz * radiansPerHz;
    auto phase = auraPhase;
    int count = 0;

    for (int i = 0; i < length; ++i)
    {
        if (amounts[(size_t) i] > kAuraThreshold)
        {
            advanceAngle (phase, increment);
            heard[(size_t) count] = i;
            sweep[(size_t) count++] = phase;
        }
    }

    auraPhase = phase;

    for (int j = 0; j < count; j += 4)
        lanes::store (sweep.data() + j, lanes::sine (lanes::load (sweep.data() + j)));

    const auto lineLength = auraBuffer.getNumSamples();
    auto* lineLeft = auraBuffer.getWritePointer (0);
    auto* lineRight = auraBuffer.getWritePointer (1);

    // The taps read always at least 0.15 s behind the write position, never what this stretch
    // writes, so they can all be read before it writes.
    jassert (std::min (leftTapDelay, rightTapDelay) - kWanderSamples - 1.0f > (float) kStretch);
    Stretch tapLeft, tapRight;
    auto position = auraPosition;
    int tap = 0;

    // A line that has come round is read four samples at a time.
    for (; position.cameRound() && tap + 4 <= count; tap += 4)
    {
        const auto* at = heard.data() + tap;
        const auto heardAmounts = FloatLanes { amounts[(size_t) at[0]], amounts[(size_t) at[1]], amounts[(size_t) at[2]], amounts[(size_t) at[3]] };
        const auto wander = lanes::load (sweep.data() + tap) * kWanderSamples * heardAmounts;
        const auto writes = takeFourPositions (position, lineLength);
        lanes::store (tapLeft.data() + tap, readLineBehind (lineLeft, linePointsBehind (lineLength, writes, leftTapDelay + wander)));
        lanes::store (tapRight.data() + tap, readLineBehind (lineRight, linePointsBehind (lineLength, writes, rightTapDelay - wander)));
    }

    for (; tap < count; ++tap)
    {
        const auto wander = sweep[(size_t) tap] * kWanderSamples * amounts[(size_t) heard[(size_t) tap]];
        tapLeft[(size_t) tap] = readLineBehind (lineLeft, lineLength, position, leftTapDelay + wander);
        tapRight[(size_t) tap] = readLineBehind (lineRight, lineLength, position, rightTapDelay - wander);
        position.advance (lineLength);
    }

    Stretch heldLeft, heldRight;
    TrianglePitchShifter::processPair (grainLeft, grainRight, tapLeft.data(), tapRight.data(), heldLeft.data(), heldRight.data(), count);

    // The cutoff and the gains change on the samples of the update grid that are heard; each
    // sample takes the gains in force.
    Stretch fedLeft {}, fedRight {}, feedback {}, wet;
    auto filter = toneFilter;
    auto filterState = toneFilter.getLaneState();

    for (int j = 0; j < count; ++j)
    {
        const auto i = heard[(size_t) j];

        if (i % kCutoffInterval == 0)
        {
            const auto amount = amounts[(size_t) i];
            filter.setCutoff (kToneCutoffHz - kToneSweepHz * amount);
            gains.feedback = kFeedbackSpan * amount + kFeedbackFloor;
            gains.wet = kWetGainSpan * amount;
        }

        feedback[(size_t) j] = gains.feedback;
        wet[(size_t) j] = gains.wet;

        const auto filtered = filter.processLanes (FloatLanes { heldLeft[(size_t) j], heldRight[(size_t) j], 0.0f, 0.0f }, filterState);
        fedLeft[(size_t) j] = filtered[0];
        fedRight[(size_t) j] = filtered[1];
    }

    filter.setLaneState (filterState);
    toneFilter = filter;

    diffusers[0].process (fedLeft.data(), count);
    diffusers[1].process (fedLeft.data(), count);
    diffusers[2].process (fedRight.data(), count);
    diffusers[3].process (fedRight.data(), count);

    // Each line takes the other side's feedback.
    Stretch intoLeft, intoRight;

    for (int j = 0; j < count; j += 4)
    {
        const auto gain = lanes::load (feedback.data() + j);
        lanes::store (intoLeft.data() + j, lanes::padeTanh (gain * lanes::load (fedRight.data() + j)));
        lanes::store (intoRight.data() + j, lanes::padeTanh (gain * lanes::load (fedLeft.data() + j)));
    }

    auto blockers = DcBlockerPair::of (dcLeft, dcRight);
    position = auraPosition;

    for (int j = 0; j < count; ++j)
    {
        const auto i = heard[(size_t) j];
        const auto into = FloatLanes { intoLeft[(size_t) j], intoRight[(size_t) j], 0.0f, 0.0f };
        const auto written = toLine (blockers, into + FloatLanes { left[i], right[i], 0.0f, 0.0f });
        lineLeft[position.index()] = written[0];
        lineRight[position.index()] = written[1];
        position.advance (lineLength);

        left[i] = tapLeft[(size_t) j] * wet[(size_t) j] + left[i];
        right[i] = tapRight[(size_t) j] * wet[(size_t) j] + right[i];
    }

    auraPosition = position;
    blockers.writeBack (dcLeft, dcRight);
}
