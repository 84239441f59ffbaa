#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// One thread that lives as long as the test, as a host's audio thread does, and runs each job it
// is given while the caller waits. A new thread for every job would meet a fresh stack (and, under
// the sanitizers, fresh shadow memory) each time, and count its first touches as the plug-in's
// page faults. For the same reason it runs down a generous depth of its stack before its first
// job, as real-time hosts do with their audio threads, frame by frame so that under the sanitizers
// the stack's shadow is written too: how deep a block's calls first reach is the compiler's
// choice, not the plug-in's.
class AudioThread
{
public:
    AudioThread() : thread ([this] { serve(); }) {}

    ~AudioThread()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }

    AudioThread (const AudioThread&) = delete;
    AudioThread& operator= (const AudioThread&) = delete;

    // Runs `work` on the audio thread and returns when it has finished.
    void run (std::function<void()> work)
    {
        std::unique_lock<std::mutex> lock (mutex);
        job = std::move (work);
        wake.notify_all();
        wake.wait (lock, [this] { return ! job; });
    }

private:
    [[gnu::noinline]] static void touchStack (int framesLeft)
    {
        volatile char frame[1024];
        frame[0] = 0;
        frame[sizeof (frame) - 1] = 0;

        if (framesLeft > 0)
            touchStack (framesLeft - 1);
    }

    void serve()
    {
        touchStack (256);
        std::unique_lock<std::mutex> lock (mutex);

        for (;;)
        {
            wake.wait (lock, [this] { return stopping || job; });

            if (! job)
                return;

            job();
            job = nullptr;
            wake.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::function<void()> job;
    bool stopping = false;
    std::thread thread;
};
