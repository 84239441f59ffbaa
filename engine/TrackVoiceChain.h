#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/DcBlocker.h"
#include "engine/StereoFilter.h"

#include <array>

// The end of a track's signal path, per sample and channel: the distortion with its type
// crossfade, the FILT_/RES_ low-pass/high-pass pair, a guard against invalid values, a clamp and
// the output DC blocker.
class TrackVoiceChain
{
public:
    enum DistortionType
    {
        off = 0,
        crunch = 1,
        fold = 2,
        bitcrush = 3
    };

    static constexpr float kFilterRampSeconds = 0.05f;
    static constexpr int kFilterUpdateInterval = 16;
    static constexpr float kDistortionCrossfadeSeconds = 0.01f;
    static constexpr float kPreDistortionCutoffHz = 12000.0f;
    static constexpr float kOutputLimit = 4.0f;

    void prepare (double sampleRate, int maxBlockSize);

    // Once per block: the filter targets and the distortion type and amount. A change of type
    // starts a 10 ms crossfade from the old one.
    void beginBlock (float filterTarget, float resonanceTarget, int distType, float distAmount) noexcept;

    // Once per sample before the channels: steps the filter ramps and, every 16th sample of the
    // block, sets the filter pair from the ramped value plus the LFO modulation of the filter.
    void stepControls (int sampleIndex, float filterModulation) noexcept;

    // Distortion, filter pair, guard and clamp of one channel's sample.
    float process (int channel, float x) noexcept;

    float blockDc (int channel, float x) noexcept { return outputDcBlockers[(size_t) channel].processSample (x); }

    // After both channels of a sample.
    void endSample() noexcept { distCrossfade = std::min (1.0f, distCrossfade + crossfadeStep); }

    // Every ramp and the type crossfade jump to where they are going.
    void snapToTargets (float filterValue, float resonanceValue, int distType) noexcept;

    // Back to no distortion, as after a clear.
    void resetDistortion() noexcept;

    float getFilterValue() const noexcept { return filterSmoothed.getCurrentValue(); }

private:
    struct Drive
    {
        float drive = 1.0f;
        float makeUp = 1.0f;
        float levels = 4.0f;
    };

    static Drive driveFor (int type, float amount) noexcept;
    static float shape (int type, const Drive& drive, float y) noexcept;
    float distort (int channel, float x) noexcept;
    void setFilterPair (float position, float resonance) noexcept;
    void refreshFiltersInUse() noexcept;
    bool lowPassInUse() const noexcept { return filterHighPassMix < 0.995f; }
    bool highPassInUse() const noexcept { return filterHighPassMix > 0.005f; }

    double sampleRate = 44100.0;
    float nyquistLimit = 20000.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> filterSmoothed { 0.5f }, resonanceSmoothed { 0.0f };
    StereoFilter toneLowPass, toneHighPass, preDistortionLowPass;
    bool filterIsHighPass = false;
    float coefficientsPosition = 0.0f; // what the filter pair's coefficients were set for
    float coefficientsResonance = 0.0f;
    float filterQ = StereoFilter::kDefaultResonance;
    // A filter that is not heard takes its new coefficients only when it is heard again.
    bool lowPassOutdated = false, highPassOutdated = false;
    float filterHighPassMix = 0.0f;

    int distTypeCurrent = off;
    int distTypePrevious = off;
    float distCrossfade = 1.0f;
    float crossfadeStep = 1.0f;
    float distAmount = 0.0f;
    Drive currentDrive, previousDrive;

    std::array<DcBlocker, 2> outputDcBlockers;
};
