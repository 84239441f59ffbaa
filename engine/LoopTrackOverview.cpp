// The overview and waveform points the editor draws.

#include "engine/LoopTrackBlock.h"

void LoopTrack::rebuildOverview()
{
    fillOverview ([this] (int index) { return activeBuffer->buffer.getSample (0, index); });
}

void LoopTrack::refreshWaveform()
{
    if (! waveformRequested.load() || closing.isPending() || ! waveformLock.tryEnter())
        return;

    const auto length = std::min (loopLength.load(), bufferSamples());
    const auto points = waveformPoints.size();

    for (size_t i = 0; i < points; ++i)
    {
        const auto index = length < 1 ? length : (int) ((double) i * length / (double) points);
        waveformPoints[i] = index < length ? activeBuffer->buffer.getSample (0, index) : 0.0f;
    }

    waveformRequested = false;
    waveformLock.exit();
}

void LoopTrack::getOverview (std::vector<float>& out) const
{
    out.resize ((size_t) kOverviewPoints);

    if (loopLength.load() > 0)
        std::copy (overview.begin(), overview.end(), out.begin());
    else
        std::fill (out.begin(), out.end(), 0.0f);
}

std::vector<float> LoopTrack::getWaveformPoints (int numPoints)
{
    waveformRequested = true;

    if (numPoints <= 0)
        return {};

    std::vector<float> result ((size_t) numPoints, 0.0f);
    const juce::SpinLock::ScopedLockType lock (waveformLock);
    const auto size = waveformPoints.size();
    const auto step = (float) size / (float) numPoints;

    for (size_t j = 0; j < result.size(); ++j)
    {
        const auto index = (size_t) ((float) j * step);

        if (index < size)
            result[j] = waveformPoints[index];
    }

    return result;
}
