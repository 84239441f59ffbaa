/*
 * Queues snapshot requests as tickets drawn from one shared counter and replays them later on the
 * message thread. Each request method stores its value, then ask stamps that kind's ticket;
 * runPending takes every ticket at once and calls run for each kind that held one, smallest ticket
 * first.
 */
#include "processor/SnapshotRequests.h"

#include "processor/TovalinderAudioProcessor.h"


SnapshotRequests::SnapshotRequests (TovalinderAudioProcessor& owner)
    : processor (owner)
{
}

void SnapshotRequests::requestRecall (int slot) noexcept
{
    recallSlot = slot;
    ask (recall);
}

void SnapshotRequests::requestMorph (float amount) noexcept
{
    morphAmount = amount;
    ask (morph);
}

void SnapshotRequests::requestXYMorph() noexcept
{
    ask (morphXY);
}

void SnapshotRequests::ask (Kind kind) noexcept
{
    // A repeat overwrites its kind's ticket and moves behind other kinds: morph (ticket 1), recall
    // (2), morph (3) runs recall, then morph.
    tickets[(size_t) kind] = ++lastTicket;

    // Posting a message takes locks: only the message thread wakes itself.
    if (juce::MessageManager::existsAndIsCurrentThread())
        triggerAsyncUpdate();
}

void SnapshotRequests::handleAsyncUpdate()
{
    runPending();
}

void SnapshotRequests::runPending()
{
    std::array<juce::uint64, kNumKinds> taken {};

    // exchange takes and clears each ticket in one step, so a request arriving meanwhile waits for
    // the next call.
    for (size_t kind = 0; kind < kNumKinds; ++kind)
        taken[kind] = tickets[kind].exchange (0);

    // Oldest ticket first.
    for (;;)
    {
        auto next = kNumKinds;

        for (size_t kind = 0; kind < kNumKinds; ++kind)
            if (taken[kind] != 0 && (next == kNumKinds || taken[kind] < taken[next]))
                next = kind;

        if (next == kNumKinds)
            return;

        taken[next] = 0;
        run ((Kind) next);
    }
}

void SnapshotRequests::run (Kind kind)
{
    switch (kind)
    {
        case recall:
            processor.recallSnapshot (recallSlot.load());
            break;
        case morph:
            processor.morphSnapshots (morphAmount.load());
            break;
        case morphXY:
            processor.morphSnapshotsXY (processor.apvts.getRawParameterValue ("MORPH_X")->load(),
                                        processor.apvts.getRawParameterValue ("MORPH_Y")->load());
            break;
    }
}
