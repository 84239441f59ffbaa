/*
 * Turns mouse positions on the pad into MORPH_X and MORPH_Y values and draws the slot dots and the
 * morph point. A press opens a gesture on both parameters, a drag sets them, and the release
 * closes both gestures. Painting reads the values back through rawValueOr, which uses the centre
 * 0.5 for a parameter that is missing. The slot dots sit at the 0..1 snapshotPadPositions inside
 * the same inset area that the mouse mapping uses.
 */
#include "editor/SnapshotXYPad.h"

#include "editor/ThemePalette.h"
#include "processor/Snapshot.h"
#include "processor/TovalinderAudioProcessor.h"

#include <utility>

namespace
{
constexpr float kCorner = 4.0f;
constexpr float kSlotDot = 4.0f;
constexpr float kPointRing = 10.0f;
constexpr float kPointRingThickness = 2.0f;
constexpr float kPointDot = 4.0f;

// For a pad 200 wide: span = 184, so position 100 gives 92 / 184 = 0.5, position 0 is clamped to
// 0, and position 250 is clamped to 1.
float axisValue (int position, int size)
{
    // A pad no bigger than its two insets still maps to 0 or 1, never to a division by zero.
    const auto span = juce::jmax (1, size - 2 * SnapshotXYPad::kInset);
    return juce::jlimit (0.0f, 1.0f, (float) (position - SnapshotXYPad::kInset) / (float) span);
}

void beginGesture (juce::RangedAudioParameter* parameter)
{
    if (parameter != nullptr)
        parameter->beginChangeGesture();
}

void endGesture (juce::RangedAudioParameter* parameter)
{
    if (parameter != nullptr)
        parameter->endChangeGesture();
}

float rawValueOr (juce::RangedAudioParameter* parameter, float fallback)
{
    // Gives the parameter's value in its own range; paint uses it directly as a fraction of the
    // inner area.
    return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getValue()) : fallback;
}
} // namespace

SnapshotXYPad::SnapshotXYPad (TovalinderAudioProcessor& processor)
    : audioProcessor (processor),
      morphX (processor.apvts.getParameter ("MORPH_X")),
      morphY (processor.apvts.getParameter ("MORPH_Y"))
{
}

juce::Point<float> SnapshotXYPad::morphPointFor (juce::Point<int> position, int width, int height)
{
    return { axisValue (position.x, width), axisValue (position.y, height) };
}

void SnapshotXYPad::mouseDown (const juce::MouseEvent& event)
{
    // The gestures open before the first value is set, so the host groups that value with the drag
    // that follows.
    beginGesture (morphX);
    beginGesture (morphY);
    setPointFrom (event);
}

void SnapshotXYPad::mouseDrag (const juce::MouseEvent& event)
{
    setPointFrom (event);
}

void SnapshotXYPad::mouseUp (const juce::MouseEvent&)
{
    endGesture (morphX);
    endGesture (morphY);
}

void SnapshotXYPad::setPointFrom (const juce::MouseEvent& event)
{
    // The point is already normalised to 0..1, which is what setValueNotifyingHost takes.
    const auto point = morphPointFor (event.getPosition(), getWidth(), getHeight());

    if (morphX != nullptr)
        morphX->setValueNotifyingHost (point.x);

    if (morphY != nullptr)
        morphY->setValueNotifyingHost (point.y);
}

juce::Rectangle<float> SnapshotXYPad::innerArea() const
{
    const auto bounds = getLocalBounds().toFloat();
    const auto inset = (float) kInset;
    // This uses the same kInset as axisValue, so a dot drawn at fraction f sits where a click that
    // maps to f lands.
    return { bounds.getX() + inset, bounds.getY() + inset, juce::jmax (0.0f, bounds.getWidth() - 2.0f * inset),
             juce::jmax (0.0f, bounds.getHeight() - 2.0f * inset) };
}

void SnapshotXYPad::repaintIfLookChanged()
{
    // One bit per slot: if slots 0 and 2 are in use, used is 5.
    int used = 0;

    for (size_t slot = 0; slot < snapshotPadPositions.size(); ++slot)
        used |= audioProcessor.snapshots[slot].used ? 1 << slot : 0;

    // Compared against the look last drawn; on a change the stored look is replaced and the pad
    // repaints.
    const auto look = std::make_tuple (rawValueOr (morphX, 0.5f), rawValueOr (morphY, 0.5f), used);

    if (look != std::exchange (shownLook, look))
        repaint();
}

void SnapshotXYPad::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (Theme::windowColour.brighter (0.05f));
    g.fillRoundedRectangle (bounds, kCorner);
    g.setColour (juce::Colours::white.withAlpha (0.1f));
    g.drawRoundedRectangle (bounds, kCorner, 1.0f);

    const auto inner = innerArea();
    // Maps 0..1 fractions to pixels of the inner area, with y = 0 at its top edge.
    const auto at = [&inner] (float x, float y)
    { return juce::Point<float> (inner.getX() + x * inner.getWidth(), inner.getY() + y * inner.getHeight()); };

    for (size_t slot = 0; slot < snapshotPadPositions.size(); ++slot)
    {
        const auto position = snapshotPadPositions[slot];
        g.setColour (audioProcessor.snapshots[slot].used ? Theme::highlightColour.withAlpha (0.6f)
                                                         : juce::Colours::grey.withAlpha (0.3f));
        g.fillEllipse (juce::Rectangle<float> (kSlotDot, kSlotDot).withCentre (at (position.x, position.y)));
    }

    // The point is drawn after the slot dots, so it stays on top when it lands on one.
    const auto point = at (rawValueOr (morphX, 0.5f), rawValueOr (morphY, 0.5f));
    g.setColour (Theme::highlightColour);
    g.drawEllipse (juce::Rectangle<float> (kPointRing, kPointRing).withCentre (point), kPointRingThickness);
    g.setColour (juce::Colours::white);
    g.fillEllipse (juce::Rectangle<float> (kPointDot, kPointDot).withCentre (point));
}
