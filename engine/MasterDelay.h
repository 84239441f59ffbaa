#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/StereoFilter.h"
#include "engine/TailGate.h"

// The stereo delay of the master section. Its four types differ only in what happens to the
// signal that is fed back; what is heard is always the plain tap of each line.
//
// Audio thread only (the mix-down runs its own instance on the message thread). The lines hold
// finite values only: non-finite input is taken as silence and a write that saturates to a
// non-finite value is written as 0, so the taps and the feedback filters fed by them stay finite.
//
// While its input is silent and its taps have been below -140 dB for a whole line, the delay
// rests: it would only give out silence. Its time glide goes on meanwhile.
class MasterDelay
{
public:
    enum Type
    {
        digital = 1,
        tape = 2,
        pingPong = 3,
        ghost = 4
    };

    // Allocates and clears both lines; lineLength is in samples. The processor passes
    // 100 + (int) (2 x sampleRate), enough for the longest delay of 1.5 s + 100 samples.
    void prepare (double newSampleRate, int newLineLength);

    // Clears the lines and the filters and restarts the delay time glide, without allocating.
    void reset() noexcept;

    // Processes channels 0 and 1 of bus in place; a bus with fewer than two channels, or a delay
    // that has not been prepared, is left as it is. time, feedback and mix are the raw values of
    // DELAY_TIME, DELAY_FDBK and DELAY_MIX (0..1); type is DELAY_TYPE truncated, and any value
    // that names no type acts as digital. False when the delay rested: the bus, silent, was left
    // as it is, and adding it anywhere would add nothing.
    bool process (juce::AudioBuffer<float>& bus, float time, float feedback, float mix, int type) noexcept;

    // As process, for a bus the caller knows to be silent (every sample of channels 0 and 1 is 0)
    // or not, which spares the delay a look at it.
    bool process (juce::AudioBuffer<float>& bus, float time, float feedback, float mix, int type, bool inputSilent) noexcept;

private:
    float readLine (const float* line, double readPosition) const noexcept;
    void glide (double targetDelay, int numSamples) noexcept;

    bool prepared = false;
    juce::AudioBuffer<float> lineLeft, lineRight;
    int writeIndex = 0;
    int lineLength = 0;
    double sampleRate = 44100.0;
    StereoFilter tapeFilter, ghostFilter;
    TailGate tailGate;

    // In samples. Kept in double: in float the glide's last steps round away once the delay is
    // tens of thousands of samples long, and the delay would stop short of its target.
    double currentDelay = 0.0;
    double smoothing = 0.0005; // per-sample coefficient of the delay time glide
};
