// The hand-over of loop buffers between the message thread and the audio thread, and the loop as
// readers on other threads see it.

#include "engine/LoopTrackBlock.h"
#include "engine/LoopResampling.h"

#include <cstddef>
#include <thread>

namespace
{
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

// Pushes a buffer, with the reference its holder had, onto a list of buffers waiting to be freed.
void pushOnto (std::atomic<ReferenceCountedBuffer*>& head, ReferenceCountedBuffer* buffer)
{
    auto* first = head.load (std::memory_order_relaxed);

    do
        buffer->nextRetired = first;
    while (! head.compare_exchange_weak (first, buffer, std::memory_order_release, std::memory_order_relaxed));
}

// Empties a list, each buffer's reference moving into `out`.
void drainInto (std::atomic<ReferenceCountedBuffer*>& head, std::vector<ReferenceCountedBuffer::Ptr>& out)
{
    auto* buffer = head.exchange (nullptr, std::memory_order_acquire);

    while (buffer != nullptr)
    {
        auto* next = buffer->nextRetired;
        buffer->nextRetired = nullptr;
        out.emplace_back (buffer);
        buffer->decReferenceCountWithoutDeleting();
        buffer = next;
    }
}
} // namespace

ReferenceCountedBuffer* LoopTrack::emptyLoopMark() noexcept
{
    alignas (ReferenceCountedBuffer) static std::byte mark;
    return reinterpret_cast<ReferenceCountedBuffer*> (&mark);
}

// True when a posted buffer became the track's loop. The slot is emptied inside the loop's change,
// so that a reader on another thread that finds it empty also finds what it held already played.
bool LoopTrack::takePendingBuffer()
{
    // Only the audio thread empties the slot: one that is empty here stays so until the exchange.
    if (pendingBuffer.load (std::memory_order_relaxed) == nullptr)
        return false;

    ReferenceCountedBuffer* posted = nullptr;
    auto* replaced = activeBuffer.get();

    changeLoop ([this, &posted, replaced]
    {
        posted = pendingBuffer.exchange (nullptr);

        if (posted == emptyLoopMark())
        {
            emptyLoop();
            return;
        }

        // The slot's reference moves into activeBuffer, and the replaced buffer keeps its own on
        // the retired list, so nothing is freed here.
        if (replaced != nullptr)
            replaced->incReferenceCount();

        takePosted (posted);
    });

    if (posted == emptyLoopMark())
    {
        resetAfterEmptying (true);
        return false;
    }

    if (replaced != nullptr)
        retire (replaced);

    takeUndoRoom (*posted);

    // An undo copy that was not finished leaves no step to undo.
    if (undoCapture.isRunning())
        undoLoopLength = 0;
    undoCapture.cancel();
    restoredSinceUndoStep = restoredSinceUndoStep || posted->leavesNoUndo;

    recordedSamples = 0;
    rebuildOverview();

    return true;
}

// Inside the loop's change: a closing still being done to the replaced loop no longer matters.
void LoopTrack::takePosted (ReferenceCountedBuffer* posted)
{
    activeBuffer = posted;
    posted->decReferenceCountWithoutDeleting();
    publishedBuffer.store (posted);
    closing.cancel();
    history.cancel();

    loopLength = juce::jlimit (0, posted->getNumSamples(), posted->postedLoopLength);
    state = posted->postedState;
    // The window belongs to the audio thread, so the start of a loaded loop is found here.
    playPosition = posted->playsFromWindowStart ? windowFor (loopLength.load()).start : posted->postedPlayPosition;
}

void LoopTrack::retire (ReferenceCountedBuffer* buffer)
{
    pushOnto (retiredHead, buffer);
}

// Audio thread: the posted loop's undo room replaces the undo buffer, whose step of undo the new
// loop ends anyway (leavesNoUndo, or the cancelled copy below).
void LoopTrack::takeUndoRoom (ReferenceCountedBuffer& posted)
{
    if (posted.undoRoom == nullptr)
        return;

    replaceUndoBuffer (std::move (posted.undoRoom));
    undoLoopLength = 0;
}

// The undo buffer may have been the loop played before an undo, which a reader on another thread
// may still hold without a reference: the replaced one keeps a reference on the retired list. The
// reference it takes there is added before the track lets go of its own, and nothing else is kept,
// so that the last reference is always the list's and the buffer is freed by its collector.
void LoopTrack::replaceUndoBuffer (ReferenceCountedBuffer::Ptr replacement)
{
    auto* replaced = undoBuffer.get();

    if (replaced != nullptr)
        replaced->incReferenceCount();

    undoBuffer = std::move (replacement);

    if (replaced != nullptr)
        retire (replaced);
}

int LoopTrack::activeBufferNeed() const noexcept
{
    const auto end = std::max ({ loopLength.load (std::memory_order_relaxed), recordedSamples, grabbedLength() });

    // The room for a grab lies ahead of any take's first second already.
    const auto current = state.load (std::memory_order_relaxed);
    const auto room = current != playing && current != overdubbing ? retroGrabRoom : 0;

    return std::max (end + commitAheadSamples(), room);
}

// An overdub keeps each part of the loop in the undo buffer just before it first writes there,
// wherever its head is, so the undo buffer is committed up to the loop's length whenever there is
// a loop, one being recorded or grabbed, or a step to redo.
int LoopTrack::undoBufferNeed() const noexcept
{
    const auto taking = state.load (std::memory_order_relaxed) == recording;
    const auto end = std::max ({ loopLength.load (std::memory_order_relaxed), undoLoopLength, taking ? recordedSamples : 0, grabbedLength() });

    return end > 0 || taking ? end + commitAheadSamples() : 0;
}

void LoopTrack::publishWantedMemory() noexcept
{
    if (activeBuffer != nullptr)
        activeBuffer->memory.setWanted (activeBufferNeed());

    if (undoBuffer != nullptr)
        undoBuffer->memory.setWanted (undoBufferNeed());
}

// Off the audio thread (prepare): a reader on another thread may still hold the replaced buffer
// without a reference of its own, so the buffer keeps one on the retired list until the processor
// frees it.
void LoopTrack::replaceActiveBuffer (ReferenceCountedBuffer::Ptr replacement)
{
    auto* replaced = activeBuffer.get();

    if (replaced != nullptr)
        replaced->incReferenceCount();

    activeBuffer = std::move (replacement);
    publishedBuffer.store (activeBuffer.get());

    if (replaced != nullptr)
        retire (replaced);
}

void LoopTrack::collectRetiredBuffers (std::vector<ReferenceCountedBuffer::Ptr>& out)
{
    drainInto (retiredHead, out);
}

void LoopTrack::supersede (ReferenceCountedBuffer* buffer)
{
    pushOnto (supersededHead, buffer);
}

void LoopTrack::collectSupersededBuffers (std::vector<ReferenceCountedBuffer::Ptr>& out)
{
    drainInto (supersededHead, out);
}

void LoopTrack::installBuffer (const juce::AudioBuffer<float>& source, double sourceSampleRate)
{
    const auto prepared = capacity > 0;
    const auto converts = prepared && sourceSampleRate > 0.0 && sourceSampleRate != sampleRate;
    const auto ratio = converts ? sourceSampleRate / sampleRate : 1.0;
    const auto size = prepared ? capacity : source.getNumSamples();
    auto* posted = new ReferenceCountedBuffer (std::max (1, size));
    const auto n = converts ? linearLengthFor (source.getNumSamples(), ratio, size) : std::min (size, source.getNumSamples());
    const auto copied = source.getNumChannels() > 0 && ! source.hasBeenCleared() ? n : 0;
    posted->commitFor (n);

    // The new buffer is committed silence already; only the loaded audio is written over it.
    for (int channel = 0; channel < 2 && copied > 0; ++channel)
    {
        const auto* from = source.getReadPointer (channel % source.getNumChannels());
        auto* to = posted->buffer.getWritePointer (channel);

        if (converts)
            resampleLinearly (from, source.getNumSamples(), ratio, to, copied);
        else
            juce::FloatVectorOperations::copy (to, from, copied);
    }

    posted->postedSampleRate = prepared ? 0.0 : sourceSampleRate;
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

    if (posted->memory.isCommittedAhead() && capacity > 0 && posted->postedLoopLength > 0)
    {
        posted->undoRoom = new ReferenceCountedBuffer (posted->getNumSamples());
        posted->undoRoom->commitFor (posted->postedLoopLength + commitAheadSamples());
    }
    posted->incReferenceCount();
    exchangePending (posted);
}

void LoopTrack::postEmptyLoop()
{
    clearRequested = false;
    undoRequested = false;
    exchangePending (emptyLoopMark());
}

void LoopTrack::exchangePending (ReferenceCountedBuffer* posted)
{
    auto* superseded = pendingBuffer.exchange (posted);

    if (superseded != nullptr && superseded != emptyLoopMark())
        supersede (superseded);
}

LoopTrack::LoopAudio LoopTrack::getLoopAudio() const
{
    loopReaders.fetch_add (1);
    const juce::ScopeGuard readDone { [this] { loopReaders.fetch_sub (1); } };

    auto loop = readPlayedLoop();

    if (loop.sampleRate <= 0.0)
        loop.sampleRate = capacity > 0 ? sampleRate : 0.0;

    return loop;
}

// The loop, its length, state and place are read between two equal, even counts of the track's
// loop changes; a buffer posted but not taken yet is what the track is about to play. A loop
// whose closing is still being written is copied as the closing will leave it, each sample not
// yet final computed as the track's own reads compute it; the loop of a finished closing is shared
// as it stands.
LoopTrack::LoopAudio LoopTrack::readPlayedLoop() const
{
    ReferenceCountedBuffer::Ptr copy;

    for (;;)
    {
        // Sequentially consistent, after the count of readers was raised: see changeLoopUnlessRead.
        const auto before = loopChanges.load();

        if ((before & 1u) != 0)
        {
            std::this_thread::yield();
            continue;
        }

        if (auto* posted = pendingBuffer.load())
        {
            if (posted == emptyLoopMark())
                return {};

            return { posted, juce::jlimit (0, posted->getNumSamples(), posted->postedLoopLength), posted->postedState,
                     posted->postedPlayPosition, posted->postedSampleRate };
        }

        auto* active = publishedBuffer.load();
        LoopAudio loop { active, active != nullptr ? juce::jlimit (0, active->getNumSamples(), loopLength.load()) : 0,
                         state.load(), playPosition };
        const auto plan = sharedClosing.load();

        // A plan copied while a change ran may mix two closings, and point outside the loop: it is
        // used only once the count shows that no change ran meanwhile.
        std::atomic_thread_fence (std::memory_order_acquire);

        if (loopChanges.load (std::memory_order_relaxed) != before)
            continue;

        if (active != nullptr && plan.isPending())
        {
            if (copy == nullptr || copy->getNumSamples() < loop.length)
            {
                copy = new ReferenceCountedBuffer (std::max (1, loop.length));
                copy->commitFor (loop.length);
            }

            copyAsClosed (plan, active->buffer, copy->buffer, loop.length);
            loop.buffer = copy;
        }

        std::atomic_thread_fence (std::memory_order_acquire);

        if (loopChanges.load (std::memory_order_relaxed) == before)
            return loop;
    }
}
