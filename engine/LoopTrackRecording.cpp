// The record press, the take, the closing of a loop and the overdub write, with the input filters
// that feed them.

#include "engine/LoopTrackBlock.h"

#include <cmath>
#include <limits>

namespace
{
constexpr double kMinimumTempo = 10.0;
constexpr float kOverdubOldSampleLoss = 0.01999998f;
constexpr int kAutoCloseBeats[] = { 1, 2, 4, 8, 16 }; // SYNC_MODE 2..6
} // namespace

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
        prepareReads (block);
    }
}

void LoopTrack::writeRecording (int channel, float input)
{
    const auto size = activeBuffer->getNumSamples();

    if (recordedSamples < size)
        activeBuffer->buffer.setSample (channel, recordedSamples, input);

    const auto step = std::max (1, size / kOverviewPoints);

    if (channel == 0 && recordedSamples % step == 0 && recordedSamples / step < kOverviewPoints)
        overview[(size_t) (recordedSamples / step)] = clampOverview (input);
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

void LoopTrack::runBackgroundWork (int numSamples)
{
    // The undo copy and a layered grab take the loop as closed, so they start once the closing
    // is done.
    if (closing.isPending())
    {
        // A take rounded up to whole beats may end well past its last recorded sample; the track
        // computes what is not final yet as it reads, so the closing can wait for the committer.
        if (activeBuffer->memory.committedSamples() >= loopLength.load (std::memory_order_relaxed))
            changeLoopUnlessRead ([this, numSamples] { closing.advance (activeBuffer->buffer, kClosingSpeed * numSamples); });

        return;
    }

    if (history.isPending())
        advanceGrab (kGrabSpeed * numSamples);

    if (undoBuffer != nullptr)
        undoCapture.sweep ((undoRequested.load() ? kUndoCopySpeedWhileAsked : kUndoCopySpeed) * numSamples,
                           undoBuffer->memory.committedSamples());
}

void LoopTrack::finishBackgroundWork()
{
    // Done here at once rather than over the blocks: what they write is committed first.
    if (activeBuffer != nullptr && (closing.isPending() || history.isPending()))
        activeBuffer->commitFor (activeBufferNeed());

    changeLoop ([this]
    {
        if (activeBuffer != nullptr)
            closing.advance (activeBuffer->buffer, std::numeric_limits<int>::max());

        closing.cancel();
    });

    if (history.isPending() && activeBuffer != nullptr)
        advanceGrab (std::numeric_limits<int>::max());

    history.cancel();

    if (undoBuffer != nullptr && undoCapture.isRunning())
        undoBuffer->commitFor (undoBufferNeed());

    undoCapture.finish();
}
