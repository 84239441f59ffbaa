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
