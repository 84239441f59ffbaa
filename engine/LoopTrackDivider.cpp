// The divider: the segment of the window it repeats, its edge gains and its switch-off fade.

#include "engine/LoopTrackBlock.h"

// With d of 1 or more and a loop, the window splits into 2^d segments and the one holding the play
// position is kept. The segment is only chosen again when d or the loop length changes. Example:
// window length 96000 and d = 2 give count 4 and segment 24000; a play position 50000 past the
// start gives k = 2, so the segment starts 48000 into the window.
void LoopTrack::applyDivider (int d)
{
    const auto length = loopLength.load();

    if (d >= 1 && length > 0)
    {
        dividerFadingOut = false;

        if (d != dividerSetting || length != dividerLastLoopLength)
        {
            const auto loopWindow = getLoopWindow();
            const auto count = 1 << d;
            const auto segment = loopWindow.length / count;
            auto fromStart = playPosition - loopWindow.start;
            // A position before the window's start counts from one window length later.
            if (fromStart < 0.0)
                fromStart += loopWindow.length;

            auto k = (int) (fromStart / segment);
            // A k outside 0 to count - 1 falls back to the first segment.
            if (! (k >= 0 && k < count))
                k = 0;

            dividerSegmentLength = segment;
            dividerSegmentStart = k * segment + loopWindow.start;
        }
    }
    else
    {
        // Only a divider that was on, switched to 0 with a loop, fades out; the segment length is
        // zeroed in every case, which stops moveHeadInDivider from holding the head.
        if (dividerSetting > 0 && d == 0 && length > 0)
            dividerFadingOut = true;

        dividerSegmentLength = 0.0;
    }

    dividerSetting = d;
    dividerLastLoopLength = length;
}

// The edge gain falls to 0 at both ends of the segment over an edge of at most half the segment,
// or dividerSmooth times 0.05 seconds. Example: dividerSmooth 1 at 48000 Hz gives an edge of 2400
// samples, and a read 600 samples into the segment gives g = 0.25. The ramp glides toward g, so
// the gain does not jump.
void LoopTrack::stepDivider (BlockState& block, double readPosition, const TrackBlockContext& context)
{
    block.dividerEdgeGain = 1.0f;

    if (block.dividerActive && dividerSmooth > 0.001f)
    {
        const auto edge = std::min (dividerSegmentLength * 0.5, (double) dividerSmooth * sampleRate * 0.05);

        if (edge > 1.0)
        {
            const auto a = std::max (0.0, readPosition - dividerSegmentStart);
            const auto b = std::max (0.0, dividerSegmentStart + dividerSegmentLength - readPosition);
            auto g = 1.0;
            if (a < edge)
                g *= a / edge;
            if (b < edge)
                g *= b / edge;

            if ((float) g != dividerGainRamp.getTargetValue())
                dividerGainRamp.setTargetValue ((float) g);
        }

        block.dividerEdgeGain = dividerGainRamp.getNextValue();
    }

    // Outside a fade-out, the fade gain climbs back to 1 by fadeStep per sample.
    if (! dividerFadingOut)
    {
        dividerFadeGain = std::min (1.0f, dividerFadeGain + block.fadeStep);
        return;
    }

    dividerFadeGain = std::max (0.0f, dividerFadeGain - block.fadeStep);

    if (dividerFadeGain <= 0.0f)
    {
        dividerFadingOut = false;

        // Free-running, the loop starts again from its window once the repeat has faded out.
        if (! syncOn && context.syncMode <= 1)
            block.head = reversed ? block.end() : block.window.start;
    }
}

// Wraps the advanced head into the segment. Example: segment start 48000, length 24000, head
// 71999.5 and step 1 give 24000.5, which wraps to 0.5, so the head becomes 48000.5. It does
// nothing while synced, stopped and silent.
void LoopTrack::moveHeadInDivider (BlockState& block)
{
    if (syncOn && ! transportRunning && declickGain <= kSilentGain)
        return;

    // With no segment (the divider off), the head is moved elsewhere.
    if (dividerSegmentLength <= 0.0001)
        return;

    const auto step = reversed ? -std::abs (block.speed) : std::abs (block.speed);
    block.head = dividerSegmentStart + wrapPositive (block.head + block.correction + step - dividerSegmentStart, dividerSegmentLength);
}
