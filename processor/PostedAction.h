#pragma once

#include "processor/ParameterLayout.h"

// What the parameter listener leaves for the message thread: a snapshot recall and the two
// morphs, the randomisers, harmonise, and the randomiser of each track (randomizeFirstTrackAction
// + track index). One list, so that they run in the order they were asked for.
enum PostedAction
{
    recallSnapshotAction,
    morphSnapshotsAction,
    morphSnapshotsXYAction,
    randomizeAllAction,
    randomizeLfosAction,
    harmonizeAction,
    randomizeFirstTrackAction,
    numPostedActions = randomizeFirstTrackAction + kNumTracks
};
