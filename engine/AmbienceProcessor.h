#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "engine/DcBlocker.h"
#include "engine/ReservedChannels.h"
#include "engine/PitchShifters.h"
#include "engine/StereoFilter.h"

#include <array>
#include <cmath>
#include <memory>
#include <vector>

// A diffusing comb in the Aura feedback: the line recirculates its delayed value at gain, and
// each step returns the delayed value minus the input.
class DiffuserLine
{
public:
    // Message thread: a line of length zeroed samples, read from its start.
    void setSize (int length, float newGain);

    // Silences the line from its start, without touching its samples: until the position has come
    // round, every sample it reads was written before and counts as 0.
    void clear() noexcept { position.empty(); }

    // Each of count samples in place becomes its delayed value minus itself. The block goes
    // through in runs that end at the line's end; no sample of a run reads what the run wrote, so a
    // run goes four samples at a time.
    void process (float* block, int count) noexcept;

private:
    float gain = 0.5f;
    std::vector<float> samples;
    RingPosition position;
};

// A track's ambience: Flux, a short modulated delay (chorus and vibrato), then Aura, a long
// cross-fed delay network whose feedback runs through held grains, a sweeping low-pass and
// diffusers. Amounts are 0..1. Audio thread only, apart from prepare.
class AmbienceProcessor
{
public:
    // Message thread, while no block runs. The track passes its index as seed, so that each
    // track has its own diffuser lengths and keeps them over every prepare.
    void prepare (double sampleRate, int seed);

    // Off the audio thread, after prepare: the Aura's line is committed now rather than when the
    // Aura is first turned up, for a track rendered faster than real time (the mix-down), whose
    // Aura must come in as it would have live.
    void commitAuraLine();

    // In place on channels 0 and 1 of the first numSamples; a buffer with fewer than two channels
    // is left as it is.
    void process (juce::AudioBuffer<float>& buffer, float flux, float aura, int numSamples) noexcept;

    // The track's restart: every line and the feedback path fall silent; the LFO angles and the
    // amounts run on. No line is wiped (Aura's holds seconds of audio): each forgets what it held.
    void reset() noexcept;

    // Both amounts jump to these values, without their ramps.
    void snapAmounts (float flux, float aura) noexcept;

private:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    static constexpr float kFluxRateFloorHz = 0.5f;
    static constexpr float kAuraThreshold = 0.001f; // an amount at or below is not heard

    // A block runs in stretches of this many samples, the amounts of each stretch taken first.
    // A whole number of sine quartets.
    static constexpr int kStretch = 64;
    using Stretch = std::array<float, (size_t) kStretch>;

    // What the Aura's cutoff updates set, held from one update to the next.
    struct AuraGains
    {
        float feedback = 0.0f;
        float wet = 0.0f;
    };

    bool isAtRest() const noexcept;
    float auraOnceCommitted (float amount) noexcept;
    void keepFluxLine (const float* left, const float* right, int count) noexcept;

    void processFlux (float* left, float* right, const Stretch& amounts, int length) noexcept;
    void processAura (float* left, float* right, const Stretch& amounts, int length, AuraGains& gains) noexcept;

    float radiansPerHz = juce::MathConstants<float>::twoPi / 44100.0f; // LFO angle per sample at 1 Hz

    juce::AudioBuffer<float> fluxBuffer;
    RingPosition fluxPosition;
    float fluxPhase = 0.0f; // radians
    float fluxDelay = 0.0f; // samples
    float fluxDepth = 0.0f; // samples at amount 1

    std::unique_ptr<ReservedChannels> auraMemory;
    juce::AudioBuffer<float> auraBuffer; // referring to auraMemory
    RingPosition auraPosition;
    float auraPhase = 0.0f; // radians
    float leftTapDelay = 0.0f;  // samples
    float rightTapDelay = 0.0f; // samples

    DcBlocker dcLeft, dcRight;
    TrianglePitchShifter grainLeft, grainRight;
    StereoFilter toneFilter;

    // Left A, left B, right A, right B.
    std::array<DiffuserLine, 4> diffusers;

    Ramp fluxSmoothed, auraSmoothed;
};
