#include "engine/TrackVoiceChain.h"

#include "engine/Flush.h"
#include "engine/Rounding.h"
#include "engine/Saturation.h"

#include <cmath>

namespace
{
constexpr float kMixFollow = 0.05f;
constexpr float kMixSnap = 0.00001f;
constexpr float kMinimumQ = 0.707f;
constexpr float kMaximumQ = 10.0f;
constexpr float kLowestCutoffHz = 20.0f;

float cutoffFor (float position) noexcept
{
    return kLowestCutoffHz * std::pow (1000.0f, position);
}
} // namespace

void TrackVoiceChain::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;
    // The filter pair and the pre-distortion low-pass stay below Nyquist at every rate.
    nyquistLimit = 0.45f * (float) sampleRate;

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) maxBlockSize, 2 };

    for (auto* filter : { &toneLowPass, &toneHighPass, &preDistortionLowPass })
    {
        filter->prepare (spec);
        filter->reset();
    }

    toneLowPass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    toneHighPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    preDistortionLowPass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    preDistortionLowPass.setCutoffFrequency (std::min (kPreDistortionCutoffHz, nyquistLimit));

    filterSmoothed.reset (sampleRate, kFilterRampSeconds);
    resonanceSmoothed.reset (sampleRate, kFilterRampSeconds);
    filterSmoothed.setCurrentAndTargetValue (0.5f);
    resonanceSmoothed.setCurrentAndTargetValue (0.0f);
    filterHighPassMix = 0.0f;
    filterIsHighPass = false;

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

float TrackVoiceChain::shape (int type, const Drive& drive, float y) noexcept
{
    switch (type)
    {
        case crunch: return padeTanh (drive.drive * y) * drive.makeUp;
        case fold: return std::sin (drive.drive * y) * drive.makeUp;
        case bitcrush: return (float) roundHalfAway (drive.levels * y) / drive.levels;
        default: return y;
    }
}

void TrackVoiceChain::stepControls (int sampleIndex, float filterModulation) noexcept
{
    const auto filter = filterSmoothed.getNextValue();
    const auto resonance = resonanceSmoothed.getNextValue();

    if (sampleIndex % kFilterUpdateInterval == 0)
    {
        const auto c = juce::jlimit (0.0f, 1.0f, filter + filterModulation);
        filterIsHighPass = c > 0.5f;

        const auto q = kMinimumQ * std::pow (kMaximumQ / kMinimumQ, resonance);
        toneLowPass.setCutoffFrequency (std::min (nyquistLimit, cutoffFor (std::min (1.0f, 2.0f * c))));
        toneHighPass.setCutoffFrequency (std::min (nyquistLimit, cutoffFor (std::max (0.0f, 2.0f * (c - 0.5f)))));
        toneLowPass.setResonance (q);
        toneHighPass.setResonance (q);
    }

    const auto target = filterIsHighPass ? 1.0f : 0.0f;
    filterHighPassMix += (target - filterHighPassMix) * kMixFollow;
    if (std::abs (target - filterHighPassMix) < kMixSnap)
        filterHighPassMix = target;
}

float TrackVoiceChain::process (int channel, float x) noexcept
{
    const auto crossfading = distCrossfade < 1.0f;

    if (distTypeCurrent > off || (crossfading && distTypePrevious > off))
    {
        const auto y = preDistortionLowPass.processSample (channel, x);

        if (distAmount > 0.001f)
        {
            const auto shaped = [&] (int type, const Drive& drive) { return type == off ? x : shape (type, drive, y); };

            x = crossfading ? (1.0f - distCrossfade) * shaped (distTypePrevious, previousDrive) + distCrossfade * shaped (distTypeCurrent, currentDrive)
                            : shaped (distTypeCurrent, currentDrive);
        }
    }

    const auto low = filterHighPassMix < 0.995f ? toneLowPass.processSample (channel, x) : 0.0f;
    const auto high = filterHighPassMix > 0.005f ? toneHighPass.processSample (channel, x) : 0.0f;
    x = (1.0f - filterHighPassMix) * low + filterHighPassMix * high;

    if (! std::isfinite (x))
    {
        toneLowPass.reset();
        toneHighPass.reset();
        preDistortionLowPass.reset();
        return 0.0f;
    }

    x = juce::jlimit (-kOutputLimit, kOutputLimit, x);
    return std::abs (x) < kFlushBelow ? 0.0f : x;
}
