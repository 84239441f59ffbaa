#pragma once

#include "editor/TovalinderAudioProcessorEditor.h"
#include "processor/TovalinderAudioProcessor.h"
#include "tests/support/TemporaryHome.h"

#include <functional>
#include <memory>
#include <vector>

// A processor with its settings in a temporary HOME and its window, built offscreen with a given
// visible-track count, GUI scale and theme.
struct EditorFixture
{
    explicit EditorFixture (int trackCount = 4, float guiScale = 1.0f, int theme = 0)
    {
        processor.activeTrackCount = trackCount;
        processor.guiScale = guiScale;
        processor.themeIndex = theme;
        editor = std::make_unique<TovalinderAudioProcessorEditor> (processor);
    }

    // Every component inside the window, at any depth, in the order of the children.
    std::vector<juce::Component*> allComponents() const
    {
        std::vector<juce::Component*> found;
        std::function<void (juce::Component&)> visit = [&] (juce::Component& parent)
        {
            for (auto* child : parent.getChildren())
            {
                found.push_back (child);
                visit (*child);
            }
        };
        visit (*editor);
        return found;
    }

    std::vector<juce::Component*> named (const juce::String& name) const
    {
        std::vector<juce::Component*> matches;

        for (auto* component : allComponents())
            if (component->getName() == name)
                matches.push_back (component);

        return matches;
    }

    // The one component of that name; null when there is none or more than one.
    juce::Component* find (const juce::String& name) const
    {
        const auto matches = named (name);
        return matches.size() == 1 ? matches.front() : nullptr;
    }

    // The one unnamed button of the window with that text.
    juce::Button* unnamedButton (const juce::String& text) const
    {
        juce::Button* match = nullptr;

        for (auto* child : editor->getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getName().isEmpty()
                                                                    && button->getButtonText() == text)
            {
                if (match != nullptr)
                    return nullptr;

                match = button;
            }

        return match;
    }

    juce::RangedAudioParameter& parameter (const juce::String& id) const { return *processor.apvts.getParameter (id); }

    TemporaryHome home;
    TovalinderAudioProcessor processor;
    std::unique_ptr<TovalinderAudioProcessorEditor> editor;
};
