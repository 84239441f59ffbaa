#pragma once

#include <juce_core/juce_core.h>

#include "engine/FloatLanes.h"
#include "engine/Interpolation.h"
#include "engine/LoopClosing.h"
#include "engine/LoopWindow.h"

#include <array>
#include <cmath>


// Reads of a track's loop for one block, both channels in one call: the Catmull-Rom read and the
// crossfade over the seam where the window wraps. What stays the same through a block (the loop,
// the part of it that a pending closing has made final, the window and its seam) is taken once, and
// from it the span of positions whose four samples need no wrapping and lie away from the seam.
// A read inside that span, nearly every read, is the index, the fraction and four loads per
// channel; a read outside takes the full way, with the same result.
class LoopReader
{
public:
    using Frame = std::array<float, 2>;

    static constexpr int kSeamFadeSamples = 220;

    // The first `length` samples of the loop's two channels. closing: a closing not yet finished
    // on them, whose samples not yet final are read as they will be; null when there is none.
    void setLoop (const float* leftChannel, const float* rightChannel, int loopLength, const LoopClosing* pendingClosing) noexcept
    {
        left = leftChannel;
        right = rightChannel;
        length = loopLength;
        closing = pendingClosing;
        firstDirect = closing != nullptr ? closing->firstFinal() : 0;
        endDirect = closing != nullptr ? closing->endFinal() : length;
        updateDirectSpan();
    }

    // The window the head plays in. The seam crossfade runs unless the play mode is PingPong or
    // the window is 440 samples or shorter; partnerShift is the play offset that "Alt Drop" adds to
    // the seam's partner on a first pass.
    void setWindow (const LoopWindow& window, bool crossfadeSeam, bool isReversed, double shift) noexcept
    {
        start = window.start;
        windowLength = window.length;
        seamOn = crossfadeSeam && windowLength > 2.0 * kSeamFadeSamples;
        reversed = isReversed;
        partnerShift = reversed ? -shift : shift;
        updateDirectSpan();
    }

    bool hasLoop() const noexcept { return length >= 1; }

    // Both channels of the loop at a position in samples, wrapped into the loop.
    Frame readCubic (double position) const noexcept
    {
        if (length < 1)
            return {};

        const auto base = std::floor (position);
        const auto t = (float) (position - base);
        const auto i = (juce::int64) base;

        if (i - 1 >= firstDirect && i + 2 < endDirect)
            return readDirect (i, t);

        return readWrapped (i, t);
    }

    // The same with the seam crossfade: the last 220 samples before the window wraps (the first
    // ones when reversed) fade into the samples that follow the wrap. shiftPartner: "Alt Drop" on
    // a first pass, whose next pass starts at the play offset.
    Frame readWithSeam (double position, bool shiftPartner) const noexcept
    {
        if (position >= directLow && position < directHigh)
            return readDirectSpan (position);

        return readNearEdges (position, shiftPartner);
    }

    // The positions whose reads need no wrapping and lie away from the seam, and the channels
    // they read: what a kernel reading many positions in one go works from.
    struct DirectSpan
    {
        const float* left = nullptr;
        const float* right = nullptr;
        double low = 0.0, high = 0.0;

        bool contains (double position) const noexcept { return position >= low && position < high; }
    };

    DirectSpan directSpan() const noexcept { return { left, right, directLow, directHigh }; }

    // The read of a position known to lie in the direct span.
    Frame readDirectSpan (double position) const noexcept
    {
        const auto base = std::floor (position);
        const auto i = (juce::int64) base;
        const auto t = (float) (position - base);
        return readDirectPair (i, t);
    }

private:
    static constexpr double kHalfPi = 1.5707963267948966;

    Frame readDirect (juce::int64 i, float t) const noexcept
    {
        const auto* l = left + i - 1;
        const auto* r = right + i - 1;
        return { catmullRom (l[0], l[1], l[2], l[3], t), catmullRom (r[0], r[1], r[2], r[3], t) };
    }

    // readDirect with the two channels in the lanes of one vector: catmullRom's arithmetic in
    // its own order, lane by lane, so the same samples for half the instructions.
    Frame readDirectPair (juce::int64 i, float t) const noexcept
    {
        const auto l = lanes::load (left + i - 1);
        const auto r = lanes::load (right + i - 1);
        const auto low = __builtin_shufflevector (l, r, 0, 4, 1, 5);  // l0 r0 l1 r1
        const auto high = __builtin_shufflevector (l, r, 2, 6, 3, 7); // l2 r2 l3 r3
        const auto value = catmullRom (low, __builtin_shufflevector (low, low, 2, 3, 2, 3),
                                       high, __builtin_shufflevector (high, high, 2, 3, 2, 3), lanes::splat (t));
        return { value[0], value[1] };
    }

    Frame readWrapped (juce::int64 i, float t) const noexcept
    {
        const auto at = [this] (const float* data, juce::int64 index)
        {
            auto wrapped = index % length;
            wrapped = wrapped < 0 ? wrapped + length : wrapped;
            return closing != nullptr ? closing->finalSample (data, (int) wrapped) : data[wrapped];
        };

        return { catmullRom (at (left, i - 1), at (left, i), at (left, i + 1), at (left, i + 2), t),
                 catmullRom (at (right, i - 1), at (right, i), at (right, i + 1), at (right, i + 2), t) };
    }

    Frame readNearEdges (double position, bool shiftPartner) const noexcept
    {
        auto value = readCubic (position);

        if (! seamOn)
            return value;

        // Reversed, the distance counts from one sample below the start, so that the last sample
        // before a wrap pairs with the window's last sample rather than with itself.
        const auto distance = reversed ? position - start + 1.0 : start + windowLength - position;

        if (! (distance >= 0.0 && distance < kSeamFadeSamples))
            return value;

        const auto w = 1.0 - distance / kSeamFadeSamples;
        auto partner = reversed ? start + windowLength - distance : start + distance;

        if (shiftPartner)
            partner = start + wrapPositive (partner + partnerShift - start, windowLength);

        const auto partnerValue = readCubic (partner);
        const auto fadeIn = (float) std::sin (w * kHalfPi);
        const auto fadeOut = (float) std::cos (w * kHalfPi);
        return { partnerValue[0] * fadeIn + value[0] * fadeOut, partnerValue[1] * fadeIn + value[1] * fadeOut };
    }

    // Positions from directLow up to directHigh read their four samples straight from the loop
    // and lie a sample or more away from the seam's fade.
    void updateDirectSpan() noexcept
    {
        directLow = (double) firstDirect + 1.0;
        directHigh = (double) endDirect - 2.0;

        if (seamOn && reversed)
            directLow = std::max (directLow, start + kSeamFadeSamples);
        else if (seamOn)
            directHigh = std::min (directHigh, start + windowLength - kSeamFadeSamples - 1.0);

        if (length < 1)
            directLow = directHigh = 0.0;
    }

    const float* left = nullptr;
    const float* right = nullptr;
    int length = 0;
    const LoopClosing* closing = nullptr;
    juce::int64 firstDirect = 0, endDirect = 0;

    double start = 0.0, windowLength = 0.0;
    bool seamOn = false;
    bool reversed = false;
    double partnerShift = 0.0;

    double directLow = 0.0, directHigh = 0.0;
};
