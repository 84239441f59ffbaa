#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>

// Channels of audio samples in address space reserved whole and committed from sample 0 up to
// what is in use: an untouched page of a minute-long loop costs nothing, so an instance holds the
// loops it recorded rather than the loops it could record.
//
// While a PageCommitter runs, the committer thread commits pages ahead of where the audio thread
// writes (`wanted`) and gives back those far behind, so that the audio thread never commits one
// itself (a page fault is a wait on the kernel). With no committer, or where the kernel cannot
// commit a page without writing it, every page is committed here, at construction.
class ReservedChannels
{
public:
    ReservedChannels (int numChannels, int capacity);
    ~ReservedChannels();

    ReservedChannels (const ReservedChannels&) = delete;
    ReservedChannels& operator= (const ReservedChannels&) = delete;

    float* channel (int index) const noexcept { return channels[index]; }
    float* const* channelArray() const noexcept { return channels; }
    int getNumChannels() const noexcept { return numChannels; }
    int getCapacity() const noexcept { return capacity; }

    // Samples [0, committedSamples()) of every channel can be written without a page fault: the
    // pages were committed before the count was published.
    int committedSamples() const noexcept { return committed.load (std::memory_order_seq_cst); }

    // Audio thread, every block: the end of what it writes and reads in the next second or so.
    // Writes that run ahead of the committer (a retro grab's copy, the undo copy's sweep) stop at
    // committedSamples(), read after this store; the others stay far below what they ask for.
    void setWanted (int samples) noexcept { wanted.store (samples, std::memory_order_seq_cst); }
    int getWanted() const noexcept { return wanted.load (std::memory_order_seq_cst); }

    // Any thread but the audio thread: samples [0, samples) are wanted and committed before this
    // returns, for audio written from another thread (a restored loop, a resampled one) and for
    // what the audio thread needs at once after a prepare.
    void commitNow (int samples);

    // The committer's step: commits what is wanted, or gives back what lies well beyond it.
    void follow();

    bool isCommittedAhead() const noexcept { return committedAhead; }

    // Whether pages can be committed without writing them (Linux 5.14 and later), asked once.
    static bool canCommitWithoutWriting();

private:
    std::size_t bytesFor (int samples) const noexcept;
    void commitAll();
    void commitUpTo (int samples);
    void giveBackFrom (int samples);

    int numChannels = 0;
    int capacity = 0;
    float* channels[2] {};
    void* mapping = nullptr;
    std::size_t mappingBytes = 0;
    bool committedAhead = false;

    // Written by the committer (and commitNow) after the pages are in; lowered by the committer
    // before it gives pages back.
    std::atomic<int> committed { 0 };
    // Held by whichever of the committer and commitNow is changing the pages.
    std::mutex changing;
    std::atomic<int> wanted { 0 };
};
