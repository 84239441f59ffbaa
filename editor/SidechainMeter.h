#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class TovalinderAudioProcessor;

// The level meter of the sidechain in the master section, with a peak hold that decays once a
// frame and the SC_THRESH threshold as a line; a click or drag on it sets SC_THRESH from the
// mouse height, the top edge 1 and the bottom edge 0. Message thread only.
class SidechainMeter : public juce::Component,
                       private juce::Timer
{
public:
    static constexpr int kTimerHz = 60;
    static constexpr float kDecay = 0.85f;
    static constexpr float kSilentLevel = 0.001f;
    static constexpr float kFloorDb = -60.0f;
    static constexpr int kBarInset = 4;

    explicit SidechainMeter (TovalinderAudioProcessor& processor);
    ~SidechainMeter() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

    // The held level after one more paint that reads this level.
    static float nextDisplayLevel (float displayLevel, float level);

    // The height of the bar for a held level in a meter this tall; -60 dB to 0 dB fill it.
    static int barHeight (float displayLevel, int height);

    // The row of the threshold line for a normalised SC_THRESH in a meter this tall.
    static int thresholdRow (float threshold, int height);

    // The normalised SC_THRESH a click at this height sets.
    static float thresholdForMouse (int y, int height);

    float getDisplayLevel() const noexcept { return displayLevel; }

    // One frame of the meter (its own timer's tick): a repaint, which holds or decays the level,
    // when the bar or the threshold line would move; otherwise the level is held or decayed here,
    // without drawing the same pixels again.
    void followLevel();

private:
    void timerCallback() override;
    void setThresholdFrom (const juce::MouseEvent& event);

    TovalinderAudioProcessor& audioProcessor;
    float displayLevel = 0.0f;
    int shownThresholdRow = -1; // the threshold line's row it was last asked to draw with

    // SC_THRESH; null when the processor has no such parameter.
    juce::RangedAudioParameter* const threshold;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SidechainMeter)
};
