#include "engine/LoopClosing.h"

#include <algorithm>

void LoopClosing::Shared::store (const LoopClosing& closing) noexcept
{
    const int values[] = { closing.pending ? 1 : 0, closing.take, closing.length, closing.edgeFade, closing.seamFade,
                           closing.takeInLoop, closing.takeFadeEnd, closing.takeTailStart, closing.repeatedUpTo, closing.fadedUpTo };
    static_assert (std::size (values) == std::tuple_size_v<decltype (fields)>);

    for (size_t field = 0; field < fields.size(); ++field)
        fields[field].store (values[field], std::memory_order_relaxed);
}

LoopClosing LoopClosing::Shared::load() const noexcept
{
    const auto at = [this] (size_t field) { return fields[field].load (std::memory_order_relaxed); };
    LoopClosing closing;
    closing.pending = at (0) != 0;
    closing.take = at (1);
    closing.length = at (2);
    closing.edgeFade = at (3);
    closing.seamFade = at (4);
    closing.takeInLoop = at (5);
    closing.takeFadeEnd = at (6);
    closing.takeTailStart = at (7);
    closing.repeatedUpTo = at (8);
    closing.fadedUpTo = at (9);
    return closing;
}

void LoopClosing::begin (int newTake, int newLength, int newEdgeFade) noexcept
{
    take = std::max (0, newTake);
    length = std::max (0, newLength);
    edgeFade = std::max (0, newEdgeFade);
    seamFade = length > take && take > kSeamFadeSamples ? kSeamFadeSamples : 0;
    takeInLoop = std::min (take, length);
    takeFadeEnd = std::min (edgeFade, takeInLoop);

    auto tailStart = takeInLoop;
    if (seamFade > 0)
        tailStart = std::min (tailStart, take - seamFade);
    if (edgeFade > 0)
        tailStart = std::min (tailStart, std::max (0, length - edgeFade));
    takeTailStart = std::max (tailStart, takeFadeEnd);

    repeatedUpTo = takeInLoop;
    fadedUpTo = 0;
    skipUnfadedMiddle();
    pending = repeatedUpTo < length || fadedUpTo < takeInLoop;
}

void LoopClosing::advance (juce::AudioBuffer<float>& audio, int budget) noexcept
{
    if (! pending || audio.getNumChannels() < 2 || audio.getNumSamples() < length)
        return;

    float* const channels[] = { audio.getWritePointer (0), audio.getWritePointer (1) };
    auto left = budget;

    const auto fadeTake = [&] (int stop)
    {
        const auto to = fadedUpTo + std::min (left, stop - fadedUpTo);

        for (auto* data : channels)
            for (auto i = fadedUpTo; i < to; ++i)
                data[i] = shaped (data[i], i);

        left -= to - fadedUpTo;
        fadedUpTo = to;
        skipUnfadedMiddle();
    };

    while (left > 0 && pending)
    {
        // The take's start is where playing begins: it is faded as soon as the repeat no longer
        // reads it, so that the reads there need not compute it.
        if (fadedUpTo < takeFadeEnd && startIsNoLongerRead())
        {
            fadeTake (takeFadeEnd);
        }
        else if (repeatedUpTo < length)
        {
            const auto to = repeatedUpTo + std::min (left, length - repeatedUpTo);

            for (auto* data : channels)
                fillRepeat (data, repeatedUpTo, to);

            left -= to - repeatedUpTo;
            repeatedUpTo = to;
        }
        else if (fadedUpTo < takeInLoop)
        {
            fadeTake (fadedUpTo < takeFadeEnd ? takeFadeEnd : takeInLoop);
        }

        pending = repeatedUpTo < length || fadedUpTo < takeInLoop;
    }
}

// The repeat reads the take as it was recorded. A repeat no longer than the take reads each
// sample of it once, so its start is free once the repeat has passed the take's faded start.
bool LoopClosing::startIsNoLongerRead() const noexcept
{
    return repeatedUpTo >= length || (length - take <= take && repeatedUpTo >= std::min (length, take + takeFadeEnd));
}

float LoopClosing::finalSample (const float* data, int index) const noexcept
{
    if (index < takeInLoop)
        return index < fadedUpTo ? data[index] : shaped (data[index], index);

    return index < repeatedUpTo ? data[index] : repeatOfTake (data, index);
}

float LoopClosing::seamedSample (const float* data, int index) const noexcept
{
    if (index < takeInLoop)
        return seamed (data[index], index);

    return take > 0 ? seamed (data[(index - take) % take], index) : 0.0f;
}

// The fades multiply in the order the loop was always shaped in, so that every sample comes out
// the same to the last bit: the seam first, then the edge.
float LoopClosing::seamed (float value, int index) const noexcept
{
    if (seamFade > 0)
    {
        if (index >= take && index - take < seamFade)
            return value * ((float) (index - take) / (float) seamFade);

        if (index < take && take - 1 - index < seamFade)
            return value * ((float) (take - 1 - index) / (float) seamFade);
    }

    return value;
}

float LoopClosing::edged (float value, int index) const noexcept
{
    if (edgeFade > 0)
    {
        if (index < edgeFade)
            return value * ((float) index / (float) edgeFade);

        if (length - 1 - index < edgeFade)
            return value * ((float) (length - 1 - index) / (float) edgeFade);
    }

    return value;
}

float LoopClosing::repeatOfTake (const float* data, int index) const noexcept
{
    return take > 0 ? shaped (data[(index - take) % take], index) : 0.0f;
}

void LoopClosing::fillRepeat (float* data, int from, int to) const noexcept
{
    if (take == 0)
    {
        juce::FloatVectorOperations::clear (data + from, to - from);
        return;
    }

    for (auto i = from; i < to;)
    {
        const auto source = (i - take) % take;
        const auto run = std::min (take - source, to - i);
        juce::FloatVectorOperations::copy (data + i, data + source, run);
        i += run;
    }

    // Only the start of the repeat (its seam fade, and the edge fade-in of a loop shorter than the
    // fade) and the loop's end are shaped.
    const auto shapedStartEnd = std::min (to, std::max (take + seamFade, edgeFade));

    for (auto i = from; i < shapedStartEnd; ++i)
        data[i] = shaped (data[i], i);

    if (edgeFade > 0)
        for (auto i = std::max ({ from, shapedStartEnd, length - edgeFade }); i < to; ++i)
            data[i] = shaped (data[i], i);
}

// Between the take's faded start and faded end nothing changes.
void LoopClosing::skipUnfadedMiddle() noexcept
{
    if (fadedUpTo >= takeFadeEnd && fadedUpTo < takeTailStart)
        fadedUpTo = takeTailStart;
}
