#include "engine/ReservedChannels.h"
#include "engine/PageCommitter.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

#if defined(__SANITIZE_ADDRESS__)
#define QUILLMERE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLMERE_ADDRESS_SANITIZER 1
#endif
#endif

namespace
{
std::size_t pageBytes() noexcept
{
    static const auto size = (std::size_t) sysconf (_SC_PAGESIZE);
    return size;
}

std::size_t roundUpToPage (std::size_t bytes) noexcept
{
    return (bytes + pageBytes() - 1) / pageBytes() * pageBytes();
}

std::size_t roundDownToPage (std::size_t bytes) noexcept
{
    return bytes / pageBytes() * pageBytes();
}

// Under AddressSanitizer every access first reads the shadow of its address, whose pages are
// mapped at their first read like any other: they are read here, off the audio thread, as a write
// on this thread would have.
void readShadowOf ([[maybe_unused]] const char* start, [[maybe_unused]] std::size_t bytes) noexcept
{
#if QUILLMERE_ADDRESS_SANITIZER
    for (std::size_t offset = 0; offset < bytes; offset += pageBytes())
        (void) *(const volatile char*) (start + offset);
#endif
}
} // namespace

ReservedChannels::ReservedChannels (int channelCount, int samples)
    : numChannels (std::clamp (channelCount, 1, 2)), capacity (std::max (1, samples))
{
    const auto stride = roundUpToPage (bytesFor (capacity));
    mappingBytes = stride * (std::size_t) numChannels;
    mapping = mmap (nullptr, mappingBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);

    if (mapping == MAP_FAILED)
        throw std::bad_alloc();

    for (int index = 0; index < numChannels; ++index)
        channels[index] = reinterpret_cast<float*> (static_cast<char*> (mapping) + stride * (std::size_t) index);

    committedAhead = PageCommitter::isRunning() && canCommitWithoutWriting();

    if (committedAhead)
        PageCommitter::add (this);
    else
        commitAll();
}

ReservedChannels::~ReservedChannels()
{
    if (committedAhead)
        PageCommitter::remove (this);

    munmap (mapping, mappingBytes);
}

bool ReservedChannels::canCommitWithoutWriting()
{
    static const auto supported = []
    {
        const auto bytes = pageBytes();
        auto* probe = mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

        if (probe == MAP_FAILED)
            return false;

        const auto populated = madvise (probe, bytes, MADV_POPULATE_WRITE) == 0;
        munmap (probe, bytes);
        return populated;
    }();

    return supported;
}

std::size_t ReservedChannels::bytesFor (int samples) const noexcept
{
    return (std::size_t) std::max (0, samples) * sizeof (float);
}

// Silence written into every page, as the audio thread would otherwise commit them.
void ReservedChannels::commitAll()
{
    for (int index = 0; index < numChannels; ++index)
        std::memset (channels[index], 0, bytesFor (capacity));

    committed.store (capacity);
    wanted.store (capacity);
}

void ReservedChannels::commitNow (int samples)
{
    const auto target = std::clamp (samples, 0, capacity);
    const std::lock_guard<std::mutex> lock (changing);

    if (target > wanted.load())
        wanted.store (target);

    commitUpTo (target);
}

void ReservedChannels::follow()
{
    // Pages are given back only this far beyond what is wanted, so that a buffer whose need
    // wavers by a block does not commit and give back the same pages over and over.
    constexpr int kGiveBackSlack = 1 << 16;

    const std::lock_guard<std::mutex> lock (changing);
    const auto target = std::clamp (wanted.load(), 0, capacity);
    const auto current = committed.load();

    if (target > current)
        commitUpTo (target);
    else if (current - target > kGiveBackSlack)
        giveBackFrom (target);
}

void ReservedChannels::commitUpTo (int samples)
{
    const auto current = committed.load();

    if (! committedAhead || samples <= current)
        return;

    const auto from = roundDownToPage (bytesFor (current));
    const auto to = roundUpToPage (bytesFor (samples));

    for (int index = 0; index < numChannels; ++index)
    {
        auto* start = reinterpret_cast<char*> (channels[index]);

        // Refused (no memory left to commit): the count stays, and the next pass tries again.
        if (madvise (start + from, to - from, MADV_POPULATE_WRITE) != 0)
            return;

        readShadowOf (start + from, to - from);
    }

    committed.store (samples);
}

// The audio thread writes only well below what it wants, or, where it runs ahead, below the
// committed count it reads after saying what it wants. So the count is lowered first and what is
// wanted read again: either the pages are still wanted and stay, or every writer that could reach
// them sees the lower count.
void ReservedChannels::giveBackFrom (int samples)
{
    const auto current = committed.load();
    committed.store (samples);

    if (wanted.load() > samples)
    {
        committed.store (current);
        return;
    }

    // Up to the end: pages written past the count (the audio thread outrunning a starved
    // committer) go too.
    const auto from = roundUpToPage (bytesFor (samples));
    const auto to = roundUpToPage (bytesFor (capacity));

    for (int index = 0; index < numChannels && to > from; ++index)
        madvise (reinterpret_cast<char*> (channels[index]) + from, to - from, MADV_DONTNEED);
}
