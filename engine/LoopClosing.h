#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

// What closing a loop leaves for the blocks after it: the repeat of the take that rounds it up to
// whole beats, the fade on both sides of that seam, and the fades at the loop's edges. Done in the
// block of the press they could cost more than the block itself (up to a beat of audio); spread
// over the following blocks they hold up no read: a sample that is not final yet is computed from
// the take as it will be.
class LoopClosing
{
public:
    static constexpr int kSeamFadeSamples = 100;

    // Audio thread: the loop becomes the first `length` samples, of which the first `take` were
    // recorded (those beyond repeat the take); edgeFade samples fade in at the loop's start and out
    // at its end (0: no edge fades).
    void begin (int take, int length, int edgeFade) noexcept;

    void cancel() noexcept { pending = false; }
    bool isPending() const noexcept { return pending; }

    // Audio thread, once per block: does up to budget samples per channel of what is left.
    void advance (juce::AudioBuffer<float>& audio, int budget) noexcept;

    // The samples firstFinal() .. endFinal() - 1 are final in the buffer.
    int firstFinal() const noexcept { return fadedUpTo >= takeFadeEnd ? 0 : takeFadeEnd; }
    int endFinal() const noexcept { return takeTailStart; }

    // Sample `index` of the closed loop, while the closing is pending; data is the channel's audio.
    float finalSample (const float* data, int index) const noexcept;

    // The same before the edge fades, as the overview shows it; valid right after begin().
    float seamedSample (const float* data, int index) const noexcept;

    // A closing as readers on other threads copy it: stored by the audio thread after each
    // change, field by field; a copy is whole only when no change ran while it was taken, which
    // the reader checks before it uses the copy.
    class Shared
    {
    public:
        void store (const LoopClosing& closing) noexcept;
        LoopClosing load() const noexcept;

    private:
        std::array<std::atomic<int>, 10> fields {};
    };

private:
    float seamed (float value, int index) const noexcept;
    float edged (float value, int index) const noexcept;
    float shaped (float value, int index) const noexcept { return edged (seamed (value, index), index); }
    float repeatOfTake (const float* data, int index) const noexcept;
    void fillRepeat (float* data, int from, int to) const noexcept;
    void skipUnfadedMiddle() noexcept;
    bool startIsNoLongerRead() const noexcept;

    bool pending = false;
    int take = 0;
    int length = 0;
    int edgeFade = 0;
    int seamFade = 0;      // kSeamFadeSamples when the take is rounded up, else 0
    int takeInLoop = 0;    // recorded samples that stay in the loop; the repeat begins here
    int takeFadeEnd = 0;   // the take is faded over 0 .. takeFadeEnd - 1
    int takeTailStart = 0; // and over takeTailStart .. takeInLoop - 1
    int repeatedUpTo = 0;  // the repeat is final below this sample
    int fadedUpTo = 0;     // the take's fades are done below this sample
};
