/*
 * Holds one registry of buffers for the whole process, shared by every committer instance. Each
 * instance counts itself in the registry and starts a thread. Every 5 ms that thread calls follow
 * on each registered buffer, holding the registry lock while it does. Each instance's own mutex
 * and condition variable exist only to wake and stop its thread.
 */
#include "engine/PageCommitter.h"
#include "engine/ReservedChannels.h"

#include <algorithm>
#include <vector>

namespace
{
// The buffers being looked after, and whether a committer runs. The thread walks the list under
// its lock, so a buffer is never freed while the thread commits its pages.
struct Registry
{
    std::mutex mutex;
    std::vector<ReservedChannels*> channels;
    int committers = 0;
    bool commitsAhead = true;
};

Registry& registry()
{
    // A function-local static is built once, on first use, and its construction is thread-safe, so
    // static calls may come before any committer exists.
    static Registry instance;
    return instance;
}
} // namespace

PageCommitter::PageCommitter()
{
    {
        const std::lock_guard<std::mutex> lock (registry().mutex);
        ++registry().committers;
    }

    thread = std::thread ([this] { run(); });
}

PageCommitter::~PageCommitter()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Set under the thread's mutex, so that the wait's predicate cannot miss it between its
        // check and its sleep.
        stopping = true;
    }

    wake.notify_all();
    thread.join();

    // Counted down only after the join, so a committer still counts as running until its thread
    // has finished its last pass.
    const std::lock_guard<std::mutex> lock (registry().mutex);
    --registry().committers;
}

void PageCommitter::setCommitsAhead (bool commitsAhead)
{
    const std::lock_guard<std::mutex> lock (registry().mutex);
    registry().commitsAhead = commitsAhead;
}

bool PageCommitter::isRunning()
{
    const std::lock_guard<std::mutex> lock (registry().mutex);
    return registry().committers > 0 && registry().commitsAhead;
}

void PageCommitter::add (ReservedChannels* channels)
{
    const std::lock_guard<std::mutex> lock (registry().mutex);
    registry().channels.push_back (channels);
}

void PageCommitter::remove (ReservedChannels* channels)
{
    const std::lock_guard<std::mutex> lock (registry().mutex);
    auto& list = registry().channels;
    // Erase-remove drops every copy of the pointer. It waits for any pass in progress, so once it
    // returns the thread no longer touches the buffer.
    list.erase (std::remove (list.begin(), list.end(), channels), list.end());
}

void PageCommitter::followAll()
{
    const std::lock_guard<std::mutex> lock (registry().mutex);

    for (auto* channels : registry().channels)
        channels->follow();
}

void PageCommitter::run()
{
    std::unique_lock<std::mutex> lock (mutex);

    while (! wake.wait_for (lock, std::chrono::milliseconds (kIntervalMilliseconds), [this] { return stopping; }))
    {
        // The thread's mutex is let go during the pass, so that the destructor can set stopping
        // without waiting for the pass to end.
        lock.unlock();
        followAll();
        lock.lock();
    }
}
