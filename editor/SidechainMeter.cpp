/*
 * Draws the sidechain level as a bar and the SC_THRESH parameter as a line, and lets the mouse set
 * that parameter. A 60 Hz timer drives followLevel, which repaints only when the bar or the line
 * would move. Paint itself advances the held level, so the level moves once per frame either way.
 * The static helpers turn levels and values into pixels and mouse rows back into values.
 */
#include "editor/SidechainMeter.h"

#include "editor/ThemePalette.h"
#include "processor/TovalinderAudioProcessor.h"

#include <cmath>

namespace
{
constexpr float kCorner = 4.0f;
constexpr float kBackgroundAlpha = 0.6f;
constexpr float kLowestDb = -100.0f;
} // namespace

SidechainMeter::SidechainMeter (TovalinderAudioProcessor& processor)
    : audioProcessor (processor), threshold (processor.apvts.getParameter ("SC_THRESH"))
{
    startTimerHz (kTimerHz);
}

SidechainMeter::~SidechainMeter()
{
    stopTimer();
}

void SidechainMeter::timerCallback()
{
    followLevel();
}

void SidechainMeter::followLevel()
{
    const auto height = getHeight();
    const auto next = nextDisplayLevel (displayLevel, audioProcessor.sidechainLevel.load (std::memory_order_relaxed));
    const auto row = threshold != nullptr ? thresholdRow (threshold->getValue(), height) : -1;

    // When a repaint is due, displayLevel is left alone because the coming paint advances it;
    // advancing it here as well would decay it twice in one frame.
    if (barHeight (next, height) != barHeight (displayLevel, height) || row != shownThresholdRow)
    {
        shownThresholdRow = row;
        repaint();
    }
    else
    {
        displayLevel = next;
    }
}

float SidechainMeter::nextDisplayLevel (float held, float level)
{
    // A rise is taken at once and a fall decays by 0.85 a frame: a held 0.8 with a level of 0.5
    // gives 0.68.
    return level > held ? level : held * kDecay;
}

int SidechainMeter::barHeight (float held, int height)
{
    // Written as a negation so that a NaN level also gives an empty bar.
    if (! (held > kSilentLevel))
        return 0;

    const auto db = juce::jmax (kLowestDb, 20.0f * std::log10 (held));
    // A held level of 0.1 is −20 dB, so the extent is (−20 + 60) / 60 ≈ 0.67. In a 100-pixel meter
    // the bar is (100 − 8) × 0.67 = 61 pixels.
    const auto extent = juce::jlimit (0.0f, 1.0f, (db - kFloorDb) / -kFloorDb);
    return juce::jmax (0, (int) ((float) (height - 2 * kBarInset) * extent));
}

int SidechainMeter::thresholdRow (float value, int height)
{
    // A value of 0.25 in a 100-pixel meter gives row 75. A value of 0 would give 100 and is
    // clamped to row 99.
    return juce::jlimit (0, juce::jmax (0, height - 1), (int) ((1.0f - value) * (float) height));
}

float SidechainMeter::thresholdForMouse (int y, int height)
{
    // y 25 of 100 gives 0.75; a drag above or below the meter clamps to 1 or 0.
    return juce::jlimit (0.0f, 1.0f, 1.0f - (float) y / (float) height);
}

void SidechainMeter::mouseDown (const juce::MouseEvent& event)
{
    setThresholdFrom (event);
}

void SidechainMeter::mouseDrag (const juce::MouseEvent& event)
{
    setThresholdFrom (event);
}

void SidechainMeter::setThresholdFrom (const juce::MouseEvent& event)
{
    // A meter with no height has no scale to read a threshold from.
    if (threshold != nullptr && getHeight() > 0)
        threshold->setValueNotifyingHost (thresholdForMouse (event.y, getHeight()));

    repaint();
}

void SidechainMeter::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto height = getHeight();

    g.setColour (juce::Colours::black.withAlpha (kBackgroundAlpha));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), kCorner);

    displayLevel = nextDisplayLevel (displayLevel, audioProcessor.sidechainLevel.load (std::memory_order_relaxed));

    if (const auto bar = barHeight (displayLevel, height); bar > 0)
    {
        g.setColour (Theme::lfo1Colour);
        g.fillRect (kBarInset, height - bar - kBarInset, width - 2 * kBarInset, bar);
    }

    if (threshold != nullptr)
    {
        g.setColour (Theme::lfo5Colour);
        g.drawHorizontalLine (thresholdRow (threshold->getValue(), height), 0.0f, (float) width);
    }
}
