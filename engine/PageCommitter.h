#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

class ReservedChannels;

// The thread that commits the pages of every ReservedChannels ahead of the audio thread's writes
// and gives back those no longer wanted. One runs while any instance holds one (a processor keeps
// one through juce::SharedResourcePointer); buffers made while none runs are committed whole when
// they are made.
class PageCommitter
{
public:
    // How often the thread looks at what is wanted: a take moves this far between two looks,
    // which must stay well inside the second that the audio thread asks for ahead of it.
    static constexpr int kIntervalMilliseconds = 5;

    PageCommitter();
    ~PageCommitter();

    PageCommitter (const PageCommitter&) = delete;
    PageCommitter& operator= (const PageCommitter&) = delete;

    // Whether buffers made from now on are committed ahead of use while a committer runs (the
    // default), or whole when made, as where the kernel cannot commit without writing. Tests of
    // other behaviour that run blocks faster than real time choose the latter: what they hear then
    // never depends on how soon another thread committed a page.
    static void setCommitsAhead (bool commitsAhead);

    // True while a committer runs and buffers are to be committed ahead of use.
    static bool isRunning();

    // Any thread but the audio thread: the buffers the thread looks after.
    static void add (ReservedChannels* channels);
    static void remove (ReservedChannels* channels);

    // Any thread but the audio thread: one pass over every buffer now, as the thread makes them.
    static void followAll();

private:
    void run();

    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
};
