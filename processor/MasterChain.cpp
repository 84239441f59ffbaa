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

bool isSameRoom (const juce::dsp::Reverb::Parameters& a, const juce::dsp::Reverb::Parameters& b)
{
    return a.roomSize == b.roomSize && a.damping == b.damping && a.wetLevel == b.wetLevel && a.dryLevel == b.dryLevel
        && a.width == b.width && a.freezeMode == b.freezeMode;
}

bool isFinite (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (buffer.getSample (channel, i)))
                return false;

    return true;
}

// position lies in 0..size (size itself when a position a hair below 0 was wrapped): the four
// points follow one another round the ring, each index wrapping at most once, without a division.
float readRing (const float* ring, int size, double position) noexcept
{
    const auto j = (int) position;
    const auto t = (float) (position - j);
    const auto next = [size] (int index) { return index + 1 == size ? 0 : index + 1; };
    const auto i0 = j == 0 ? size - 1 : j - 1;
    const auto i1 = next (i0), i2 = next (i1), i3 = next (i2);
    return catmullRom (ring[i0], ring[i1], ring[i2], ring[i3], t);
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

    // The reverb keeps the room it was last given (its smoothers ignore a target they have
    // already), so that only a new room is handed to it.
    const auto room = reverbParametersFor (reverbType);

    if (! isSameRoom (room, reverbParameters))
    {
        reverbParameters = room;
        masterReverb.setParameters (reverbParameters);
    }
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
    const auto releaseSeconds = globalValue (GlobalSetting::scRelease);

    if (releaseSeconds != keyFollowerRelease)
    {
        keyFollowerRelease = releaseSeconds;
        keyFollower.attack = 1.0f - (float) std::exp (-1.0 / (sidechainSampleRate * 0.01));
        keyFollower.release = 1.0f - (float) std::exp (-1.0 / (std::max (releaseSeconds, 0.005f) * sidechainSampleRate));
    }

    const auto thresholdDb = 60.0f * globalValue (GlobalSetting::scThresh) - 60.0f;
    const auto depth = globalValue (GlobalSetting::scDepth);
    const auto* key = sidechainBus.getReadPointer (0);

    // A key that was not finite must not hold the follower for good. The peak is this block's.
    if (! std::isfinite (keyFollower.envelope))
        keyFollower.envelope = 0.0f;

    keyFollower.peak = 0.0f;

    // At depth 0 every gain is 1 and the main output passes untouched; the follower still runs,
    // so that a depth turned up later meets the key's level as it is. It runs in the output
    // stages' loop then, where their own recursions leave the processor time for it.
    duckingActive = depth != 0.0f;
    keyFollowerPending = ! duckingActive;

    if (keyFollowerPending)
        return;

    // The follower runs on a copy that stays in a register, as the gains it writes might be
    // where the member lives.
    auto follower = keyFollower;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto envelope = follower.step (key[i]);
        const auto levelDb = std::max (20.0f * std::log10 (std::max (envelope, 0.00001f)), -100.0f);
        auto gain = 1.0f;

        if (levelDb > thresholdDb)
        {
            const auto gainDb = -(levelDb - thresholdDb) * depth * 2.0f;
            gain = gainDb > -100.0f ? std::pow (10.0f, gainDb / 20.0f) : 0.0f;
        }

        duckGains[(size_t) i] = gain;
    }

    finishFollowingKey (follower);
}

// By value: a follower whose address was taken could be where a block's output is written, and
// would have to live in memory through the loop that runs it.
void TovalinderAudioProcessor::finishFollowingKey (SidechainFollower follower)
{
    keyFollower = follower;
    sidechainLevel.exchange (std::max (follower.peak, sidechainLevel.load() * kSidechainMeterFall));
    keyFollowerPending = false;
}

void TovalinderAudioProcessor::masterChain (juce::AudioBuffer<float>& buffer, int numSamples)
{
    const auto channels = std::min (2, buffer.getNumChannels());
    const auto rate = preparedSampleRate;

    // Delay return, then the ducking, then the tracks that feed the key without being ducked. The
    // send is read by nothing after the delay, which turns it into its return in place; resting,
    // the delay leaves the bus as it was.
    if (runDelay (numSamples))
        for (int channel = 0; channel < channels; ++channel)
            buffer.addFrom (channel, 0, delayBus.read(), channel, 0, numSamples);

    // The main output only: the further channels are the track outputs, each its track alone,
    // and a track that keys the ducking must not duck itself there.
    if (duckingActive)
        for (int channel = 0; channel < channels; ++channel)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (channel), duckGains.data(), numSamples);

    runReverb (numSamples);
    const auto reverbLevel = reverbSmoother.step();

    // A feed nothing wrote into would add a zero to every sample, which turns a -0 into a +0 and
    // changes nothing else. A silent reverb return at a level without a minus sign adds a +0 to
    // the mix after it, which does the same: the feed can be left out then.
    if (! (feedBus.isUntouched() && reverbBus.isUntouched() && ! std::signbit (reverbLevel)))
        for (int channel = 0; channel < channels; ++channel)
            buffer.addFrom (channel, 0, feedBus.read(), channel, 0, numSamples);

    const auto depthSamples = flutterSmoother.step() * kFlutterDepthSeconds * rate;
    auto output = MasterOutputStages::make (dcBlockers[2], dcBlockers[3], masterLimiter, tubeSmoother.step());

    if (channels > 0 && masterHistory.getNumSamples() > 0)
        runFilterLineAndOutput (buffer, numSamples, channels == 2, reverbLevel, depthSamples, output);

    output.takeBlockersBack (dcBlockers[2], dcBlockers[3]);
    masterLimiter = output.limiter;

    // Without the stages' loop the follower runs alone.
    if (keyFollowerPending)
    {
        const auto* key = sidechainBus.getReadPointer (0);

        for (int i = 0; i < numSamples; ++i)
            keyFollower.step (key[i]);

        finishFollowingKey (keyFollower);
    }

    // A limiter that met something non-finite holds it in its envelope: start it afresh.
    if (! output.isClean())
        masterLimiter.reset();
}

// The DJ filter, the flutter line and the output stages, each over the whole block in turn. At
// flutter depth 0 the line is a fixed delay of whole samples, which the interpolation reads
// exactly: the filter then writes into the line and the stages read from it. The key's follower,
// when it is left to the master, runs in the stages' loop, its recursion beside theirs. The
// filter, the stages and the follower run on copies of their state, which the compiler keeps in
// registers: the output written might otherwise be where the state lives.
void TovalinderAudioProcessor::runFilterLineAndOutput (juce::AudioBuffer<float>& buffer, int numSamples, bool stereo,
                                                     float reverbLevel, double depthSamples, MasterOutputStages& output)
{
    const auto rate = preparedSampleRate;
    const auto size = masterHistory.getNumSamples();
    const auto flutterHz = 5.0 + 15.0 * globalValue (GlobalSetting::masterFlutterRate);
    const std::array<float*, 2> data { buffer.getWritePointer (0), stereo ? buffer.getWritePointer (1) : nullptr };
    const std::array<const float*, 2> reverb { reverbBus.read().getReadPointer (0), reverbBus.read().getReadPointer (1) };
    const auto* key = sidechainBus.getReadPointer (0);
    const auto followKey = keyFollowerPending;
    auto filter = djFilter;
    auto stages = output;
    auto follower = keyFollower;

    // The stages over the samples start .. start + length - 1, whose input lies one after another
    // from left and right; a mono master's right is not read. Stereo or mono is settled before
    // the loop, which then runs on pointers alone.
    const auto runStages = [&] (int start, int length, const float* left, const float* right)
    {
        auto* outLeft = data[0] + start;
        auto* outRight = stereo ? data[1] + start : nullptr;
        auto segmentStages = stages;

        const auto run = [&] (auto&& stage)
        {
            if (followKey)
            {
                follower.followBeside (key + start, length, stage);
                return;
            }

            for (int k = 0; k < length; ++k)
                stage (k);
        };

        if (stereo)
            run ([&] (int k)
            {
                const auto out = segmentStages.processPair (left[k], right[k]);
                outLeft[k] = out[0];
                outRight[k] = out[1];
            });
        else
            run ([&] (int k) { outLeft[k] = segmentStages.process (0, left[k]); });

        stages = segmentStages;
    };

    if (depthSamples == 0.0)
    {
        // The wobble's phase runs on.
        flutterPhase = std::fmod (flutterPhase + numSamples * kTwoPi * flutterHz / rate, kTwoPi);

        const std::array<float*, 2> ring { masterHistory.getWritePointer (0), masterHistory.getWritePointer (1) };
        auto write = masterHistoryWriteIndex;
        const auto read = ((write - flutterBaseSamples.load()) % size + size) % size;
        const auto next = [size] (int index) { return index + 1 == size ? 0 : index + 1; };

        // The whole block is written before any of it is read, which a delay of 0 needs (it reads
        // the very sample written), and which a longer one allows: the ring holds more than a
        // block beyond the longest delay.
        filterBlock (filter, data, reverb, reverbLevel, numSamples, [&ring, &write, &next] (int, float left, float right)
        {
            ring[0][write] = left;
            ring[1][write] = right;
            write = next (write);
        });

        // The block read from the ring wraps round its end at most once.
        const auto beforeEnd = std::min (numSamples, size - read);
        runStages (0, beforeEnd, ring[0] + read, ring[1] + read);
        runStages (beforeEnd, numSamples - beforeEnd, ring[0], ring[1]);

        masterHistoryWriteIndex = write;
    }
    else
    {
        filterBlock (filter, data, reverb, reverbLevel, numSamples, [&] (int i, float left, float right)
        {
            data[0][i] = left;

            if (stereo)
                data[1][i] = right;
        });

        runFlutter (data, numSamples, stereo ? 2 : 1, depthSamples, flutterHz);

        runStages (0, numSamples, data[0], data[1]);
    }

    if (followKey)
        finishFollowingKey (follower);

    djFilter = filter;
    output = stages;
}

// The DJ filter over the block, both channels side by side: each sample of the mix plus the
// reverb return, filtered, goes to take (i, left, right); a mono mix's right is silence, thrown
// away. Smoothers that have arrived stay where they are for the whole block, and so do the
// filters; moving, they step every sample and the filters follow every few samples.
template <typename Take>
void TovalinderAudioProcessor::filterBlock (DjFilter& filter, const std::array<float*, 2>& data, const std::array<const float*, 2>& reverb,
                                            float reverbLevel, int numSamples, Take&& take)
{
    const auto mixIn = [&] (int i, float& left, float& right)
    {
        left = data[0][i] + reverb[0][i] * reverbLevel;
        right = data[1] != nullptr ? data[1][i] + reverb[1][i] * reverbLevel : 0.0f;
    };

    if (masterFilterSmoother.isSettled() && masterResonanceSmoother.isSettled())
    {
        const auto f = masterFilterSmoother.getCurrent();
        filter.setPositionAndResonance (f, masterResonanceSmoother.getCurrent());
        filter.processSteadyBlock (numSamples, f, mixIn, take);
        return;
    }

    filter.processBlock (numSamples, [&] (int i, float& left, float& right)
    {
        const auto f = masterFilterSmoother.step();
        const auto r = masterResonanceSmoother.step();

        if (i % DjFilter::kUpdateInterval == 0)
            filter.setPositionAndResonance (f, r);

        mixIn (i, left, right);
        return f;
    }, take);
}

// Whether the delay sounds: false when it rested and left its silent send as it was.
bool TovalinderAudioProcessor::runDelay (int numSamples)
{
    const auto sendSilent = delayBus.isSilent (numSamples);

    return delayBus.update ([this, numSamples, sendSilent] (juce::AudioBuffer<float>& send)
    {
        juce::AudioBuffer<float> delayReturn (send.getArrayOfWritePointers(), 2, numSamples);
        return masterDelay.process (delayReturn, globalValue (GlobalSetting::delayTime), globalValue (GlobalSetting::delayFdbk),
                                    globalValue (GlobalSetting::delayMix), (int) globalValue (GlobalSetting::delayType), sendSilent);
    });
}

void TovalinderAudioProcessor::runReverb (int numSamples)
{
    const auto shimmer = reverbType == 3;
    const auto shimmerSamples = std::min (numSamples, shimmerBuffer.getNumSamples());

    if (shimmer && shimmerBuffer.getNumSamples() >= numSamples && ! shimmerBuffer.hasBeenCleared())
        for (int channel = 0; channel < 2; ++channel)
            reverbBus.write().addFrom (channel, 0, shimmerBuffer, channel, 0, numSamples, kShimmerFeedback);

    // Resting, the reverb's output and the shimmer are silence, as they would be: reverbBus is
    // silent already.
    if (! reverbGate.mustRun (reverbBus.isSilent (numSamples)))
        return;

    auto& wet = reverbBus.write();

    {
        juce::dsp::AudioBlock<float> block (wet.getArrayOfWritePointers(), 2, (size_t) numSamples);
        masterReverb.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    // The reverb keeps its tails in its own state: a non-finite send would ring in it for good.
    if (! isFinite (wet, numSamples))
    {
        masterReverb.reset();
        wet.clear (0, numSamples);
    }

    auto largest = std::max (wet.getMagnitude (0, 0, numSamples), wet.getMagnitude (1, 0, numSamples));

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
        const auto* wet = reverbBus.read().getReadPointer (channel);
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

void TovalinderAudioProcessor::runFlutter (const std::array<float*, 2>& data, int numSamples, int channels,
                                           double depthSamples, double flutterHz)
{
    const auto rate = preparedSampleRate;
    const auto size = masterHistory.getNumSamples();
    const auto baseSamples = (double) flutterBaseSamples.load();

    for (int i = 0; i < numSamples; ++i)
    {
        flutterPhase += kTwoPi * flutterHz / rate;
        if (flutterPhase > kTwoPi)
            flutterPhase -= kTwoPi;

        const auto delay = std::sin (flutterPhase) * depthSamples + baseSamples;

        for (int channel = 0; channel < channels; ++channel)
        {
            auto* ring = masterHistory.getWritePointer (channel);
            ring[masterHistoryWriteIndex] = data[(size_t) channel][i];

            auto readPosition = masterHistoryWriteIndex - delay;
            while (readPosition < 0.0)
                readPosition += size;

            data[(size_t) channel][i] = readRing (ring, size, readPosition);
        }

        masterHistoryWriteIndex = masterHistoryWriteIndex + 1 == size ? 0 : masterHistoryWriteIndex + 1;
    }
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
