#include "processor/PostedActions.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST (PostedActions, RunInTheOrderPostedAndOncePerAction)
{
    std::vector<int> ran;
    PostedActions actions (4, [&ran] (int action) { ran.push_back (action); });

    std::thread other ([&] { for (const auto action : { 2, 0, 2, 1, 4, -1 }) actions.post (action); });
    other.join();
    EXPECT_TRUE (ran.empty()) << "nothing runs off the message thread";

    actions.runPending();
    EXPECT_EQ (ran, (std::vector<int> { 0, 2, 1 })) << "a second posting of 2 moves it behind 0; 4 and -1 are no actions";

    actions.runPending();
    EXPECT_EQ (ran.size(), 3u);
}

TEST (PostedActions, PostedOnTheMessageThreadTheyRunWhenItIsFree)
{
    std::vector<int> ran;
    PostedActions actions (3, [&ran] (int action) { ran.push_back (action); });

    actions.post (1);
    actions.post (0);
    EXPECT_TRUE (ran.empty());

    dispatchPendingMessages();
    EXPECT_EQ (ran, (std::vector<int> { 1, 0 }));
}

TEST (PostedActions, ActionsWaitingWhenTheOwnerGoesNeverRun)
{
    auto ran = 0;
    {
        PostedActions actions (1, [&ran] (int) { ++ran; });
        actions.post (0);
    }

    dispatchPendingMessages();
    EXPECT_EQ (ran, 0);
}

// What a restore does: every action waiting is forgotten, and so is one that a poster decided on
// before the drop and posts after it (the audio thread reads the generation, takes a request,
// then posts it). What is posted after the drop runs.
TEST (PostedActions, ADropForgetsWhatWasDecidedBeforeIt)
{
    std::vector<int> ran;
    PostedActions actions (4, [&ran] (int action) { ran.push_back (action); });

    const auto before = actions.currentGeneration();
    std::thread ([&] { actions.post (0); actions.post (1); }).join();

    actions.dropAll();
    std::thread ([&] { actions.post (3); actions.post (2); actions.post (2, before); }).join();

    actions.runPending();
    EXPECT_EQ (ran, (std::vector<int> { 3, 2 })) << "the late posting of 2 neither runs nor takes the place of the new one";

    actions.post (1, actions.currentGeneration());
    actions.runPending();
    EXPECT_EQ (ran, (std::vector<int> { 3, 2, 1 }));
}

// A drop made while the waiting actions run ends the rest.
TEST (PostedActions, ADropWhileTheyRunEndsTheRest)
{
    std::vector<int> ran;
    PostedActions* self = nullptr;
    PostedActions actions (3, [&] (int action)
    {
        ran.push_back (action);

        if (action == 0)
            self->dropAll();
    });
    self = &actions;

    std::thread ([&] { actions.post (0); actions.post (1); actions.post (2); }).join();
    actions.runPending();
    EXPECT_EQ (ran, (std::vector<int> { 0 }));
}

// While another thread holds the gate (a host's call on a thread of its own), the actions wait
// for a later call; the message thread's own hold of it is no hindrance.
TEST (PostedActions, WaitWhileAnotherThreadHoldsTheGate)
{
    std::vector<int> ran;
    juce::CriticalSection gate;
    PostedActions actions (2, [&ran] (int action) { ran.push_back (action); }, &gate);

    std::thread other ([&] { actions.post (1); });
    other.join();

    juce::WaitableEvent held, release;
    std::thread holder ([&]
    {
        const juce::ScopedLock lock (gate);
        held.signal();
        release.wait();
    });

    held.wait();
    actions.runPending();
    EXPECT_TRUE (ran.empty());

    release.signal();
    holder.join();

    const juce::ScopedLock lock (gate);
    actions.runPending();
    EXPECT_EQ (ran, (std::vector<int> { 1 }));
}
