#include "engine/MasterDelay.h"

#include "engine/CommittedBuffer.h"
#include "engine/Flush.h"

#include "engine/Saturation.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kMinimumDelaySamples = 100.0;
constexpr double kGlideSnapSamples = 0.0001; // the glide lands on its target within this

// The value written into a line: saturated, with tiny values flushed so that a dying tail never
// turns denormal, and a sum too large for the saturation's powers written as silence.
float lineValue (float input) noexcept
{
    return flushed (padeTanh (input));
}
} // namespace

void MasterDelay::prepare (double newSampleRate, int newLineLength)
{
    constexpr float kTapeCutoffHz = 2500.0f;
    constexpr float kTapeResonance = 0.1f;
    constexpr float kGhostCutoffHz = 600.0f;
    constexpr double kGlideSeconds = 0.2;

    sampleRate = newSampleRate;
    lineLength = juce::jmax (0, newLineLength);
    setSizeCommitted (lineLeft, 1, lineLength);
    setSizeCommitted (lineRight, 1, lineLength);

    // The filters' settings never change, so they are made here rather than in every block.
    tapeFilter.prepare (sampleRate, StereoFilter::Type::lowPass);
    tapeFilter.setCutoffAndResonance (kTapeCutoffHz, kTapeResonance);
    ghostFilter.prepare (sampleRate, StereoFilter::Type::highPass);
    ghostFilter.setCutoff (kGhostCutoffHz);

    smoothing = 1.0 - std::exp (-1.0 / (kGlideSeconds * sampleRate));
    reset();
    prepared = true;
}

void MasterDelay::reset() noexcept
{
    lineLeft.clear();
    lineRight.clear();
    writeIndex = 0;
    tapeFilter.reset();
    ghostFilter.reset();
    currentDelay = kMinimumDelaySamples;

    // A sound can sit in a line for the line's whole length before it is read.
    tailGate.prepare (lineLength, true);
}

float MasterDelay::readLine (const float* line, double readPosition) const noexcept
{
    const auto k = (int) readPosition;
    const auto f = (float) (readPosition - k);

    // k may equal lineLength when the wrapped position rounds up to it. The four points follow
    // one another round the line: each index wraps at most once, without a division.
    const auto next = [this] (int index) { return index + 1 == lineLength ? 0 : index + 1; };
    const auto i0 = k == 0 ? lineLength - 1 : k - 1;
    const auto i1 = next (i0), i2 = next (i1), i3 = next (i2);
    const auto y0 = line[i0];
    const auto y1 = line[i1];
    const auto y2 = line[i2];
    const auto y3 = line[i3];

    const auto a0 = y3 - y2 - y0 + y1;
    const auto a1 = y0 - y1 - a0;
    const auto a2 = y2 - y0;
    return ((a0 * f + a1) * f + a2) * f + y1;
}

void MasterDelay::glide (double targetDelay, int numSamples) noexcept
{
    // The per-sample glide of process, numSamples steps at once.
    const auto remaining = (currentDelay - targetDelay) * std::pow (1.0 - smoothing, (double) numSamples);
    currentDelay = std::abs (remaining) < kGlideSnapSamples ? targetDelay : targetDelay + remaining;
}

bool MasterDelay::process (juce::AudioBuffer<float>& bus, float time, float feedback, float mix, int type) noexcept
{
    const auto silent = bus.getNumChannels() >= 2 && isSilent (bus.getReadPointer (0), bus.getNumSamples())
                     && isSilent (bus.getReadPointer (1), bus.getNumSamples());
    return process (bus, time, feedback, mix, type, silent);
}

bool MasterDelay::process (juce::AudioBuffer<float>& bus, float time, float feedback, float mix, int type, bool inputSilent) noexcept
{
    if (! prepared || lineLength <= 0 || bus.getNumChannels() < 2)
        return true;

    constexpr float kMaximumFeedback = 0.99f;
    constexpr double kDelayRangeSeconds = 1.5;
    constexpr float kTapeDrive = 1.2f;

    const auto fb = juce::jlimit (0.0f, kMaximumFeedback, finiteOr (feedback, 0.0f));
    const auto wet = juce::jlimit (0.0f, 1.0f, finiteOr (mix, 0.0f));
    const auto dry = 1.0f - wet;
    const auto targetDelay = kDelayRangeSeconds * sampleRate * (double) juce::jlimit (0.0f, 1.0f, finiteOr (time, 0.0f))
                           + kMinimumDelaySamples;

    auto* left = bus.getWritePointer (0);
    auto* right = bus.getWritePointer (1);
    const auto numSamples = bus.getNumSamples();

    // Resting, the bus is left silent, as the taps are.
    if (! tailGate.mustRun (inputSilent))
    {
        if (currentDelay != targetDelay)
            glide (targetDelay, numSamples);

        writeIndex = (writeIndex + numSamples) % lineLength;
        return false;
    }

    auto* lineL = lineLeft.getWritePointer (0);
    auto* lineR = lineRight.getWritePointer (0);
    auto tapPeak = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto inL = finiteOr (left[i], 0.0f);
        const auto inR = finiteOr (right[i], 0.0f);

        if (std::abs (targetDelay - currentDelay) >= kGlideSnapSamples)
            currentDelay += (targetDelay - currentDelay) * smoothing;
        else
            currentDelay = targetDelay;

        auto readPosition = writeIndex - currentDelay;

        if (readPosition < 0.0)
        {
            readPosition = std::fmod (readPosition, (double) lineLength);

            if (readPosition < 0.0)
                readPosition += lineLength;
        }

        const auto tapL = readLine (lineL, readPosition);
        const auto tapR = readLine (lineR, readPosition);
        tapPeak = std::max (tapPeak, std::max (std::abs (tapL), std::abs (tapR)));

        float feedbackL, feedbackR;

        switch (type)
        {
            case tape:
                feedbackL = padeTanh (kTapeDrive * tapeFilter.processSample (0, tapL));
                feedbackR = padeTanh (kTapeDrive * tapeFilter.processSample (1, tapR));
                break;
            case ghost:
                feedbackL = padeTanh (ghostFilter.processSample (0, tapL));
                feedbackR = padeTanh (ghostFilter.processSample (1, tapR));
                break;
            case pingPong:
                feedbackL = padeTanh (tapR);
                feedbackR = padeTanh (tapL);
                break;
            default:
                feedbackL = padeTanh (tapL);
                feedbackR = padeTanh (tapR);
                break;
        }

        lineL[writeIndex] = lineValue (inL + fb * feedbackL);
        lineR[writeIndex] = lineValue (inR + fb * feedbackR);
        writeIndex = writeIndex + 1 == lineLength ? 0 : writeIndex + 1;

        left[i] = dry * inL + wet * tapL;
        right[i] = dry * inR + wet * tapR;
    }

    tailGate.ran (tapPeak, numSamples);
    return true;
}
