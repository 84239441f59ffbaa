#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

// One continuous parameter on its way to a recalled slot's value, in normalised units.
struct GlideTarget
{
    juce::RangedAudioParameter* parameter = nullptr;
    float start = 0.0f;
    float target = 0.0f;
};

// A running snapshot glide and the XY morph's memory of its last slice data. Message thread,
// except glideActive, which processBlock reads to snap its smoothers while a glide runs, and
// lastXYSlot, which a state restored on the host's own thread forgets.
struct SnapshotGlide
{
    double glideProgress = 0.0; // 0..1
    double glideStep = 0.0;     // added on each 30 Hz tick
    std::atomic<int> lastXYSlot { -1 }; // the slot whose slice data the XY morph applied last
    std::atomic<bool> glideActive { false };
    std::vector<GlideTarget> glideTargets;

    // Called wherever the tracks' slice data or the slots change other than through the pad: the
    // pad's next position then sends its slot's slice data, even when it lands on the slot it
    // sent last.
    void forgetPadSlot() noexcept { lastXYSlot = -1; }
};
