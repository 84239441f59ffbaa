#include "tests/host/PluginHost.h"

#include <gtest/gtest.h>

// VST 3 carries no controller events: a host sends a controller as a change of the parameter the
// plug-in's MIDI mapping names for it. JUCE's own hosting does exactly that with a controller in
// the MIDI of a block, so the controllers here travel the way every VST 3 host sends them.

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 480;
constexpr double kTwoPi = 6.283185307179586;

std::unique_ptr<PluginHost> loadPrepared()
{
    juce::String error;
    auto host = PluginHost::load (PluginHost::builtBundle(), kSampleRate, kBlockSize, error);

    if (host == nullptr)
    {
        ADD_FAILURE() << error;
        return nullptr;
    }

    host->plugin().enableAllBuses();
    host->prepare (kSampleRate, kBlockSize);
    return host;
}

// Runs blocks of a 1 kHz tone (or silence) with the MIDI given for the first of them, and returns
// the level of track 1's own output over the last of them.
float trackOneLevelAfter (PluginHost& host, int numBlocks, float amplitude, const juce::MidiBuffer& firstBlockMidi = {})
{
    auto block = host.makeBuffer (kBlockSize);
    const auto channel = host.plugin().getChannelIndexInProcessBlockBuffer (false, 1, 0);

    for (int b = 0; b < numBlocks; ++b)
    {
        block.clear();

        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < kBlockSize; ++i)
                block.setSample (side, i, amplitude * (float) std::sin (kTwoPi * 1000.0 * (b * kBlockSize + i) / kSampleRate));

        auto midi = b == 0 ? firstBlockMidi : juce::MidiBuffer();
        host.process (block, midi);
    }

    return block.getRMSLevel (channel, 0, kBlockSize);
}

// Track 1 records ten blocks of the tone and plays them; then MIDI_MODE (normalised: 0.5
// "Chromatic", 1 "Trigger") lets it sound only while a key is held.
void recordTrackOneInMidiMode (PluginHost& host, float midiMode)
{
    host.setParameter ("TRIG_1", 1.0f);
    trackOneLevelAfter (host, 10, 0.3f);
    host.setParameter ("TRIG_1", 0.0f);
    trackOneLevelAfter (host, 1, 0.0f);
    host.setParameter ("MIDI_MODE", midiMode);
}
} // namespace

// A key held in "Chromatic" or "Trigger" mode keeps track 1 sounding until the host's All Notes Off
// releases it, on whichever channel it comes. All Sound Off releases no key, and a controller the
// plug-in does not map never reaches it.
TEST (HostMidi, AllNotesOffFromTheHostReleasesTheHeldKeys)
{
    struct Case
    {
        const char* name;
        float midiMode; // normalised: 0.5 "Chromatic", 1 "Trigger"
        int note;
        int channel;
        int controller;
        bool releases;
    };

    const Case cases[] = {
        { "Chromatic, All Notes Off on channel 1", 0.5f, 60, 1, 123, true },
        { "Chromatic, All Notes Off on channel 16", 0.5f, 60, 16, 123, true },
        { "Trigger, All Notes Off on channel 1", 1.0f, 48, 1, 123, true },
        { "Trigger, All Notes Off on channel 10", 1.0f, 48, 10, 123, true },
        { "Chromatic, All Sound Off", 0.5f, 60, 1, 120, false },
        { "Trigger, Reset All Controllers", 1.0f, 48, 1, 121, false },
    };

    for (const auto& c : cases)
    {
        auto host = loadPrepared();
        ASSERT_NE (host, nullptr);

        recordTrackOneInMidiMode (*host, c.midiMode);

        EXPECT_LT (trackOneLevelAfter (*host, 10, 0.0f), 1.0e-4f) << c.name << ": no key is held";

        juce::MidiBuffer press;
        press.addEvent (juce::MidiMessage::noteOn (c.channel, c.note, 0.8f), 0);
        EXPECT_GT (trackOneLevelAfter (*host, 10, 0.0f, press), 0.05f) << c.name << ": the key is held";

        juce::MidiBuffer controller;
        controller.addEvent (juce::MidiMessage::controllerEvent (c.channel, c.controller, 0), 100);
        const auto level = trackOneLevelAfter (*host, 10, 0.0f, controller);

        if (c.releases)
            EXPECT_LT (level, 1.0e-4f) << c.name;
        else
            EXPECT_GT (level, 0.05f) << c.name;
    }
}

// A host that sends a system-exclusive event of one byte (a lone 0xF0) hands the plug-in a data
// event whose size reads 0xFFFFFFFF: no MIDI message can be that long, and the event is dropped.
// The block goes on as without it, a key pressed in it included.
TEST (HostMidi, ASystemExclusiveEventOfImpossibleSizeIsDroppedAndTheBlockGoesOn)
{
    std::vector<float> outputs[2];

    for (const auto withLoneByte : { false, true })
    {
        auto host = loadPrepared();
        ASSERT_NE (host, nullptr);

        recordTrackOneInMidiMode (*host, 0.5f);
        EXPECT_LT (trackOneLevelAfter (*host, 4, 0.0f), 1.0e-4f) << "no key is held yet";

        juce::MidiBuffer midi;
        const juce::uint8 loneStart[] = { 0xf0 };
        if (withLoneByte)
            midi.addEvent (juce::MidiMessage (loneStart, 1), 10);
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 100);

        auto block = host->makeBuffer (kBlockSize);
        for (int b = 0; b < 10; ++b)
        {
            block.clear();
            auto blockMidi = b == 0 ? midi : juce::MidiBuffer();
            host->process (block, blockMidi);

            for (int i = 0; i < kBlockSize; ++i)
                outputs[withLoneByte ? 1 : 0].push_back (block.getSample (0, i));
        }

        const auto channel = host->plugin().getChannelIndexInProcessBlockBuffer (false, 1, 0);
        EXPECT_GT (block.getRMSLevel (channel, 0, kBlockSize), 0.05f) << "the key pressed in the same block holds track 1";
    }

    EXPECT_EQ (outputs[1], outputs[0]);
}
