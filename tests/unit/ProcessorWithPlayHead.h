#pragma once

#include "processor/TovalinderAudioProcessor.h"
#include "tests/support/TemporaryHome.h"

#include <memory>

// A play head whose transport the test sets; the session moves it on by each block, as a host's
// transport runs.
class ManualPlayHead : public juce::AudioPlayHead
{
public:
    ManualPlayHead()
    {
        info.setBpm (120.0);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setPpqPosition (0.0);
        info.setIsPlaying (true);
    }

    juce::Optional<PositionInfo> getPosition() const override { return info; }

    double ppq() const { return info.getPpqPosition().orFallback (0.0); }
    void setPpq (double ppq) { info.setPpqPosition (ppq); }
    void setBeatsPerBar (int numerator) { info.setTimeSignature (TimeSignature { numerator, 4 }); }

    void advance (int numSamples, double sampleRate)
    {
        if (info.getIsPlaying())
            setPpq (ppq() + numSamples / sampleRate * info.getBpm().orFallback (120.0) / 60.0);
    }

    PositionInfo info;
};

// A prepared processor with a play head, driven block by block with MIDI.
struct PlayHeadSession
{
    static constexpr double kRate = 48000.0;

    explicit PlayHeadSession (int blockSize = 500) : block (blockSize)
    {
        processor = std::make_unique<TovalinderAudioProcessor>();
        processor->enableAllBuses();
        processor->setPlayHead (&playHead);
        processor->prepareToPlay (kRate, block);
        buffer.setSize (processor->getTotalNumOutputChannels(), block);
    }

    // Sets a parameter by its plain value.
    void set (const juce::String& id, float value)
    {
        auto* parameter = processor->apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // One block of silence in, the play head moved on after it.
    void process()
    {
        buffer.clear();
        processor->processBlock (buffer, midi);
        midi.clear();
        playHead.advance (block, kRate);
    }

    // A loop of a quiet sine in the first `count` tracks, all of them active.
    void installLoops (int count)
    {
        juce::AudioBuffer<float> loop (2, 24000);

        for (int i = 0; i < loop.getNumSamples(); ++i)
            for (int channel = 0; channel < 2; ++channel)
                loop.setSample (channel, i, 0.25f * std::sin (0.05f * (float) i));

        processor->activeTrackCount = count;

        for (int track = 0; track < count; ++track)
            processor->tracks[(size_t) track].installBuffer (loop);
    }

    // The level of track `index`'s own output bus in the last block.
    float trackOutputLevel (int index)
    {
        const auto bus = processor->getBusBuffer (buffer, false, index + 1);
        return bus.getRMSLevel (0, 0, bus.getNumSamples());
    }

    TemporaryHome home;
    ManualPlayHead playHead;
    std::unique_ptr<TovalinderAudioProcessor> processor;
    int block;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};
