/*
 * Replaces the global heap functions so that each call adds to per-thread counters, which
 * ScopedAllocationCount zeroes, switches on for its lifetime and reads. Every form of operator new
 * and delete goes through allocateOrThrow, allocateAligned or release, which count the call and
 * then reach malloc, posix_memalign or free with counting paused. Unless a sanitizer owns them,
 * malloc, calloc, realloc and free are replaced too and forward to the C library's own entry
 * points. Under ThreadSanitizer nothing is replaced, and countsMalloc and countsNew report which
 * hooks this build has.
 */
#include "tests/support/AllocationCounter.h"

#include <cstdlib>
#include <new>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define QUILLMERE_SANITIZER_OWNS_MALLOC 1
 #endif
 #if __has_feature(thread_sanitizer)
  #define QUILLMERE_SANITIZER_OWNS_MALLOC 1
  #define QUILLMERE_SANITIZER_OWNS_NEW 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__)
 #define QUILLMERE_SANITIZER_OWNS_MALLOC 1
#endif
#if defined(__SANITIZE_THREAD__)
 #define QUILLMERE_SANITIZER_OWNS_MALLOC 1
 #define QUILLMERE_SANITIZER_OWNS_NEW 1
#endif

namespace
{
struct ThreadCounts
{
    bool active = false;
    std::size_t allocations = 0;
    std::size_t deallocations = 0;
    std::size_t bytes = 0;
};

// The counters are thread_local, so heap calls made on other threads never reach a
// ScopedAllocationCount's numbers.
thread_local ThreadCounts counts;
} // namespace

// ThreadSanitizer's runtime defines malloc and every form of operator new and delete itself.
#ifndef QUILLMERE_SANITIZER_OWNS_NEW
namespace
{
void noteAllocation (std::size_t bytes) noexcept
{
    if (counts.active)
    {
        ++counts.allocations;
        counts.bytes += bytes;
    }
}

void noteDeallocation (void* pointer) noexcept
{
    // Freeing null releases nothing and is not counted.
    if (counts.active && pointer != nullptr)
        ++counts.deallocations;
}
} // namespace

#ifndef QUILLMERE_SANITIZER_OWNS_MALLOC
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void __libc_free (void*);

void* malloc (std::size_t size)
{
    noteAllocation (size);
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    noteAllocation (count * size);
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, std::size_t size)
{
    // A realloc counts as one allocation of its new size and never as a deallocation, so growing a
    // block from 16 to 64 bytes adds 1 allocation and 64 bytes.
    noteAllocation (size);
    return __libc_realloc (pointer, size);
}

void free (void* pointer)
{
    noteDeallocation (pointer);
    __libc_free (pointer);
}
}
#endif

namespace
{
void* allocateOrThrow (std::size_t size)
{
    noteAllocation (size);

    // The malloc hook above would count this call a second time.
    const auto wasActive = counts.active;
    counts.active = false;
    // Size 0 is raised to 1 so that null means only that memory ran out, which is what throws
    // below.
    auto* pointer = std::malloc (size == 0 ? 1 : size);
    counts.active = wasActive;

    if (pointer == nullptr)
        throw std::bad_alloc();

    return pointer;
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    noteAllocation (size);

    const auto wasActive = counts.active;
    counts.active = false;
    void* pointer = nullptr;
    const auto failed = posix_memalign (&pointer, static_cast<std::size_t> (alignment), size == 0 ? 1 : size) != 0;
    counts.active = wasActive;

    if (failed)
        throw std::bad_alloc();

    return pointer;
}

void release (void* pointer) noexcept
{
    noteDeallocation (pointer);

    // free is hooked too, so counting is paused to record the release only once.
    const auto wasActive = counts.active;
    counts.active = false;
    std::free (pointer);
    counts.active = wasActive;
}
} // namespace

void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // Failure becomes nullptr instead of bad_alloc, as the nothrow forms require.
    try { return allocateOrThrow (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocateOrThrow (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }

void operator delete (void* pointer) noexcept { release (pointer); }
void operator delete[] (void* pointer) noexcept { release (pointer); }
// The sized forms ignore the size, and every form, aligned ones included, ends in release, because
// blocks from posix_memalign are returned with free.
void operator delete (void* pointer, std::size_t) noexcept { release (pointer); }
void operator delete[] (void* pointer, std::size_t) noexcept { release (pointer); }
void operator delete (void* pointer, const std::nothrow_t&) noexcept { release (pointer); }
void operator delete[] (void* pointer, const std::nothrow_t&) noexcept { release (pointer); }
void operator delete (void* pointer, std::align_val_t) noexcept { release (pointer); }
void operator delete[] (void* pointer, std::align_val_t) noexcept { release (pointer); }
void operator delete (void* pointer, std::size_t, std::align_val_t) noexcept { release (pointer); }
void operator delete[] (void* pointer, std::size_t, std::align_val_t) noexcept { release (pointer); }
#endif

ScopedAllocationCount::ScopedAllocationCount() noexcept
{
    // Counting is zeroed before it is switched on, so the counts start from nothing. A second
    // instance on the same thread resets the first one's counts, and its destructor stops counting
    // for both.
    counts = {};
    counts.active = true;
}

ScopedAllocationCount::~ScopedAllocationCount() noexcept { counts.active = false; }

std::size_t ScopedAllocationCount::allocations() const noexcept { return counts.allocations; }
std::size_t ScopedAllocationCount::deallocations() const noexcept { return counts.deallocations; }
std::size_t ScopedAllocationCount::bytesAllocated() const noexcept { return counts.bytes; }

bool ScopedAllocationCount::countsMalloc() noexcept
{
#ifdef QUILLMERE_SANITIZER_OWNS_MALLOC
    return false;
#else
    return true;
#endif
}

bool ScopedAllocationCount::countsNew() noexcept
{
#ifdef QUILLMERE_SANITIZER_OWNS_NEW
    return false;
#else
    return true;
#endif
}
