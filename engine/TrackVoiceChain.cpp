#include "engine/TrackVoiceChain.h"

#include "engine/FastFunctions.h"
#include "engine/FastSine.h"
#include "engine/Flush.h"
#include "engine/Rounding.h"
#include "engine/Saturation.h"

#include <cmath>
#include <limits>

namespace
{
constexpr float kMixFollow = 0.05f;
constexpr float kMixSnap = 0.00001f;
constexpr float kMinimumQ = 0.707f;
constexpr float kMaximumQ = 10.0f;
constexpr float kLowestCutoffHz = 20.0f;
constexpr double kLnCutoffSpan = 6.907755278982137; // ln 1000: the sweep spans 20 Hz to 20 kHz
constexpr float kSilentAmount = 0.001f;

// 20 x 1000^position Hz.
float cutoffFor (float position) noexcept
{
    return kLowestCutoffHz * (float) fastExp ((double) position * kLnCutoffSpan);
}

// The guard's limit and flush, lane by lane, for samples known to be finite.
FloatLanes limitAndFlush (FloatLanes y) noexcept
{
    const auto limit = lanes::splat (TrackVoiceChain::kOutputLimit);
    y = lanes::select (y < -limit, -limit, lanes::select (limit < y, limit, y));
    return lanes::select (lanes::abs (y) < lanes::splat (kFlushBelow), lanes::splat (0.0f), y);
}
} // namespace

void TrackVoiceChain::prepare (double newSampleRate, int)
{
    sampleRate = newSampleRate;
    // The filter pair and the pre-distortion low-pass stay below Nyquist at every rate.
    nyquistLimit = 0.45f * (float) sampleRate;

    toneLowPass.prepare (sampleRate, StereoFilter::Type::lowPass);
    toneHighPass.prepare (sampleRate, StereoFilter::Type::highPass);
    preDistortionLowPass.prepare (sampleRate, StereoFilter::Type::lowPass);
    preDistortionLowPass.setCutoff (std::min (kPreDistortionCutoffHz, nyquistLimit));

    filterSmoothed.reset (sampleRate, kFilterRampSeconds);
    resonanceSmoothed.reset (sampleRate, kFilterRampSeconds);
    filterSmoothed.setCurrentAndTargetValue (0.5f);
    resonanceSmoothed.setCurrentAndTargetValue (0.0f);
    filterHighPassMix = 0.0f;
    filterIsHighPass = false;
    coefficientsPosition = coefficientsResonance = std::numeric_limits<float>::quiet_NaN();
    lowPassOutdated = highPassOutdated = false;

    crossfadeStep = 1.0f / (float) (sampleRate * kDistortionCrossfadeSeconds);
    resetDistortion();

    for (auto& blocker : outputDcBlockers)
        blocker.prepare (sampleRate);
}

void TrackVoiceChain::resetDistortion() noexcept
{
    distTypeCurrent = distTypePrevious = off;
    distCrossfade = 1.0f;
}

void TrackVoiceChain::beginBlock (float filterTarget, float resonanceTarget, int distType, float amount) noexcept
{
    filterSmoothed.setTargetValue (filterTarget);
    resonanceSmoothed.setTargetValue (resonanceTarget);

    if (distType != distTypeCurrent)
    {
        if (distTypeCurrent == off)
            preDistortionLowPass.reset();

        distTypePrevious = distTypeCurrent;
        distTypeCurrent = distType;
        distCrossfade = 0.0f;
    }

    distAmount = amount;
    currentDrive = driveFor (distTypeCurrent, amount);

    if (distCrossfade < 1.0f)
        previousDrive = driveFor (distTypePrevious, amount);
}

void TrackVoiceChain::snapToTargets (float filterValue, float resonanceValue, int distType) noexcept
{
    filterSmoothed.setCurrentAndTargetValue (filterValue);
    resonanceSmoothed.setCurrentAndTargetValue (resonanceValue);
    distTypeCurrent = distTypePrevious = distType;
    distCrossfade = 1.0f;
}

TrackVoiceChain::Drive TrackVoiceChain::driveFor (int type, float amount) noexcept
{
    Drive drive;

    if (type == crunch || type == fold)
    {
        drive.drive = 1.0f + (type == crunch ? 15.0f : 8.0f) * amount;
        drive.makeUp = 1.0f / std::sqrt (drive.drive);
    }
    else if (type == bitcrush)
    {
        drive.levels = std::pow (2.0f, 2.0f + 12.0f * (1.0f - amount));
    }

    return drive;
}

// Each lane shaped on its own, as a scalar sample would be.
FloatLanes TrackVoiceChain::shape (int type, const Drive& drive, FloatLanes y) noexcept
{
    switch (type)
    {
        case crunch: return lanes::padeTanh (drive.drive * y) * drive.makeUp;
        case fold: return lanes::sine (drive.drive * y) * drive.makeUp;
        case bitcrush:
        {
            const auto scaled = drive.levels * y;
            FloatLanes steps;

            for (int lane = 0; lane < 4; ++lane)
                steps[lane] = (float) roundHalfAway (scaled[lane]);

            return steps / drive.levels;
        }
        default: return y;
    }
}

void TrackVoiceChain::process (float* left, float* right, int first, int end, const FilterModulation& modulation,
                               DcBlocking dcBlocking) noexcept
{
    // Distortion is switched only at a block's start: heard there, it takes the block to its end.
    if (distortionHeard())
    {
        if (dcBlocking == DcBlocking::on)
            processSamples<true> (left, right, first, end, modulation);
        else
            processSamples<false> (left, right, first, end, modulation);

        return;
    }

    std::optional<LaneMemory> memory;

    for (int i = first; i < end;)
    {
        // Moving controls, as under an LFO on the filter, would make every sample a stretch of its
        // own. processSamples steps them with the memory in locals and reads the filter pair once
        // per update; with no distortion heard, its arithmetic is the stretch's.
        if (! controlsAtRest())
        {
            if (memory)
                releaseMemory (*memory);

            if (dcBlocking == DcBlocking::on)
                processSamples<true> (left, right, i, end, modulation);
            else
                processSamples<false> (left, right, i, end, modulation);

            return;
        }

        stepControls (i, modulation);

        // At rest, the control steps up to the next 16th sample leave everything as it is; with no
        // LFO on the filter and the pair set for where the ramps stand, so do all the steps after.
        const auto nextUpdate = (i / kFilterUpdateInterval + 1) * kFilterUpdateInterval;
        const auto stretchEnd = ! controlsAtRest() ? i + 1
                              : modulation.count == 0 && filterPairSettled() ? end
                                                                             : std::min (end, nextUpdate);

        if (dcBlocking == DcBlocking::on)
            processStretch<true> (left, right, i, stretchEnd, memory);
        else
            processStretch<false> (left, right, i, stretchEnd, memory);

        i = stretchEnd;
    }

    if (memory)
        releaseMemory (*memory);
}

TrackVoiceChain::LaneMemory TrackVoiceChain::holdMemory() const noexcept
{
    return { toneLowPass.getLaneState(), toneHighPass.getLaneState(), DcBlockerPair::of (outputDcBlockers[0], outputDcBlockers[1]) };
}

void TrackVoiceChain::releaseMemory (const LaneMemory& memory) noexcept
{
    toneLowPass.setLaneState (memory.lowPass);
    toneHighPass.setLaneState (memory.highPass);
    memory.blockers.writeBack (outputDcBlockers[0], outputDcBlockers[1]);
}

template <bool dc>
void TrackVoiceChain::processStretch (float* left, float* right, int from, int to, std::optional<LaneMemory>& memory) noexcept
{
    if (! memory)
        memory = holdMemory();

    if (lowPassInUse() && highPassInUse())
        processFilterStretch<true, true, dc> (left, right, from, to, *memory);
    else if (lowPassInUse())
        processFilterStretch<true, false, dc> (left, right, from, to, *memory);
    else
        processFilterStretch<false, true, dc> (left, right, from, to, *memory);
}

void TrackVoiceChain::stepControls (int sampleIndex, const FilterModulation& modulation) noexcept
{
    const auto [filter, resonance] = stepRamps();

    if (sampleIndex % kFilterUpdateInterval == 0)
        setFilterPair (juce::jlimit (0.0f, 1.0f, filter + modulation.at (sampleIndex)), resonance);

    const auto target = filterIsHighPass ? 1.0f : 0.0f;
    filterHighPassMix += (target - filterHighPassMix) * kMixFollow;
    if (std::abs (target - filterHighPassMix) < kMixSnap)
        filterHighPassMix = target;

    refreshFiltersInUse();
}

std::pair<float, float> TrackVoiceChain::stepRamps() noexcept
{
    const auto filter = filterSmoothed.getNextValue();
    return { filter, resonanceSmoothed.getNextValue() };
}

// Ramps that have arrived and a low-pass/high-pass mix at its end: a further control step changes
// nothing until the filter pair is set again.
bool TrackVoiceChain::controlsAtRest() const noexcept
{
    return ! filterSmoothed.isSmoothing() && ! resonanceSmoothed.isSmoothing() && filterMixAtEnd();
}

// The filter pair was last set for the values the ramps stand at now.
bool TrackVoiceChain::filterPairSettled() const noexcept
{
    return juce::jlimit (0.0f, 1.0f, filterSmoothed.getCurrentValue()) == coefficientsPosition
        && resonanceSmoothed.getCurrentValue() == coefficientsResonance;
}

void TrackVoiceChain::setFilterPair (float position, float resonance) noexcept
{
    filterIsHighPass = position > 0.5f;

    // A filter at rest keeps its coefficients rather than working them out anew.
    if (position == coefficientsPosition && resonance == coefficientsResonance)
        return;

    if (resonance != coefficientsResonance)
        filterQ = kMinimumQ * std::pow (kMaximumQ / kMinimumQ, resonance);

    coefficientsPosition = position;
    coefficientsResonance = resonance;
    lowPassOutdated = highPassOutdated = true;
}

void TrackVoiceChain::refreshFiltersInUse() noexcept
{
    if (lowPassOutdated && lowPassInUse())
    {
        toneLowPass.setCutoffAndResonance (std::min (nyquistLimit, cutoffFor (std::min (1.0f, 2.0f * coefficientsPosition))), filterQ);
        lowPassOutdated = false;
    }

    if (highPassOutdated && highPassInUse())
    {
        toneHighPass.setCutoffAndResonance (std::min (nyquistLimit, cutoffFor (std::max (0.0f, 2.0f * (coefficientsPosition - 0.5f)))), filterQ);
        highPassOutdated = false;
    }
}

float TrackVoiceChain::distort (int channel, float x) noexcept
{
    // The low-pass runs at every amount, so that it holds the signal as it is whenever the amount
    // comes back up.
    const auto y = preDistortionLowPass.processSample (channel, x);

    if (distAmount <= kSilentAmount)
        return x;

    const auto shaped = [&] (int type, const Drive& drive) { return type == off ? x : shape (type, drive, lanes::splat (y))[0]; };

    if (distCrossfade < 1.0f)
        return (1.0f - distCrossfade) * shaped (distTypePrevious, previousDrive) + distCrossfade * shaped (distTypeCurrent, currentDrive);

    return shaped (distTypeCurrent, currentDrive);
}

// The way of moving controls and of distortion: both channels side by side in lanes, the filters'
// memory and the crossfade in locals (as in processFilterStretch, for the same reason). The controls
// step at every sample, but between two updates of the filter pair a step moves only the ramps and
// the low-pass/high-pass mix: the pair is read once per update, and again after each step while
// the mix moves. A crossfade into no distortion that ends within the block
// leaves its last samples undistorted here, the samples of the filter stretch. A sample that is not
// finite in either channel takes the channels one after the other through processChannel, from the
// memory as it stood before the sample.
template <bool dc>
void TrackVoiceChain::processSamples (float* left, float* right, int from, int to, const FilterModulation& modulation) noexcept
{
    const auto preFilter = preDistortionLowPass;
    const auto amountHeard = distAmount > kSilentAmount;
    const auto typeCurrent = distTypeCurrent, typePrevious = distTypePrevious;
    const auto driveCurrent = currentDrive, drivePrevious = previousDrive;
    auto preState = preFilter.getLaneState(), lowState = toneLowPass.getLaneState(), highState = toneHighPass.getLaneState();
    auto blockers = DcBlockerPair::of (outputDcBlockers[0], outputDcBlockers[1]);
    auto crossfade = distCrossfade;

    const auto distorted = [&] (FloatLanes x)
    {
        const auto y = preFilter.processLanes (x, preState);

        if (! amountHeard)
            return x;

        const auto shaped = [&] (int type, const Drive& drive) { return type == off ? x : shape (type, drive, y); };

        if (crossfade < 1.0f)
            return lanes::splat (1.0f - crossfade) * shaped (typePrevious, drivePrevious) + lanes::splat (crossfade) * shaped (typeCurrent, driveCurrent);

        return shaped (typeCurrent, driveCurrent);
    };

    // The filters in use, their coefficients and their mix, as the last control step left them.
    struct Pair
    {
        StereoFilter low, high;
        bool lowOn, highOn;
        FloatLanes lowMix, highMix;
    };

    const auto processSample = [&] (int i, const Pair& pair) __attribute__ ((always_inline))
    {
        const auto preBefore = preState, lowBefore = lowState, highBefore = highState;
        const auto x = FloatLanes { left[i], right[i], 0.0f, 0.0f };
        const auto heard = typeCurrent > off || (crossfade < 1.0f && typePrevious > off);
        const auto shaped = heard ? distorted (x) : x;
        const auto low = pair.lowOn ? pair.low.processLanes (shaped, lowState) : lanes::splat (0.0f);
        const auto high = pair.highOn ? pair.high.processLanes (shaped, highState) : lanes::splat (0.0f);
        auto y = pair.lowMix * low + pair.highMix * high;
        const auto finite = lanes::isFinite (y);

        if (finite[0] != 0 && finite[1] != 0)
        {
            y = limitAndFlush (y);
        }
        else
        {
            distCrossfade = crossfade;
            preDistortionLowPass.setLaneState (preBefore);
            toneLowPass.setLaneState (lowBefore);
            toneHighPass.setLaneState (highBefore);
            y = FloatLanes { processChannel (0, x[0]), processChannel (1, x[1]), 0.0f, 0.0f };
            preState = preDistortionLowPass.getLaneState();
            lowState = toneLowPass.getLaneState();
            highState = toneHighPass.getLaneState();
        }

        crossfade = std::min (1.0f, crossfade + crossfadeStep);

        if constexpr (dc)
            y = blockers.processPair (y);

        left[i] = y[0];
        right[i] = y[1];
    };

    const auto pairInUse = [this]
    {
        return Pair { toneLowPass, toneHighPass, lowPassInUse(), highPassInUse(),
                      lanes::splat (1.0f - filterHighPassMix), lanes::splat (filterHighPassMix) };
    };

    for (int i = from; i < to;)
    {
        stepControls (i, modulation);
        const auto nextUpdate = std::min (to, (i / kFilterUpdateInterval + 1) * kFilterUpdateInterval);
        auto pair = pairInUse();
        processSample (i, pair);

        // The control steps up to the next update: with the mix at its end, they move the ramps alone.
        for (++i; i < nextUpdate && ! filterMixAtEnd(); ++i)
        {
            stepControls (i, modulation);
            pair = pairInUse();
            processSample (i, pair);
        }

        for (auto sample = i; sample < nextUpdate; ++sample)
            processSample (sample, pair);

        for (; i < nextUpdate; ++i)
            stepRamps();
    }

    distCrossfade = crossfade;
    preDistortionLowPass.setLaneState (preState);
    toneLowPass.setLaneState (lowState);
    toneHighPass.setLaneState (highState);
    blockers.writeBack (outputDcBlockers[0], outputDcBlockers[1]);
}

float TrackVoiceChain::processChannel (int channel, float x) noexcept
{
    if (distortionHeard())
        x = distort (channel, x);

    const auto low = lowPassInUse() ? toneLowPass.processSample (channel, x) : 0.0f;
    const auto high = highPassInUse() ? toneHighPass.processSample (channel, x) : 0.0f;
    return guard ((1.0f - filterHighPassMix) * low + filterHighPassMix * high, toneLowPass, toneHighPass);
}

// Without distortion and with the filters in use fixed for the stretch: the same arithmetic as
// processSamples, with no decision left inside the loop, both channels side by side in lanes with
// the memory held in locals: as members, the writes through left and right could reach it as far
// as the compiler knows, and it would store and load it at every sample, in the middle of the
// dependence from one sample to the next. A sample that is not finite in either channel takes the
// channels one after the other, as processSamples does: a guard that clears the filters on the
// left leaves the right channel's sample filtered from the cleared state.
template <bool lowPass, bool highPass, bool dc>
void TrackVoiceChain::processFilterStretch (float* left, float* right, int from, int to, LaneMemory& memory) noexcept
{
    const auto highMix = filterHighPassMix;
    const auto lowMix = 1.0f - highMix;
    const auto lowMixLanes = lanes::splat (lowMix), highMixLanes = lanes::splat (highMix);
    const auto lowFilter = toneLowPass;
    const auto highFilter = toneHighPass;
    auto lowState = memory.lowPass, highState = memory.highPass;
    auto blockers = memory.blockers;

    const auto guardedOneByOne = [&] (FloatLanes x, StereoFilter::LaneState lowBefore, StereoFilter::LaneState highBefore)
    {
        auto lowCopy = lowFilter, highCopy = highFilter;
        lowCopy.setLaneState (lowBefore);
        highCopy.setLaneState (highBefore);

        const auto filtered = [&] (int channel, float sample)
        {
            const auto low = lowPass ? lowCopy.processSample (channel, sample) : 0.0f;
            const auto high = highPass ? highCopy.processSample (channel, sample) : 0.0f;
            return guard (lowMix * low + highMix * high, lowCopy, highCopy);
        };

        const auto leftOut = filtered (0, x[0]);
        const auto rightOut = filtered (1, x[1]);
        lowState = lowCopy.getLaneState();
        highState = highCopy.getLaneState();
        return FloatLanes { leftOut, rightOut, 0.0f, 0.0f };
    };

    for (int i = from; i < to; ++i)
    {
        const auto lowBefore = lowState, highBefore = highState;
        const auto x = FloatLanes { left[i], right[i], 0.0f, 0.0f };
        const auto low = lowPass ? lowFilter.processLanes (x, lowState) : lanes::splat (0.0f);
        const auto high = highPass ? highFilter.processLanes (x, highState) : lanes::splat (0.0f);
        auto y = lowMixLanes * low + highMixLanes * high;
        const auto finite = lanes::isFinite (y);

        if (finite[0] != 0 && finite[1] != 0)
        {
            y = limitAndFlush (y);
        }
        else
        {
            y = guardedOneByOne (x, lowBefore, highBefore);
        }

        if constexpr (dc)
            y = blockers.processPair (y);

        left[i] = y[0];
        right[i] = y[1];
    }

    memory = { lowState, highState, blockers };
}

// Non-finite values clear the filters (the tone pair as the caller holds it) and give silence; the
// rest is limited and flushed.
float TrackVoiceChain::guard (float x, StereoFilter& lowPass, StereoFilter& highPass) noexcept
{
    if (! std::isfinite (x))
    {
        lowPass.reset();
        highPass.reset();
        preDistortionLowPass.reset();
        return 0.0f;
    }

    x = juce::jlimit (-kOutputLimit, kOutputLimit, x);
    return std::abs (x) < kFlushBelow ? 0.0f : x;
}
