#include "editor/LfoPanel.h"

#include "editor/ThemePalette.h"
#include "processor/TovalinderAudioProcessor.h"

namespace
{
const juce::StringArray divisionNames { "4/1", "2/1", "1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64" };
}

LfoPanel::LfoPanel (TovalinderAudioProcessor& owner, int index)
    : processor (owner), lfoIndex (index)
{
}

juce::String LfoPanel::parameterId (const char* suffix) const
{
    return "LFO" + juce::String (lfoIndex + 1) + suffix;
}

void LfoPanel::setup()
{
    using Attachments = juce::AudioProcessorValueTreeState;
    auto& apvts = processor.apvts;

    mapButton.setButtonText ("MAP");
    addAndMakeVisible (mapButton);
    mapButton.setClickingTogglesState (true);
    mapButton.setColour (juce::TextButton::buttonColourId, Theme::buttonColour);
    mapButton.setColour (juce::TextButton::buttonOnColourId, Theme::lfoColour (lfoIndex));

    rndButton.setButtonText ("RND");
    addAndMakeVisible (rndButton);
    rndButton.setColour (juce::TextButton::buttonColourId, Theme::buttonColour);
    rndButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);

    syncToggle.setButtonText ("SYNC");
    addAndMakeVisible (syncToggle);
    syncToggle.setClickingTogglesState (true);
    syncAttachment = std::make_unique<Attachments::ButtonAttachment> (apvts, parameterId ("_SYNC"), syncToggle);

    addAndMakeVisible (divCombo);
    divCombo.addItemList (divisionNames, 1);
    divCombo.setJustificationType (juce::Justification::centred);
    divAttachment = std::make_unique<Attachments::ComboBoxAttachment> (apvts, parameterId ("_DIV"), divCombo);

    addAndMakeVisible (shapeCombo);

    if (auto* shape = dynamic_cast<juce::AudioParameterChoice*> (apvts.getParameter (parameterId ("_SHAPE"))))
        shapeCombo.addItemList (shape->choices, 1);

    shapeCombo.setJustificationType (juce::Justification::centred);
    shapeAttachment = std::make_unique<Attachments::ComboBoxAttachment> (apvts, parameterId ("_SHAPE"), shapeCombo);

    rateSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    rateSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    addAndMakeVisible (rateSlider);

    if (apvts.getParameter (parameterId ("_RATE")) != nullptr)
        sliderAttachments.push_back (std::make_unique<Attachments::SliderAttachment> (apvts, parameterId ("_RATE"), rateSlider));
}
