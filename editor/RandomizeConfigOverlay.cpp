/*
 * Shows the randomiser's nine on/off switches as toggle buttons in a centred box over the window,
 * with a button that hides the box. Each toggle is bound to one bool in the processor's
 * randomizeConfig. A click writes the toggle's state straight into that bool, and showing the box
 * reads every bool back into its toggle. The toggles and the pointers to their bools sit in two
 * arrays filled in step, so index i of one belongs to index i of the other.
 */
#include "editor/RandomizeConfigOverlay.h"

#include "editor/EditorFonts.h"
#include "editor/OverlayBox.h"
#include "editor/ThemePalette.h"
#include "processor/TovalinderAudioProcessor.h"

#include <algorithm>

namespace
{
constexpr int kTitleHeight = 40;
constexpr int kBottomMargin = 10;
constexpr int kCloseHeight = 30;
constexpr int kCloseInset = 40;
constexpr int kToggleInset = 20;
constexpr int kToggleHeight = 25;
constexpr int kToggleGap = 5;
constexpr int kGapAboveClose = 10;
} // namespace

RandomizeConfigOverlay::RandomizeConfigOverlay (TovalinderAudioProcessor& processor) : audioProcessor (processor)
{
    setAlwaysOnTop (true);

    // The switches are held by reference and pointer, so the processor must outlive this overlay.
    auto& config = audioProcessor.randomizeConfig;
    addToggle ("Loop Settings", config.rndLoopWindow);
    addToggle ("Pitch", config.rndPitch);
    addToggle ("Filter", config.rndFilter);
    addToggle ("Pan", config.rndPan);
    addToggle ("Reverse", config.rndReverse);
    addToggle ("Stutter / Granular", config.rndStutter);
    addToggle ("Slice Pattern", config.rndSlice);
    addToggle ("Ambient (Flux/Aura)", config.rndAmbient);
    addToggle ("Distortion", config.rndDistortion);

    addAndMakeVisible (closeButton);
    closeButton.setButtonText ("CLOSE");
    closeButton.setColour (juce::TextButton::buttonColourId, Theme::buttonColour);
    // Closing only hides the box; each click has already written its switch.
    closeButton.onClick = [this] { setVisible (false); };
}

void RandomizeConfigOverlay::addToggle (const juce::String& label, bool& randomiserSwitch)
{
    auto* toggle = toggles.add (std::make_unique<juce::ToggleButton> (label));
    // Appended in the same order as the toggle, which setVisible relies on to pair them by index.
    switches.add (&randomiserSwitch);
    addAndMakeVisible (toggle);
    toggle->setColour (juce::ToggleButton::textColourId, juce::Colours::white);
    toggle->setColour (juce::ToggleButton::tickColourId, Theme::accentColour);
    toggle->onClick = [toggle, &randomiserSwitch] { randomiserSwitch = toggle->getToggleState(); };
}

void RandomizeConfigOverlay::setVisible (bool shouldBeVisible)
{
    if (shouldBeVisible)
        for (int i = 0; i < toggles.size(); ++i)
            toggles[i]->setToggleState (*switches[i], juce::dontSendNotification);

    juce::Component::setVisible (shouldBeVisible);
}

juce::Rectangle<int> RandomizeConfigOverlay::boxWithin (juce::Rectangle<int> bounds)
{
    // For a 900 by 600 window the margins are 300 and 150, giving a box at (300, 150) that is 300
    // wide and 300 tall.
    const auto marginX = bounds.getWidth() / 3;
    const auto marginY = bounds.getHeight() / 4;
    return { bounds.getX() + marginX, bounds.getY() + marginY,
             std::max (bounds.getWidth() - 2 * marginX, 0), std::max (bounds.getHeight() - 2 * marginY, 0) };
}

void RandomizeConfigOverlay::paint (juce::Graphics& g)
{
    const auto box = boxWithin (getLocalBounds());
    OverlayBox::paint (g, box, Theme::accentColour);

    g.setColour (juce::Colours::white);
    g.setFont (EditorFonts::roboto (16.0f, juce::Font::bold));
    g.drawText ("RANDOMIZE SETTINGS", box.withHeight (std::min (box.getHeight(), kTitleHeight)), juce::Justification::centred);
}

void RandomizeConfigOverlay::resized()
{
    // Each cut takes what it can, so a box too small for its contents collapses to zero sizes
    // instead of going negative.
    auto area = boxWithin (getLocalBounds());
    // For that 300-tall box, 210 pixels remain for the toggles after the title, margin, close
    // button and gap. At 30 pixels a toggle, the first seven fill the space and the last two get
    // zero height.
    area.removeFromTop (kTitleHeight);
    area.removeFromBottom (kBottomMargin);
    closeButton.setBounds (area.removeFromBottom (kCloseHeight).reduced (kCloseInset, 0));
    area.removeFromBottom (kGapAboveClose);

    for (auto* toggle : toggles)
    {
        toggle->setBounds (area.removeFromTop (kToggleHeight).reduced (kToggleInset, 0));
        area.removeFromTop (kToggleGap);
    }
}
