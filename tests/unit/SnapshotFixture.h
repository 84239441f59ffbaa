#pragma once

#include "processor/TovalinderAudioProcessor.h"
#include "tests/support/TemporaryHome.h"

#include <map>
#include <memory>

// A processor with its settings file in a temporary HOME, and short ways to reach its
// parameters, depths and slice data.
struct SnapshotFixture
{
    juce::RangedAudioParameter& parameter (const juce::String& id) const { return *processor->apvts.getParameter (id); }
    void set (const juce::String& id, float normalised) const { parameter (id).setValueNotifyingHost (normalised); }
    void setReal (const juce::String& id, float real) const { set (id, parameter (id).convertTo0to1 (real)); }
    float normalised (const juce::String& id) const { return parameter (id).getValue(); }
    float real (const juce::String& id) const { return processor->apvts.getRawParameterValue (id)->load(); }

    float depth (const juce::String& id, int lfo) const
    {
        return processor->modulation.getDepth (processor->getParameterIndex (id), lfo);
    }

    void setDepth (const juce::String& id, int lfo, float depth) const
    {
        processor->modulation.setDepth (processor->getParameterIndex (id), lfo, depth);
    }

    int patternStep (int track, int step) const { return processor->tracks[(size_t) track].slicePattern[(size_t) step]; }

    // What the 30 Hz timer does on the message thread: one glide step, then the snapshot actions
    // the parameter listener asked for.
    void tick() const { processor->runHousekeeping(); }

    void prepare()
    {
        processor->prepareToPlay (48000.0, kBlockSize);
        buffer.setSize (std::max (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels()), kBlockSize);
    }

    // Blocks of silence through the prepared processor.
    void runBlocks (int count)
    {
        juce::MidiBuffer midi;

        for (int block = 0; block < count; ++block)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
        }
    }

    // Every parameter's raw value by ID, as the audio thread reads them.
    std::map<juce::String, float> values() const
    {
        std::map<juce::String, float> all;

        for (auto* each : processor->getParameters())
            if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (each))
                all[withId->paramID] = real (withId->paramID);

        return all;
    }

    static constexpr int kBlockSize = 512;

    TemporaryHome home;
    std::unique_ptr<TovalinderAudioProcessor> processor = std::make_unique<TovalinderAudioProcessor>();
    juce::AudioBuffer<float> buffer;
};
