#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// JUCE's own step of its Linux message loop. Unit tests run on the message thread without a modal
// loop (runDispatchLoopUntil is not built), so they take the pending messages through it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// Delivers every message waiting for the message thread, then returns.
inline void dispatchPendingMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}
