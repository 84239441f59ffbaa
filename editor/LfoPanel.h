#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/Lfo.h"

#include <memory>
#include <vector>

class TovalinderAudioProcessor;

// The panel of one LFO (index 0..7): a drawing area that shows the LFO's waveform with its
// playhead and lets the mouse draw the LFO's 64-point table, and a column of controls for the
// parameters "LFO" + (index + 1) followed by "_SYNC", "_DIV", "_SHAPE" and "_RATE".
//
// Message thread only. Every edit goes straight into the processor's Lfo record as a whole
// table, which marks the table filled so that a later prepareToPlay keeps it, and switches the
// LFO's "_DRAW" parameter on so that the audio thread plays the table. The audio thread reads
// the points without a lock and may play one block of a half-written table.
class LfoPanel : public juce::Component
{
public:
    LfoPanel (TovalinderAudioProcessor& processor, int lfoIndex);

    // Called once by the window: shows the controls and binds them to their parameters.
    void setup();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // The drawing area and the control column for a panel of these local bounds; either is empty
    // when the panel is too small for it.
    struct Areas
    {
        juce::Rectangle<int> drawing;
        juce::Rectangle<int> controls;
    };

    static Areas areasWithin (juce::Rectangle<int> bounds) noexcept;

    // Copies the shape the panel shows (the LFO's "_SHAPE" choice) into the LFO's table. The
    // Random shape draws from the panel's own generator: the record's generator belongs to the
    // audio thread.
    void fillTableFromShape (Lfo& lfo);

    enum ToolsItem
    {
        clearShape = 1,
        smoothShape = 2,
        grid4Steps = 10,
        grid8Steps = 11,
        grid16Steps = 12,
        grid32Steps = 13,
    };

    // The "LFO Tools" menu of a right-click in the drawing area, and what its items do; 0 is a
    // dismissed menu and does nothing.
    juce::PopupMenu buildToolsMenu() const;
    void handleToolsMenuResult (int itemId);

    int getGridDivisions() const noexcept { return gridDivisions; }

    juce::TextButton mapButton;
    juce::ToggleButton syncToggle;
    juce::TextButton rndButton;
    juce::ComboBox divCombo;
    juce::ComboBox shapeCombo;
    juce::Slider rateSlider;

private:
    struct TablePoint
    {
        int index;
        float value;
    };

    juce::String parameterId (const char* suffix) const;
    Lfo& lfo() const noexcept;
    bool drawIsOn() const;
    void switchDrawOn();
    void startFromShapeUnlessDrawing();
    TablePoint pointAt (juce::Point<float> position) const noexcept;
    void drawLine (Lfo::Table& table, TablePoint from, TablePoint to) const noexcept;
    void drawRandomTable();
    void smoothTable();
    void showToolsMenu();
    float previewValue (float q, const Lfo::Table& table, bool drawn) const;

    int lastDrawIndex = -1;
    int gridDivisions = 8;
    Lfo::Table tableBeforeLine {};
    int lineAnchorIndex = -1;
    float lineAnchorValue = 0.0f;
    bool lineMode = false;

    // The Random shape's points when a shape is copied into the table.
    juce::Random shapeRandom;

    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> syncAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> divAttachment, shapeAttachment;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> sliderAttachments;

    TovalinderAudioProcessor& processor;
    const int lfoIndex;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LfoPanel)
};
