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
//
// dropAll forgets every action waiting, and every action posted later by a poster that decided to
// post before it: such a poster reads the generation first (currentGeneration), then takes its
// request, then posts it as of that generation. An owner restoring a state clears its requests
// before it drops the actions, so that a request taken after the drop is one made after the
// clearing.
class PostedActions : private juce::AsyncUpdater
{
public:
    using Generation = juce::uint32;

    // gate: a lock that another thread may hold while the actions must not run; runPending only
    // tries it, and while it is taken the actions wait for the next call.
    PostedActions (int numActions, std::function<void (int action)> runAction, juce::CriticalSection* gate = nullptr);

    // Any thread; never blocks. An action outside the range is ignored, and so is one posted as of
    // a generation that dropAll has ended.
    void post (int action) noexcept;
    void post (int action, Generation asOf) noexcept;

    // Any thread; never blocks.
    Generation currentGeneration() const noexcept { return generation.load(); }

    // Any thread; never blocks. Starts a new generation and forgets every action waiting.
    void dropAll() noexcept;

    // Message thread: runs every waiting action, oldest posting first, unless another thread
    // holds the gate.
    void runPending();

private:
    void handleAsyncUpdate() override;

    std::function<void (int)> run;
    juce::CriticalSection* gate;

    // A ticket holds the generation it was posted as of (its low 16 bits, enough to tell it from
    // the current one) above the count of postings, which gives the order: 48 bits of postings
    // last nine years at a million postings a second.
    static constexpr int kCountBits = 48;
    static constexpr juce::uint64 kCountMask = (juce::uint64 { 1 } << kCountBits) - 1;

    static juce::uint64 ticketOf (Generation asOf, juce::uint64 count) noexcept { return ((juce::uint64) (asOf & 0xffffu) << kCountBits) | (count & kCountMask); }
    static bool isOf (juce::uint64 ticket, Generation current) noexcept { return (ticket >> kCountBits) == (current & 0xffffu); }

    // Each posting takes a ticket from one counter; 0 means the action is not waiting.
    std::atomic<juce::uint64> lastTicket { 0 };
    std::atomic<Generation> generation { 0 };
    std::vector<std::atomic<juce::uint64>> tickets;

    // The tickets runPending has taken, sized once so that a housekeeping tick allocates nothing.
    std::vector<juce::uint64> taken;
};
