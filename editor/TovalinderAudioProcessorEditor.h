#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/DragExportButton.h"
#include "editor/InitOverlay.h"
#include "editor/LfoPanel.h"
#include "editor/LinkedDrag.h"
#include "editor/LiveLooks.h"
#include "editor/ModulationInteractionOverlay.h"
#include "editor/MyModernLook.h"
#include "editor/ParameterMenu.h"
#include "editor/RandomizeConfigOverlay.h"
#include "editor/SettingsMenu.h"
#include "editor/SidechainMeter.h"
#include "editor/SliceEditorOverlay.h"
#include "editor/SnapshotButton.h"
#include "editor/SnapshotXYPad.h"
#include "editor/TrackCircleHit.h"
#include "editor/TrackStrip.h"
#include "editor/TubeVisualizer.h"
#include "editor/WindowBackdrop.h"
#include "processor/ParameterLayout.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TovalinderAudioProcessor;

// The plug-in's window: 1380 x 1000 in its own coordinates at every GUI scale, every control
// named after the parameter it is bound to. Lives on the message thread and never outlives the
// processor.
class TovalinderAudioProcessorEditor : public juce::AudioProcessorEditor,
                                       public juce::Timer,
                                       public juce::FileDragAndDropTarget
{
public:
    static constexpr int kWidth = 1380;
    static constexpr int kHeight = 1000;
    static constexpr int kTimerHz = 60;
    static constexpr int kCirclePoints = 400;

    explicit TovalinderAudioProcessorEditor (TovalinderAudioProcessor&);
    ~TovalinderAudioProcessorEditor() override;

    // A stored GUI scale is kept when it lies within 0.01 of one of the menu's values 0.5, 0.6,
    // ..., 1.5; anything else, not-a-number included, opens the window at 1.0.
    static bool isAcceptedGuiScale (float scale) noexcept;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    // A new scale leaves the window's own size as it is, so the framework does not lay it out:
    // the circle row's image would stay at the old resolution.
    void setScaleFactor (float newScale) override;

    void setupSlider (juce::Slider& slider, const juce::String& parameterID);
    void refreshPresetList();
    void updateTrackVisibility();

    // The initialise action: every parameter at its default, every loop cleared, four tracks,
    // no modulation, no recallable snapshot, flat LFO tables and nothing locked.
    void initializePluginState();

    // The number of track columns shown, 1..8 whatever the processor's count holds.
    int visibleTrackCount() const noexcept;

    const TrackStrip& trackStrip (int trackIndex) const { return trackStrips[(size_t) trackIndex]; }
    juce::Rectangle<int> getMonitorArea() const noexcept { return monitorArea; }
    juce::Rectangle<int> getCircleRowArea() const noexcept { return circleRowArea; }
    juce::Rectangle<int> getColumnBounds (int trackIndex) const { return columnBounds[(size_t) trackIndex]; }
    const juce::Image& getWaveformCache() const noexcept { return waveformCache; }
    // The circle row under its play heads, where waveformCache lies; invalid while the row is drawn live.
    const juce::Image& getCircleRowPicture() const noexcept { return circleRowPicture; }
    // One circle's disc, its word or number and its loop window, as the timer last took them.
    void paintTrackCircle (juce::Graphics& g, int trackIndex) const;
    // The part of waveformCache, in its pixels, that a track's ring lies in; the rest is clear.
    juce::Rectangle<int> ringPartOfWaveformCache (int trackIndex) const;
    const std::vector<juce::Point<float>>& getCirclePoints() const noexcept { return circlePoints; }

    // EditorMouse.cpp: the context menus of the listened controls and of the track circles, the
    // retro grab from the input monitor, drags on the circles and audio files dropped on them.
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // The context menu that a right-click on a listened control opens; none when the control
    // names no parameter. The handlers take the chosen item, 0 when the menu was dismissed.
    std::optional<ParameterMenuContext> parameterMenuContextFor (const juce::MouseEvent&);
    void handleParameterMenuResult (int itemId, const ParameterMenuContext& context);
    void handleTrackMenuResult (int itemId, int trackIndex);

    // EditorSettingsMenu.cpp: the "FILE" menu, what its items do, and its four file choosers,
    // each with the completion that takes the chosen file (the empty file when cancelled) and does
    // nothing once the window has closed.
    juce::PopupMenu createSettingsMenu();
    void showSettingsMenu();
    void handleSettingsMenuResult (int itemId);
    std::optional<SettingsMenu::FileChooserRequest> fileChooserFor (int itemId);

    // Asked before a save or an export replaces an existing file; the answer is true to go ahead.
    // An asynchronous ok/cancel box unless something else is put here.
    std::function<void (const juce::File& existing, std::function<void (bool replace)> answer)> askToReplaceFile;

    // EditorTrackStrips.cpp: a drag on the slider moves the slider's parameter of every track
    // while "CTRL ALL" is on or Ctrl is held as the drag starts. Replaces the slider's drag-start,
    // value-change and drag-end callbacks; called once its attachment exists.
    void attachCtrlAllHandlers (juce::Slider& slider, const juce::String& prefix);
    const LinkedDragState& getLinkedDrag() const noexcept { return linkedDrag; }

private:
    void showMenuAtMouse (juce::PopupMenu menu, std::function<void (int)> onResult);
    void showTrackMenu (int trackIndex);
    bool grabFromMonitor (juce::Point<int> position);
    void dragTrackCircle (const TrackCircleHit& hit, const juce::MouseEvent&);
    void assignLfo (int lfoIndex, const juce::String& parameterID);
    void setRealValue (const juce::String& parameterID, float value);

    using Attachments = juce::AudioProcessorValueTreeState;

    void completeLoadChooser (const juce::File& chosen);
    void completeSaveChooser (const juce::File& chosen);
    void completeExportChooser (const juce::File& chosen);
    void completeFolderChooser (const juce::File& chosen);
    void writeAfterAsking (const juce::File& target, void (TovalinderAudioProcessorEditor::*write) (const juce::File&));
    void savePreset (const juce::File& target);
    void exportWav (const juce::File& target);
    void showOverlay (juce::Component& overlay);
    void chooseTheme (int index);
    void chooseMidiMode (int index);
    void chooseScale (float scale);
    void attachLinkedDragging (TrackStrip& strip);

    LinkedDragState linkedDrag;

    void applyTheme();
    void addOverlays();
    void createGlobalControls();
    void createMasterControls();
    void createHeaderControls();
    void createLfoRow();
    void createTrackStrip (int trackIndex);
    void createTrackButtons (TrackStrip& strip, int trackIndex);
    void createTrackRotaries (TrackStrip& strip, int trackIndex);
    void createTrackSliceControls (TrackStrip& strip, int trackIndex);
    void fillCirclePoints();

    void addListened (juce::Component& control, bool nested = false);
    void addBoundButton (juce::Button& button, const juce::String& text, const juce::String& name,
                         const juce::String& parameterID, bool listened);
    void addTextButton (juce::Button& button, const juce::String& text);
    void addBoundTrackButton (juce::Button& button, const char* text, const char* prefix, int trackIndex);
    void addBoundComboBox (juce::ComboBox& box, const juce::String& parameterID, const juce::StringArray& items);
    void setupPlainRotary (juce::Slider& slider, const juce::String& name, const juce::String& parameterID);
    void setTrigger (const juce::String& parameterID);

    void pressRecordButton (int trackIndex);
    void stepPlayMode (int trackIndex);
    void openSliceEditor (int trackIndex);
    void followNavButton (juce::Button& button, const juce::String& text, const juce::String& parameterID);
    void stepReverbType();
    void addTrack();
    void clickModulatedSlider (juce::Slider* slider);
    void dismissModulationOverlay();
    void clickMapButton (int lfoIndex);
    void selectLfo (int lfoIndex);

    // EditorPainting.cpp: the steps of paint, in their order.
    TrackCircle circleGeometry (int trackIndex) const;
    juce::Rectangle<int> monitorOnDisplay (float scale) const;
    bool updateMonitorPicture (float scale);
    void paintMonitor (juce::Graphics& g, bool underHistoryDrawn);
    void paintMonitorUnderHistory (juce::Graphics& g) const;
    float monitorSpan() const;
    void paintMonitorHistory (juce::Graphics& g) const;
    void paintLfoBox (juce::Graphics& g) const;
    void paintHeaderBand (juce::Graphics& g) const;
    void paintTrackColumns (juce::Graphics& g, int count) const;
    void paintMasterBackground (juce::Graphics& g) const;
    void paintLoopWindow (juce::Graphics& g, const CircleLook& look, juce::Point<float> centre, float r) const;
    float playheadAngle (int trackIndex) const;
    void paintPlayhead (juce::Graphics& g, int trackIndex) const;
    juce::Rectangle<int> playheadArea (int trackIndex, float angle) const;
    void drawTrackStripBox (juce::Graphics& g, int trackIndex) const;
    void drawSectionHeaders (juce::Graphics& g) const;
    std::array<bool, kNumTracks> renderWaveformCache(); // which tracks' rings it drew again
    bool trackDrawingDiffers (int trackIndex);
    bool takeTrackDrawing (int trackIndex);
    void drawWaveformRing (juce::Graphics& g, int trackIndex) const;
    void paintModulationRing (juce::Graphics& g, const juce::Slider& slider, int row) const;
    bool overlayHidesModulationRings() const;

    // EditorPainting.cpp: what lies under the monitor and the circles, painted once into backdrop.
    void paintBackdrop (juce::Graphics& g) const;
    bool isBackdropOpaque() const;
    void paintCircleRow (juce::Graphics& g);
    juce::Rectangle<int> circleRowOnDisplay() const;
    juce::Rectangle<int> circleColumn (int trackIndex) const; // the circle row's part in the track's column
    juce::Rectangle<int> columnPartOfWaveformCache (int trackIndex) const;
    bool updateCircleRowPicture (float scale);
    void paintCircleIntoRowPicture (int trackIndex);
    void paintPlayheads (juce::Graphics& g) const;
    WindowBackdrop backdrop;

    // The circle row under its play heads, where waveformCache lies, the backdrop's picture it was
    // painted over, and the look each circle was drawn into it with.
    juce::Image circleRowPicture;
    juce::Image circleRowPictureBackdrop;
    std::array<CircleLook, kNumTracks> circleRowPictureLooks;

    // What the monitor shows under its history, over the backdrop, in display pixels from the
    // window's top left to the bottom right of monitorArea.expanded (1), and the backdrop's
    // picture it was painted over.
    juce::Image monitorUnderHistory;
    juce::Image monitorUnderHistoryBackdrop;

    // EditorTimer.cpp: the per-tick steps that go beyond the scale and the track count.
    void followControlsOfTrack (int trackIndex);
    MonitorLook monitorLookNow() const;
    void repaintChangedMonitor();
    CircleLook circleLookNow (int trackIndex) const;
    void repaintChangedCircles();
    void repaintChangedLevelMeters();
    void repaintWatchedSliders();
    bool pendingChangeShows (const juce::String& parameterID);

    void layOutHeader (juce::Rectangle<int>& bounds);
    void layOutMonitorRow (juce::Rectangle<int>& bounds);
    void layOutCircleRow (juce::Rectangle<int>& bounds);
    void layOutTrackColumn (int trackIndex, juce::Rectangle<int> column, int stripY);
    void layOutColumnRows (TrackStrip& strip, juce::Rectangle<int> inner, int rowX, int rowW);
    void layOutMasterSection (juce::Rectangle<int> masterArea);

    juce::Rectangle<int> monitorArea, circleRowArea;
    std::array<juce::Rectangle<int>, kNumTracks> columnBounds;
    juce::Image waveformCache;
    float waveformCacheScale = 1.0f;         // display pixels per window pixel of waveformCache
    juce::Point<float> waveformCacheOrigin;  // its top left in the window, on a whole display pixel
    std::array<std::vector<float>, kNumTracks> cachedOverviews;
    std::array<std::vector<int>, kNumTracks> cachedSlicePatterns;
    std::array<std::vector<float>, kNumTracks> cachedTransients;
    std::array<int, kNumTracks> cachedSliceDivs {};
    std::array<bool, kNumTracks> ringsToRedraw {}; // taken by the timer, or laid out anew, and not drawn yet
    std::vector<float> overviewScratch;
    std::vector<juce::Point<float>> circlePoints;

    TovalinderAudioProcessor& audioProcessor;
    MyModernLook lookAndFeel;
    SidechainMeter sidechainMeter;
    juce::Image logoImage;
    DragExportButton dragExportButton;
    ModulationInteractionOverlay modulationOverlay;
    SliceEditorOverlay sliceEditor;
    RandomizeConfigOverlay randomizeOverlay;
    InitOverlay initOverlay;
    int selectedLfo = 0;
    std::array<LfoPanel, kNumLfos> lfoPanels;
    std::array<juce::TextButton, kNumLfos> lfoSelectButtons;
    std::array<SnapshotButton, kNumTracks> snapshotButtons;
    juce::Slider glideSlider;
    TubeVisualizer tubeVisualizer;
    juce::Slider tubeDriveSlider, delayTimeSlider, delayFeedbackSlider, delayMixSlider;
    SnapshotXYPad xyPad;
    juce::ComboBox delayTypeBox;
    juce::Image backgroundImage;
    std::array<TrackStrip, kNumTracks> trackStrips;
    juce::Slider morphBalanceSlider, morphBlurSlider, morphContrastSlider;
    juce::ToggleButton morphOnToggle;

    juce::Slider reverbSlider, masterFilterSlider, masterResonanceSlider, masterPitchSlider, masterStopTimeSlider,
        flutterSlider, flutterRateSlider, sidechainDepthSlider, sidechainReleaseSlider, recordThresholdSlider,
        recordFadeSlider, playFadeSlider, dryVolumeSlider, textureAmountSlider, texturePitchSlider;
    juce::TextButton resampleButton;
    juce::ComboBox textureTypeBox;
    juce::ToggleButton masterSemitoneToggle, masterStopToggle, syncButton;
    juce::TextButton harmoniseButton, randomizeAllButton, randomizeLfosButton, ctrlAllButton, reverbTypeButton, undoButton,
        monModButton;
    juce::ComboBox presetBox;
    juce::TextButton presetBackButton, presetForwardButton, trackBackButton, trackForwardButton, fileButton, addTrackButton;
    bool modView = false;

    std::array<juce::RangedAudioParameter*, kNumTracks> trackTriggerParams {};
    std::array<std::atomic<float>*, kNumTracks> playModeValues {};
    juce::ComboBox syncModeBox;

    // Declared after every control they bind, so that they go first.
    std::vector<std::unique_ptr<Attachments::ButtonAttachment>> buttonAttachments;
    std::vector<std::unique_ptr<Attachments::ComboBoxAttachment>> comboBoxAttachments;
    std::vector<std::unique_ptr<Attachments::SliderAttachment>> attachments;

    int lastTrackCount = 0;

    // Per watched window, pitch or stretch prefix and per track: whether its pending value
    // differed from the one in effect at the last tick.
    static constexpr int kWatchedPrefixes = 6;
    std::array<std::array<bool, kNumTracks>, kWatchedPrefixes> pendingShown {};
    bool lastRandomizePending = false;

    // What the monitor and each track circle were last asked to draw.
    MonitorLook shownMonitor;
    std::array<CircleLook, kNumTracks> shownCircles;
    std::array<LevelMeterLook, kNumTracks> shownMeters;
    int themeIndex = 0;
    bool scaleApplied = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovalinderAudioProcessorEditor)
};
