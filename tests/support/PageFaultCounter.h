#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <limits>

#if defined(__has_feature)
 #if __has_feature(thread_sanitizer)
  #define QUILLMERE_THREAD_SANITIZER 1
 #endif
#endif
#if defined(__SANITIZE_THREAD__)
 #define QUILLMERE_THREAD_SANITIZER 1
#endif

// Page faults (minor and major) taken by the current thread while a ScopedPageFaultCount is
// alive. On the audio thread a fault is a wait on the kernel: committing a page of a loop, a
// delay line or a ring the first time it is written, or mapping code run for the first time.
// Warm the path up first (run every kind of block once) so that what is left is memory that was
// not committed where it was allocated.
class ScopedPageFaultCount
{
public:
    ScopedPageFaultCount() noexcept : start (faultsOfThisThread()) {}

    ScopedPageFaultCount (const ScopedPageFaultCount&) = delete;
    ScopedPageFaultCount& operator= (const ScopedPageFaultCount&) = delete;

    long faults() const noexcept { return faultsOfThisThread() - start; }

    // ThreadSanitizer maps the shadow of each page at its first touch on whatever thread touches
    // it, a loop's committed pages on the audio thread among them: those faults are its own, not
    // the plug-in's. Under it nothing is counted, as the sanitizers' heap calls are not.
    static constexpr bool countsFaults() noexcept
    {
#ifdef QUILLMERE_THREAD_SANITIZER
        return false;
#else
        return true;
#endif
    }

    static long faultsOfThisThread() noexcept
    {
        if constexpr (! countsFaults())
            return 0;

        rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        return usage.ru_minflt + usage.ru_majflt;
    }

private:
    long start;
};

// Page faults that `work` takes on this thread.
template <typename Work>
long pageFaultsDuring (Work&& work)
{
    ScopedPageFaultCount count;
    work();
    return count.faults();
}

// The kernel can take back a page of code (under memory pressure) or of a sanitizer's shadow
// memory at any time, and the next block faults it in again: noise that adds faults but never
// hides one. A test whose every attempt writes memory that no earlier attempt wrote (a longer
// take each time) may therefore try again: attempt (0, 1, ...) runs until one takes no fault, at
// most `attempts` times, and the fewest faults of one attempt are returned.
template <typename Attempt>
long fewestPageFaults (int attempts, Attempt&& attempt)
{
    auto fewest = std::numeric_limits<long>::max();

    for (int i = 0; i < attempts && fewest > 0; ++i)
        fewest = std::min (fewest, (long) attempt (i));

    return fewest;
}
