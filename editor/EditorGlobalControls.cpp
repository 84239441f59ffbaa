/*
 * Creates and wires the window's global controls. Master knobs, toggles and combo boxes are bound
 * to processor parameters through attachments the editor keeps. Header buttons fire trigger
 * parameters or step processor state, and the LFO row's panels and radio buttons choose which LFO
 * the modulation overlay edits. Most controls carry their parameter ID as their name, and
 * clickModulatedSlider turns a slider's name into a modulation link.
 */
#include "editor/TovalinderAudioProcessorEditor.h"

#include "editor/ThemePalette.h"
#include "processor/TovalinderAudioProcessor.h"

#include <cmath>

// The window's header, monitor-row and master-section controls, in the order the window creates
// them.

namespace
{
// The LFO select buttons share this radio group ID, so turning one on turns the others off.
constexpr int kLfoRadioGroup = 999;
// stepReverbType wraps modulo this count, so type 3 steps on to 0. reverbTypeName names 0 to 2 and
// shows SHIM for any other value.
constexpr int kNumReverbTypes = 4;

juce::String reverbTypeName (int type)
{
    switch (type)
    {
        case 0: return "ROOM";
        case 1: return "HALL";
        case 2: return "CATH";
        default: return "SHIM";
    }
}
} // namespace

void TovalinderAudioProcessorEditor::addListened (juce::Component& control, bool nested)
{
    // With nested true, the editor also hears mouse events on the control's child components, not
    // just on the control itself.
    control.addMouseListener (this, nested);
}

// The text is set apart from the name: a button's constructor would take its text as its name.
void TovalinderAudioProcessorEditor::addTextButton (juce::Button& button, const juce::String& text)
{
    button.setButtonText (text);
    addAndMakeVisible (button);
}

// The text, name and parameter ID are passed separately because a button's name can differ from
// its parameter, as RESAMPLE bound to MASTER_RESAMPLE shows.
void TovalinderAudioProcessorEditor::addBoundButton (juce::Button& button, const juce::String& text, const juce::String& name,
                                                     const juce::String& parameterID, bool listened)
{
    button.setButtonText (text);
    button.setName (name);
    // Clicking toggles the button's state, so it can hold a boolean parameter; the attachment
    // keeps the button and the parameter in step in both directions.
    button.setClickingTogglesState (true);
    addAndMakeVisible (button);

    if (listened)
        addListened (button);

    // The attachment lives in buttonAttachments as long as the editor does; destroying it would
    // detach the button from its parameter.
    buttonAttachments.push_back (std::make_unique<Attachments::ButtonAttachment> (audioProcessor.apvts, parameterID, button));
}

// Combo boxes are listened with their children, so that a click on the box's label counts too.
void TovalinderAudioProcessorEditor::addBoundComboBox (juce::ComboBox& box, const juce::String& parameterID,
                                                       const juce::StringArray& items)
{
    box.setName (parameterID);
    // Item IDs start at 1, so item i of the list gets ID i + 1. The combo box attachment maps the
    // parameter's choice index onto these IDs, so the list must follow the parameter's choice
    // order.
    box.addItemList (items, 1);
    addAndMakeVisible (box);
    addListened (box, true);
    comboBoxAttachments.push_back (std::make_unique<Attachments::ComboBoxAttachment> (audioProcessor.apvts, parameterID, box));
}

// A knob set up as setupSlider does, but neither listened nor in the rotary attachments' list.
void TovalinderAudioProcessorEditor::setupPlainRotary (juce::Slider& slider, const juce::String& name,
                                                       const juce::String& parameterID)
{
    slider.setName (name);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    addAndMakeVisible (slider);
    attachments.push_back (std::make_unique<Attachments::SliderAttachment> (audioProcessor.apvts, parameterID, slider));
}

void TovalinderAudioProcessorEditor::createGlobalControls()
{
    createMasterControls();
    createHeaderControls();
}

void TovalinderAudioProcessorEditor::createMasterControls()
{
    // Each pair is a knob and the ID handed to setupSlider; the tube drive and morph knobs are set
    // up apart, through setupPlainRotary.
    const std::pair<juce::Slider*, const char*> masterRotaries[] = {
        { &reverbSlider, "REVERB" },
        { &masterFilterSlider, "MASTER_FILT" },
        { &masterResonanceSlider, "MASTER_RES" },
        { &masterPitchSlider, "MASTER_PITCH" },
        { &masterStopTimeSlider, "MASTER_STOP_TIME" },
        { &flutterSlider, "MASTER_FLUTTER" },
        { &flutterRateSlider, "MASTER_FLUTTER_RATE" },
        { &sidechainDepthSlider, "SC_DEPTH" },
        { &sidechainReleaseSlider, "SC_RELEASE" },
        { &recordThresholdSlider, "REC_THRESH" },
        { &recordFadeSlider, "REC_FADE" },
        { &playFadeSlider, "PLAY_FADE" },
        { &dryVolumeSlider, "DRY_VOL" },
    };

    for (const auto& [slider, id] : masterRotaries)
        setupSlider (*slider, id);

    // This is the only bound toggle in the master section that is not listened.
    addBoundButton (resampleButton, "RESAMPLE", "RESAMPLE", "MASTER_RESAMPLE", false);

    setupPlainRotary (tubeDriveSlider, "TUBE_DRIVE", "MASTER_TUBE");
    // setupPlainRotary does not add the editor as a mouse listener, so the tube knob is added here
    // by hand.
    addListened (tubeDriveSlider);
    addAndMakeVisible (tubeVisualizer);

    setupSlider (delayTimeSlider, "DELAY_TIME");
    setupSlider (delayFeedbackSlider, "DELAY_FDBK");
    setupSlider (delayMixSlider, "DELAY_MIX");
    addBoundComboBox (delayTypeBox, "DELAY_TYPE", { "Digital", "Tape", "PingPong", "Ghost" });
    addBoundComboBox (syncModeBox, "SYNC_MODE", { "Free", "1/4 Bar", "1/2 Bar", "1 Bar", "2 Bars", "4 Bars", "Auto (Quant End)" });

    addAndMakeVisible (sidechainMeter);
    addAndMakeVisible (dragExportButton);

    addBoundComboBox (textureTypeBox, "TEXTURE_TYPE",
                      { "OFF", "VINYL DUST", "TAPE HISS", "BROKEN MOTOR", "ABYSS (DRONE)", "8-BIT", "RAIN", "RADIO", "MECHANICAL" });
    setupSlider (textureAmountSlider, "TEXTURE_AMOUNT");
    setupSlider (texturePitchSlider, "TEXTURE_PITCH");

    addBoundButton (masterSemitoneToggle, "Semi", "MASTER_PITCH_QUANT", "MASTER_PITCH_QUANT", true);
    masterSemitoneToggle.onClick = [this] { repaint(); };

    setupPlainRotary (morphBalanceSlider, "MORPH_BALANCE", "MORPH_BALANCE");
    setupPlainRotary (morphBlurSlider, "MORPH_BLUR", "MORPH_BLUR");
    setupPlainRotary (morphContrastSlider, "MORPH_CONTRAST", "MORPH_CONTRAST");
    addAndMakeVisible (xyPad);
    addBoundButton (morphOnToggle, "ON", "MORPH_ENABLE", "MORPH_ENABLE", true);
    addBoundButton (masterStopToggle, "STOP", "MASTER_STOP", "MASTER_STOP", true);
    addBoundButton (syncButton, "SYNC", "SYNC", "SYNC", true);
}

void TovalinderAudioProcessorEditor::createHeaderControls()
{
    addTextButton (harmoniseButton, "HARM");
    // Trigger buttons do not toggle: each click hands its trigger ID to setTrigger and the button
    // keeps no state.
    harmoniseButton.onClick = [this] { setTrigger ("MASTER_HARM_TRIG"); };

    randomizeAllButton.setName ("RND_ALL");
    addTextButton (randomizeAllButton, "RND ALL");
    randomizeAllButton.onClick = [this] { setTrigger ("RND_ALL"); };

    randomizeLfosButton.setName ("RND_LFO");
    addTextButton (randomizeLfosButton, "RND LFO");
    randomizeLfosButton.onClick = [this] { setTrigger ("RND_LFO"); };

    // This button toggles but has no attachment, so its on state lives only in the button.
    ctrlAllButton.setClickingTogglesState (true);
    addTextButton (ctrlAllButton, "CTRL ALL");

    // The processor's current type is shown at creation; after that, stepReverbType rewrites the
    // text on each click.
    reverbTypeButton.setButtonText (reverbTypeName (audioProcessor.getReverbType()));
    addAndMakeVisible (reverbTypeButton);
    reverbTypeButton.onClick = [this] { stepReverbType(); };

    undoButton.setName ("MASTER_UNDO");
    addTextButton (undoButton, "UNDO / REDO");
    // Unlike the other trigger buttons, undo is listened as well as clicked.
    addListened (undoButton);
    undoButton.onClick = [this] { setTrigger ("MASTER_UNDO"); };

    for (auto& button : snapshotButtons)
        addAndMakeVisible (button);

    glideSlider.setName ("SNAPSHOT_GLIDE");
    glideSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    glideSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    addAndMakeVisible (glideSlider);
    // The glide slider is bound directly rather than through setupSlider: it is a linear strip
    // with no text box, and it is not listened.
    attachments.push_back (std::make_unique<Attachments::SliderAttachment> (audioProcessor.apvts, "SNAPSHOT_GLIDE", glideSlider));

    createLfoRow();

    monModButton.setName ("MON_MOD");
    monModButton.setClickingTogglesState (true);
    addTextButton (monModButton, "MON / MOD");
    monModButton.onClick = [this]
    {
        // resized runs layOutMonitorRow again, which shows or hides the LFO panels and select
        // buttons according to modView.
        modView = monModButton.getToggleState();
        resized();
        repaint();
    };

    presetBox.setJustificationType (juce::Justification::centred);
    presetBox.setTextWhenNothingSelected ("Select Preset Folder...");
    addAndMakeVisible (presetBox);
    presetBox.onChange = [this]
    {
        // A preset that cannot be loaded leaves the box on the one that plays.
        if (const auto id = presetBox.getSelectedId(); id > 0 && audioProcessor.loadPresetByIndex (id - 1).failed())
            presetBox.setSelectedId (audioProcessor.currentPresetIndex + 1, juce::dontSendNotification);
    };

    addTextButton (presetBackButton, "<");
    presetBackButton.onClick = [this]
    {
        audioProcessor.loadPreviousPreset();
        refreshPresetList();
    };

    addTextButton (presetForwardButton, ">");
    presetForwardButton.onClick = [this]
    {
        audioProcessor.loadNextPreset();
        refreshPresetList();
    };

    followNavButton (trackBackButton, "<", "NAV_PREV");
    followNavButton (trackForwardButton, ">", "NAV_NEXT");

    refreshPresetList();

    addTextButton (fileButton, "FILE");
    fileButton.onClick = [this] { showSettingsMenu(); };

    addTextButton (addTrackButton, "+ TRACK");
    addTrackButton.onClick = [this] { addTrack(); };
}

// The parameter is 1 exactly while the button is held down; hovering changes nothing.
void TovalinderAudioProcessorEditor::followNavButton (juce::Button& button, const juce::String& text, const juce::String& parameterID)
{
    button.setName (parameterID);
    addTextButton (button, text);
    // The button is captured by reference, which is valid because it is a member of the editor
    // that owns this handler.
    button.onStateChange = [this, &button, parameterID]
    {
        // State changes arrive on hover, press and release alike, but the target is 1 only while
        // the button is down. The host is told only when the parameter differs from the target by
        // more than 0.1, so a press sends 1 once and its release sends 0 once.
        const auto target = button.isDown() ? 1.0f : 0.0f;

        if (auto* parameter = audioProcessor.apvts.getParameter (parameterID))
            if (std::abs (parameter->getValue() - target) > 0.1f)
                parameter->setValueNotifyingHost (target);
    };
}

void TovalinderAudioProcessorEditor::stepReverbType()
{
    // The type wraps modulo kNumReverbTypes, so 3 steps on to 0. The button text is set from the
    // computed value before the processor changes.
    const auto next = (audioProcessor.getReverbType() + 1) % kNumReverbTypes;
    reverbTypeButton.setButtonText (reverbTypeName (next));
    audioProcessor.setReverbType (next);
}

void TovalinderAudioProcessorEditor::createLfoRow()
{
    for (int k = 0; k < kNumLfos; ++k)
    {
        auto& panel = lfoPanels[(size_t) k];
        // The prefix is 1-based: LFO index 0 gives the names LFO1_SYNC, LFO1_DIV and so on.
        const auto prefix = "LFO" + juce::String (k + 1);

        panel.setup();
        // The panel is added hidden; layOutMonitorRow shows only the selected panel, and only in
        // MOD view.
        addChildComponent (panel);

        panel.syncToggle.setName (prefix + "_SYNC");
        addListened (panel.syncToggle);
        panel.divCombo.setName (prefix + "_DIV");
        // Like the bound combo boxes, the LFO combos are listened with their children.
        addListened (panel.divCombo, true);
        panel.shapeCombo.setName (prefix + "_SHAPE");
        addListened (panel.shapeCombo, true);
        panel.rateSlider.setName (prefix + "_RATE");
        addListened (panel.rateSlider);

        // The index is captured by value, so each panel's map button acts for its own LFO.
        panel.mapButton.onClick = [this, k] { clickMapButton (k); };

        auto& button = lfoSelectButtons[(size_t) k];
        addChildComponent (button);
        button.setButtonText (juce::String (k + 1));
        button.setClickingTogglesState (true);
        button.setRadioGroupId (kLfoRadioGroup);
        button.setColour (juce::TextButton::buttonColourId, Theme::buttonColour);
        // The on colour is the LFO's own colour, so the lit button shows which LFO the panel and
        // overlay use.
        button.setColour (juce::TextButton::buttonOnColourId, Theme::lfoColour (k));
        button.onClick = [this, k]
        {
            selectLfo (k);
            resized();
            repaint();
        };
    }

    // LFO 1 starts selected without running its onClick, so no layout or repaint happens during
    // creation.
    lfoSelectButtons[0].setToggleState (true, juce::dontSendNotification);
}

void TovalinderAudioProcessorEditor::selectLfo (int lfoIndex)
{
    selectedLfo = lfoIndex;
    // The overlay keeps its own copy of the index; setting both here keeps the overlay on the LFO
    // the panel shows.
    modulationOverlay.lfoIndex = lfoIndex;
}

void TovalinderAudioProcessorEditor::clickMapButton (int lfoIndex)
{
    // The map button's state is read as it stands when its click handler runs. When it is off, the
    // overlay is hidden and nothing else changes.
    if (! lfoPanels[(size_t) lfoIndex].mapButton.getToggleState())
    {
        modulationOverlay.setVisible (false);
        return;
    }

    selectLfo (lfoIndex);
    // The matching radio button is set silently, since its onClick would run selectLfo, resized
    // and repaint again.
    lfoSelectButtons[(size_t) lfoIndex].setToggleState (true, juce::dontSendNotification);
    // The overlay covers the whole window and is brought to the front so it takes the clicks;
    // resized then places the selected LFO's panel.
    modulationOverlay.setBounds (getLocalBounds());
    modulationOverlay.setVisible (true);
    modulationOverlay.toFront (true);
    resized();
}

void TovalinderAudioProcessorEditor::dismissModulationOverlay()
{
    modulationOverlay.setVisible (false);

    // The index is checked before use: with an out-of-range selection, only the overlay is hidden.
    if (juce::isPositiveAndBelow (selectedLfo, kNumLfos))
        lfoPanels[(size_t) selectedLfo].mapButton.setToggleState (false, juce::dontSendNotification);
}

// Repeated clicks cycle the slider's link to the selected LFO through +0.5, -0.5 and off.
void TovalinderAudioProcessorEditor::clickModulatedSlider (juce::Slider* slider)
{
    if (slider == nullptr || ! juce::isPositiveAndBelow (selectedLfo, kNumLfos))
        return;

    const auto id = slider->getName();
    const auto row = audioProcessor.getParameterIndex (id);
    // A parameter without a modulation row counts as unlinked, with depth 0.
    const auto current = juce::isPositiveAndBelow (row, ModulationTable::kNumRows)
                             ? audioProcessor.modulation.getDepth (row, selectedLfo)
                             : 0.0f;
    // A depth set elsewhere follows the same sign rule: 0.3 goes to -0.5 on the next click, and
    // -0.2 goes to off.
    const auto depth = std::abs (current) < 0.01f ? 0.5f : (current > 0.0f ? -0.5f : 0.0f);

    // The slider's name is passed as the parameter ID, so the link follows whatever name the
    // slider was given.
    audioProcessor.setModulationLink (id, selectedLfo, depth);
    slider->repaint();
}
