#pragma once

#include "processor/TovalinderAudioProcessor.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <vector>

// A processor whose settings file goes to a temporary HOME, with access to its parameters by ID.
struct RandomiserFixture
{
    juce::RangedAudioParameter& parameter (const juce::String& id) const
    {
        auto* found = processor.apvts.getParameter (id);
        EXPECT_NE (found, nullptr) << id;
        return *found;
    }

    void set (const juce::String& id, float normalised) { parameter (id).setValueNotifyingHost (normalised); }
    void setReal (const juce::String& id, float value) { set (id, parameter (id).convertTo0to1 (value)); }
    float normalised (const juce::String& id) const { return parameter (id).getValue(); }
    float real (const juce::String& id) const { return parameter (id).convertFrom0to1 (normalised (id)); }

    // What a parameter holds after it has been set to `normalisedValue`: snapped to its steps.
    float stored (const juce::String& id, float normalisedValue) const
    {
        const auto& p = parameter (id);
        return p.convertTo0to1 (p.convertFrom0to1 (normalisedValue));
    }

    // Every parameter's normalised value, in the parameter list's order.
    std::vector<float> allValues() const
    {
        std::vector<float> values;

        for (auto* p : processor.getParameters())
            values.push_back (p->getValue());

        return values;
    }

    juce::String idAt (size_t index) const
    {
        return dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[(int) index])->paramID;
    }

    TemporaryHome home;
    TovalinderAudioProcessor processor;
};
