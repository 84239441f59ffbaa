#include "engine/SpectralMorphEngine.h"

#include "engine/Flush.h"
#include "engine/TailGate.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
// Magnitudes at or below this count as absent from a bus: a bin present in one bus only is
// removed in the middle of the balance range.
constexpr float kPresentMagnitude = 1.0e-5f;
constexpr float kLogFloor = 1.0e-12f;
// Blurred magnitudes decay towards 0 but never reach it; below this they are let go.
constexpr float kBlurFloor = 1.0e-9f;
// Balance within this of an end picks that end's bus for a bin present in one bus only.
constexpr float kBalanceEndZone = 0.01f;
constexpr float kBlurDeadZone = 0.01f;
constexpr float kContrastDeadZone = 0.01f;
constexpr float kMaxBlur = 0.95f;
constexpr float kMinContrast = 0.5f;
constexpr float kMaxContrast = 3.0f;
// The blur amount is the weight of the previous frame at this rate; other rates raise it to the
// ratio of rates, so that a blur smears the same time at every rate.
constexpr double kBlurReferenceRate = 44100.0;

// std::hypot's own result (the library takes the root of the sum of squares in double, where the
// squares of floats are exact), without the call: every bin of every frame takes one.
float finiteMagnitude (std::complex<float> bin) noexcept
{
    const auto re = (double) bin.real();
    const auto im = (double) bin.imag();
    return finiteOr ((float) std::sqrt (re * re + im * im), 0.0f);
}

float sharpened (float magnitude, float peak, float contrast) noexcept
{
    return peak * std::pow (std::max (magnitude / peak, kLogFloor), contrast);
}

float smeared (float magnitude, float previous, float smearing) noexcept
{
    const auto blurred = (1.0f - smearing) * magnitude + smearing * previous;
    return blurred < kBlurFloor ? 0.0f : blurred;
}

float morphedMagnitude (float a, float b, float balance) noexcept
{
    float m;

    if (a > kPresentMagnitude && b > kPresentMagnitude)
        m = std::exp (balance * std::log (std::max (b, kLogFloor)) + (1.0f - balance) * std::log (std::max (a, kLogFloor)));
    else if (balance < kBalanceEndZone)
        m = a;
    else if (balance > 1.0f - kBalanceEndZone)
        m = b;
    else
        m = 0.0f;

    return finiteOr (m, 0.0f);
}

// The unit phasor of a bin; a silent bin has phase 0.
std::complex<float> phaseOf (std::complex<float> bin, float magnitude) noexcept
{
    return magnitude > 0.0f ? bin / magnitude : std::complex<float> (1.0f, 0.0f);
}
} // namespace

SpectralMorphEngine::SpectralMorphEngine()
    : analysisWindow ((size_t) kFrameSize),
      synthesisWindow ((size_t) kFrameSize),
      magnitudeA ((size_t) kNyquistBin),
      magnitudeB ((size_t) kNyquistBin)
{
    juce::dsp::WindowingFunction<float>::fillWindowingTables (analysisWindow.data(), (size_t) kFrameSize,
                                                              juce::dsp::WindowingFunction<float>::hann, true);

    // Dividing by the overlap of the window with itself, hop by hop, makes the analysis and
    // synthesis windows sum to exactly 1 at every output sample. A fixed factor would leave the
    // gain of about 1.5 that four overlapping Hann windows give, and the ripple of this
    // (symmetric) Hann window.
    std::array<double, kHopSize> overlap {};

    for (int k = 0; k < kFrameSize; ++k)
        overlap[(size_t) (k % kHopSize)] += (double) analysisWindow[(size_t) k] * analysisWindow[(size_t) k];

    for (int k = 0; k < kFrameSize; ++k)
        synthesisWindow[(size_t) k] = (float) (analysisWindow[(size_t) k] / overlap[(size_t) (k % kHopSize)]);

    for (auto& state : channelStates)
    {
        state.inputA.resize ((size_t) kFrameSize);
        state.inputB.resize ((size_t) kFrameSize);
        state.frameA.resize ((size_t) (kFrameSize + 2));
        state.frameB.resize ((size_t) (kFrameSize + 2));
        state.outputAccumulator.resize ((size_t) kAccumulatorSize);
        state.previousMagnitudeA.resize ((size_t) kNyquistBin);
        state.previousMagnitudeB.resize ((size_t) kNyquistBin);
    }
}

void SpectralMorphEngine::prepare (const juce::dsp::ProcessSpec& spec) noexcept
{
    if (std::isfinite (spec.sampleRate) && spec.sampleRate > 0.0)
        sampleRate = spec.sampleRate;

    reset();
}

void SpectralMorphEngine::reset() noexcept
{
    for (auto& state : channelStates)
        for (auto* buffer : { &state.inputA, &state.inputB, &state.frameA, &state.frameB, &state.outputAccumulator,
                              &state.previousMagnitudeA, &state.previousMagnitudeB })
            std::fill (buffer->begin(), buffer->end(), 0.0f);

    for (auto& state : channelStates)
        state.previousMagnitudesZero = true;

    inputPosition = 0;
    hopCounter = 0;
    outputPosition = 0;
    silentSamples = kFrameSize;
}

void SpectralMorphEngine::processBlock (const juce::AudioBuffer<float>& busA, const juce::AudioBuffer<float>& busB,
                                        juce::AudioBuffer<float>& output, int numSamples,
                                        float balance, float blur, float contrast) noexcept
{
    if (busA.getNumChannels() == 0 || busB.getNumChannels() == 0 || output.getNumChannels() == 0)
        return;

    numSamples = juce::jmin (numSamples, busA.getNumSamples(), busB.getNumSamples(), output.getNumSamples());
    const auto numChannels = juce::jmin (kMaxChannels, output.getNumChannels());

    // Non-finite settings fall back to their rest values before they can reach the spectra.
    balance = juce::jlimit (0.0f, 1.0f, finiteOr (balance, 0.0f));
    blur = juce::jlimit (0.0f, kMaxBlur, finiteOr (blur, 0.0f));
    contrast = juce::jlimit (kMinContrast, kMaxContrast, finiteOr (contrast, 1.0f));

    const auto smearing = blur > kBlurDeadZone ? (float) std::pow ((double) blur, kBlurReferenceRate / sampleRate) : 0.0f;

    std::array<const float*, kMaxChannels> readA {}, readB {};
    std::array<float*, kMaxChannels> write {};

    for (int c = 0; c < numChannels; ++c)
    {
        readA[(size_t) c] = c < busA.getNumChannels() ? busA.getReadPointer (c) : nullptr;
        readB[(size_t) c] = c < busB.getNumChannels() ? busB.getReadPointer (c) : nullptr;
        write[(size_t) c] = output.getWritePointer (c);
    }

    const auto silentBlock = busesSilent (busA, busB, numChannels, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        // The output is read before this sample's frame is added, so that a sample leaves the
        // engine kLatencySamples after it entered, as the processor reports.
        for (int c = 0; c < numChannels; ++c)
        {
            auto& state = channelStates[(size_t) c];
            auto& cell = state.outputAccumulator[(size_t) outputPosition];
            write[(size_t) c][i] += cell;
            cell = 0.0f;

            const auto* a = readA[(size_t) c];
            const auto* b = readB[(size_t) c];
            state.inputA[(size_t) inputPosition] = a != nullptr ? finiteOr (a[i], 0.0f) : 0.0f;
            state.inputB[(size_t) inputPosition] = b != nullptr ? finiteOr (b[i], 0.0f) : 0.0f;
        }

        outputPosition = (outputPosition + 1) % kAccumulatorSize;
        inputPosition = (inputPosition + 1) % kFrameSize;

        if (++hopCounter == kHopSize)
        {
            hopCounter = 0;

            const auto silentInput = silentBlock ? silentSamples + i + 1 : 0;

            for (int c = 0; c < numChannels; ++c)
                if (! framesSilence (c, silentInput, smearing, contrast))
                    processFrame (c, balance, smearing, contrast);
        }
    }

    silentSamples = silentBlock ? std::min (kFrameSize, silentSamples + numSamples) : 0;
}

// Whether every channel of both buses is silent over the block; a missing channel is silence. A
// block with sound anywhere counts as sound throughout.
bool SpectralMorphEngine::busesSilent (const juce::AudioBuffer<float>& busA, const juce::AudioBuffer<float>& busB,
                                       int numChannels, int numSamples) const noexcept
{
    for (const auto* bus : { &busA, &busB })
        for (int c = 0; c < std::min (numChannels, bus->getNumChannels()); ++c)
            if (! isSilent (bus->getReadPointer (c), numSamples))
                return false;

    return true;
}

// A frame of silence on both buses, with no blur history to smear into it, comes out as silence
// and leaves the history at 0, so it need not be transformed. Sharpening without blur is the one
// exception: it lifts even a silent bin to a tiny level of its own, which the frame must give.
bool SpectralMorphEngine::framesSilence (int channel, int silentInput, float smearing, float contrast) const noexcept
{
    const auto sharpen = std::abs (contrast - 1.0f) > kContrastDeadZone;

    return silentInput >= kFrameSize && channelStates[(size_t) channel].previousMagnitudesZero
        && (! sharpen || smearing > 0.0f);
}

void SpectralMorphEngine::loadWindowedFrame (const std::vector<float>& history, std::vector<float>& frame) const noexcept
{
    const auto oldest = history.begin() + inputPosition;
    const auto end = std::copy (oldest, history.end(), frame.begin());
    std::copy (history.begin(), oldest, end);
    juce::FloatVectorOperations::multiply (frame.data(), analysisWindow.data(), kFrameSize);
}

void SpectralMorphEngine::processFrame (int channel, float balance, float smearing, float contrast) noexcept
{
    auto& state = channelStates[(size_t) channel];

    loadWindowedFrame (state.inputA, state.frameA);
    loadWindowedFrame (state.inputB, state.frameB);

    fft.forward (state.frameA.data());
    fft.forward (state.frameB.data());

    // A float array may be accessed as an array of std::complex<float>.
    auto* spectrumA = reinterpret_cast<std::complex<float>*> (state.frameA.data());
    const auto* spectrumB = reinterpret_cast<const std::complex<float>*> (state.frameB.data());

    // DC and Nyquist have no phase to choose; a linear blend keeps both ends of the balance exact.
    for (auto bin : { 0, kNyquistBin })
        spectrumA[bin] = (1.0f - balance) * spectrumA[bin] + balance * spectrumB[bin];

    auto peakA = kPresentMagnitude;
    auto peakB = kPresentMagnitude;

    for (int bin = 1; bin < kNyquistBin; ++bin)
    {
        magnitudeA[(size_t) bin] = finiteMagnitude (spectrumA[bin]);
        magnitudeB[(size_t) bin] = finiteMagnitude (spectrumB[bin]);
        peakA = std::max (peakA, magnitudeA[(size_t) bin]);
        peakB = std::max (peakB, magnitudeB[(size_t) bin]);
    }

    const auto sharpen = std::abs (contrast - 1.0f) > kContrastDeadZone;

    for (int bin = 1; bin < kNyquistBin; ++bin)
    {
        const auto rawA = magnitudeA[(size_t) bin];
        const auto rawB = magnitudeB[(size_t) bin];
        auto a = rawA;
        auto b = rawB;

        if (sharpen)
        {
            a = sharpened (a, peakA, contrast);
            b = sharpened (b, peakB, contrast);
        }

        auto& previousA = state.previousMagnitudeA[(size_t) bin];
        auto& previousB = state.previousMagnitudeB[(size_t) bin];

        if (smearing > 0.0f)
        {
            a = smeared (a, previousA, smearing);
            b = smeared (b, previousB, smearing);
        }

        previousA = a;
        previousB = b;

        // The phase follows the bus that dominates the bin once weighted by the balance: at 0.5
        // the louder bus, at either end that end's bus, so that the ends reproduce their bus.
        const auto phase = (1.0f - balance) * a > balance * b ? phaseOf (spectrumA[bin], rawA)
                                                              : phaseOf (spectrumB[bin], rawB);
        spectrumA[bin] = morphedMagnitude (a, b, balance) * phase;
    }

    state.previousMagnitudesZero = std::all_of (state.previousMagnitudeA.begin(), state.previousMagnitudeA.end(), [] (float m) { return m == 0.0f; })
                                && std::all_of (state.previousMagnitudeB.begin(), state.previousMagnitudeB.end(), [] (float m) { return m == 0.0f; });

    fft.inverse (state.frameA.data());

    auto* accumulator = state.outputAccumulator.data();

    for (int k = 0; k < kFrameSize; ++k)
        accumulator[(outputPosition + k) % kAccumulatorSize] += state.frameA[(size_t) k] * synthesisWindow[(size_t) k];
}
