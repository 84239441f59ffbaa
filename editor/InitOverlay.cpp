/*
 * Shows a confirmation box centred over the whole window, asking whether to initialise. paint and
 * resized both place the box with boxWithin, so the drawn title and message and the two buttons
 * always line up. INITIALIZE runs the confirm callback, if one was given, then hides the overlay;
 * CANCEL just hides it.
 */
#include "editor/InitOverlay.h"

#include "editor/EditorFonts.h"
#include "editor/OverlayBox.h"
#include "editor/ThemePalette.h"

#include <utility>

namespace
{
constexpr int kTitleHeight = 50;
constexpr int kMessageHeight = 60;
// Offsets inside the 320 by 180 box: buttons run from y 110 to 150, CANCEL from x 20 to 120 and
// INITIALIZE from x 200 to 300, leaving 20 px at the right edge.
constexpr int kButtonTop = 110;
constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 40;
constexpr int kCancelLeft = 20;
constexpr int kInitLeft = 200;
} // namespace

InitOverlay::InitOverlay (TovalinderAudioProcessor& processor, std::function<void()> confirmed)
    : audioProcessor (processor), onConfirm (std::move (confirmed))
{
    // Stays above the editor's other children while it is visible.
    setAlwaysOnTop (true);

    addAndMakeVisible (initButton);
    initButton.setButtonText ("INITIALIZE");
    initButton.setColour (juce::TextButton::buttonColourId, Theme::recordColour.darker (0.2f));
    initButton.onClick = [this]
    {
        // An empty callback is skipped, and the box still hides.
        if (onConfirm)
            onConfirm();

        setVisible (false);
    };

    addAndMakeVisible (cancelButton);
    cancelButton.setButtonText ("CANCEL");
    cancelButton.setColour (juce::TextButton::buttonColourId, Theme::buttonColour);
    cancelButton.onClick = [this] { setVisible (false); };
}

juce::Rectangle<int> InitOverlay::boxWithin (juce::Rectangle<int> bounds)
{
    // For bounds of 800 by 600 at the origin the box lands at x (800 - 320) / 2 = 240, y (600 -
    // 180) / 2 = 210.
    return { bounds.getX() + (bounds.getWidth() - kBoxWidth) / 2, bounds.getY() + (bounds.getHeight() - kBoxHeight) / 2,
             kBoxWidth, kBoxHeight };
}

void InitOverlay::paint (juce::Graphics& g)
{
    const auto box = boxWithin (getLocalBounds());
    OverlayBox::paint (g, box, Theme::recordColour);

    g.setColour (juce::Colours::white);
    g.setFont (EditorFonts::roboto (20.0f, juce::Font::bold));
    g.drawText ("INITIALIZE?", box.withHeight (kTitleHeight), juce::Justification::centred);

    g.setColour (Theme::dimTextColour);
    g.setFont (EditorFonts::roboto (15.0f));
    // The message fills the 60 px band directly below the 50 px title.
    g.drawText ("Clear all tracks and reset settings?", box.withTrimmedTop (kTitleHeight).withHeight (kMessageHeight),
                juce::Justification::centred);
}

void InitOverlay::resized()
{
    const auto box = boxWithin (getLocalBounds());
    cancelButton.setBounds (box.getX() + kCancelLeft, box.getY() + kButtonTop, kButtonWidth, kButtonHeight);
    initButton.setBounds (box.getX() + kInitLeft, box.getY() + kButtonTop, kButtonWidth, kButtonHeight);
}
