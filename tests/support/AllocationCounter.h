#pragma once

#include <cstddef>

// Counts heap calls (operator new and delete in every form, and malloc, calloc, realloc and free
// where the build allows hooking them) made by the current thread while a ScopedAllocationCount
// is alive. Shared libraries loaded into the test, plug-in bundles included, call the same hooks.
class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept;
    ~ScopedAllocationCount() noexcept;

    ScopedAllocationCount (const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;

    std::size_t allocations() const noexcept;
    std::size_t deallocations() const noexcept;

    // The bytes those allocations asked for (a realloc counts its new size): a bound on how far
    // the heap grew meanwhile.
    std::size_t bytesAllocated() const noexcept;

    // False in sanitizer builds, where the sanitizer owns malloc and only operator new is seen.
    static bool countsMalloc() noexcept;

    // False under ThreadSanitizer, which owns operator new and delete too: nothing is counted.
    static bool countsNew() noexcept;
};

// Heap calls (allocations and frees) that `work` makes on this thread.
template <typename Work>
std::size_t heapCallsDuring (Work&& work)
{
    ScopedAllocationCount count;
    work();
    return count.allocations() + count.deallocations();
}
