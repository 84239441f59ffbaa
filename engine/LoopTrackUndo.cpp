// One step of undo and redo, and the clear request.

#include "engine/LoopTrackBlock.h"

namespace
{
// Clears a request and says whether it was there. It is looked at before it is taken: an exchange
// in every block would be a locked instruction per track and block, for a request seldom made.
bool takeRequest (std::atomic<bool>& request) noexcept
{
    return request.load (std::memory_order_relaxed) && request.exchange (false);
}
} // namespace

void LoopTrack::copyToUndo()
{
    const auto length = loopLength.load();

    if (length < 1 || activeBuffer == nullptr || undoBuffer == nullptr)
        return;

    undoCapture.begin (activeBuffer->buffer, undoBuffer->buffer, length);
    undoLoopLength = std::min ({ length, activeBuffer->getNumSamples(), undoBuffer->getNumSamples() });
    restoredSinceUndoStep = false;
}

void LoopTrack::carryOutUndo()
{
    // Both loops must be whole before they change places: an undo asked for while the loop is
    // still being closed or kept for undo stays asked for until that is done.
    if (backgroundWorkPending() || ! takeRequest (undoRequested) || restoredSinceUndoStep)
        return;

    if (undoBuffer == nullptr || undoBuffer->getNumSamples() != activeBuffer->getNumSamples())
        return;

    const auto restoredLength = undoLoopLength;

    changeLoop ([this, restoredLength]
    {
        std::swap (activeBuffer, undoBuffer);
        publishedBuffer.store (activeBuffer.get());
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
}

void LoopTrack::carryOutClear()
{
    // A restore resets the clear request before it hands its loop over: a clear found here was
    // asked for after it.
    if (! takeRequest (clearRequested))
        return;

    changeLoop ([this] { emptyLoop(); });
    resetAfterEmptying (false);
}

// Inside the loop's change. The audio is left as it is: every path that makes a loop longer writes
// its samples before anything reads them, so the old take is never heard, and a block never has
// to wipe up to a minute of audio.
void LoopTrack::emptyLoop()
{
    state = empty;
    loopLength = 0;
    playPosition = 0.0;
    closing.cancel();
    history.cancel();
}

// What a clear or a restore without a loop leaves besides the loop: no take, no undo step (after a
// restore not even the one before it, which belonged to another project) and no sound.
void LoopTrack::resetAfterEmptying (bool restored)
{
    recordedSamples = 0;
    undoLoopLength = 0;
    undoCapture.cancel();
    restoredSinceUndoStep = restoredSinceUndoStep || restored;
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
