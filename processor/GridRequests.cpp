#include "processor/TovalinderAudioProcessor.h"

// Snapshot recalls and randomisations that wait for the next step of the sync grid. The audio
// thread takes each request with an exchange and hands it to the message thread through the
// posted actions, which only store atomics: nothing here allocates, locks or sends a message.

namespace
{
bool isOn (float rawValue) { return rawValue > 0.5f; }
}

void TovalinderAudioProcessor::takeGridRequests (const HostPosition& host, const GridStep& grid, bool sync)
{
    takeSnapshotRequest (host, grid, sync);
    lastPpqPosition = host.ppq;
    takeRandomizeRequest (host, grid, sync);
}

void TovalinderAudioProcessor::takeSnapshotRequest (const HostPosition& host, const GridStep& grid, bool sync)
{
    if (pendingSnapshotIndex.load() < 0)
        return;

    // With the transport stopped, or the snapshot sync turned off since the press, the recall runs
    // at once and leaves the tracks' phase where it is.
    const auto onTheBeat = host.playing && sync && isOn (globalValue (GlobalSetting::syncSnap));

    // The first measured block counts as a step for everything else, but a recall waits for a step
    // the transport was seen to reach.
    if (onTheBeat && grid.active && ! (lastPpqPosition >= 0.0 && grid.crossed))
        return;

    // The latest press wins, also one that came in since the load above. A restore clears the
    // request before it drops the posted actions: read before the request, the generation tells a
    // request that the restore superseded.
    const auto asOf = postedActions.currentGeneration();
    const auto slot = pendingSnapshotIndex.exchange (-1);

    if (slot < 0)
        return;

    if (onTheBeat)
    {
        // The recalled settings start their loops' measure on the step (or here, without a grid).
        const auto anchor = grid.active ? grid.position : host.ppq;

        for (auto& track : tracks)
        {
            track.syncAnchorPpq = anchor;
            track.loopBeats = -1.0;
        }
    }

    postRecall (slot, asOf);
}

void TovalinderAudioProcessor::takeRandomizeRequest (const HostPosition& host, const GridStep& grid, bool sync)
{
    if (! pendingRandomizeAll.load())
        return;

    const auto onTheBeat = host.playing && sync && isOn (globalValue (GlobalSetting::syncRnd));

    if (onTheBeat && grid.active && ! (host.ppq >= 0.0 && grid.crossed))
        return;

    const auto asOf = postedActions.currentGeneration();

    if (pendingRandomizeAll.exchange (false))
        postedActions.post (randomizeAllAction, asOf);
}
