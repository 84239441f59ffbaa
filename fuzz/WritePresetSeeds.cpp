#include "processor/TovalinderAudioProcessor.h"

#include <cstdlib>
#include <iostream>

// Writes the preset fuzzer's seed corpus into the folder given as the only argument, each seed
// behind the byte that tells the fuzzer whether the preset has its sample folder (1) or none (0):
// a current preset saved by a processor with three loops and slices, with and without its
// samples; an older version 6 preset with its document and records whose loops lie in sample
// files; and an older version 5 preset with the audio inside its records.

namespace
{
constexpr double kSampleRate = 1000.0; // the fuzzer's session rate
constexpr int kBlockSize = 64;

const char* const kDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<Parameters>
  <PARAM id="VOL_1" value="0.25"/>
  <MODULATION_MATRIX><LINK param="FILT_1" lfo="2" depth="0.5"/></MODULATION_MATRIX>
  <LFO_TABLES><LFO index="0" table="0.5,,1"/></LFO_TABLES>
  <SNAPSHOTS><SNAP index="1"><MODS><M d="0.3" p="PAN_1" i="1"/></MODS>
    <TRACK_DATA><T index="0" sliceDiv="2" slicePattern="3, 2,1,0" stutter="0,0.5,0,0.5"/></TRACK_DATA></SNAP></SNAPSHOTS>
</Parameters>)";

juce::AudioBuffer<float> tone (int length, float step)
{
    juce::AudioBuffer<float> audio (2, length);

    for (int n = 0; n < length; ++n)
    {
        audio.setSample (0, n, 0.5f * std::sin (step * (float) n));
        audio.setSample (1, n, 0.3f * std::cos (step * (float) n));
    }

    return audio;
}

juce::MemoryBlock savedPreset (const juce::File& scratch)
{
    TovalinderAudioProcessor processor;
    processor.prepareToPlay (kSampleRate, kBlockSize);
    processor.tracks[0].installBuffer (tone (300, 0.05f));
    processor.tracks[1].installBuffer (tone (500, 0.11f));
    processor.tracks[3].installBuffer (tone (200, 0.2f));

    SliceData slices;
    slices.sliceDiv = 2;
    slices.slicePattern = { 3, 2, 1, 0 };
    slices.stutter = { 0.0f, 0.5f, 0.0f, 0.5f };
    slices.pan = { -1.0f, 1.0f, -0.5f, 0.5f };
    processor.tracks[1].setSliceData (slices);
    processor.setModulationLink ("FILT_2", 3, 0.4f);
    processor.storeSnapshot (2);

    juce::MemoryBlock bytes;
    const auto file = scratch.getChildFile ("seed.marrowd");

    if (! processor.savePresetFile (file).wasOk() || ! file.loadFileAsData (bytes))
        return {};

    return bytes;
}

// Records as the older versions wrote them: version 6 with its hasAudio byte (0), version 5
// without it and with the audio inside.
juce::MemoryBlock olderPreset (const char* header, int version)
{
    juce::MemoryOutputStream stream;
    stream.writeString (header);
    stream.writeString (kDocument);
    stream.writeInt (3);

    for (const auto length : { 300, 500, 0 })
    {
        stream.writeInt (length);
        stream.writeInt (length > 0 ? 3 : 0);
        stream.writeDouble (0.0);

        if (version >= 6)
        {
            stream.writeBool (false);
        }
        else
        {
            const auto audio = tone (length, 0.07f);

            for (int channel = 0; channel < 2 && length > 0; ++channel)
                stream.write (audio.getReadPointer (channel), (size_t) length * sizeof (float));
        }

        stream.writeInt (2);
        stream.writeInt (4);

        for (const auto step : { 1, 0, 3, -1 })
            stream.writeInt (step);

        for (int row = 0; row < 5; ++row)
        {
            stream.writeInt (4);

            for (int step = 0; step < 4; ++step)
                stream.writeFloat (0.25f * (float) step);
        }

        stream.writeFloat (0.8f);
        stream.writeFloat (-0.1f);
        stream.writeInt (2);
        stream.writeFloat (0.25f);
        stream.writeFloat (0.75f);
    }

    return stream.getMemoryBlock();
}

bool writeSeed (const juce::File& folder, const juce::String& name, char withSamples, const juce::MemoryBlock& preset)
{
    if (preset.isEmpty())
        return false;

    juce::MemoryOutputStream seed;
    seed.writeByte (withSamples);
    seed.write (preset.getData(), preset.getSize());
    return folder.getChildFile (name).replaceWithData (seed.getData(), seed.getDataSize());
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: " << argv[0] << " <corpus folder>\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (juce::CharPointer_UTF8 (argv[1])));
    folder.createDirectory();

    // The processor keeps its settings file under HOME: never the user's own.
    const auto home = juce::File::createTempFile ("quillmere-seeds-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    const auto current = savedPreset (home);
    const auto written = writeSeed (folder, "v7-with-samples", 1, current)
                      && writeSeed (folder, "v7-without-samples", 0, current)
                      && writeSeed (folder, "v6-with-samples", 1, olderPreset ("MARROWIND_V6", 6))
                      && writeSeed (folder, "v5", 0, olderPreset ("MARROWIND_V5", 5));
    home.deleteRecursively();

    if (! written)
    {
        std::cerr << "could not write the preset seeds\n";
        return 1;
    }

    std::cout << "seeds in " << folder.getFullPathName() << "\n";
    return 0;
}
