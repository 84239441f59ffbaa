#pragma once

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>

class TovalinderAudioProcessor;

// Snapshot actions that the parameter listener asks for: a recall, a value morph, an XY morph.
// They run later on the message thread in the order they were asked for; a second request of one
// kind before they run replaces the first (the last press, the latest morph value wins).
//
// The listener may run on the audio thread (automation delivered with a block), so asking only
// stores atomics. Asked on the message thread, the requests run as soon as it is free; asked on
// another thread, they wait for the processor's next housekeeping tick. A request still waiting
// when the processor is destroyed never runs.
class SnapshotRequests : private juce::AsyncUpdater
{
public:
    explicit SnapshotRequests (TovalinderAudioProcessor& owner);

    void requestRecall (int slot) noexcept;
    void requestMorph (float amount) noexcept;
    // The morph reads the pad position when it runs, not when it was asked for.
    void requestXYMorph() noexcept;

    // Message thread: runs every waiting request.
    void runPending();

private:
    enum Kind
    {
        recall,
        morph,
        morphXY
    };

    static constexpr size_t kNumKinds = 3;

    void handleAsyncUpdate() override;
    void ask (Kind kind) noexcept;
    void run (Kind kind);

    TovalinderAudioProcessor& processor;

    // Each request takes a ticket from one counter; 0 means none is waiting. Values are stored
    // before the ticket and read after it has been taken.
    std::atomic<juce::uint64> lastTicket { 0 };
    std::array<std::atomic<juce::uint64>, kNumKinds> tickets {};
    std::atomic<int> recallSlot { -1 };
    std::atomic<float> morphAmount { 0.0f };
};
