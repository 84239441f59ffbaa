#include "processor/PostedActions.h"

#include <optional>

PostedActions::PostedActions (int numActions, std::function<void (int)> runAction, juce::CriticalSection* gateToTry)
    : run (std::move (runAction)),
      gate (gateToTry),
      tickets ((size_t) juce::jmax (0, numActions)),
      taken (tickets.size())
{
}

void PostedActions::post (int action) noexcept
{
    post (action, currentGeneration());
}

void PostedActions::post (int action, Generation asOf) noexcept
{
    // A superseded posting must not take the place of a later one of the same action either. One
    // that a drop overtakes after this check carries its generation, and runPending leaves it.
    if (action < 0 || (size_t) action >= tickets.size() || asOf != currentGeneration())
        return;

    tickets[(size_t) action] = ticketOf (asOf, ++lastTicket);

    if (juce::MessageManager::existsAndIsCurrentThread())
        triggerAsyncUpdate();
}

void PostedActions::dropAll() noexcept
{
    ++generation;

    for (auto& ticket : tickets)
        ticket = 0;
}

void PostedActions::handleAsyncUpdate()
{
    runPending();
}

void PostedActions::runPending()
{
    std::optional<juce::ScopedTryLock> lock;

    if (gate != nullptr && ! lock.emplace (*gate).isLocked())
        return;

    const auto current = currentGeneration();

    for (size_t action = 0; action < tickets.size(); ++action)
        if (const auto ticket = tickets[action].exchange (0); ticket != 0 && isOf (ticket, current))
            taken[action] = ticket & kCountMask;
        else
            taken[action] = 0;

    for (;;)
    {
        auto next = taken.size();

        for (size_t action = 0; action < taken.size(); ++action)
            if (taken[action] != 0 && (next == taken.size() || taken[action] < taken[next]))
                next = action;

        if (next == taken.size())
            return;

        // A drop made while the actions run (by one of them, or by a thread the gate does not
        // hold back) ends the rest of them too.
        if (currentGeneration() != current)
            return;

        taken[next] = 0;
        run ((int) next);
    }
}
