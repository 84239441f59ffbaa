#include "processor/TovalinderAudioProcessor.h"

#include "engine/Flush.h"
#include "engine/Interpolation.h"
#include "engine/Rounding.h"
#include "engine/Saturation.h"
#include "engine/TailGate.h"

// The master section at the end of every block: delay return, ducking, the unducked feed, reverb
// with its shimmer, the DJ filter, tape flutter, tube, DC blockers and the limiter; and the
// sidechain ducking gains and the meters.

namespace
{
constexpr float kShimmerFeedback = 0.12f;
constexpr float kShimmerRunaway = 2.0f;
constexpr double kFlutterBaseSeconds = 0.005;
constexpr double kFlutterDepthSeconds = 0.002;
constexpr double kTwoPi = 6.283185307179586;
constexpr float kSidechainMeterFall = 0.9f;
constexpr float kOutputMeterFall = 0.92f;

struct RoomSetting
{
    float roomSize, damping;
};

constexpr RoomSetting kRooms[] = { { 0.4f, 0.2f }, { 0.75f, 0.5f }, { 0.95f, 0.8f }, { 0.85f, 0.0f } };

bool isFinite (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (buffer.getSample (channel, i)))
                return false;

    return true;
}

float readRing (const float* ring, int size, double position) noexcept
{
    const auto j = (int) position;
    const auto t = (float) (position - j);
    const auto at = [ring, size] (int index) { return ring[((index % size) + size) % size]; };
    return catmullRom (at (j - 1), at (j), at (j + 1), at (j + 2), t);
}
} // namespace

// Whole samples, so that the latency the host is told is the delay itself.
int TovalinderAudioProcessor::flutterBaseSamplesFor (double sampleRate)
{
    return (int) roundHalfAway (kFlutterBaseSeconds * sampleRate);
}

void TovalinderAudioProcessor::setReverbType (int type)
{
    requestedReverbType.store (juce::jlimit (0, 3, type));
}

int TovalinderAudioProcessor::getReverbType() const noexcept
{
    return requestedReverbType.load();
}

void TovalinderAudioProcessor::takeReverbType()
{
    // Handed over at the start of a block: the shimmer's buffer and filter belong to the audio
    // thread, so a change from the editor is applied here rather than where it was made.
    const auto requested = requestedReverbType.load();

    if (requested != reverbType)
    {
        reverbType = requested;
        shimmerBuffer.clear();
        shimmerHighPass.reset();

        // The shimmer path stands still while another room plays: left as they are, its lines
        // and filters would replay the old shimmer the next time "SHIM" is chosen, however long
        // after.
        shimmerShifterLeft.clearHistory();
        shimmerShifterRight.clearHistory();
        shimmerLowPass.reset();

        for (int channel = 0; channel < 2; ++channel)
            dcBlockers[(size_t) channel].reset();

        // The reverb glides to the new room over its own few milliseconds: it runs to do so.
        reverbGate.wake();
    }

    reverbParameters = reverbParametersFor (reverbType);
    masterReverb.setParameters (reverbParameters);
}

// The room of a reverb type, fully wet.
juce::dsp::Reverb::Parameters TovalinderAudioProcessor::reverbParametersFor (int type)
{
    const auto& room = kRooms[(size_t) juce::jlimit (0, 3, type)];
    juce::dsp::Reverb::Parameters parameters;
    parameters.roomSize = room.roomSize;
    parameters.damping = room.damping;
    parameters.wetLevel = 1.0f;
    parameters.dryLevel = 0.0f;
    return parameters;
}

void TovalinderAudioProcessor::addTexture (juce::AudioBuffer<float>& buffer, int numSamples, const float* lfoValues, bool replace)
{
    const auto type = (int) globalValue (GlobalSetting::textureType);
    const auto amount = juce::jlimit (0.0f, 1.0f, modulatedMasterValue (GlobalSetting::textureAmount, ModulationTable::textureAmount, lfoValues));
    const auto pitch = globalValue (GlobalSetting::texturePitch);

    if (! (amount > 0.001f && type >= 1))
        return;

    texture.updateTextureCoefficients (pitch);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto value = texture.nextTextureSample (type, amount, pitch);

        // The main bus only: the other channels are track outputs.
        for (int channel = 0; channel < std::min (2, buffer.getNumChannels()); ++channel)
        {
            auto* data = buffer.getWritePointer (channel);
            data[i] = replace ? value : data[i] + value;
        }
    }
}

void TovalinderAudioProcessor::computeDuckGains (int numSamples)
{
    const auto release = globalValue (GlobalSetting::scRelease);
    sidechainAttack = 1.0f - (float) std::exp (-1.0 / (sidechainSampleRate * 0.01));
    sidechainRelease = 1.0f - (float) std::exp (-1.0 / (std::max (release, 0.005f) * sidechainSampleRate));

    const auto thresholdDb = 60.0f * globalValue (GlobalSetting::scThresh) - 60.0f;
    const auto depth = globalValue (GlobalSetting::scDepth);
    const auto* key = sidechainBus.getReadPointer (0);
    auto peak = 0.0f;

    // A key that was not finite must not hold the follower for good.
    if (! std::isfinite (sidechainEnvelope))
        sidechainEnvelope = 0.0f;

    // At depth 0 every gain is 1 and the main output passes untouched; the follower still runs,
    // so that a depth turned up later meets the key's level as it is.
    duckingActive = depth != 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = std::isfinite (key[i]) ? std::abs (key[i]) : 0.0f;
        peak = std::max (peak, x);
        sidechainEnvelope += (x - sidechainEnvelope) * (x > sidechainEnvelope ? sidechainAttack : sidechainRelease);

        if (sidechainEnvelope < 1.0e-9f)
            sidechainEnvelope = 0.0f;

        if (! duckingActive)
            continue;

        const auto levelDb = std::max (20.0f * std::log10 (std::max (sidechainEnvelope, 0.00001f)), -100.0f);
        auto gain = 1.0f;

        if (levelDb > thresholdDb)
        {
            const auto gainDb = -(levelDb - thresholdDb) * depth * 2.0f;
            gain = gainDb > -100.0f ? std::pow (10.0f, gainDb / 20.0f) : 0.0f;
        }

        duckGains[(size_t) i] = gain;
    }

    sidechainLevel.exchange (std::max (peak, sidechainLevel.load() * kSidechainMeterFall));
}

void TovalinderAudioProcessor::masterChain (juce::AudioBuffer<float>& buffer, int numSamples)
{
    const auto channels = std::min (2, buffer.getNumChannels());
    const auto rate = preparedSampleRate;

    // Delay return, then the ducking, then the tracks that feed the key without being ducked.
    for (int channel = 0; channel < 2; ++channel)
        delayReturn.copyFrom (channel, 0, delayBus, channel, 0, numSamples);
    {
        juce::AudioBuffer<float> returnView (delayReturn.getArrayOfWritePointers(), 2, numSamples);
        masterDelay.process (returnView, globalValue (GlobalSetting::delayTime), globalValue (GlobalSetting::delayFdbk),
                             globalValue (GlobalSetting::delayMix), (int) globalValue (GlobalSetting::delayType));
    }

    for (int channel = 0; channel < channels; ++channel)
        buffer.addFrom (channel, 0, delayReturn, channel, 0, numSamples);

    // The main output only: the further channels are the track outputs, each its track alone,
    // and a track that keys the ducking must not duck itself there.
    if (duckingActive)
        for (int channel = 0; channel < channels; ++channel)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (channel), duckGains.data(), numSamples);

    for (int channel = 0; channel < channels; ++channel)
        buffer.addFrom (channel, 0, feedBus, channel, 0, numSamples);

    runReverb (numSamples);
    runDjFilter (buffer, numSamples, channels);
    runFlutter (buffer, numSamples, channels, rate);

    finishOutput (buffer, numSamples, channels);
}

// Tube, DC blockers and limiter, one sample of both channels at a time; what is still not finite
// after them becomes silence.
void TovalinderAudioProcessor::finishOutput (juce::AudioBuffer<float>& buffer, int numSamples, int channels)
{
    const auto tube = tubeSmoother.step();
    const auto saturate = tube > 0.001f;
    const auto drive = 2.5f * tube + 1.0f;
    const auto level = 0.4f * tube + 1.0f;
    const std::array<float*, 2> data { channels > 0 ? buffer.getWritePointer (0) : nullptr, channels > 1 ? buffer.getWritePointer (1) : nullptr };
    auto clean = true;

    for (int i = 0; i < numSamples; ++i)
    {
        for (int channel = 0; channel < channels; ++channel)
        {
            auto& sample = data[(size_t) channel][i];
            auto x = saturate ? padeTanh (sample * drive) / level : sample;
            x = dcBlockers[(size_t) (2 + channel)].processSample (x);
            x = masterLimiter.processSample (channel, x);
            const auto finite = std::isfinite (x);
            clean = clean && finite;
            sample = finite ? x : 0.0f;
        }
    }

    // A limiter that met something non-finite holds it in its envelope: start it afresh.
    if (! clean)
        masterLimiter.reset();
}

void TovalinderAudioProcessor::runReverb (int numSamples)
{
    const auto shimmer = reverbType == 3;
    const auto shimmerSamples = std::min (numSamples, shimmerBuffer.getNumSamples());

    if (shimmer && shimmerBuffer.getNumSamples() >= numSamples && ! shimmerBuffer.hasBeenCleared())
        for (int channel = 0; channel < 2; ++channel)
            reverbBus.addFrom (channel, 0, shimmerBuffer, channel, 0, numSamples, kShimmerFeedback);

    // Resting, the reverb's output and the shimmer are silence, as they would be: reverbBus is
    // silent already.
    if (! reverbGate.mustRun (isSilent (reverbBus.getReadPointer (0), numSamples) && isSilent (reverbBus.getReadPointer (1), numSamples)))
        return;

    {
        juce::dsp::AudioBlock<float> block (reverbBus.getArrayOfWritePointers(), 2, (size_t) numSamples);
        masterReverb.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    // The reverb keeps its tails in its own state: a non-finite send would ring in it for good.
    if (! isFinite (reverbBus, numSamples))
    {
        masterReverb.reset();
        reverbBus.clear (0, numSamples);
    }

    auto largest = std::max (reverbBus.getMagnitude (0, 0, numSamples), reverbBus.getMagnitude (1, 0, numSamples));

    if (shimmer)
        largest = std::max (largest, runShimmer (shimmerSamples));

    reverbGate.ran (largest, numSamples);

    // What is left of the shimmer would keep waking the reverb that feeds it.
    if (reverbGate.isResting())
        shimmerBuffer.clear();
}

float TovalinderAudioProcessor::runShimmer (int numSamples)
{
    const std::array<SinePitchShifter*, 2> shifters { &shimmerShifterLeft, &shimmerShifterRight };
    auto largest = 0.0f;

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto* wet = reverbBus.getReadPointer (channel);
        auto* out = shimmerBuffer.getWritePointer (channel);

        for (int i = 0; i < numSamples; ++i)
        {
            auto y = dcBlockers[(size_t) channel].processSample (wet[i]);
            y = shifters[(size_t) channel]->process (y);
            y = shimmerLowPass.processSample (channel, y);
            y = shimmerHighPass.processSample (channel, y);
            out[i] = flushed (padeTanh (y));
            largest = std::max (largest, std::abs (out[i]));
        }
    }

    if (largest > kShimmerRunaway)
    {
        shimmerBuffer.clear();
        shimmerLowPass.reset();
        shimmerHighPass.reset();
    }

    return largest;
}

void TovalinderAudioProcessor::runDjFilter (juce::AudioBuffer<float>& buffer, int numSamples, int channels)
{
    const auto reverbLevel = reverbSmoother.step();
    const std::array<float*, 2> out { channels > 0 ? buffer.getWritePointer (0) : nullptr, channels > 1 ? buffer.getWritePointer (1) : nullptr };
    const std::array<const float*, 2> reverb { reverbBus.getReadPointer (0), reverbBus.getReadPointer (1) };
    const auto filterSample = [&] (int i, float f)
    {
        for (int channel = 0; channel < channels; ++channel)
        {
            auto& sample = out[(size_t) channel][i];
            sample = djFilter.process (channel, sample + reverb[(size_t) channel][i] * reverbLevel, f);
        }
    };

    // Smoothers that have arrived stay where they are for the whole block, and so do the filters.
    if (masterFilterSmoother.isSettled() && masterResonanceSmoother.isSettled())
    {
        const auto f = masterFilterSmoother.getCurrent();
        djFilter.setPositionAndResonance (f, masterResonanceSmoother.getCurrent());

        for (int i = 0; i < numSamples; ++i)
            filterSample (i, f);

        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const auto f = masterFilterSmoother.step();
        const auto r = masterResonanceSmoother.step();

        if (i % DjFilter::kUpdateInterval == 0)
            djFilter.setPositionAndResonance (f, r);

        filterSample (i, f);
    }
}

void TovalinderAudioProcessor::runFlutter (juce::AudioBuffer<float>& buffer, int numSamples, int channels, double rate)
{
    const auto size = masterHistory.getNumSamples();

    if (size <= 0)
        return;

    const auto depthSamples = flutterSmoother.step() * kFlutterDepthSeconds * rate;
    const auto baseSamples = (double) flutterBaseSamples.load();
    const auto flutterHz = 5.0 + 15.0 * globalValue (GlobalSetting::masterFlutterRate);

    // At depth 0 the line is a fixed delay of whole samples, which the interpolation reads
    // exactly: a copy does the same. The wobble's phase runs on.
    if (depthSamples == 0.0)
    {
        flutterPhase = std::fmod (flutterPhase + numSamples * kTwoPi * flutterHz / rate, kTwoPi);
        return runFixedDelay (buffer, numSamples, channels, (int) baseSamples);
    }

    for (int i = 0; i < numSamples; ++i)
    {
        flutterPhase += kTwoPi * flutterHz / rate;
        if (flutterPhase > kTwoPi)
            flutterPhase -= kTwoPi;

        const auto delay = std::sin (flutterPhase) * depthSamples + baseSamples;

        for (int channel = 0; channel < channels; ++channel)
        {
            auto* ring = masterHistory.getWritePointer (channel);
            ring[masterHistoryWriteIndex] = buffer.getSample (channel, i);

            auto readPosition = masterHistoryWriteIndex - delay;
            while (readPosition < 0.0)
                readPosition += size;

            buffer.setSample (channel, i, readRing (ring, size, readPosition));
        }

        masterHistoryWriteIndex = (masterHistoryWriteIndex + 1) % size;
    }
}

void TovalinderAudioProcessor::runFixedDelay (juce::AudioBuffer<float>& buffer, int numSamples, int channels, int delaySamples)
{
    const auto size = masterHistory.getNumSamples();

    // Both parts of a stretch of the ring that may wrap round its end.
    const auto forEachPart = [size] (int start, int count, auto&& copy)
    {
        const auto first = std::min (count, size - start);
        copy (start, 0, first);
        copy (0, first, count - first);
    };

    for (int channel = 0; channel < channels; ++channel)
    {
        auto* ring = masterHistory.getWritePointer (channel);
        auto* data = buffer.getWritePointer (channel);

        // The block goes in first: a delay shorter than the block reads some of it.
        forEachPart (masterHistoryWriteIndex, numSamples, [&] (int ringStart, int blockStart, int count)
                     { juce::FloatVectorOperations::copy (ring + ringStart, data + blockStart, count); });

        forEachPart ((masterHistoryWriteIndex - delaySamples + size) % size, numSamples, [&] (int ringStart, int blockStart, int count)
                     { juce::FloatVectorOperations::copy (data + blockStart, ring + ringStart, count); });
    }

    masterHistoryWriteIndex = (masterHistoryWriteIndex + numSamples) % size;
}

void TovalinderAudioProcessor::updateOutputLevel (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    // The main output only: the other channels are track outputs (and the sidechain on its way in).
    auto peak = 0.0f;
    for (int channel = 0; channel < std::min (2, buffer.getNumChannels()); ++channel)
        peak = std::max (peak, buffer.getMagnitude (channel, 0, numSamples));

    const auto previous = masterOutputLevel.load();
    masterOutputLevel.exchange (peak > previous ? peak : previous * kOutputMeterFall);
}
