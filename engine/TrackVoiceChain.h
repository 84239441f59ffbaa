#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/DcBlocker.h"
#include "engine/StereoFilter.h"

#include <array>
#include <optional>
#include <utility>

// The end of a track's signal path, run over a block of both channels: the distortion with its
// type crossfade, the FILT_/RES_ low-pass/high-pass pair, a guard against invalid values and a
// clamp, then the output DC blocker. Stretches of the block in which the filter's controls stand still
// run as one loop without the per-sample control work.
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

    // The LFOs that move the filter in one block: each one's samples for the block and its depth
    // in the track's FILT_ row.
    struct FilterModulation
    {
        std::array<const float*, 8> samples {};
        std::array<float, 8> depths {};
        int count = 0;

        float at (int sampleIndex) const noexcept
        {
            auto sum = 0.0f;
            for (int k = 0; k < count; ++k)
                sum += depths[(size_t) k] * samples[(size_t) k][sampleIndex];
            return sum;
        }
    };

    void prepare (double sampleRate, int maxBlockSize);

    // Once per block: the filter targets and the distortion type and amount. A change of type
    // starts a 10 ms crossfade from the old one.
    void beginBlock (float filterTarget, float resonanceTarget, int distType, float distAmount) noexcept;

    // Whether a block ends with the output DC blockers, as a track's does, or stops before them.
    enum class DcBlocking
    {
        off,
        on
    };

    // Samples first..end - 1 of the block, both channels in place. Every sample steps the filter
    // ramps, and every 16th sample of the block (counted from its start, not from first) sets the
    // filter pair from the ramped value plus the LFO modulation at that sample. The DC blockers,
    // when on, take each sample as it leaves the guard: running in the same pass, they keep pace
    // with the filters instead of costing a pass of their own.
    void process (float* left, float* right, int first, int end, const FilterModulation& modulation,
                  DcBlocking dcBlocking = DcBlocking::off) noexcept;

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

    // The memory of the tone pair and of the output DC blockers, lane 0 the left channel and lane 1
    // the right, which process() holds from one stretch to the next while the filters run without
    // distortion: the members take it back before the distortion's way and at the end.
    struct LaneMemory
    {
        StereoFilter::LaneState lowPass, highPass;
        DcBlockerPair blockers;
    };

    LaneMemory holdMemory() const noexcept;
    void releaseMemory (const LaneMemory& memory) noexcept;

    // The stretch from one sample's control step up to the next step that can change anything.
    void stepControls (int sampleIndex, const FilterModulation& modulation) noexcept;
    std::pair<float, float> stepRamps() noexcept;
    bool controlsAtRest() const noexcept;
    bool filterMixAtEnd() const noexcept { return filterHighPassMix == (filterIsHighPass ? 1.0f : 0.0f); }
    bool filterPairSettled() const noexcept;
    bool distortionHeard() const noexcept { return distTypeCurrent > off || (distCrossfade < 1.0f && distTypePrevious > off); }
    template <bool dc>
    void processStretch (float* left, float* right, int from, int to, std::optional<LaneMemory>& memory) noexcept;
    template <bool dc>
    void processSamples (float* left, float* right, int from, int to, const FilterModulation& modulation) noexcept;
    template <bool lowPass, bool highPass, bool dc>
    void processFilterStretch (float* left, float* right, int from, int to, LaneMemory& memory) noexcept;
    float processChannel (int channel, float x) noexcept;
    float guard (float x, StereoFilter& lowPass, StereoFilter& highPass) noexcept;

    static Drive driveFor (int type, float amount) noexcept;
    static FloatLanes shape (int type, const Drive& drive, FloatLanes y) noexcept;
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
