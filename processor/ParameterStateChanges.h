#pragma once

#include <atomic>
#include <cstdint>

// Tells the audio thread that the parameters are being changed as a whole (a restored state, a
// recalled snapshot), so that a record button that such a change moves is never taken for a
// press. Any thread may begin and end a change, several at once; the block driver asks at the
// start of each block and again after reading each button.
class ParameterStateChanges
{
public:
    void begin() noexcept
    {
        inProgress.fetch_add (1);
        generation.fetch_add (1);
    }

    void end() noexcept
    {
        generation.fetch_add (1);
        inProgress.fetch_sub (1);
    }

    // Audio thread, at the start of a block: false while a change runs and in the first block
    // after one, whose previous button values may predate it.
    bool beginBlock() noexcept
    {
        generationAtBlockStart = generation.load();
        const auto quiet = inProgress.load() == 0 && generationAtBlockStart == generationSeen;
        generationSeen = generationAtBlockStart;
        return quiet;
    }

    // Audio thread, after reading a button with acquire ordering: whether a change began since
    // the block started, which may have set the value just read.
    bool unchangedSinceBlockStart() const noexcept { return generation.load() == generationAtBlockStart; }

private:
    std::atomic<int> inProgress { 0 };
    std::atomic<std::uint32_t> generation { 0 };
    std::uint32_t generationAtBlockStart = 0; // audio thread
    std::uint32_t generationSeen = 0;         // audio thread
};

// Marks a whole-state change for its lifetime.
class ScopedParameterStateChange
{
public:
    explicit ScopedParameterStateChange (ParameterStateChanges& changesToMark) : changes (changesToMark) { changes.begin(); }
    ~ScopedParameterStateChange() { changes.end(); }

    ScopedParameterStateChange (const ScopedParameterStateChange&) = delete;
    ScopedParameterStateChange& operator= (const ScopedParameterStateChange&) = delete;

private:
    ParameterStateChanges& changes;
};
