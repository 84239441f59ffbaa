#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <vector>

// Actions that the parameter listener posts to the message thread, numbered 0 to numActions - 1.
// They run in the order they were posted; an action posted again before it has run runs once, in
// the place of its latest posting.
//
// The listener may run on the audio thread (automation delivered with a block), where posting a
// message would take locks and allocate, so posting only stores atomics. Posted on the message
// thread, the actions run as soon as it is free; posted on another thread, they wait for the
// owner's next housekeeping tick, which calls runPending. Actions still waiting when the owner is
// destroyed never run.
class PostedActions : private juce::AsyncUpdater
{
public:
    // gate: a lock that another thread may hold while the actions must not run; runPending only
    // tries it, and while it is taken the actions wait for the next call.
    PostedActions (int numActions, std::function<void (int action)> runAction, juce::CriticalSection* gate = nullptr);

    // Any thread; never blocks. An action outside the range is ignored.
    void post (int action) noexcept;

    // Message thread: runs every waiting action, oldest posting first, unless another thread
    // holds the gate.
    void runPending();

private:
    void handleAsyncUpdate() override;

    std::function<void (int)> run;
    juce::CriticalSection* gate;

    // Each posting takes a ticket from one counter; 0 means the action is not waiting.
    std::atomic<juce::uint64> lastTicket { 0 };
    std::vector<std::atomic<juce::uint64>> tickets;

    // The tickets runPending has taken, sized once so that a housekeeping tick allocates nothing.
    std::vector<juce::uint64> taken;
};
