/*
 * Draws a dark glass tube with a filament and a radial glow that follow the processor's master
 * output level. glowFor maps a level and width to a colour, radius and alpha. repaintIfLookChanged
 * compares that look with the one it last saw and repaints only when it differs. paint works out
 * the same look again to draw it.
 */
#include "editor/TubeVisualizer.h"

#include "processor/TovalinderAudioProcessor.h"

#include <utility>

namespace
{
constexpr float kCorner = 6.0f;
constexpr float kLevelGain = 1.5f;
constexpr float kHotGlow = 0.6f;
constexpr float kFilamentAlpha = 0.9f;
constexpr float kFilamentWidth = 3.0f;
const juce::Colour kGlass (15, 15, 18);
const juce::Colour kHotFilament = juce::Colour::fromFloatRGBA (1.0f, 0.4f, 0.2f, 1.0f);
const juce::Colour kOrange (255, 165, 0);
} // namespace

TubeVisualizer::Glow TubeVisualizer::glowFor (float outputLevel, float width)
{
    // The level is scaled by 1.5 and clamped: level 0.5 gives glow 0.75, above 0.6, so the hot
    // filament, radius 0.5 x width, alpha 0.825; level 0.2 gives 0.3, orange, radius 0.32 x width,
    // alpha 0.51.
    const auto glow = juce::jlimit (0.0f, 1.0f, outputLevel * kLevelGain);
    return { glow > kHotGlow ? kHotFilament : kOrange, width * (0.2f + 0.4f * glow), 0.3f + 0.7f * glow };
}

void TubeVisualizer::repaintIfLookChanged()
{
    const auto glow = glowFor (audioProcessor.masterOutputLevel.load (std::memory_order_relaxed), (float) getWidth());
    // The colour is stored as its ARGB integer so that the tuple can be compared; the floats are
    // compared exactly.
    const auto look = std::make_tuple (glow.filament.getARGB(), glow.radius, glow.centreAlpha);

    // std::exchange stores the new look whether or not it differed, so each change triggers
    // exactly one repaint.
    if (look != std::exchange (shownLook, look))
        repaint();
}

void TubeVisualizer::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto cx = bounds.getX() + bounds.getWidth() * 0.5f;
    const auto cy = bounds.getY() + bounds.getHeight() * 0.5f;

    const auto glass = bounds.reduced (2.0f);
    g.setColour (kGlass);
    g.fillRoundedRectangle (glass, kCorner);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.drawRoundedRectangle (glass, kCorner, 1.0f);

    const auto glow = glowFor (audioProcessor.masterOutputLevel.load (std::memory_order_relaxed), bounds.getWidth());

    g.setColour (glow.filament.withAlpha (kFilamentAlpha));
    // The filament is centred and 2 shorter at each end: 26 high for the length of 30.
    g.fillRect (juce::Rectangle<float> (cx - kFilamentWidth * 0.5f, cy - filamentLength * 0.5f + 2.0f, kFilamentWidth,
                                        filamentLength - 4.0f));

    // The radius is at least 0.2 x width, so the glow is skipped only when the component has no
    // width.
    if (glow.radius > 0.0f)
    {
        g.setGradientFill (juce::ColourGradient (kOrange.withAlpha (glow.centreAlpha), cx, cy,
                                                 juce::Colours::transparentBlack, cx + glow.radius, cy, true));
        g.fillEllipse (cx - glow.radius, cy - glow.radius, 2.0f * glow.radius, 2.0f * glow.radius);
    }
}
