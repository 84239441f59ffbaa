/*
 * Builds the controls of one track's strip in the editor and binds them to that track's
 * parameters, whose IDs are a prefix followed by the 1-based track number. createTrackStrip runs
 * the button, rotary and slice builders in turn, then sets up the loop-window rotaries and the
 * play mode button, and calls attachLinkedDragging last. The member-pointer tables below are used
 * twice: once to set each slider up under its numbered ID, and once to give it the linked-drag
 * handlers under its bare prefix. pressRecordButton and stepPlayMode turn clicks on the circle and
 * the play mode button into parameter changes.
 */
#include "editor/TovalinderAudioProcessorEditor.h"

#include "editor/ThemePalette.h"
#include "processor/TovalinderAudioProcessor.h"

// The 45 controls of each track's strip, in the order the window creates them.

namespace
{
// The play mode index wraps modulo this count in stepPlayMode, so from index 3 the next click
// gives (3 + 1) % 4 = 0.
constexpr int kNumPlayModes = 4;

// One slider of a strip, reached through a pointer to a TrackStrip member, with the prefix of its
// parameter ID; a table of rows can then be applied to any strip.
struct RotaryRow
{
    // Applied as strip.*slider, so the same row serves every track.
    juce::Slider TrackStrip::*slider;
    const char* prefix;
};

// Set up by createTrackRotaries and linked by attachLinkedDragging.
constexpr RotaryRow mixRotaries[] = {
    { &TrackStrip::pitch, "PITCH_" },         { &TrackStrip::stretch, "STRETCH_" },
    { &TrackStrip::filter, "FILT_" },         { &TrackStrip::resonance, "RES_" },
    { &TrackStrip::reverbSend, "SEND_" },     { &TrackStrip::delaySend, "DELAY_SEND_" },
    { &TrackStrip::width, "WIDTH_" },         { &TrackStrip::pan, "PAN_" },
    { &TrackStrip::flux, "FLUX_" },           { &TrackStrip::aura, "AURA_" },
};

constexpr RotaryRow motionRotaries[] = {
    { &TrackStrip::stopTime, "STOP_TIME_" },           { &TrackStrip::divider, "DIVIDER_" },
    { &TrackStrip::dividerSmooth, "DIVIDER_SMOOTH_" }, { &TrackStrip::stutterRate, "STUTTER_RATE_" },
    { &TrackStrip::stutterPosition, "STUTTER_POS_" },  { &TrackStrip::stutterSize, "STUTTER_SIZE_" },
    { &TrackStrip::stutterSpread, "STUTTER_SPREAD_" },
};

constexpr RotaryRow loopWindowRotaries[] = {
    { &TrackStrip::loopStart, "LOOP_START_" },
    { &TrackStrip::loopLength, "LOOP_LENGTH_" },
    { &TrackStrip::playOffset, "PLAY_OFFSET_" },
    { &TrackStrip::loopGrid, "LOOP_GRID_" },
};

// Set up one by one elsewhere, but still given the linked-drag handlers.
constexpr RotaryRow otherLinkedSliders[] = {
    { &TrackStrip::volumeSlider, "VOL_" },
    { &TrackStrip::distortionAmount, "DIST_AMOUNT_" },
    { &TrackStrip::sliceDecay, "SLICE_DECAY_" },
    { &TrackStrip::sliceShift, "SLICE_SHIFT_" },
};

// Turns the 0-based track index into the 1-based ID suffix: prefix "PITCH_" with trackIndex 0
// gives "PITCH_1".
juce::String numbered (const char* prefix, int trackIndex)
{
    return prefix + juce::String (trackIndex + 1);
}
} // namespace

void TovalinderAudioProcessorEditor::createTrackStrip (int trackIndex)
{
    // trackIndex must be a valid index into trackStrips; the cast and subscript do no checking.
    auto& strip = trackStrips[(size_t) trackIndex];

    createTrackButtons (strip, trackIndex);
    createTrackRotaries (strip, trackIndex);
    createTrackSliceControls (strip, trackIndex);

    // The loop-window rotaries are set up here, after the slice controls, in table order.
    for (const auto& row : loopWindowRotaries)
        setupSlider (strip.*row.slider, numbered (row.prefix, trackIndex));

    strip.playModeButton.setName (numbered ("PLAY_MODE_", trackIndex));
    strip.playModeButton.setColour (juce::TextButton::buttonColourId, Theme::buttonColour);
    addAndMakeVisible (strip.playModeButton);
    addListened (strip.playModeButton);
    // Captures trackIndex by value, so each strip's button steps only its own track's mode.
    strip.playModeButton.onClick = [this, trackIndex] { stepPlayMode (trackIndex); };

    // Called last so that every slider named in the four tables already exists and is set up when
    // its drag callbacks are installed.
    attachLinkedDragging (strip);
}

// Every slider of the strip whose parameter each track has, once all of them are attached.
void TovalinderAudioProcessorEditor::attachLinkedDragging (TrackStrip& strip)
{
    // A generic lambda, so the one body walks tables of any length.
    const auto attachRows = [this, &strip] (const auto& rows)
    {
        // Passes the bare prefix, such as "PITCH_", not the track's numbered ID, to the handlers.
        for (const auto& row : rows)
            attachCtrlAllHandlers (strip.*row.slider, row.prefix);
    };

    attachRows (otherLinkedSliders);
    attachRows (mixRotaries);
    attachRows (motionRotaries);
    attachRows (loopWindowRotaries);
}

void TovalinderAudioProcessorEditor::attachCtrlAllHandlers (juce::Slider& slider, const juce::String& prefix)
{
    // Ctrl links the drag, so it must not also slow it down: on Linux the framework's Ctrl and
    // Command are one key, and both would switch the slider to its velocity drag. Alt still does.
    slider.setVelocityModeParameters (1.0, 1, 0.0, true, juce::ModifierKeys::altModifier);

    // Whether a drag is linked is decided once, at its start: either the window's ctrl-all toggle
    // is on or Ctrl is held at that moment.
    slider.onDragStart = [this, &slider, prefix]
    {
        if (ctrlAllButton.getToggleState() || juce::ModifierKeys::currentModifiers.isCtrlDown())
            linkedDrag.begin (audioProcessor.apvts, slider, prefix);
    };
    // Every value change of the slider, from a drag or not, is passed to linkedDrag.follow; the
    // strip does no filtering here.
    slider.onValueChange = [this, &slider] { linkedDrag.follow (slider); };
    // Ends the linked drag whether or not begin ran for this drag.
    slider.onDragEnd = [this] { linkedDrag.end(); };
}

void TovalinderAudioProcessorEditor::addBoundTrackButton (juce::Button& button, const char* text, const char* prefix, int trackIndex)
{
    // The numbered ID is passed twice to addBoundButton, so the button's name and its parameter
    // share it, as "MUTE_2" for track 1.
    const auto id = numbered (prefix, trackIndex);
    addBoundButton (button, text, id, id, true);
}

void TovalinderAudioProcessorEditor::createTrackButtons (TrackStrip& strip, int trackIndex)
{
    // Invisible over the track's circle: the circle itself is painted.
    strip.recordButton.setName (numbered ("GHOST_", trackIndex));
    // The button keeps no toggle state of its own; pressRecordButton decides what a click means.
    strip.recordButton.setClickingTogglesState (false);
    strip.recordButton.setAlpha (0.01f);
    addAndMakeVisible (strip.recordButton);
    strip.recordButton.onClick = [this, trackIndex] { pressRecordButton (trackIndex); };

    strip.clearButton.setName (numbered ("CLEAR_", trackIndex));
    strip.clearButton.setClickingTogglesState (false);
    addTextButton (strip.clearButton, "CLR");
    addListened (strip.clearButton);
    // CLEAR goes through setTrigger with the same numbered ID as the button's name.
    strip.clearButton.onClick = [this, trackIndex] { setTrigger (numbered ("CLEAR_", trackIndex)); };

    // INIT has no name or parameter; it calls the processor directly and repaints so the strip
    // shows the reset values.
    addTextButton (strip.resetButton, "INIT");
    strip.resetButton.onClick = [this, trackIndex]
    {
        audioProcessor.resetTrackParameters (trackIndex);
        repaint();
    };

    strip.randomButton.setName (numbered ("RND_TRK_", trackIndex));
    addTextButton (strip.randomButton, "RND");
    // RND, like CLEAR, fires a parameter trigger whose ID matches the button's name.
    strip.randomButton.onClick = [this, trackIndex] { setTrigger (numbered ("RND_TRK_", trackIndex)); };

    addBoundTrackButton (strip.reverseButton, "REV", "REV_", trackIndex);
    addBoundTrackButton (strip.muteButton, "M", "MUTE_", trackIndex);
    addBoundTrackButton (strip.soloButton, "S", "SOLO_", trackIndex);
    addBoundTrackButton (strip.sidechainFeedButton, "SC", "SC_FEED_", trackIndex);
}

void TovalinderAudioProcessorEditor::createTrackRotaries (TrackStrip& strip, int trackIndex)
{
    const auto volumeId = numbered ("VOL_", trackIndex);
    strip.volumeSlider.setName (volumeId);
    // Unlike the rotaries, the volume is a vertical fader with no text box, so it is styled by
    // hand and attached directly instead of through setupSlider.
    strip.volumeSlider.setSliderStyle (juce::Slider::LinearVertical);
    strip.volumeSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    addAndMakeVisible (strip.volumeSlider);
    // The attachment is stored in the editor's attachments list, which keeps the link alive as
    // long as the editor.
    attachments.push_back (std::make_unique<Attachments::SliderAttachment> (audioProcessor.apvts, volumeId, strip.volumeSlider));

    for (const auto& row : mixRotaries)
        setupSlider (strip.*row.slider, numbered (row.prefix, trackIndex));

    strip.distortionType.setJustificationType (juce::Justification::centred);
    // The four item texts are given in this order to addBoundComboBox along with the numbered ID.
    addBoundComboBox (strip.distortionType, numbered ("DIST_TYPE_", trackIndex), { "OFF", "CRUNCH", "FOLD", "BITCRUSH" });
    setupSlider (strip.distortionAmount, numbered ("DIST_AMOUNT_", trackIndex));

    for (const auto& row : motionRotaries)
        setupSlider (strip.*row.slider, numbered (row.prefix, trackIndex));

    addBoundTrackButton (strip.stopToggle, "STOP", "STOP_", trackIndex);
    addBoundTrackButton (strip.stutterToggle, "STUTTER", "STUTTER_", trackIndex);
    addBoundTrackButton (strip.semitoneToggle, "Semi", "PITCH_QUANT_", trackIndex);
    // Clicking Semi repaints the window.
    strip.semitoneToggle.onClick = [this] { repaint(); };
    addBoundTrackButton (strip.harmoniseToggle, "HARM", "HARM_", trackIndex);
}

void TovalinderAudioProcessorEditor::createTrackSliceControls (TrackStrip& strip, int trackIndex)
{
    strip.sliceDivision.setJustificationType (juce::Justification::centred);
    // Eight item texts, from OFF through 1/64 to MANUAL, for the slice division combo.
    addBoundComboBox (strip.sliceDivision, numbered ("SLICE_DIV_", trackIndex),
                      { "OFF", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "MANUAL" });
    setupSlider (strip.sliceDecay, numbered ("SLICE_DECAY_", trackIndex));
    setupSlider (strip.sliceShift, numbered ("SLICE_SHIFT_", trackIndex));

    addTextButton (strip.editButton, "EDIT");
    strip.editButton.onClick = [this, trackIndex] { openSliceEditor (trackIndex); };

    addTextButton (strip.randomPatternButton, "R.PAT");
    strip.randomPatternButton.onClick = [this, trackIndex]
    {
        audioProcessor.randomizePattern (trackIndex);
        repaint();
    };

    addTextButton (strip.randomSlicesButton, "R.SLC");
    strip.randomSlicesButton.onClick = [this, trackIndex]
    {
        // Reaches the track object directly rather than through a parameter, then repaints to show
        // the new slices.
        audioProcessor.tracks[(size_t) trackIndex].randomizeTransients();
        repaint();
    };

    strip.morphBus.setJustificationType (juce::Justification::centred);
    addBoundComboBox (strip.morphBus, numbered ("MORPH_ASSIGN_", trackIndex), { "Dir", "A", "B" });

    addTextButton (strip.randomStepsButton, "R.AUTO");
    strip.randomStepsButton.onClick = [this, trackIndex]
    {
        // Randomises the track's rows in the processor; the repaint shows the result.
        audioProcessor.randomizeRows (trackIndex);
        repaint();
    };
}

// The first click on another track's circle selects that track; on the selected track a click
// toggles its record trigger.
void TovalinderAudioProcessorEditor::pressRecordButton (int trackIndex)
{
    // selectedTrack is an atomic shared with the processor, read once here.
    if (audioProcessor.selectedTrack.load() == trackIndex)
    {
        if (auto* trigger = audioProcessor.apvts.getParameter (numbered ("TRIG_", trackIndex)))
            trigger->setValueNotifyingHost (trigger->getValue() > 0.5f ? 0.0f : 1.0f);
    }
    else if (trackIndex < kNumTracks)
    {
        // Used as a plain store; the previous value it returns is ignored.
        audioProcessor.selectedTrack.exchange (trackIndex);
    }

    // Repaints in every case, so the selection ring or trigger state is redrawn.
    repaint();
}

void TovalinderAudioProcessorEditor::stepPlayMode (int trackIndex)
{
    // Null if the ID is missing or the parameter is not a choice, in which case the click does
    // nothing.
    auto* mode = dynamic_cast<juce::AudioParameterChoice*> (audioProcessor.apvts.getParameter (numbered ("PLAY_MODE_", trackIndex)));

    if (mode == nullptr)
        return;

    // The gesture brackets the change so the host records a single edit; index 2 becomes 3, and 3
    // wraps to 0.
    mode->beginChangeGesture();
    *mode = (mode->getIndex() + 1) % kNumPlayModes;
    mode->endChangeGesture();
}

void TovalinderAudioProcessorEditor::openSliceEditor (int trackIndex)
{
    // The editor is pointed at the track before it is shown.
    sliceEditor.setTrack (trackIndex);
    sliceEditor.repaint();
    // Covers the whole window, and toFront gives it keyboard focus as well as placing it above the
    // other children.
    sliceEditor.setBounds (getLocalBounds());
    sliceEditor.setVisible (true);
    sliceEditor.toFront (true);
}
