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
    if (action < 0 || (size_t) action >= tickets.size())
        return;

    tickets[(size_t) action] = ++lastTicket;

    if (juce::MessageManager::existsAndIsCurrentThread())
        triggerAsyncUpdate();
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

    for (size_t action = 0; action < tickets.size(); ++action)
        taken[action] = tickets[action].exchange (0);

    for (;;)
    {
        auto next = taken.size();

        for (size_t action = 0; action < taken.size(); ++action)
            if (taken[action] != 0 && (next == taken.size() || taken[action] < taken[next]))
                next = action;

        if (next == taken.size())
            return;

        taken[next] = 0;
        run ((int) next);
    }
}
