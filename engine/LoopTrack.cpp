#include "engine/LoopTrack.h"

#include "engine/Interpolation.h"
#include "engine/LoopResampling.h"

#include <cmath>
#include <thread>

namespace
{
constexpr double kHalfPi = 1.5707963267948966;
constexpr float kOverviewLimit = 4.0f;
constexpr float kSilentGain = 0.00001f;
constexpr double kSilentSpeed = 0.001;
constexpr double kMinimumTempo = 10.0;
constexpr double kMinimumDividerSegment = 0.001; // samples
constexpr float kOverdubOldSampleLoss = 0.01999998f;
constexpr float kMaxInputCutoffHz = 20000.0f;
constexpr float kMinInputCutoffHz = 20.0f;
constexpr double kMeterFallSeconds = 0.15;
constexpr int kAutoCloseBeats[] = { 1, 2, 4, 8, 16 }; // SYNC_MODE 2..6

float clampOverview (float value)
{
    return juce::jlimit (-kOverviewLimit, kOverviewLimit, value);
}

// x wrapped into [-m/2, m/2).
double wrapHalf (double x, double m)
{
    return wrapPositive (x + m * 0.5, m) - m * 0.5;
}

double secondsToSamples (double seconds, double sampleRate)
{
    return seconds * sampleRate;
}

// Whole samples in a time that is stored as a float: 0.01 s at 44.1 kHz is 441 samples, not the
// 440 that truncating 440.99999 would give.
int wholeSamples (float seconds, double sampleRate)
{
    return (int) std::floor ((double) seconds * sampleRate + 0.001);
}

// The first `length` samples of both channels of a loop whose closing `plan` has not finished, as
// the closing will leave them.
void copyAsClosed (const LoopClosing& plan, const juce::AudioBuffer<float>& loop, juce::AudioBuffer<float>& into, int length)
{
    const auto firstFinal = juce::jlimit (0, length, plan.firstFinal());
    const auto endFinal = juce::jlimit (firstFinal, length, plan.endFinal());

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto* data = loop.getReadPointer (channel);
        auto* out = into.getWritePointer (channel);

        for (int i = 0; i < firstFinal; ++i)
            out[i] = plan.finalSample (data, i);

        juce::FloatVectorOperations::copy (out + firstFinal, data + firstFinal, endFinal - firstFinal);

        for (int i = endFinal; i < length; ++i)
            out[i] = plan.finalSample (data, i);
    }
}
} // namespace

struct LoopTrack::BlockState
{
    ReferenceCountedBuffer* buffer = nullptr;
    LoopWindow window;
    double offset = 0.0;     // play offset wrapped into the window
    double speed = 1.0;      // block speed; the head moves by its magnitude
    double head = 0.0;
    double correction = 0.0; // per-sample pull towards the host's phase
    float blockDecay = 1.0f;
    bool audible = true;
    float declickStep = 1.0f;
    float overdubCoefficient = 1.0f;
    float fadeStep = 1.0f;         // 10 ms linear ramps (divider switch-off)
    bool hasLoop = false;
    bool slicesActive = false;
    bool dividerActive = false;
    int sliceDiv = 0;
    double readPosition = 0.0;     // where the plain read reads this sample
    float stepGain = 1.0f;
    float dividerEdgeGain = 1.0f;
    double stretchFactor = 1.0;
    bool stretchGrainsOn = false;
    bool stretchNeeded = false;
    bool stutterNeeded = false;
    std::array<float, 2> stretchSums {}, stutterSums {}; // this sample's grain sums, both channels
    bool inputFiltersOn = false;                          // recording, overdubbing or its fade-out
    SliceStep step;                                       // the last sample's, for the editor
    bool stepTaken = false;                               // a sample of the block played

    // The LFOs that move the filter in this block: their channels and depths.
    std::array<const float*, 8> filterLfoSamples {};
    std::array<float, 8> filterLfoDepths {};
    int filterLfoCount = 0;

    double end() const noexcept { return window.start + window.length; }
    double signedIncrement (bool reversed) const noexcept { return reversed ? -std::abs (speed) : std::abs (speed); }
};

LoopTrack::LoopTrack()
{
    speedSmoother.setCurrentAndTarget (1.0f);
    stretchSmoother.setCurrentAndTarget (1.0f);
}

LoopTrack::~LoopTrack()
{
    if (auto* pending = pendingBuffer.exchange (nullptr))
        pending->decReferenceCount();

    std::vector<ReferenceCountedBuffer::Ptr> retired;
    collectRetiredBuffers (retired);
}

int LoopTrack::capacityFor (double rate)
{
    const auto samples = (int) (kCapacitySeconds * rate);
    return samples < kMinimumCapacity ? kFallbackCapacity : samples;
}

// Counted for readers on other threads (loopChanges): raised to odd before the change and to even after
// it, with the ordering of a sequence lock.
template <typename Change>
void LoopTrack::changeLoop (Change&& change)
{
    loopChanges.fetch_add (1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    change();
    loopChanges.fetch_add (1, std::memory_order_release);
}

//==============================================================================
void LoopTrack::prepare (double newSampleRate, int maxBlockSize, int trackIndex)
{
    ready.store (false);

    // The kept audio is at the rate of the last prepare; before the first one a posted buffer is
    // taken to be at the host's rate, as nothing else is known of it.
    const auto loopRate = capacity > 0 ? sampleRate : newSampleRate;
    sampleRate = newSampleRate;
    capacity = capacityFor (sampleRate);

    // A buffer posted before the host started processing (a restored project, a loaded file) is
    // taken over here: no block runs now, and it must not be lost.
    takePendingBuffer();
    finishBackgroundWork();

    if (activeBuffer != nullptr && loopRate != sampleRate)
        resampleLoops (sampleRate / loopRate);

    const auto length = loopLength.load();

    if (activeBuffer == nullptr || activeBuffer->getNumSamples() < capacity)
    {
        // A loop never shrinks with its buffer: a larger restored one is kept, a smaller one moves
        // into a buffer of the new capacity.
        ReferenceCountedBuffer::Ptr grown = new ReferenceCountedBuffer (capacity);
        const auto kept = activeBuffer != nullptr ? std::min (length, activeBuffer->getNumSamples()) : 0;

        for (int channel = 0; channel < 2 && kept > 0; ++channel)
            grown->buffer.copyFrom (channel, 0, activeBuffer->buffer, channel, 0, kept);

        activeBuffer = grown;
    }

    if (undoBuffer == nullptr || undoBuffer->getNumSamples() != activeBuffer->getNumSamples())
    {
        undoBuffer = new ReferenceCountedBuffer (activeBuffer->getNumSamples());
        undoLoopLength = 0;
    }

    loopLength = std::min (length, activeBuffer->getNumSamples());
    recordedSamples = std::min (recordedSamples, activeBuffer->getNumSamples());
    publishedBuffer = activeBuffer.get();
    undoCapture.prepare (activeBuffer->getNumSamples());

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
    dividerGainRamp.reset (sampleRate, 0.01);
    dividerGainRamp.setCurrentAndTargetValue (1.0f);
    dividerFadeGain = 1.0f;

    requestedPlayhead = -1.0;
    waveformPoints.resize ((size_t) kWaveformPoints, 0.0f);
    declickGain = 0.0f;
    retriggerRequested = false;
    declickGains.resize ((size_t) maxBlockSize, 1.0f);
    pingPongBackward = alternatePass = false;
    loopBeats = -1.0;
    jumpFade.reset();

    ready.store (true);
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
    resampleLoop (activeBuffer->buffer, oldLength, loop->buffer, std::min (size, scaledLength (oldLength)), ! isTake);

    if (oldUndoLength > 0)
        resampleLoop (undoBuffer->buffer, oldUndoLength, undo->buffer, std::min (size, scaledLength (oldUndoLength)), true);

    activeBuffer = loop;
    undoBuffer = undo;

    loopLength = std::min (size, scaledLength (loopLength.load()));
    undoLoopLength = std::min (size, scaledLength (oldUndoLength));
    recordedSamples = std::min (size, scaledLength (recordedSamples));
    playPosition = loopLength.load() > 0 ? wrapPositive (scaled (playPosition), loopLength.load()) : 0.0;
    stutterAnchor = scaled (stutterAnchor);
    waveformRequested = true;
}

//==============================================================================
void LoopTrack::takePendingBuffer()
{
    auto* posted = pendingBuffer.exchange (nullptr, std::memory_order_acq_rel);

    if (posted == nullptr)
        return;

    // The slot's reference moves into activeBuffer and the replaced buffer keeps its reference on
    // the retired list, so nothing is freed here.
    auto* replaced = activeBuffer.get();

    if (replaced != nullptr)
        replaced->incReferenceCount();

    // A closing still being done to the replaced loop no longer matters.
    changeLoop ([this, posted]
    {
        activeBuffer = posted;
        posted->decReferenceCountWithoutDeleting();
        publishedBuffer.store (posted, std::memory_order_release);
        closing.cancel();

        loopLength = juce::jlimit (0, posted->getNumSamples(), posted->postedLoopLength);
        state = posted->postedState;
        // The window belongs to the audio thread, so the start of a loaded loop is found here.
        playPosition = posted->playsFromWindowStart ? windowFor (loopLength.load()).start : posted->postedPlayPosition;
    });

    if (replaced != nullptr)
        retire (replaced);

    // An undo copy that was not finished leaves no step to undo.
    if (undoCapture.isRunning())
        undoLoopLength = 0;
    undoCapture.cancel();
    restoredSinceUndoStep = restoredSinceUndoStep || posted->leavesNoUndo;

    recordedSamples = 0;
    rebuildOverview();
}

void LoopTrack::retire (ReferenceCountedBuffer* buffer)
{
    auto* head = retiredHead.load (std::memory_order_relaxed);

    do
        buffer->nextRetired = head;
    while (! retiredHead.compare_exchange_weak (head, buffer, std::memory_order_release, std::memory_order_relaxed));
}

void LoopTrack::collectRetiredBuffers (std::vector<ReferenceCountedBuffer::Ptr>& out)
{
    auto* buffer = retiredHead.exchange (nullptr, std::memory_order_acquire);

    while (buffer != nullptr)
    {
        auto* next = buffer->nextRetired;
        buffer->nextRetired = nullptr;
        out.emplace_back (buffer);
        buffer->decReferenceCountWithoutDeleting();
        buffer = next;
    }
}

void LoopTrack::installBuffer (const juce::AudioBuffer<float>& source)
{
    const auto size = capacity > 0 ? capacity : source.getNumSamples();
    auto* posted = new ReferenceCountedBuffer (std::max (1, size));
    const auto n = std::min (posted->getNumSamples(), source.getNumSamples());
    const auto copied = source.getNumChannels() > 0 && ! source.hasBeenCleared() ? n : 0;

    // The new buffer is committed silence already; only the loaded audio is copied over it.
    for (int channel = 0; channel < 2 && copied > 0; ++channel)
        juce::FloatVectorOperations::copy (posted->buffer.getWritePointer (channel),
                                           source.getReadPointer (channel % source.getNumChannels()), copied);

    posted->postedLoopLength = n;
    posted->postedState = playing;
    posted->playsFromWindowStart = true;
    post (posted);
}

void LoopTrack::post (ReferenceCountedBuffer::Ptr buffer)
{
    // A clear or undo asked for before this buffer was posted was about the loop it replaces.
    clearRequested = false;
    undoRequested = false;

    auto* posted = buffer.get();
    posted->incReferenceCount();

    if (auto* superseded = pendingBuffer.exchange (posted, std::memory_order_acq_rel))
        retire (superseded);
}

LoopTrack::LoopAudio LoopTrack::getLoopAudio() const
{
    // A buffer posted but not taken yet is what the track is about to play.
    if (auto* posted = pendingBuffer.load (std::memory_order_acquire))
        return { posted, juce::jlimit (0, posted->getNumSamples(), posted->postedLoopLength), posted->postedState,
                 posted->postedPlayPosition };

    return readPlayedLoop();
}

// The loop, its length, state and place are read between two equal, even counts of the track's
// loop changes. A loop whose closing is still being written is copied as the closing will leave
// it, each sample not yet final computed as the track's own reads compute it; the loop of a
// finished closing is shared as it stands.
LoopTrack::LoopAudio LoopTrack::readPlayedLoop() const
{
    ReferenceCountedBuffer::Ptr copy;

    for (;;)
    {
        const auto before = loopChanges.load (std::memory_order_acquire);

        if ((before & 1u) != 0)
        {
            std::this_thread::yield();
            continue;
        }

        auto* active = publishedBuffer.load (std::memory_order_acquire);
        LoopAudio loop { active, active != nullptr ? juce::jlimit (0, active->getNumSamples(), loopLength.load()) : 0,
                         state.load(), playPosition };
        const auto plan = closing;

        if (active != nullptr && plan.isPending())
        {
            if (copy == nullptr || copy->getNumSamples() < loop.length)
                copy = new ReferenceCountedBuffer (std::max (1, loop.length));

            copyAsClosed (plan, active->buffer, copy->buffer, loop.length);
            loop.buffer = copy;
        }

        std::atomic_thread_fence (std::memory_order_acquire);

        if (loopChanges.load (std::memory_order_relaxed) == before)
            return loop;
    }
}

void LoopTrack::copyToUndo()
{
    const auto length = loopLength.load();

    if (length < 1 || activeBuffer == nullptr || undoBuffer == nullptr)
        return;

    undoCapture.begin (activeBuffer->buffer, undoBuffer->buffer, length);
    undoLoopLength = std::min ({ length, activeBuffer->getNumSamples(), undoBuffer->getNumSamples() });
    restoredSinceUndoStep = false;
}

void LoopTrack::runBackgroundWork (int numSamples)
{
    // The undo copy keeps the loop as closed, so it starts once the closing is done.
    if (closing.isPending())
        changeLoop ([this, numSamples] { closing.advance (activeBuffer->buffer, kClosingSpeed * numSamples); });
    else
        undoCapture.sweep ((undoRequested.load() ? kUndoCopySpeedWhileAsked : kUndoCopySpeed) * numSamples);
}

void LoopTrack::finishBackgroundWork()
{
    changeLoop ([this]
    {
        if (activeBuffer != nullptr)
            closing.advance (activeBuffer->buffer, std::numeric_limits<int>::max());

        closing.cancel();
    });

    undoCapture.finish();
}

//==============================================================================
void LoopTrack::carryOutClear()
{
    if (! clearRequested.exchange (false))
        return;

    // The audio is left as it is: every path that makes a loop longer writes its samples before
    // anything reads them, so the old take is never heard, and a block never has to wipe up to a
    // minute of audio.
    changeLoop ([this]
    {
        state = empty;
        loopLength = 0;
        playPosition = 0.0;
        closing.cancel();
    });

    recordedSamples = 0;
    undoLoopLength = 0;
    undoCapture.cancel();
    stutterOn = false;
    overdubGain = 0.0f;
    overview.fill (0.0f);
    outputLevel = 0.0f;
    declickGain = 0.0f;
    retriggerRequested = false;
    jumpFade.reset();
    dividerFadeGain = 1.0f;
    dividerFadingOut = false;
    voice.resetDistortion();
}

void LoopTrack::carryOutUndo()
{
    // Both loops must be whole before they change places: an undo asked for while the loop is
    // still being closed or kept for undo stays asked for until that is done.
    if (backgroundWorkPending() || ! undoRequested.exchange (false) || restoredSinceUndoStep)
        return;

    if (undoBuffer == nullptr || undoBuffer->getNumSamples() != activeBuffer->getNumSamples())
        return;

    const auto restoredLength = undoLoopLength;

    changeLoop ([this, restoredLength]
    {
        std::swap (activeBuffer, undoBuffer);
        publishedBuffer.store (activeBuffer.get(), std::memory_order_release);
        undoLoopLength = loopLength.load();
        loopLength = restoredLength;
        state = restoredLength < 1 ? empty : playing;

        if (restoredLength < 1)
            playPosition = 0.0;
    });

    if (restoredLength < 1)
    {
        recordedSamples = 0;
        stutterVoices.silence();
    }

    rebuildOverview();
    waveformRequested = true;
}

void LoopTrack::refreshWaveform()
{
    if (! waveformRequested.load() || closing.isPending() || ! waveformLock.tryEnter())
        return;

    const auto length = std::min (loopLength.load(), bufferSamples());
    const auto points = waveformPoints.size();

    for (size_t i = 0; i < points; ++i)
    {
        const auto index = length < 1 ? length : (int) ((double) i * length / (double) points);
        waveformPoints[i] = index < length ? activeBuffer->buffer.getSample (0, index) : 0.0f;
    }

    waveformRequested = false;
    waveformLock.exit();
}

template <typename ReadSample>
void LoopTrack::fillOverview (ReadSample&& read)
{
    const auto length = std::min (loopLength.load(), bufferSamples());
    const auto step = std::max (1, length / kOverviewPoints);

    for (int i = 0; i < kOverviewPoints; ++i)
    {
        const auto index = (juce::int64) i * step;
        overview[(size_t) i] = index < length ? clampOverview (read ((int) index)) : 0.0f;
    }
}

void LoopTrack::rebuildOverview()
{
    fillOverview ([this] (int index) { return activeBuffer->buffer.getSample (0, index); });
}

void LoopTrack::getOverview (std::vector<float>& out) const
{
    out.resize ((size_t) kOverviewPoints);

    if (loopLength.load() > 0)
        std::copy (overview.begin(), overview.end(), out.begin());
    else
        std::fill (out.begin(), out.end(), 0.0f);
}

std::vector<float> LoopTrack::getWaveformPoints (int numPoints)
{
    waveformRequested = true;

    if (numPoints <= 0)
        return {};

    std::vector<float> result ((size_t) numPoints, 0.0f);
    const juce::SpinLock::ScopedLockType lock (waveformLock);
    const auto size = waveformPoints.size();
    const auto step = (float) size / (float) numPoints;

    for (size_t j = 0; j < result.size(); ++j)
    {
        const auto index = (size_t) ((float) j * step);

        if (index < size)
            result[j] = waveformPoints[index];
    }

    return result;
}

//==============================================================================
LoopWindow LoopTrack::windowFor (int length) const
{
    return computeLoopWindow (length, window, bpm, sampleRate);
}

LoopWindow LoopTrack::getLoopWindow() const
{
    return windowFor (loopLength.load());
}

float LoopTrack::readCubic (int channel, double position, const juce::AudioBuffer<float>& source) const
{
    const auto length = std::min (loopLength.load(), source.getNumSamples());

    if (length < 1)
        return 0.0f;

    const auto* data = source.getReadPointer (channel);
    const auto base = std::floor (position);
    const auto t = (float) (position - base);
    const auto i = (juce::int64) base;
    float p0, p1, p2, p3;

    // Samples that the closing of the loop has not made final yet are read as they will be.
    const auto closingPending = closing.isPending();
    const auto firstDirect = closingPending ? closing.firstFinal() : 0;
    const auto endDirect = closingPending ? closing.endFinal() : length;

    // Away from the loop's ends the four samples need no wrapping; this is nearly every read.
    if (i - 1 >= firstDirect && i + 2 < endDirect)
    {
        const auto* p = data + i - 1;
        p0 = p[0], p1 = p[1], p2 = p[2], p3 = p[3];
    }
    else
    {
        const auto at = [this, data, length, closingPending] (juce::int64 index)
        {
            auto wrapped = index % length;
            wrapped = wrapped < 0 ? wrapped + length : wrapped;
            return closingPending ? closing.finalSample (data, (int) wrapped) : data[wrapped];
        };

        p0 = at (i - 1), p1 = at (i), p2 = at (i + 1), p3 = at (i + 2);
    }

    return catmullRom (p0, p1, p2, p3, t);
}

//==============================================================================
void LoopTrack::pressRecord (float recordThreshold)
{
    switch (state.load())
    {
        case empty:
            if (recordThreshold > 0.001f)
            {
                state = armed;
                break;
            }

            startRecording();
            break;

        case armed:
            startRecording();
            break;

        case recording:
            closeLoop (true);
            break;

        case playing:
            copyToUndo();
            lastHeadPosition = playPosition;
            state = overdubbing;
            break;

        case overdubbing:
            state = playing;
            break;

        default:
            break;
    }
}

void LoopTrack::startRecording()
{
    state = recording;
    recordedSamples = 0;

    // A take must not begin with what the input filters held from an earlier one.
    resetInputFilters();
}

void LoopTrack::closeLoop (bool sync)
{
    if (activeBuffer == nullptr)
        return;

    auto& audio = activeBuffer->buffer;
    const auto size = audio.getNumSamples();
    const auto recorded = std::min (recordedSamples, size);
    auto length = std::max (1, recorded);

    if (sync && syncOn && bpm > kMinimumTempo)
    {
        const auto beat = 60.0 / bpm * sampleRate;
        const auto beats = std::max (1.0, roundHalfAway (recorded / beat));
        length = juce::jlimit (1, size, (int) (beats * beat));
    }

    // The loop's new length and the closing that completes it change together for the state
    // writer.
    const auto edgeFade = recFadeSeconds > 0.0001f ? std::min (length / 2, wholeSamples (recFadeSeconds, sampleRate)) : 0;
    changeLoop ([this, recorded, length, edgeFade]
    {
        state = playing;
        loopLength = length;
        playPosition = windowFor (length).start;
        closing.begin (recorded, length, edgeFade);
    });
    fillOverview ([this, data = audio.getReadPointer (0)] (int index) { return closing.seamedSample (data, index); });

    undoCapture.cancel();
    undoLoopLength = 0;
    restoredSinceUndoStep = false;
}

//==============================================================================
void LoopTrack::process (const juce::AudioBuffer<float>& recordSource, juce::AudioBuffer<float>& output,
                         int numSamples, const TrackBlockContext& context)
{
    if (! ready.load (std::memory_order_acquire) || numSamples <= 0 || output.getNumSamples() < numSamples)
        return;

    takePendingBuffer();

    // Taken in every block, also while the track is silent, so that the queue never fills up
    // with edits that a later push could not get past.
    takeNewestSliceState();

    if (activeBuffer == nullptr)
        return;

    BlockState block;
    block.buffer = activeBuffer.get();
    block.blockDecay = std::pow (meterDecay, (float) numSamples);

    speedSmoother.setTarget ((float) speed);
    if (std::abs (speed) >= kSilentSpeed && ((syncOn && transportRunning) || pitchQuantActive))
        speedSmoother.setCurrentAndTarget ((float) speed);

    stretchSmoother.setTarget (stretch);
    if (syncOn && transportRunning)
        stretchSmoother.setCurrentAndTarget (stretch);

    const auto outputChannels = std::min (2, output.getNumChannels());
    for (int channel = 0; channel < outputChannels; ++channel)
        output.clear (channel, 0, numSamples);

    block.window = getLoopWindow();
    block.speed = speedSmoother.step();
    if (std::abs (block.speed - 1.0) < 0.001 && ! stutterOn && ! reversed)
        block.speed = 1.0;
    block.offset = wrapPositive (block.window.offset, block.window.length);
    block.head = playPosition;

    takeJumpRequest (block, context.hostPositionBeats);
    carryOutClear();
    carryOutUndo();
    runBackgroundWork (numSamples);
    refreshWaveform();

    block.buffer = activeBuffer.get();
    block.window = getLoopWindow();
    block.offset = wrapPositive (block.window.offset, block.window.length);
    if (state.load() == empty)
        block.head = playPosition;

    if (syncOn && loopLength.load() > 0)
    {
        if (! runSyncLock (block, output, numSamples, context))
            return;
    }
    else
    {
        playingLastBlock = context.hostPlaying;
    }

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

    const auto speedMagnitude = (float) std::abs (block.speed);
    const auto inputCutoff = speedMagnitude < 1.0f ? 0.4f * (float) sampleRate * speedMagnitude : kMaxInputCutoffHz;
    // Below Nyquist at every rate the plug-in runs at, 22.05 kHz included.
    inputLowPass.setCutoffFrequency (juce::jlimit (kMinInputCutoffHz, std::min (kMaxInputCutoffHz, 0.45f * (float) sampleRate), inputCutoff));

    block.declickStep = 1.0f / (float) std::max (1.0, secondsToSamples (playFadeSeconds, sampleRate));
    block.overdubCoefficient = recFadeSeconds > 0.0001f
                                   ? 1.0f - (float) std::exp (-4.0 / std::max (1.0, sampleRate * recFadeSeconds))
                                   : 1.0f;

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

    for (int i = 0; i < numSamples; ++i)
        renderSample (i, block, recordSource, output, outputChannels, context);

    if (block.stepTaken)
    {
        currentStep.store (block.step.step, std::memory_order_relaxed);
        stepPhase = block.step.phase;
        stepPan.store (block.step.pan, std::memory_order_relaxed);
        stepWidth.store (block.step.width, std::memory_order_relaxed);
    }

    if (state.load() != recording)
        ambience.process (output, fluxAmount, auraAmount, numSamples);

    for (int channel = 0; channel < outputChannels; ++channel)
    {
        auto* data = output.getWritePointer (channel);

        for (int i = 0; i < numSamples; ++i)
            data[i] *= (size_t) i < declickGains.size() ? declickGains[(size_t) i] : declickGain;
    }

    const auto length = loopLength.load();
    playheadFraction = length > 0 ? (float) ((block.slicesActive ? block.readPosition : block.head) / length) : 0.0f;
    playPosition = block.head;

    auto peak = 0.0f;
    for (int channel = 0; channel < outputChannels; ++channel)
        peak = std::max (peak, output.getMagnitude (channel, 0, numSamples));
    outputLevel = std::max (peak, outputLevel.load() * block.blockDecay);
}

void LoopTrack::renderSample (int i, BlockState& block, const juce::AudioBuffer<float>& recordSource,
                              juce::AudioBuffer<float>& output, int outputChannels, const TrackBlockContext& context)
{
    // An overdub pressed right after a close waits for the closing: it would write into samples
    // that the closing has yet to make.
    const auto overdubTarget = state.load() == overdubbing && ! closing.isPending() ? 1.0f : 0.0f;
    overdubGain += (overdubTarget - overdubGain) * block.overdubCoefficient;
    if (std::abs (overdubTarget - overdubGain) < 0.00001f)
        overdubGain = overdubTarget;

    const auto gain = nextDeclickGain (block);
    if ((size_t) i < declickGains.size())
        declickGains[(size_t) i] = gain;

    const auto isRecording = state.load() == recording;
    const auto readPosition = isRecording ? block.head : stepSlicesAndGrains (i, block, context);
    const auto sourceChannels = recordSource.getNumChannels();

    if (! isRecording && ! block.dividerActive)
        sumGrains (block);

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
            const auto value = voice.process (channel, mixVoices (channel, readPosition, block));

            if (overdubGain > 0.0001f && ! stutterOn && ! block.dividerActive)
                writeOverdub (channel, input, block);

            const auto out = voice.blockDc (channel, value);

            if (channel < outputChannels)
                output.setSample (channel, i, out);
        }
    }

    if (! isRecording)
    {
        stutterVoices.advance (block.window, playMode == pingPong, block.hasLoop);
        stretchVoices.advance (block.window, playMode == pingPong, block.hasLoop);
        voice.endSample();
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

// The per-sample controls of a playing track: the slice step, the filter, the mixes towards the
// grains, the divider gains and the grains that start at this sample. Returns where the plain
// read reads.
double LoopTrack::stepSlicesAndGrains (int i, BlockState& block, const TrackBlockContext& context)
{
    const auto start = block.window.start;
    const auto length = block.window.length;
    auto readPosition = block.head;
    block.stepGain = 1.0f;
    block.stretchFactor = stretchSmoother.step();

    SliceStep step;

    if (block.slicesActive)
        step = computeSliceStep (audioSliceState, block.sliceDiv, wrapPositive ((block.head - start) / length, 1.0), sliceDecay, sliceShift);

    if (step.active)
    {
        readPosition = step.readFraction * length + start;
        block.stepGain = step.gain;
    }

    block.step = step;
    block.stepTaken = true;

    auto filterModulation = 0.0f;
    for (int k = 0; k < block.filterLfoCount; ++k)
        filterModulation += block.filterLfoDepths[(size_t) k] * block.filterLfoSamples[(size_t) k][i];

    voice.stepControls (i, filterModulation);

    const auto follow = [] (float& mix, bool on)
    {
        const auto target = on ? 1.0f : 0.0f;
        mix += (target - mix) * 0.05f;
        if (std::abs (target - mix) < 0.00001f)
            mix = target;
    };
    follow (stutterMix, stutterOn);
    follow (stretchMix, std::abs (stretch - 1.0f) > 0.001f);

    stepDivider (block, readPosition, context);

    if (stutterOn && block.hasLoop && ! block.dividerActive)
        readPosition = stepStutter (block);

    block.stretchGrainsOn = (std::abs (stretch - 1.0f) > 0.001f || stretchMix > 0.001f) && ! stutterOn && block.hasLoop && ! block.dividerActive;

    if (block.stretchGrainsOn)
    {
        const auto grain = (float) (kStretchGrainSeconds * sampleRate);
        stretchSpawnCounter += 1.0f;

        if (stretchSpawnCounter >= grain * 0.25f)
        {
            stretchSpawnCounter -= grain * 0.25f;
            stretchVoices.start (readPosition, block.signedIncrement (reversed), 1.0f / grain, 1.0f, 1.0f);
        }
    }

    block.readPosition = readPosition;
    return readPosition;
}

double LoopTrack::stepStutter (BlockState& block)
{
    const auto start = block.window.start;
    const auto length = block.window.length;
    const auto wrapIntoWindow = [start, length] (double p) { return start + wrapPositive (p - start, length); };
    const auto period = sampleRate / std::max (1.0f, stutterRate);
    const auto q = (double) stutterPositionSmoother.step();
    const auto loop = (double) loopLength.load();

    stutterSpawnCounter += 1.0f;

    if (stutterSpawnCounter >= period)
    {
        // A counter past two periods was set to start a grain at once; it starts counting anew.
        stutterSpawnCounter = stutterSpawnCounter >= 2.0 * period ? 0.0f : stutterSpawnCounter - (float) period;
        const auto r = grainRandom.nextFloat();
        const auto position = wrapIntoWindow (stutterSpread * length * 0.5 * (2.0 * r - 1.0) + loop * q + stutterAnchor);
        const auto r2 = grainRandom.nextFloat();
        const auto angle = (1.0 + stutterSpread * (2.0 * r2 - 1.0)) * 0.7853981633974483;

        stutterVoices.start (position, block.signedIncrement (reversed),
                             1.0f / std::max (100.0f, stutterSize * (float) sampleRate),
                             (float) std::cos (angle), (float) std::sin (angle));
    }

    const auto cycle = std::max (100.0, period);
    stutterCyclePhase += std::abs (block.speed) / cycle;
    if (stutterCyclePhase >= 1.0)
        stutterCyclePhase -= 1.0;

    const auto base = wrapIntoWindow (loop * q + stutterAnchor);
    return wrapIntoWindow ((reversed ? 1.0 - stutterCyclePhase : stutterCyclePhase) * cycle + base);
}

void LoopTrack::stepDivider (BlockState& block, double readPosition, const TrackBlockContext& context)
{
    block.dividerEdgeGain = 1.0f;

    if (block.dividerActive && dividerSmooth > 0.001f)
    {
        const auto edge = std::min (dividerSegmentLength * 0.5, (double) dividerSmooth * sampleRate * 0.05);

        if (edge > 1.0)
        {
            const auto a = std::max (0.0, readPosition - dividerSegmentStart);
            const auto b = std::max (0.0, dividerSegmentStart + dividerSegmentLength - readPosition);
            auto g = 1.0;
            if (a < edge)
                g *= a / edge;
            if (b < edge)
                g *= b / edge;

            if ((float) g != dividerGainRamp.getTargetValue())
                dividerGainRamp.setTargetValue ((float) g);
        }

        block.dividerEdgeGain = dividerGainRamp.getNextValue();
    }

    if (! dividerFadingOut)
    {
        dividerFadeGain = std::min (1.0f, dividerFadeGain + block.fadeStep);
        return;
    }

    dividerFadeGain = std::max (0.0f, dividerFadeGain - block.fadeStep);

    if (dividerFadeGain <= 0.0f)
    {
        dividerFadingOut = false;

        // Free-running, the loop starts again from its window once the repeat has faded out.
        if (! syncOn && context.syncMode <= 1)
            block.head = reversed ? block.end() : block.window.start;
    }
}

void LoopTrack::sumGrains (BlockState& block)
{
    const auto read = [this, &block] (double position)
    {
        return std::array<float, 2> { readWithSeam (0, position, block), readWithSeam (1, position, block) };
    };

    block.stretchNeeded = ! ((std::abs (stretch - 1.0f) <= 0.001f && stretchMix <= 0.001f) || stutterMix >= 0.999f);
    block.stutterNeeded = stutterMix > 0.001f;
    block.stretchSums = block.stretchNeeded ? stretchVoices.sum (false, read) : std::array<float, 2> {};
    block.stutterSums = block.stutterNeeded ? stutterVoices.sum (true, read) : std::array<float, 2> {};
}

float LoopTrack::mixVoices (int channel, double readPosition, const BlockState& block)
{
    if (block.dividerActive)
    {
        auto x = readWithSeam (channel, readPosition, block) * block.stepGain;

        if (dividerSmooth > 0.001f)
            x *= block.dividerEdgeGain;

        return x * dividerFadeGain;
    }

    const auto plainNeeded = stretchMix < 0.999f && stutterMix < 0.999f;
    const auto plain = plainNeeded ? readPlain (channel, readPosition, block, ! block.slicesActive) : 0.0f;
    const auto stretched = block.stretchSums[(size_t) channel] * kStretchSumGain;
    const auto stuttered = block.stutterSums[(size_t) channel] * kStutterSumGain;

    auto x = ((1.0f - stretchMix) * plain + stretchMix * stretched) * block.stepGain;
    x = (1.0f - stutterMix) * x + stutterMix * stuttered;
    return x * dividerFadeGain;
}

void LoopTrack::moveHeadInDivider (BlockState& block)
{
    if (syncOn && ! transportRunning && declickGain <= kSilentGain)
        return;

    if (dividerSegmentLength <= 0.0001)
        return;

    const auto step = reversed ? -std::abs (block.speed) : std::abs (block.speed);
    block.head = dividerSegmentStart + wrapPositive (block.head + block.correction + step - dividerSegmentStart, dividerSegmentLength);
}

void LoopTrack::finishSilently (float blockDecay)
{
    const auto level = outputLevel.load();
    outputLevel = level > 0.0001f ? level * blockDecay : 0.0f;
}

float LoopTrack::nextDeclickGain (BlockState& block)
{
    auto target = block.audible ? 1.0f : 0.0f;

    if (retriggerRequested)
    {
        target = 0.0f;

        if (declickGain <= kSilentGain)
        {
            block.head = reversed ? block.end() : block.window.start;
            lastHeadPosition = block.head;
            retriggerRequested = false;
            ambience.reset();
            target = block.audible ? 1.0f : 0.0f;
        }
    }

    if (declickGain < target)
        declickGain = std::min (target, declickGain + block.declickStep);
    else if (declickGain > target)
        declickGain = std::max (target, declickGain - block.declickStep);

    return declickGain;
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
            block.filterLfoSamples[(size_t) block.filterLfoCount] = lfos->getReadPointer (lfo);
            block.filterLfoDepths[(size_t) block.filterLfoCount] = depth;
            ++block.filterLfoCount;
        }
    }
}

// The input filters serve only what is written into the loop, and rest while nothing is: a
// recording, an overdub and its fade-out. Each start is a fresh one, as the first press's.
void LoopTrack::startInputFilters (BlockState& block)
{
    const auto current = state.load();
    block.inputFiltersOn = current == recording || current == overdubbing || overdubGain > 0.0f;

    if (block.inputFiltersOn && ! inputFiltersRunning)
        resetInputFilters();

    inputFiltersRunning = block.inputFiltersOn;
}

void LoopTrack::resetInputFilters()
{
    inputLowPass.reset();
    for (auto& blocker : inputDcBlockers)
        blocker.reset();
    lastInputSample = {};
}

float LoopTrack::filterInput (int channel, float input)
{
    // A non-finite input would stay in the DC blocker and the filter for good.
    if (! std::isfinite (input))
        input = 0.0f;

    return inputLowPass.processSample (channel, inputDcBlockers[(size_t) channel].processSample (input));
}

//==============================================================================
void LoopTrack::writeRecording (int channel, float input)
{
    const auto size = activeBuffer->getNumSamples();

    if (recordedSamples < size)
        activeBuffer->buffer.setSample (channel, recordedSamples, input);

    const auto step = std::max (1, size / kOverviewPoints);

    if (channel == 0 && recordedSamples % step == 0 && recordedSamples / step < kOverviewPoints)
        overview[(size_t) (recordedSamples / step)] = clampOverview (input);
}

void LoopTrack::afterRecordedSample (BlockState& block, const TrackBlockContext& context)
{
    ++recordedSamples;

    auto closed = false;

    if (context.syncMode >= 2 && context.syncMode <= 6 && syncOn && bpm > kMinimumTempo)
    {
        const auto beats = kAutoCloseBeats[context.syncMode - 2];

        if (recordedSamples >= (int) (60.0 / bpm * sampleRate * beats))
        {
            closeLoop (true);
            closed = true;
        }
    }

    // A full buffer ends the take in every sync mode, also when the beats would come later.
    if (! closed && recordedSamples >= activeBuffer->getNumSamples())
    {
        closeLoop (false);
        closed = true;
    }

    if (closed)
    {
        block.window = getLoopWindow();
        block.offset = wrapPositive (block.window.offset, block.window.length);
        block.head = playPosition;
        lastHeadPosition = block.head;
    }
}

void LoopTrack::writeOverdub (int channel, float input, const BlockState& block)
{
    const auto length = std::min (loopLength.load(), activeBuffer->getNumSamples());

    if (length < 1)
        return;

    auto d = block.head - lastHeadPosition;
    if (d > length / 2.0)
        d -= length;
    if (d < -length / 2.0)
        d += length;

    const auto a = std::abs (d);

    if (a <= 0.0001)
        return;

    const auto count = std::max (1, (int) std::ceil (a - 0.001));

    if (count > kMaxOverdubWritesPerSample)
        return;

    const auto level = (float) std::min (1.0, a);
    const auto oldFactor = 1.0f - kOverdubOldSampleLoss * overdubGain;
    const auto fadeLength = recFadeSeconds > 0.0001f ? std::min (length * 0.5, sampleRate * recFadeSeconds) : 0.0;
    const auto previous = lastInputSample[(size_t) channel];
    auto* data = activeBuffer->buffer.getWritePointer (channel);

    for (int k = 1; k <= count; ++k)
    {
        const auto travelled = (double) k / count * a;
        // Along the way the head really went: PingPong's backward legs move down unreversed.
        const auto position = d < 0.0 ? lastHeadPosition - travelled : lastHeadPosition + travelled;
        // Nearly every write lands inside the loop, where the dear fmod of the wrap is not needed.
        const auto index = (int) (position >= 0.0 && position < length ? position : wrapPositive (position, length));
        const auto value = previous + (input - previous) * (float) k / (float) count;

        auto fade = 1.0;
        if (fadeLength > 0.0 && index < fadeLength)
            fade = std::sin (index / fadeLength * kHalfPi);
        else if (fadeLength > 0.0 && index > length - fadeLength)
            fade = std::sin ((length - index) / fadeLength * kHalfPi);

        undoCapture.keepBeforeWriting (index);
        auto written = (float) fade * value * level * overdubGain + oldFactor * data[index];
        if (! std::isfinite (written))
            written = 0.0f;

        data[index] = written;

        if (channel == 0)
            overview[(size_t) ((juce::int64) index * kOverviewPoints / length)] = clampOverview (written);
    }
}

//==============================================================================
float LoopTrack::readWithSeam (int channel, double position, const BlockState& block) const
{
    const auto& audio = block.buffer->buffer;
    auto value = readCubic (channel, position, audio);
    const auto start = block.window.start;
    const auto length = block.window.length;

    if (playMode != pingPong && length > 2.0 * kSeamFadeSamples)
    {
        // Reversed, the distance counts from one sample below the start, so that the last sample
        // before a wrap pairs with the window's last sample rather than with itself.
        const auto distance = reversed ? position - start + 1.0 : start + length - position;

        if (distance >= 0.0 && distance < kSeamFadeSamples)
        {
            const auto w = 1.0 - distance / kSeamFadeSamples;
            auto partner = reversed ? start + length - distance : start + distance;

            if (playMode == alternateDrop && ! alternatePass)
                partner = start + wrapPositive (partner + (reversed ? -block.offset : block.offset) - start, length);

            value = readCubic (channel, partner, audio) * (float) std::sin (w * kHalfPi) + value * (float) std::cos (w * kHalfPi);
        }
    }

    return value;
}

float LoopTrack::readPlain (int channel, double position, const BlockState& block, bool withJumpFade) const
{
    auto value = readWithSeam (channel, position, block);

    if (withJumpFade && (jumpFade.isRunning() || jumpFade.olderIsRunning()))
    {
        const auto& audio = block.buffer->buffer;
        const auto p = jumpFade.progress;
        value = (float) std::cos (p * kHalfPi) * readCubic (channel, jumpFade.position, audio) + (float) std::sin (p * kHalfPi) * value;

        if (jumpFade.olderIsRunning())
            value += (float) std::cos (jumpFade.olderProgress * kHalfPi) * readCubic (channel, jumpFade.olderPosition, audio) * 0.5f;
    }

    return value;
}

void LoopTrack::startJumpFade (const BlockState& block, double from, double lengthSamples)
{
    jumpFade.start (from, block.signedIncrement (reversed), lengthSamples);
}

void LoopTrack::takeJumpRequest (BlockState& block, double hostPosition)
{
    const auto requested = requestedPlayhead.exchange (-1.0);

    if (requested < 0.0)
        return;

    // A target outside the window is brought into it here, so that one crossfade carries the
    // jump instead of a second one starting at the wrap.
    const auto start = block.window.start;
    const auto length = block.window.length;
    const auto target = requested >= start && requested < start + length ? requested : start + wrapPositive (requested - start, length);

    startJumpFade (block, block.head, secondsToSamples (playFadeSeconds, sampleRate));
    block.head = lastHeadPosition = target;

    if (! (syncOn && transportRunning && loopLength.load() > 0 && loopBeats > 0.0))
        return;

    auto d = target - start;
    if (d < 0.0)
        d += length;

    if (playMode == alternateDrop && alternatePass)
        d = wrapPositive (reversed ? d + block.offset : d - block.offset, length);

    auto p = d / length;
    if (reversed)
        p = 1.0 - p;

    if (playMode == pingPong)
        p = pingPongBackward ? (1.0 - p) * 0.5 + 0.5 : p * 0.5;
    else if (playMode == alternateDrop)
        p = alternatePass ? p * 0.5 + 0.5 : p * 0.5;

    syncAnchorPpq = hostPosition - p * loopBeats;
}

//==============================================================================
bool LoopTrack::runSyncLock (BlockState& block, juce::AudioBuffer<float>& output, int numSamples, const TrackBlockContext& context)
{
    if (! context.hostPlaying)
    {
        if (playingLastBlock)
            runStopFade (block, output, numSamples);

        playingLastBlock = false;
        // Silent until the host plays again, and then faded in rather than starting at full level.
        declickGain = 0.0f;
        finishSilently (block.blockDecay);
        return false;
    }

    if (context.syncMode >= 2 && bpm > 1.0 && ! stutterOn && std::abs (speed) >= kSilentSpeed)
        lockPhase (block, numSamples, context.hostPositionBeats);

    playingLastBlock = true;
    return true;
}

void LoopTrack::lockPhase (BlockState& block, int numSamples, double hostPosition)
{
    const auto start = block.window.start;
    const auto length = block.window.length;
    const auto offset = block.offset;
    // The divider's head circles its segment at the pitch alone, whatever the stretch and the play
    // mode: its phase is a plain pass through the window, folded into the segment.
    const auto dividing = dividerSetting >= 1 && dividerSegmentLength > kMinimumDividerSegment;
    const auto mode = dividing ? normal : playMode;
    const auto s = stretch < 0.01f || dividing ? 1.0 : (double) stretch;
    const auto a = std::abs (speed) < kSilentSpeed ? 1.0 : std::abs (speed);

    auto beats = (length / sampleRate) * (bpm / 60.0) / (a * s);
    if (beats < 0.001)
        beats = 4.0;

    if (loopBeats < 0.0)
        loopBeats = beats;

    if (std::abs (beats - loopBeats) > 0.0001)
    {
        const auto phase = wrapPositive (hostPosition - syncAnchorPpq, loopBeats) / loopBeats;
        syncAnchorPpq = hostPosition - phase * beats;
        loopBeats = beats;
    }

    const auto x = hostPosition - syncAnchorPpq;
    auto q = 0.0, base = 0.0;

    switch (mode)
    {
        case pingPong:
        {
            const auto p = wrapPositive (x, 2.0 * beats) / (2.0 * beats);
            pingPongBackward = p >= 0.5;
            q = p < 0.5 ? 2.0 * p : 2.0 - 2.0 * p;
            break;
        }
        case alternateDrop:
        {
            const auto r = offset / length;
            const auto cycle = 2.0 - r;
            const auto p = wrapPositive (x, cycle * beats) / beats;
            alternatePass = p >= 1.0;
            q = p < 1.0 ? p : p - 1.0 + r;
            break;
        }
        case alternateFull:
        {
            const auto p = wrapPositive (x, 2.0 * beats) / (2.0 * beats);
            alternatePass = p >= 0.5;
            q = p < 0.5 ? 2.0 * p : 2.0 * (p - 0.5);
            base = p < 0.5 ? 0.0 : offset;
            break;
        }
        default:
            q = wrapPositive (x, beats) / beats;
            break;
    }

    const auto t = reversed ? 1.0 - q : q;
    // PingPong turns at the window's last sample: its far end must stay there, not wrap to the start.
    auto target = mode == pingPong ? std::min (t * length + start, start + length - 1.0)
                                   : wrapPositive (t * length + (reversed ? -base : base), length) + start;

    if (dividing)
        target = dividerSegmentStart + wrapPositive (wrapPositive (target - dividerSegmentStart, length), dividerSegmentLength);

    const auto head = block.head;
    auto drift = 0.0;

    switch (mode)
    {
        case pingPong:
            drift = target - head;
            break;
        case alternateFull:
        {
            const auto shift = alternatePass ? (reversed ? -offset : offset) : 0.0;
            drift = wrapHalf (wrapPositive (t * length, length) - wrapPositive (head - start - shift, length), length);
            break;
        }
        case alternateDrop:
        {
            const auto d = target - head;
            auto best = 0.0;
            auto bestMagnitude = std::numeric_limits<double>::max();

            for (const auto candidate : { d + offset, d - offset, d })
            {
                const auto wrapped = wrapHalf (wrapPositive (candidate, length), length);

                if (std::abs (wrapped) < bestMagnitude)
                {
                    best = wrapped;
                    bestMagnitude = std::abs (wrapped);
                }
            }

            drift = best;
            break;
        }
        default:
            drift = wrapHalf (target - head, dividing ? dividerSegmentLength : length);
            break;
    }

    if (std::abs (drift) > kSyncJumpSamples || ! playingLastBlock)
    {
        startJumpFade (block, head, secondsToSamples (playFadeSeconds, sampleRate));
        block.head = lastHeadPosition = target;
    }
    else
    {
        block.correction = drift * kSyncCorrectionPerBlock / numSamples;
    }
}

void LoopTrack::runStopFade (BlockState& block, juce::AudioBuffer<float>& output, int numSamples)
{
    const auto outputChannels = std::min (2, output.getNumChannels());
    const auto& audio = block.buffer->buffer;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto gain = 1.0f - (float) i / (float) numSamples;

        for (int channel = 0; channel < outputChannels; ++channel)
            output.setSample (channel, i, gain * readCubic (channel, block.head, audio));

        block.head = block.window.start + wrapPositive (block.head + block.signedIncrement (reversed) - block.window.start, block.window.length);
    }

    playPosition = block.head;
}

//==============================================================================
void LoopTrack::moveHead (BlockState& block, double stretchFactor)
{
    if (syncOn && ! transportRunning && declickGain <= kSilentGain)
        return;

    const auto start = block.window.start;
    const auto length = block.window.length;
    const auto end = block.end();
    auto pos = block.head + block.correction;

    if (pos < start || pos >= end)
    {
        startJumpFade (block, pos, std::min (secondsToSamples (playFadeSeconds, sampleRate), length * 0.5));

        if (playMode == pingPong)
        {
            pos = pos < start ? wrapPositive (start - pos, length) + start
                              : (end - 1.0) - wrapPositive (pos - end, length);
            pingPongBackward = ! pingPongBackward;
        }
        else
        {
            pos = pos < start ? end - wrapPositive (start - pos, length)
                              : wrapPositive (pos - end, length) + start;
        }

        pos = juce::jlimit (start, std::max (start, end - 1.0), pos);
    }

    // The head moves at pitch x stretch; the stretch grains read at the pitch alone.
    const auto step = std::abs (block.speed * stretchFactor);

    if (playMode == pingPong)
        moveHeadPingPong (block, pos, step);
    else if (reversed)
        moveHeadBackwards (block, pos, step);
    else
        moveHeadForwards (block, pos, step);
}

void LoopTrack::moveHeadPingPong (BlockState& block, double pos, double step)
{
    const auto start = block.window.start;
    const auto last = block.end() - 1.0;

    if (reversed == pingPongBackward)
    {
        block.head = pos + step;

        if (block.head > last)
        {
            block.head = last - (block.head - last);
            pingPongBackward = ! pingPongBackward;
        }
    }
    else
    {
        block.head = pos - step;

        if (block.head < start)
        {
            block.head = start + (start - block.head);
            pingPongBackward = ! pingPongBackward;
        }
    }
}

void LoopTrack::moveHeadForwards (BlockState& block, double pos, double step)
{
    const auto start = block.window.start;
    const auto length = block.window.length;
    const auto end = block.end();
    const auto offset = block.offset;
    auto head = pos + step;

    // The rotated pass of "Alt Full" ends where its offset comes round again.
    if (playMode == alternateFull && alternatePass && pos < start + offset && start + offset <= head)
    {
        alternatePass = false;
        head -= offset;
    }

    if (head >= end)
    {
        const auto excess = head - end;

        if (playMode == alternateDrop)
        {
            const auto endedFirstPass = ! alternatePass;
            alternatePass = ! alternatePass;
            head = wrapPositive (excess + (endedFirstPass ? offset : 0.0), length) + start;
        }
        else if (playMode == alternateFull && ! alternatePass)
        {
            alternatePass = true;
            head = wrapPositive (offset + excess, length) + start;
        }
        else
        {
            head = wrapPositive (excess, length) + start;
        }
    }

    block.head = head;
}

void LoopTrack::moveHeadBackwards (BlockState& block, double pos, double step)
{
    const auto start = block.window.start;
    const auto length = block.window.length;
    const auto end = block.end();
    const auto offset = block.offset;
    auto head = pos - step;

    // Mirrors the forward rule: a head landing exactly on the rotation point ends the rotated
    // pass on its next step, inside the window.
    if (playMode == alternateFull && alternatePass && head < end - offset && end - offset <= pos)
    {
        alternatePass = false;
        head = end - ((end - offset) - head);
    }

    if (head < start)
    {
        head = end - wrapPositive (start - head, length);

        if (playMode == alternateDrop)
        {
            const auto endedFirstPass = ! alternatePass;
            alternatePass = ! alternatePass;

            if (endedFirstPass)
                head -= offset;

            head = start + wrapPositive (head - start, length);
        }
        else if (playMode == alternateFull && ! alternatePass)
        {
            alternatePass = true;
            head = start + wrapPositive (head - offset - start, length);
        }
    }

    block.head = head;
}
