// A track's block: the order of its work, the per-sample controls, and its preparation.

#include "engine/LoopTrackBlock.h"
#include "engine/FloatLanes.h"
#include "engine/LoopResampling.h"

#include <cmath>
#include <type_traits>

namespace
{
constexpr float kMaxInputCutoffHz = 20000.0f;
constexpr float kMinInputCutoffHz = 20.0f;
constexpr double kMeterFallSeconds = 0.15;

// The largest magnitude in either channel, four samples of a channel at a time: in blocks of a
// few dozen samples the framework's search, called per channel, costs more than the samples do.
float peakOf (const float* left, const float* right, int numSamples) noexcept
{
    auto peaks = lanes::splat (0.0f);
    auto i = 0;

    for (; i + 4 <= numSamples; i += 4)
        for (const auto* channel : { left, right })
        {
            const auto magnitudes = lanes::abs (lanes::load (channel + i));
            peaks = lanes::select (magnitudes > peaks, magnitudes, peaks);
        }

    auto peak = std::max (std::max (peaks[0], peaks[1]), std::max (peaks[2], peaks[3]));

    for (; i < numSamples; ++i)
        peak = std::max (peak, std::max (std::abs (left[i]), std::abs (right[i])));

    return peak;
}

// One sample's move of a mix towards the grains: 1 while they are on, 0 while they are off.
void followMix (float& mix, bool on) noexcept
{
    const auto target = on ? 1.0f : 0.0f;
    mix += (target - mix) * 0.05f;
    if (std::abs (target - mix) < 0.00001f)
        mix = target;
}
} // namespace

LoopTrack::LoopTrack()
{
    speedSmoother.setCurrentAndTarget (1.0f);
    stretchSmoother.setCurrentAndTarget (1.0f);
}

LoopTrack::~LoopTrack()
{
    if (auto* pending = pendingBuffer.exchange (nullptr); pending != nullptr && pending != emptyLoopMark())
        pending->decReferenceCount();

    std::vector<ReferenceCountedBuffer::Ptr> retired;
    collectRetiredBuffers (retired);
    collectSupersededBuffers (retired);
}

int LoopTrack::capacityFor (double rate)
{
    const auto samples = (int) (kCapacitySeconds * rate);
    return samples < kMinimumCapacity ? kFallbackCapacity : samples;
}

void LoopTrack::prepare (double newSampleRate, int maxBlockSize, int trackIndex)
{
    ready.store (false);

    // The kept audio is at the rate of the last prepare. Before the first one, loaded audio
    // posted is at the rate it was loaded at, and a restored loop, which carries no rate, is taken
    // to be at the host's.
    const auto loopRate = capacity > 0 ? sampleRate : newSampleRate;
    sampleRate = newSampleRate;
    capacity = capacityFor (sampleRate);

    // A buffer posted before the host started processing (a restored project, a loaded file) is
    // taken over here: no block runs now, and it must not be lost.
    const auto loadedRate = takePendingBuffer() ? activeBuffer->postedSampleRate : 0.0;
    // A loop a restore emptied is not worth converting to the new rate.
    carryOutClear();
    finishBackgroundWork();

    if (loadedRate > 0.0)
    {
        if (loadedRate != sampleRate)
            convertLoadedLoop (loadedRate);
    }
    else if (activeBuffer != nullptr && loopRate != sampleRate)
    {
        resampleLoops (sampleRate / loopRate);
    }

    const auto length = loopLength.load();

    if (activeBuffer == nullptr || activeBuffer->getNumSamples() < capacity)
    {
        // A loop never shrinks with its buffer: a larger restored one is kept, a smaller one moves
        // into a buffer of the new capacity.
        ReferenceCountedBuffer::Ptr grown = new ReferenceCountedBuffer (capacity);
        const auto kept = activeBuffer != nullptr ? std::min (length, activeBuffer->getNumSamples()) : 0;
        grown->commitFor (kept);

        for (int channel = 0; channel < 2 && kept > 0; ++channel)
            grown->buffer.copyFrom (channel, 0, activeBuffer->buffer, channel, 0, kept);

        replaceActiveBuffer (grown);
    }

    if (undoBuffer == nullptr || undoBuffer->getNumSamples() != activeBuffer->getNumSamples())
    {
        replaceUndoBuffer (new ReferenceCountedBuffer (activeBuffer->getNumSamples()));
        undoLoopLength = 0;
    }

    loopLength = std::min (length, activeBuffer->getNumSamples());
    recordedSamples = std::min (recordedSamples, activeBuffer->getNumSamples());
    publishedBuffer = activeBuffer.get();
    undoCapture.prepare (activeBuffer->getNumSamples());

    // The first block may start a take or an overdub before the committer has looked.
    activeBuffer->commitFor (activeBufferNeed());
    undoBuffer->commitFor (undoBufferNeed());

    prepareProcessing (maxBlockSize, trackIndex);
    ready.store (true);
}

void LoopTrack::prepareForPlayback (double newSampleRate, int maxBlockSize, int trackIndex)
{
    ready.store (false);
    sampleRate = newSampleRate;
    takePendingBuffer();
    finishBackgroundWork();

    // The loop's own buffer, as the record it came from made it, and no undo copy.
    capacity = bufferSamples();
    replaceUndoBuffer (nullptr);
    undoLoopLength = 0;
    loopLength = std::min (loopLength.load(), capacity);
    recordedSamples = 0;
    publishedBuffer = activeBuffer.get();
    undoCapture.prepare (0);

    prepareProcessing (maxBlockSize, trackIndex);
    ambience.commitAuraLine();
    ready.store (true);
}

// What playing needs prepared: the filters, smoothers, effects and grains at the rate.
void LoopTrack::prepareProcessing (int maxBlockSize, int trackIndex)
{
    inputLowPass.prepare ({ sampleRate, (juce::uint32) maxBlockSize, 2 });
    inputLowPass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    inputLowPass.reset();

    const auto speedTarget = speedSmoother.getTarget();
    speedSmoother.prepare (sampleRate, 0.1f, speedSmoother.getCurrent());
    speedSmoother.setTarget (speedTarget);
    stretchSmoother.prepare (sampleRate, 0.05f, 1.0f);
    stutterPositionSmoother.prepare (sampleRate, 0.1f, 0.0f);
    stutterCyclePhase = 0.0;
    dividerLastLoopLength = 0;
    dividerFadingOut = false;

    lastInputSample = {};
    inputFiltersRunning = false;
    lastHeadPosition = 0.0;
    rebuildOverview();
    outputLevel = 0.0f;
    meterDecay = (float) std::exp (-1.0 / (kMeterFallSeconds * sampleRate));

    for (auto& blocker : inputDcBlockers)
        blocker.prepare (sampleRate);

    overdubGain = 0.0f;
    stutterMix = stretchMix = 0.0f;
    prepareSliceData();

    voice.prepare (sampleRate, maxBlockSize);
    ambience.prepare (sampleRate, trackIndex);
    grainRandom.setSeed (trackIndex + 100);
    stutterVoices.silence();
    stretchVoices.silence();
    stutterVoices.prepare (maxBlockSize);
    stretchVoices.prepare (maxBlockSize);
    grainBlock.mixes.assign ((size_t) maxBlockSize, VoiceMix {});
    grainBlock.stutterHeard.assign ((size_t) maxBlockSize, 0);
    grainBlock.stretchHeard.assign ((size_t) maxBlockSize, 0);
    grainBlock.shiftPartner.assign ((size_t) maxBlockSize, 0);
    grainBlock.stutterSums.assign ((size_t) (2 * maxBlockSize), 0.0f);
    grainBlock.stretchSums.assign ((size_t) (2 * maxBlockSize), 0.0f);
    dividerGainRamp.reset (sampleRate, 0.01);
    dividerGainRamp.setCurrentAndTargetValue (1.0f);
    dividerFadeGain = 1.0f;

    requestedPlayhead = -1.0;
    declickGain = 0.0f;
    retriggerRequested = false;
    declickGains.resize ((size_t) maxBlockSize, 1.0f);
    pingPongBackward = alternatePass = false;
    loopBeats = -1.0;
    jumpFade.reset();
}

// A loop kept across a change of the host's rate would otherwise play at the wrong pitch and
// speed: its audio, its undo copy and every position in samples that belongs to them move to the
// new rate. Slice markers and the window are fractions of the loop and stay as they are.
void LoopTrack::resampleLoops (double ratio)
{
    const auto scaled = [ratio] (double samples) { return samples * ratio; };
    const auto scaledLength = [ratio] (int samples) { return (int) std::lround (samples * ratio); };

    const auto size = std::max (capacity, scaledLength (activeBuffer->getNumSamples()));
    const auto isTake = state.load() == recording;
    const auto oldLength = std::min (isTake ? recordedSamples : loopLength.load(), activeBuffer->getNumSamples());
    const auto oldUndoLength = undoBuffer != nullptr ? std::min (undoLoopLength, undoBuffer->getNumSamples()) : 0;

    ReferenceCountedBuffer::Ptr loop = new ReferenceCountedBuffer (size);
    ReferenceCountedBuffer::Ptr undo = new ReferenceCountedBuffer (size);
    loop->commitFor (std::min (size, scaledLength (oldLength)));
    undo->commitFor (std::min (size, scaledLength (oldUndoLength)));
    resampleLoop (activeBuffer->buffer, oldLength, loop->buffer, std::min (size, scaledLength (oldLength)), ! isTake);

    if (oldUndoLength > 0)
        resampleLoop (undoBuffer->buffer, oldUndoLength, undo->buffer, std::min (size, scaledLength (oldUndoLength)), true);

    replaceActiveBuffer (loop);
    replaceUndoBuffer (undo);

    loopLength = std::min (size, scaledLength (loopLength.load()));
    undoLoopLength = std::min (size, scaledLength (oldUndoLength));
    recordedSamples = std::min (size, scaledLength (recordedSamples));
    playPosition = loopLength.load() > 0 ? wrapPositive (scaled (playPosition), loopLength.load()) : 0.0;
    stutterAnchor.store (scaled (stutterAnchor.load (std::memory_order_relaxed)), std::memory_order_relaxed);
}

// A loop loaded before the first prepare is at the rate it was loaded at: it becomes a loop at
// the host's rate as audio loaded now would, and plays from its window's start.
void LoopTrack::convertLoadedLoop (double loadedSampleRate)
{
    const auto ratio = loadedSampleRate / sampleRate;
    const auto loadedLength = std::min (loopLength.load(), activeBuffer->getNumSamples());
    const auto length = linearLengthFor (loadedLength, ratio, capacity);
    ReferenceCountedBuffer::Ptr loop = new ReferenceCountedBuffer (capacity);
    loop->commitFor (length);

    for (int channel = 0; channel < 2; ++channel)
        resampleLinearly (activeBuffer->buffer.getReadPointer (channel), loadedLength, ratio, loop->buffer.getWritePointer (channel), length);

    replaceActiveBuffer (loop);
    loopLength = length;
    playPosition = windowFor (length).start;
}

bool LoopTrack::process (const juce::AudioBuffer<float>& recordSource, juce::AudioBuffer<float>& output,
                         int numSamples, const TrackBlockContext& context)
{
    if (! ready.load (std::memory_order_acquire) || numSamples <= 0 || output.getNumChannels() < 2 || output.getNumSamples() < numSamples)
        return false;

    takePendingBuffer();

    // Taken in every block, also while the track is silent, so that the queue never fills up
    // with edits that a later push could not get past.
    takeNewestSliceState();

    if (activeBuffer == nullptr)
        return false;

    BlockState block;
    block.buffer = activeBuffer.get();
    block.blockDecay = blockDecayCache.get ([] (float perSample, int samples) { return std::pow (perSample, (float) samples); },
                                            meterDecay, numSamples);

    speedSmoother.setTarget ((float) speed);
    if (std::abs (speed) >= kSilentSpeed && ((syncOn && transportRunning) || pitchQuantActive))
        speedSmoother.setCurrentAndTarget ((float) speed);

    stretchSmoother.setTarget (stretch);
    if (syncOn && transportRunning)
        stretchSmoother.setCurrentAndTarget (stretch);

    for (int channel = 0; channel < 2 && ! context.outputSilent; ++channel)
        output.clear (channel, 0, numSamples);

    takeBlockWindow (block);
    block.speed = speedSmoother.step();
    if (std::abs (block.speed - 1.0) < 0.001 && ! stutterOn && ! reversed)
        block.speed = 1.0;
    block.head = playPosition;

    takeJumpRequest (block, context.hostPositionBeats);
    carryOutClear();
    carryOutUndo();
    publishWantedMemory();
    const auto grabbing = makesLoopFromHistory();
    runBackgroundWork (numSamples);

    block.buffer = activeBuffer.get();
    takeBlockWindow (block);
    // A clear or an undo to no loop put the head back, and a grab that made a loop leaves it
    // where the new loop plays on.
    if (state.load() == empty || (grabbing && ! makesLoopFromHistory()))
        block.head = playPosition;

    if (syncOn && loopLength.load() > 0)
    {
        if (! runSyncLock (block, numSamples, context))
            return false;
    }
    else
    {
        playingLastBlock = context.hostPlaying;
    }

    if (makesLoopFromHistory())
        return moveHeadWhileGrabbing (block, numSamples);

    if (state.load() == empty)
        return finishSilently (block.blockDecay);

    if (state.load() == armed)
    {
        const auto channels = recordSource.getNumChannels();
        const auto available = std::min (numSamples, recordSource.getNumSamples());
        const auto peak = channels > 0 && available > 0 ? recordSource.getMagnitude (0, available) : 0.0f;

        if (! (context.recordThreshold > 0.001f && peak >= context.recordThreshold))
            return finishSilently (block.blockDecay);

        startRecording();
        overview.fill (0.0f);
    }

    block.audible = gateOpen && ! (std::abs (block.speed) < kSilentSpeed && ! stutterOn && std::abs (stretch - 1.0f) <= 0.001f);

    if (! block.audible && ! retriggerRequested && declickGain <= kSilentGain)
        return finishSilently (block.blockDecay);

    block.declickStep = 1.0f / (float) std::max (1.0, secondsToSamples (playFadeSeconds, sampleRate));
    block.overdubCoefficient = overdubCoefficientCache.get ([] (double rate, float fadeSeconds)
    {
        return fadeSeconds > 0.0001f ? 1.0f - (float) std::exp (-4.0 / std::max (1.0, rate * fadeSeconds)) : 1.0f;
    }, sampleRate, recFadeSeconds);

    block.hasLoop = loopLength.load() > 0;
    block.dividerActive = dividerSetting >= 1 && block.hasLoop;
    block.sliceDiv = sliceDiv.load (std::memory_order_relaxed);
    block.slicesActive = block.sliceDiv >= 1 && block.hasLoop && ! stutterOn && ! reversed
                      && sliceCount.load (std::memory_order_relaxed) >= 1 && ! block.dividerActive;
    block.fadeStep = 1.0f / (float) std::max (1.0, sampleRate * 0.01);

    if (block.dividerActive && dividerSmooth <= 0.001f)
        dividerGainRamp.setCurrentAndTargetValue (1.0f);

    voice.beginBlock (filterValue, resonanceValue, distType, distAmount);
    gatherFilterModulation (block, context, numSamples);
    startInputFilters (block);

    // Only what is written into the loop passes the input low-pass, so its cut-off (a tangent)
    // is worked out only in the blocks that write.
    if (block.inputFiltersOn)
    {
        const auto speedMagnitude = (float) std::abs (block.speed);
        const auto inputCutoff = speedMagnitude < 1.0f ? 0.4f * (float) sampleRate * speedMagnitude : kMaxInputCutoffHz;
        // Below Nyquist at every rate the plug-in runs at, 22.05 kHz included.
        inputLowPass.setCutoffFrequency (juce::jlimit (kMinInputCutoffHz, std::min (kMaxInputCutoffHz, 0.45f * (float) sampleRate), inputCutoff));
    }

    prepareReads (block);

    if (playsPlainly (block))
    {
        renderPlainly (block, output, numSamples);
    }
    else
    {
        block.firstPlayedSample = numSamples;
        block.grainsByVoice = rendersGrainsByVoice (block, numSamples);

        if (block.grainsByVoice)
        {
            stutterVoices.beginBlockByVoice();
            stretchVoices.beginBlockByVoice();
            grainBlock.mixesSteadyFrom = numSamples;
        }

        if (onlyGrainsMove (block) && stutterOn)
            runStutterControls (block, numSamples);
        else if (onlyGrainsMove (block))
            runGrainControls (block, numSamples);
        else
            for (int i = 0; i < numSamples; ++i)
                renderSample (i, block, recordSource, output, context);

        if (block.grainsByVoice)
            renderGrainsByVoice (block, output, numSamples);
    }

    auto* left = output.getWritePointer (0);
    auto* right = output.getWritePointer (1);
    voice.process (left, right, block.firstPlayedSample, numSamples, block.filterModulation, TrackVoiceChain::DcBlocking::on);

    if (block.stepTaken)
    {
        currentStep.store (block.step.step, std::memory_order_relaxed);
        stepPhase = block.step.phase;
        stepPan.store (block.step.pan, std::memory_order_relaxed);
        stepWidth.store (block.step.width, std::memory_order_relaxed);
    }

    if (state.load() != recording)
        ambience.process (output, fluxAmount, auraAmount, numSamples);

    // A block whose declick gain stood at 1 throughout, a plain one among them, is left as it is.
    for (int channel = 0; channel < 2 && ! block.declickAtOne; ++channel)
    {
        auto* data = output.getWritePointer (channel);

        for (int i = 0; i < numSamples; ++i)
            data[i] *= (size_t) i < declickGains.size() ? declickGains[(size_t) i] : declickGain;
    }

    if (block.stopFade)
        fadeOutForStop (output, numSamples);

    const auto length = loopLength.load();
    playheadFraction.store (length > 0 ? (float) ((block.slicesActive ? block.readPosition : block.head) / length) : 0.0f,
                            std::memory_order_relaxed);
    playPosition = block.head;

    // The meter of a track the host stopped falls from the block the fade is heard in, as it does
    // through the silent blocks after it.
    if (block.stopFade)
        finishSilently (block.blockDecay);
    else
        outputLevel.store (std::max (peakOf (left, right, numSamples), outputLevel.load (std::memory_order_relaxed) * block.blockDecay),
                           std::memory_order_relaxed);

    return true;
}

// Everything before the voice chain: the voices' mix of a played sample goes into the output, which
// the chain then takes over the block.
void LoopTrack::renderSample (int i, BlockState& block, const juce::AudioBuffer<float>& recordSource,
                              juce::AudioBuffer<float>& output, const TrackBlockContext& context)
{
    // An overdub pressed right after a close waits for the closing: it would write into samples
    // that the closing has yet to make.
    const auto overdubTarget = state.load() == overdubbing && ! closing.isPending() ? 1.0f : 0.0f;
    overdubGain += (overdubTarget - overdubGain) * block.overdubCoefficient;
    if (std::abs (overdubTarget - overdubGain) < 0.00001f)
        overdubGain = overdubTarget;

    const auto gain = nextDeclickGain (block);
    block.declickAtOne = block.declickAtOne && gain == 1.0f;
    if ((size_t) i < declickGains.size())
        declickGains[(size_t) i] = gain;

    const auto isRecording = state.load() == recording;
    const auto readPosition = isRecording ? block.head : stepSlicesAndGrains (block, context);
    const auto sourceChannels = recordSource.getNumChannels();

    if (! isRecording)
    {
        block.firstPlayedSample = std::min (block.firstPlayedSample, i);
        runGrains (i, block);
        readVoices (readPosition, block);

        if (block.grainsByVoice)
            grainBlock.mixes[(size_t) i] = voiceMix (block);
    }

    for (int channel = 0; channel < 2; ++channel)
    {
        auto input = 0.0f;

        if (block.inputFiltersOn)
        {
            const auto raw = sourceChannels > 0 && i < recordSource.getNumSamples() ? recordSource.getSample (channel % sourceChannels, i) : 0.0f;
            input = filterInput (channel, raw);
            lastInputSample[(size_t) channel] = input;
        }

        if (isRecording)
        {
            writeRecording (channel, input);
        }
        else
        {
            if (! block.grainsByVoice)
                output.setSample (channel, i, mixVoices (channel, voiceMix (block), block.stretchSums[(size_t) channel],
                                                         block.stutterSums[(size_t) channel], block.dividerActive));

            if (overdubGain > 0.0001f && ! stutterOn && ! block.dividerActive)
                writeOverdub (channel, input, block);
        }
    }

    jumpFade.advance();
    lastHeadPosition = block.head;

    if (isRecording)
        afterRecordedSample (block, context);
    else if (block.dividerActive)
        moveHeadInDivider (block);
    else if (! (stutterOn && block.hasLoop))
        moveHead (block, block.stretchFactor);
}

// A block whose grains render voice by voice, in which the track only plays: no take, overdub or
// input filtering, no slices, divider or its fade, the declick at rest and fully open. Of
// renderSample's controls only the smoothers, the mixes towards the grains, the stutter step or
// the stretch grains' starts, the pools' phases, the plain read and the head move then change.
bool LoopTrack::onlyGrainsMove (const BlockState& block) const
{
    return block.grainsByVoice && ! block.inputFiltersOn && ! retriggerRequested && block.audible && declickGain == 1.0f
        && ! block.slicesActive && ! block.dividerActive && ! dividerFadingOut && dividerFadeGain == 1.0f;
}

// renderSample's work for every sample of a stutter block where onlyGrainsMove holds, with what
// stays the same through the block taken once: stepStutter's operations in its order, so the same
// values and the same grain starts. The head stands while stutter plays. Once the smoothers and
// both mixes have arrived, the plain read is no longer heard, and where the stutter step reads is
// only needed for the block's last sample.
void LoopTrack::runStutterControls (BlockState& block, int numSamples)
{
    const auto playWindow = block.window;
    const auto period = sampleRate / std::max (1.0f, stutterRate);
    const auto cycle = std::max (100.0, period);
    const auto cycleStep = std::abs (block.speed) / cycle;
    const auto loop = (double) loopLength.load();
    const auto anchor = stutterAnchor.load (std::memory_order_relaxed);
    const auto grainIncrement = block.signedIncrement (reversed);
    const auto grainPhaseIncrement = 1.0f / std::max (100.0f, stutterSize * (float) sampleRate);
    const auto stretchOn = std::abs (stretch - 1.0f) > 0.001f;
    const auto stretchTarget = stretchOn ? 1.0f : 0.0f;
    const auto partner = shiftsSeamPartner();
    auto* mixes = grainBlock.mixes.data();
    auto* stutterHeard = grainBlock.stutterHeard.data();
    auto* stretchHeard = grainBlock.stretchHeard.data();
    auto* shiftPartner = grainBlock.shiftPartner.data();

    auto smoother = stretchSmoother;
    auto positionSmoother = stutterPositionSmoother;
    auto mixOfStretch = stretchMix;
    auto mixOfStutter = stutterMix;
    auto spawnCounter = stutterSpawnCounter;
    auto cyclePhase = stutterCyclePhase;
    auto stretchFactor = block.stretchFactor;
    auto q = (double) positionSmoother.getCurrent();
    LoopReader::Frame plain {};
    // The stutter pool's phases move on in runs between its grains' starts, which need to find
    // the voices as they stand at their sample.
    auto stutterPhasesAt = 0;

    const auto readPositionNow = [&]
    {
        const auto base = wrapIntoWindow (playWindow, loop * q + anchor);
        return wrapIntoWindow (playWindow, (reversed ? 1.0 - cyclePhase : cyclePhase) * cycle + base);
    };

    const auto renderSampleControls = [&] (int i, auto arrived)
    {
        constexpr auto moving = ! decltype (arrived)::value;

        if constexpr (moving)
        {
            stretchFactor = smoother.step();
            followMix (mixOfStutter, true);
            followMix (mixOfStretch, stretchOn);
            q = (double) positionSmoother.step();
        }

        spawnCounter += 1.0f;

        if (spawnCounter >= period)
        {
            // A counter past two periods was set to start a grain at once; it starts counting anew.
            spawnCounter = spawnCounter >= 2.0 * period ? 0.0f : spawnCounter - (float) period;
            stutterVoices.advancePhases (i - stutterPhasesAt);
            stutterPhasesAt = i;
            startStutterGrain (playWindow, loop * q, anchor, grainIncrement, grainPhaseIncrement);
        }

        cyclePhase += cycleStep;
        if (cyclePhase >= 1.0)
            cyclePhase -= 1.0;

        stutterHeard[i] = mixOfStutter > 0.001f;
        stretchHeard[i] = ! ((! stretchOn && mixOfStretch <= 0.001f) || mixOfStutter >= 0.999f);
        shiftPartner[i] = partner;

        if constexpr (moving)
            plain = mixOfStretch < 0.999f && mixOfStutter < 0.999f ? readPlain (readPositionNow(), block, true) : LoopReader::Frame {};

        mixes[i] = { plain, 1.0f, 1.0f, 1.0f, mixOfStretch, mixOfStutter };
        jumpFade.advance();
    };

    auto i = 0;

    for (; i < numSamples && ! (smoother.isSettled() && positionSmoother.isSettled() && mixOfStretch == stretchTarget && mixOfStutter == 1.0f); ++i)
        renderSampleControls (i, std::false_type {});

    if (i < numSamples)
    {
        stretchFactor = smoother.getCurrent();
        q = (double) positionSmoother.getCurrent();
        plain = {};
    }

    for (; i < numSamples; ++i)
        renderSampleControls (i, std::true_type {});

    stutterVoices.advancePhases (numSamples - stutterPhasesAt);
    stretchVoices.advancePhases (numSamples);

    stretchSmoother = smoother;
    stutterPositionSmoother = positionSmoother;
    stretchMix = mixOfStretch;
    stutterMix = mixOfStutter;
    stutterSpawnCounter = spawnCounter;
    stutterCyclePhase = cyclePhase;
    lastHeadPosition = block.head;
    block.readPosition = readPositionNow();
    closeControlBlock (block, stretchFactor, plain);
}

// What a control loop leaves the rest of its block: the last sample's stretch and plain read, and
// none of the slice step's work, which such a block never does.
void LoopTrack::closeControlBlock (BlockState& block, double stretchFactor, const LoopReader::Frame& plain) noexcept
{
    block.stretchFactor = stretchFactor;
    block.plain = plain;
    block.stepGain = block.dividerEdgeGain = 1.0f;
    block.step = {};
    block.stepTaken = true;
    block.firstPlayedSample = 0;
}

// renderSample's work for every sample of a block where onlyGrainsMove holds, with what stays the
// same through the block taken once and the moving values kept in locals: the same operations in
// the same order, so the same values. Once both mixes have arrived, every further step would leave
// them where they are, and so what they decide (which sums are heard, whether the plain read is
// needed, whether stretch grains start); once the stretch smoother has arrived too, the samples
// after that take it as a constant as well.
void LoopTrack::runGrainControls (BlockState& block, int numSamples)
{
    const auto stretchOn = std::abs (stretch - 1.0f) > 0.001f;
    const auto stretchTarget = stretchOn ? 1.0f : 0.0f;
    const auto grain = (float) (kStretchGrainSeconds * sampleRate);
    const auto spawnInterval = grain * 0.25f;
    const auto grainIncrement = block.signedIncrement (reversed);
    const auto straightForwards = ! reversed && playMode != pingPong;
    const auto start = block.window.start;
    const auto end = block.end();
    const auto correction = block.correction;
    const auto blockSpeed = block.speed;
    auto* mixes = grainBlock.mixes.data();
    auto* stutterHeard = grainBlock.stutterHeard.data();
    auto* stretchHeard = grainBlock.stretchHeard.data();
    auto* shiftPartner = grainBlock.shiftPartner.data();

    auto smoother = stretchSmoother;
    auto mixOfStretch = stretchMix;
    auto mixOfStutter = stutterMix;
    auto spawnCounter = stretchSpawnCounter;
    auto head = block.head;
    auto stretchFactor = block.stretchFactor;
    LoopReader::Frame plain {};
    // The pools' phases move on in runs between the stretch grains' starts, which need to find
    // the voices as they stand at their sample; no stutter grain starts here.
    auto stretchPhasesAt = 0;
    // moveHead's way for a forward head is taken here while it stays inside the window; the second
    // pass of "Alternate Full", which ends at the play offset, is left to moveHead, and a step
    // that moveHead takes may begin or end that pass.
    const auto headMayStepHere = [this, straightForwards] { return straightForwards && ! (playMode == alternateFull && alternatePass); };
    auto headStepsHere = headMayStepHere();
    auto partner = shiftsSeamPartner();

    const auto renderSampleControls = [&] (int i, auto mixesArrived, auto smootherArrived)
    {
        constexpr auto mixesMove = ! decltype (mixesArrived)::value;

        if constexpr (! decltype (smootherArrived)::value)
            stretchFactor = smoother.step();

        if constexpr (mixesMove)
        {
            followMix (mixOfStutter, false);
            followMix (mixOfStretch, stretchOn);
        }

        // Arrived, the stretch mix stands at 1 with stretch on and at 0 with it off, the stutter
        // mix at 0.
        if (mixesMove ? stretchOn || mixOfStretch > 0.001f : stretchOn)
        {
            spawnCounter += 1.0f;

            if (spawnCounter >= spawnInterval)
            {
                spawnCounter -= spawnInterval;
                stretchVoices.advancePhases (i - stretchPhasesAt);
                stretchPhasesAt = i;
                stretchVoices.start (head, grainIncrement, 1.0f / grain, 1.0f, 1.0f);
            }
        }

        if constexpr (mixesMove)
        {
            stutterHeard[i] = mixOfStutter > 0.001f;
            stretchHeard[i] = ! ((! stretchOn && mixOfStretch <= 0.001f) || mixOfStutter >= 0.999f);
            plain = mixOfStretch < 0.999f && mixOfStutter < 0.999f ? readPlain (head, block, true) : LoopReader::Frame {};
        }
        else
        {
            stutterHeard[i] = false;
            stretchHeard[i] = stretchOn;
            plain = stretchOn ? LoopReader::Frame {} : readPlain (head, block, true);
        }

        shiftPartner[i] = partner;

        // With stretch on, the arrived mixes are the same at every sample, and only the first is written.
        if (mixesMove || ! stretchOn)
            mixes[i] = { plain, 1.0f, 1.0f, 1.0f, mixOfStretch, mixOfStutter };

        jumpFade.advance();
        lastHeadPosition = head;

        const auto pos = head + correction;
        const auto next = pos + std::abs (blockSpeed * stretchFactor);

        if (headStepsHere && pos >= start && pos < end && next < end)
        {
            head = next;
        }
        else
        {
            block.head = head;
            moveHead (block, stretchFactor);
            head = block.head;
            headStepsHere = headMayStepHere();
            partner = shiftsSeamPartner();
        }
    };

    auto i = 0;

    for (; i < numSamples && ! (mixOfStretch == stretchTarget && mixOfStutter == 0.0f); ++i)
        renderSampleControls (i, std::false_type {}, std::false_type {});

    if (stretchOn && i < numSamples)
    {
        grainBlock.mixesSteadyFrom = i;
        mixes[i] = { {}, 1.0f, 1.0f, 1.0f, mixOfStretch, mixOfStutter };
    }

    for (; i < numSamples && ! smoother.isSettled(); ++i)
        renderSampleControls (i, std::true_type {}, std::false_type {});

    if (i < numSamples)
        stretchFactor = smoother.getCurrent();

    for (; i < numSamples; ++i)
        renderSampleControls (i, std::true_type {}, std::true_type {});

    stretchVoices.advancePhases (numSamples - stretchPhasesAt);
    stutterVoices.advancePhases (numSamples);

    stretchSmoother = smoother;
    stretchMix = mixOfStretch;
    stutterMix = mixOfStutter;
    stretchSpawnCounter = spawnCounter;
    block.readPosition = lastHeadPosition;
    block.head = head;
    closeControlBlock (block, stretchFactor, plain);
}

// A block that only plays the loop at one pace: no take, overdub or fade of one, no slices,
// divider, stutter, stretch or grain tails, the declick at rest and fully open. Each per-sample
// control of renderSample then stands still, and the samples are the plain reads.
bool LoopTrack::playsPlainly (const BlockState& block) const
{
    const auto controlsAtRest = state.load() == playing && overdubGain == 0.0f && ! block.inputFiltersOn
                             && ! retriggerRequested && block.audible && declickGain == 1.0f
                             && stretchSmoother.isSettled();
    const auto voicesAtRest = ! block.slicesActive && ! block.dividerActive && ! dividerFadingOut && dividerFadeGain == 1.0f
                           && ! stutterOn && stutterMix == 0.0f && std::abs (stretch - 1.0f) <= 0.001f && stretchMix == 0.0f
                           && ! stutterVoices.anyActive() && ! stretchVoices.anyActive();
    return controlsAtRest && voicesAtRest;
}

void LoopTrack::renderPlainly (BlockState& block, juce::AudioBuffer<float>& output, int numSamples)
{
    auto* left = output.getWritePointer (0);
    auto* right = output.getWritePointer (1);
    block.stretchFactor = stretchSmoother.getCurrent();
    block.step = {};
    block.stepTaken = true;
    block.firstPlayedSample = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        i = renderDirectRun (block, left, right, i, numSamples);

        if (i == numSamples)
            break;

        block.readPosition = block.head;
        const auto frame = readPlain (block.head, block, true);
        left[i] = frame[0];
        right[i] = frame[1];

        jumpFade.advance();
        lastHeadPosition = block.head;
        moveHead (block, block.stretchFactor);
    }
}

// The samples from i on that a forward head plays inside the window, away from its wrap, the seam
// and the loop's ends, with no jump fade running and no pull towards the host's phase: for each,
// the read is the short one and the head moves on by the block's step, exactly as the full way
// would do them. Returns the first sample left to the full way.
int LoopTrack::renderDirectRun (BlockState& block, float* left, float* right, int i, int numSamples)
{
    const auto forwards = ! reversed && playMode != pingPong && ! (playMode == alternateFull && alternatePass);
    const auto held = syncOn && ! transportRunning && declickGain <= kSilentGain;

    if (! forwards || held || block.correction != 0.0 || jumpFade.isRunning() || jumpFade.olderIsRunning())
        return i;

    const auto& reader = block.reader;
    const auto span = reader.directSpan();
    const auto low = std::max (span.low, block.window.start);
    const auto high = std::min (span.high, block.end());
    const auto end = block.end();
    const auto step = std::abs (block.speed * block.stretchFactor);
    const auto first = i;
    auto head = block.head;
    auto played = head;

    for (; i < numSamples; ++i)
    {
        const auto next = head + step;

        if (! (head >= low && head < high && next < end))
            break;

        const auto frame = reader.readDirectSpan (head);
        left[i] = frame[0];
        right[i] = frame[1];
        played = head;
        head = next;
    }

    if (i > first)
    {
        block.readPosition = lastHeadPosition = played;
        block.head = head;
    }

    return i;
}

// The per-sample controls of a playing track: the slice step, the mixes towards the
// grains, the divider gains and the grains that start at this sample. Returns where the plain
// read reads.
double LoopTrack::stepSlicesAndGrains (BlockState& block, const TrackBlockContext& context)
{
    const auto start = block.window.start;
    const auto length = block.window.length;
    auto readPosition = block.head;
    block.stepGain = 1.0f;
    block.stretchFactor = stretchSmoother.step();

    SliceStep step;

    if (block.slicesActive)
        step = computeSliceStep (audioSliceState, block.sliceDiv, wrapPositive ((block.head - start) / length, 1.0),
                                 sliceDecay.load (std::memory_order_relaxed), sliceShift.load (std::memory_order_relaxed));

    if (step.active)
    {
        readPosition = step.readFraction * length + start;
        block.stepGain = step.gain;
    }

    block.step = step;
    block.stepTaken = true;

    followMix (stutterMix, stutterOn);
    followMix (stretchMix, std::abs (stretch - 1.0f) > 0.001f);

    stepDivider (block, readPosition, context);

    if (stutterOn && block.hasLoop && ! block.dividerActive)
        readPosition = stepStutter (block);

    block.stretchGrainsOn = (std::abs (stretch - 1.0f) > 0.001f || stretchMix > 0.001f) && ! stutterOn && block.hasLoop && ! block.dividerActive;

    if (block.stretchGrainsOn)
        stepStretch (block, readPosition);

    block.readPosition = readPosition;
    return readPosition;
}

void LoopTrack::gatherFilterModulation (BlockState& block, const TrackBlockContext& context, int numSamples) const
{
    const auto* lfos = context.lfoBuffer;

    if (lfos == nullptr || lfos->getNumSamples() < numSamples)
        return;

    for (int lfo = 0; lfo < std::min (8, lfos->getNumChannels()); ++lfo)
    {
        if (const auto depth = context.filterModulationDepths[(size_t) lfo]; std::abs (depth) > 0.001f)
        {
            auto& modulation = block.filterModulation;
            modulation.samples[(size_t) modulation.count] = lfos->getReadPointer (lfo);
            modulation.depths[(size_t) modulation.count] = depth;
            ++modulation.count;
        }
    }
}

bool LoopTrack::finishSilently (float blockDecay)
{
    const auto level = outputLevel.load (std::memory_order_relaxed);
    outputLevel.store (level > 0.0001f ? level * blockDecay : 0.0f, std::memory_order_relaxed);
    return false;
}
