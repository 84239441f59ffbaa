#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "engine/RealFft.h"

#include <array>
#include <vector>

// Blends morph bus A into morph bus B in the frequency domain: per bin, the magnitudes are
// interpolated geometrically by the balance, sharpened by the contrast and smeared over time by
// the blur, and the bin keeps the phase of the bus that dominates it. The morph is added into the
// output, exactly kLatencySamples late.
//
// The resynthesis is normalised by the overlap of the analysis and synthesis windows, so that at
// balance 0 bus A comes out sample for sample at its own level, and at balance 1 bus B does.
//
// Threads: one thread at a time, the audio thread for the processor's instance, the message
// thread for the mix-down's. The caller resets the engine whenever the morph is switched back on,
// so that the histories of an earlier run are not heard again.
class SpectralMorphEngine
{
public:
    static constexpr int kFftOrder = 10;
    static constexpr int kFrameSize = 1 << kFftOrder;
    static constexpr int kHopSize = kFrameSize / 4;
    static constexpr int kLatencySamples = kFrameSize;
    static constexpr int kMaxChannels = 2;

    SpectralMorphEngine();

    // Takes the sample rate (a rate that is not a positive number is ignored) and resets.
    void prepare (const juce::dsp::ProcessSpec& spec) noexcept;

    // Clears the input histories, the overlap-add buffer and the blur history, and starts a new
    // frame grid. Safe on the audio thread.
    void reset() noexcept;

    // Adds numSamples samples of the morph into output's channels 0 and 1 (only channel 0 of a
    // mono output). balance, blur and contrast are the raw parameter values: 0..1, 0..0.95 and
    // 0.5..3; values outside are clamped and non-finite ones fall back to 0, 0 and 1. A bus
    // channel that is missing counts as silence; non-finite input samples count as silence.
    void processBlock (const juce::AudioBuffer<float>& busA, const juce::AudioBuffer<float>& busB,
                       juce::AudioBuffer<float>& output, int numSamples,
                       float balance, float blur, float contrast) noexcept;

private:
    static constexpr int kNyquistBin = kFrameSize / 2;
    static constexpr int kAccumulatorSize = 2 * kFrameSize;

    struct ChannelState
    {
        std::vector<float> inputA, inputB;             // circular, kFrameSize
        std::vector<float> frameA, frameB;             // a frame, then its bins 0..kNyquistBin interleaved complex
        std::vector<float> outputAccumulator;          // circular overlap-add, kAccumulatorSize
        std::vector<float> previousMagnitudeA, previousMagnitudeB; // by bin, kNyquistBin
        bool previousMagnitudesZero = true; // every previous magnitude is 0
    };

    // smearing is the blur's weight of the previous frame at this sample rate, 0 for no blur.
    void processFrame (int channel, float balance, float smearing, float contrast) noexcept;
    bool framesSilence (int channel, int silentInput, float smearing, float contrast) const noexcept;
    bool busesSilent (const juce::AudioBuffer<float>& busA, const juce::AudioBuffer<float>& busB,
                      int numChannels, int numSamples) const noexcept;
    void loadWindowedFrame (const std::vector<float>& history, std::vector<float>& frame) const noexcept;

    RealFft fft { kFftOrder };
    std::vector<float> analysisWindow, synthesisWindow;
    std::vector<float> magnitudeA, magnitudeB; // scratch of processFrame, by bin
    std::array<ChannelState, kMaxChannels> channelStates;

    double sampleRate = 44100.0;
    int inputPosition = 0;  // next write position in the inputs, also the oldest sample
    int hopCounter = 0;     // samples since the last frame
    int outputPosition = 0; // next read position in the accumulators

    // Samples in a row, up to the end of the last block, in which both buses were silent on every
    // channel; counted no higher than a frame.
    int silentSamples = kFrameSize;
};
