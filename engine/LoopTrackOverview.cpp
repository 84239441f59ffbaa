// The overview and waveform points the editor draws.

#include "engine/LoopTrackBlock.h"

// Refills the overview from channel 0 of the active buffer.
void LoopTrack::rebuildOverview()
{
    fillOverview ([this] (int index) { return activeBuffer->buffer.getSample (0, index); });
}

void LoopTrack::getOverview (std::vector<float>& out) const
{
    out.resize ((size_t) kOverviewPoints);

    // With no loop the points are all zero, whatever the overview holds.
    if (loopLength.load() > 0)
        std::copy (overview.begin(), overview.end(), out.begin());
    else
        std::fill (out.begin(), out.end(), 0.0f);
}

std::vector<float> LoopTrack::getWaveformPoints (int numPoints) const
{
    if (numPoints <= 0)
        return {};

    std::vector<float> result ((size_t) numPoints, 0.0f);
    const auto loop = getLoopAudio();

    if (loop.buffer == nullptr || loop.length < 1)
        return result;

    const auto* samples = loop.buffer->buffer.getReadPointer (0);

    // Each point takes one channel-0 sample, with no peak over its span. Example: length 1000 and
    // 4 points read samples 0, 250, 500 and 750.
    for (size_t i = 0; i < result.size(); ++i)
        result[i] = samples[(int) ((double) i * loop.length / (double) numPoints)];

    return result;
}
