#include "editor/TovalinderAudioProcessorEditor.h"

#include "editor/EmbeddedImages.h"
#include "editor/ThemePalette.h"
#include "processor/TovalinderAudioProcessor.h"

#include <cmath>
#include <utility>

namespace
{
// Eight widgets of one kind, each given the processor and its index 0..7.
template <typename Widget, std::size_t... index>
std::array<Widget, sizeof...(index)> makeIndexed (TovalinderAudioProcessor& processor, std::index_sequence<index...>)
{
    return { { Widget (processor, (int) index)... } };
}

constexpr int kThemeDarkIndustrial = 1;
constexpr int kThemeSolid = 2;
} // namespace

TovalinderAudioProcessorEditor::TovalinderAudioProcessorEditor (TovalinderAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      audioProcessor (owner),
      lookAndFeel (owner),
      sidechainMeter (owner),
      dragExportButton (owner),
      modulationOverlay (owner),
      sliceEditor (owner),
      randomizeOverlay (owner),
      initOverlay (owner, [this] { initializePluginState(); }),
      lfoPanels (makeIndexed<LfoPanel> (owner, std::make_index_sequence<kNumLfos>())),
      snapshotButtons (makeIndexed<SnapshotButton> (owner, std::make_index_sequence<kNumTracks>())),
      tubeVisualizer (owner),
      xyPad (owner)
{
    themeIndex = audioProcessor.themeIndex;
    applyTheme();

    if (! isAcceptedGuiScale (audioProcessor.guiScale))
        audioProcessor.guiScale = 1.0f;

    backgroundImage = EmbeddedImages::background();
    logoImage = EmbeddedImages::logo();

    // An opaque backdrop covers every pixel of the window, so what lies behind it (the host's
    // frame, which fills itself black) is not painted under it first.
    setOpaque (isBackdropOpaque());

    // setSize reaches resized before any control is set up; the layout only places them.
    setLookAndFeel (&lookAndFeel);
    setResizable (false, false);
    setScaleFactor (audioProcessor.guiScale);
    setSize (kWidth, kHeight);

    lastTrackCount = audioProcessor.activeTrackCount.load();

    addOverlays();
    createGlobalControls();

    for (int track = 0; track < kNumTracks; ++track)
    {
        createTrackStrip (track);
        trackTriggerParams[(size_t) track] = audioProcessor.apvts.getParameter ("TRIG_" + juce::String (track + 1));
        playModeValues[(size_t) track] = audioProcessor.apvts.getRawParameterValue ("PLAY_MODE_" + juce::String (track + 1));
    }

    fillCirclePoints();
    updateTrackVisibility();
    syncModeBox.setEnabled (syncButton.getToggleState());
    startTimerHz (kTimerHz);
    resized();
}

// The look-and-feel member is destroyed before the window's own base, which would still point at
// it: detached first. The members then go in reverse order, each attachment before its control.
TovalinderAudioProcessorEditor::~TovalinderAudioProcessorEditor()
{
    setLookAndFeel (nullptr);
    stopTimer();
}

bool TovalinderAudioProcessorEditor::isAcceptedGuiScale (float scale) noexcept
{
    for (int percent = 50; percent <= 150; percent += 10)
        if (std::abs (scale - (float) percent / 100.0f) < 0.01f)
            return true;

    return false;
}

void TovalinderAudioProcessorEditor::applyTheme()
{
    if (themeIndex == kThemeDarkIndustrial)
        Theme::applyThemeDarkIndustrial();
    else if (themeIndex == kThemeSolid)
        Theme::applyThemeSolid();
    else
        Theme::applyThemeClassicBlue();
}

void TovalinderAudioProcessorEditor::addOverlays()
{
    addChildComponent (modulationOverlay);
    modulationOverlay.editor = this;
    addChildComponent (sliceEditor);
    sliceEditor.onClose = [this] { sliceEditor.setVisible (false); };
    addChildComponent (initOverlay);
    addChildComponent (randomizeOverlay);
    modulationOverlay.onSliderClicked = [this] (juce::Slider* slider) { clickModulatedSlider (slider); };
    modulationOverlay.onDismiss = [this] { dismissModulationOverlay(); };
}

// Entry i points from the centre at i / 400 of a turn clockwise from 12 o'clock.
void TovalinderAudioProcessorEditor::fillCirclePoints()
{
    circlePoints.resize ((size_t) kCirclePoints);

    for (int i = 0; i < kCirclePoints; ++i)
    {
        const auto angle = (float) i / (float) kCirclePoints * juce::MathConstants<float>::twoPi - juce::MathConstants<float>::halfPi;
        circlePoints[(size_t) i] = { std::cos (angle), std::sin (angle) };
    }
}

void TovalinderAudioProcessorEditor::setupSlider (juce::Slider& slider, const juce::String& parameterID)
{
    slider.setName (parameterID);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    addAndMakeVisible (slider);
    slider.addMouseListener (this, false);
    attachments.push_back (std::make_unique<Attachments::SliderAttachment> (audioProcessor.apvts, parameterID, slider));
}

void TovalinderAudioProcessorEditor::refreshPresetList()
{
    presetBox.clear (juce::dontSendNotification);
    const auto& files = audioProcessor.getPresetFiles();

    if (files.empty())
    {
        presetBox.setTextWhenNothingSelected ("No Presets Found");
        return;
    }

    presetBox.setTextWhenNothingSelected ("Select Preset...");

    for (size_t i = 0; i < files.size(); ++i)
        presetBox.addItem (files[i].getFileNameWithoutExtension(), (int) i + 1);

    presetBox.setSelectedId (audioProcessor.currentPresetIndex + 1, juce::dontSendNotification);
}

int TovalinderAudioProcessorEditor::visibleTrackCount() const noexcept
{
    return juce::jlimit (1, kNumTracks, audioProcessor.activeTrackCount.load());
}

void TovalinderAudioProcessorEditor::updateTrackVisibility()
{
    const auto count = visibleTrackCount();

    for (int track = 0; track < kNumTracks; ++track)
        for (auto* control : trackStrips[(size_t) track].controls())
            control->setVisible (track < count);
}

// "+ TRACK" and a retro grab on the audio thread may raise the count at the same time: the
// count is raised only from a value below 8, so neither can take it past 8.
void TovalinderAudioProcessorEditor::addTrack()
{
    auto count = audioProcessor.activeTrackCount.load();

    while (count < kNumTracks && ! audioProcessor.activeTrackCount.compare_exchange_weak (count, count + 1))
    {
    }

    updateTrackVisibility();
    resized();
    repaint();
}

void TovalinderAudioProcessorEditor::setTrigger (const juce::String& parameterID)
{
    if (auto* parameter = audioProcessor.apvts.getParameter (parameterID))
        parameter->setValueNotifyingHost (1.0f);
}

void TovalinderAudioProcessorEditor::initializePluginState()
{
    for (auto* parameter : audioProcessor.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());

    for (int track = 0; track < kNumTracks; ++track)
    {
        audioProcessor.requestClear (track);
        audioProcessor.tracks[(size_t) track].resetSliceData();
    }

    audioProcessor.activeTrackCount = TovalinderAudioProcessor::kDefaultActiveTracks;
    audioProcessor.currentPresetIndex = -1;

    audioProcessor.modulation.clearAllDepths();

    for (auto& snapshot : audioProcessor.snapshots)
        snapshot.used = false;

    for (auto& lfo : audioProcessor.lfoBank.lfos)
        lfo.setTable ({});

    audioProcessor.lockedParams.clear();

    updateTrackVisibility();
    refreshPresetList();
    resized();
    repaint();
}
